#include "nfe_reader.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "messages.h"
#include "text.h"

namespace inv {
namespace {

using Node = pugi::xml_node;

// The first child element whose local name is `name`.
Node ChildByLocalName(Node parent, std::string_view name) {
  for (Node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == name) return c;
  }
  return Node();
}

// Walks the element path (all components but the last); an empty node when a step is absent.
Node WalkPrefix(Node start, std::string_view path, std::string_view& last) {
  Node n = start;
  size_t pos = 0;
  for (;;) {
    const size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) {
      last = path.substr(pos);
      return n;
    }
    n = ChildByLocalName(n, path.substr(pos, slash - pos));
    if (!n) return n;
    pos = slash + 1;
  }
}

std::string_view RawValue(Node start, std::string_view path) {
  std::string_view last;
  const Node parent = WalkPrefix(start, path, last);
  if (!parent) return {};
  if (!last.empty() && last[0] == '@') {
    const std::string_view attr = last.substr(1);
    for (auto a = parent.first_attribute(); a; a = a.next_attribute()) {
      if (LocalName(a.name()) == attr) return a.value();
    }
    return {};
  }
  const Node leaf = ChildByLocalName(parent, last);
  return leaf ? std::string_view(leaf.child_value()) : std::string_view();
}

// The first element called `name` (local name) in document order, found without recursion.
Node FindFirst(Node doc, std::string_view name) {
  Node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element && LocalName(n.name()) == name) return n;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  return Node();
}

class Builder {
 public:
  explicit Builder(const NfeReadLimits& limits) : limits_(limits) {}

  void FillRow(RowSet& set, Node element) {
    if (++rows_ > limits_.max_rows) throw Error(std::string(kMsgXmlTooManyRows));
    RowSet::Row& row = set.AddRow();
    const auto& fields = set.Layout().Fields();
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string_view path = fields[i].path;
      const std::string_view raw =
          path.empty() || path[0] != '/' ? RawValue(element, path) : DocumentValue(element, path.substr(1));
      if (raw.empty()) continue;
      const size_t max = fields[i].size == RowFieldSpec::kDateTime
                             ? limits_.max_datetime_chars
                             : static_cast<size_t>(fields[i].size);
      row.values.emplace_back(static_cast<uint16_t>(i), Utf8ToCp1252(raw, max));
    }
    const auto& details = set.Layout().Details();
    for (size_t d = 0; d < details.size(); ++d) {
      std::string_view last;
      const Node parent = WalkPrefix(element, details[d].path, last);
      if (!parent) continue;
      for (Node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && LocalName(c.name()) == last) {
          FillRow(*row.details[d], c);
        }
      }
    }
  }

 private:
  // "protNFe/infProt/nProt": the path from the document's first protNFe element. The elements
  // found are kept, so the document is searched once per name.
  std::string_view DocumentValue(Node element, std::string_view path) {
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    Node start;
    bool known = false;
    for (const auto& [name, node] : starts_) {
      if (name == first) {
        start = node;
        known = true;
      }
    }
    if (!known) {
      start = FindFirst(element.root(), first);
      starts_.emplace_back(std::string(first), start);
    }
    if (!start || slash == std::string_view::npos) return {};
    return RawValue(start, path.substr(slash + 1));
  }

  const NfeReadLimits& limits_;
  size_t rows_ = 0;
  std::vector<std::pair<std::string, Node>> starts_;
};

}  // namespace

std::unique_ptr<RowSet> ReadNfeBuffer(std::string_view xml, std::string_view name,
                                      const NfeReadLimits& limits, const RowSetLayout& layout) {
  if (xml.size() > limits.max_file_bytes) {
    throw Error(std::string(kMsgXmlTooLarge) + PathForMessage(name));
  }
  size_t tags = 0;
  for (const char c : xml) tags += c == '<';
  if (tags > limits.max_elements) throw Error(std::string(kMsgXmlTooLarge) + PathForMessage(name));

  pugi::xml_document doc;
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  const pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), options);
  if (!r) {
    throw Error(std::string(kMsgXmlMalformed) + r.description() + " (posição " +
                std::to_string(r.offset) + "): " + PathForMessage(name));
  }
  const Node inf = FindFirst(doc, "infNFe");
  if (!inf) throw Error(std::string(kMsgXmlNotNfe) + PathForMessage(name));

  auto set = std::make_unique<RowSet>(layout);
  Builder(limits).FillRow(*set, inf);
  set->First();
  return set;
}

namespace {

// The whole file, refused past the size limit.
std::string ReadBoundedFile(const std::string& path, const NfeReadLimits& limits) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    throw Error(std::string(missing ? kMsgXmlNotFound : kMsgXmlUnreadable) + PathForMessage(path));
  }
  std::string data;
  char buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n == 0) break;
    data.append(buf, n);
    if (data.size() > limits.max_file_bytes) {
      throw Error(std::string(kMsgXmlTooLarge) + PathForMessage(path));
    }
  }
  if (std::ferror(f.get())) throw Error(std::string(kMsgXmlUnreadable) + PathForMessage(path));
  return data;
}

}  // namespace

std::unique_ptr<RowSet> ReadNfeFile(const std::string& path, const NfeReadLimits& limits,
                                    const RowSetLayout& layout) {
  return ReadNfeBuffer(ReadBoundedFile(path, limits), path, limits, layout);
}

std::string ReadProtocolNumber(const std::string& path, const NfeReadLimits& limits) {
  std::string xml;
  try {
    xml = ReadBoundedFile(path, limits);
  } catch (const Error&) {
    return {};
  }
  size_t tags = 0;
  for (const char c : xml) tags += c == '<';
  if (tags > limits.max_elements) return {};
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype)) return {};
  const Node prot = ChildByLocalName(ChildByLocalName(FindFirst(doc, "protNFe"), "infProt"), "nProt");
  return prot ? Utf8ToCp1252(prot.child_value()) : std::string();
}

}  // namespace inv
