#include "xml_tree.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "text.h"

namespace inv {

namespace {
constexpr size_t kMaxFileBytes = 16u << 20;
constexpr size_t kMaxElements = 1'000'000;
}  // namespace

pugi::xml_node ChildByLocalName(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == name) return c;
  }
  return pugi::xml_node();
}

std::string ChildText(pugi::xml_node parent, std::string_view name) {
  return std::string(Trim(ChildByLocalName(parent, name).child_value()));
}

std::string_view ElementText(pugi::xml_node element, std::string& joined) {
  pugi::xml_node piece = element.first_child();
  auto isText = [](pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; };
  while (piece && !isText(piece)) piece = piece.next_sibling();
  if (!piece) return {};
  pugi::xml_node next = piece.next_sibling();
  while (next && !isText(next)) next = next.next_sibling();
  if (!next) return piece.value();
  joined.clear();
  for (pugi::xml_node n = piece; n; n = n.next_sibling()) {
    if (isText(n)) joined += n.value();
  }
  return joined;
}

namespace {

// Every element under `root` in document order until `visit` answers true; that element.
pugi::xml_node Walk(pugi::xml_node root, const std::function<bool(pugi::xml_node)>& visit) {
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_element && visit(n)) return n;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return pugi::xml_node();
}

}  // namespace

void ForEachElement(pugi::xml_node root, const std::function<void(pugi::xml_node)>& visit) {
  Walk(root, [&visit](pugi::xml_node n) {
    visit(n);
    return false;
  });
}

pugi::xml_node FindFirst(pugi::xml_node root, std::string_view name) {
  return Walk(root, [name](pugi::xml_node n) { return LocalName(n.name()) == name; });
}

bool ReadSmallFile(const std::string& path, std::string* data, std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    *error = "cannot open " + path;
    return false;
  }
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) {
    data->append(buf, n);
    if (data->size() > kMaxFileBytes) {
      *error = path + " is larger than 16 MB";
      return false;
    }
  }
  if (std::ferror(f.get())) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

bool ParseOutsideXml(std::string_view xml, pugi::xml_document* doc, std::string* error) {
  if (xml.size() > kMaxFileBytes) {
    *error = "the file is larger than 16 MB";
    return false;
  }
  if (static_cast<size_t>(std::count(xml.begin(), xml.end(), '<')) > kMaxElements) {
    *error = "the file has more than a million elements";
    return false;
  }
  const pugi::xml_parse_result r = doc->load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype);
  if (!r) *error = std::string("not well-formed XML: ") + r.description();
  return static_cast<bool>(r);
}

}  // namespace inv
