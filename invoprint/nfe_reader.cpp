#include "nfe_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "messages.h"
#include "text.h"
#include "xml_tree.h"

namespace inv {
namespace {

using Node = pugi::xml_node;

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

std::string_view RawValue(Node start, std::string_view path, std::string& joined) {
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
  return leaf ? ElementText(leaf, joined) : std::string_view();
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
          path.empty() || path[0] != '/' ? RawValue(element, path, joined_) : DocumentValue(element, path.substr(1));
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
    return RawValue(start, path.substr(slash + 1), joined_);
  }

  const NfeReadLimits& limits_;
  size_t rows_ = 0;
  std::string joined_;  // an element's text when it comes in several pieces
  std::vector<std::pair<std::string, Node>> starts_;
};

// ---- Well-formedness beyond the parser ---------------------------------------------------------
//
// pugixml takes a few things that are not XML: a second root element, text outside the root, a
// "&" that begins no reference, a "<" inside an attribute value, an attribute given twice. The
// platform's parser refuses them, and so does the loader. This scan runs over a text pugixml has
// already accepted, so its tags, comments and sections are known to be closed.

struct XmlFault {
  const char* what;
  size_t offset;
};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the reference starting with the "&" at `at` is one that XML defines: the five named
// entities, an entity the document type declares, or a character reference to a character XML
// allows. *end is set after it. (Declared entities are left as written: the loader expands none.)
bool ValidReference(std::string_view s, size_t at, const std::vector<std::string_view>& declared,
                    size_t* end) {
  const size_t semi = s.find(';', at);
  if (semi == std::string_view::npos) return false;
  const std::string_view name = s.substr(at + 1, semi - at - 1);
  *end = semi + 1;
  for (const char* entity : {"lt", "gt", "amp", "apos", "quot"}) {
    if (name == entity) return true;
  }
  for (std::string_view entity : declared) {
    if (name == entity) return true;
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  uint32_t value = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    if (value > 0x10FFFF) return false;
  }
  return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
         (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
}

// The first fault of a text pugixml has parsed, or none. A text in UTF-16 or UTF-32 is left to
// the parser.
std::optional<XmlFault> FindNotWellFormed(std::string_view s) {
  if (s.size() >= 2 && (s[0] == '\0' || s[1] == '\0' || static_cast<unsigned char>(s[0]) >= 0xFE)) {
    return std::nullopt;
  }
  size_t i = s.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  int depth = 0;
  bool rootSeen = false;
  std::vector<std::string_view> declared;  // entity names of the document type declaration
  std::unordered_set<std::string_view> names;  // the attribute names of the tag being read
  // Skips past `close`, which the parser has already seen.
  auto skipPast = [&](std::string_view close) {
    const size_t at = s.find(close, i);
    i = at == std::string_view::npos ? s.size() : at + close.size();
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '&') {
      if (depth == 0) return XmlFault{"Text outside the root element", i};
      size_t end = 0;
      if (!ValidReference(s, i, declared, &end)) {
        return XmlFault{"Invalid entity or character reference", i};
      }
      i = end;
    } else if (c != '<') {
      if (depth == 0 && !IsXmlSpace(c)) return XmlFault{"Text outside the root element", i};
      ++i;
    } else if (s.compare(i, 2, "<?") == 0) {
      skipPast("?>");
    } else if (s.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (s.compare(i, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (s.compare(i, 2, "<!") == 0) {
      // A document type declaration (skipped by the parser): up to the ">" outside its internal
      // subset and outside quotes.
      int brackets = 0;
      char quote = 0;
      const size_t start = i;
      for (++i; i < s.size(); ++i) {
        const char d = s[i];
        if (quote != 0) {
          if (d == quote) quote = 0;
        } else if (d == '"' || d == '\'') {
          quote = d;
        } else if (d == '[') {
          ++brackets;
        } else if (d == ']') {
          --brackets;
        } else if (d == '>' && brackets <= 0) {
          break;
        }
      }
      const std::string_view declaration = s.substr(start, std::min(i, s.size()) - start);
      for (size_t e = declaration.find("<!ENTITY"); e != std::string_view::npos;
           e = declaration.find("<!ENTITY", e + 1)) {
        size_t n = e + 8;
        while (n < declaration.size() && IsXmlSpace(declaration[n])) ++n;
        const size_t nameStart = n;
        while (n < declaration.size() && !IsXmlSpace(declaration[n])) ++n;
        declared.push_back(declaration.substr(nameStart, n - nameStart));
      }
      ++i;
    } else if (s.compare(i, 2, "</") == 0) {
      skipPast(">");
      --depth;
    } else {
      // A start tag: its attributes, each value checked, each name once.
      if (depth == 0 && rootSeen) return XmlFault{"More than one root element", i};
      const bool atTop = depth == 0;
      ++i;
      while (i < s.size() && !IsXmlSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
      names.clear();
      bool empty = false;
      for (;;) {
        while (i < s.size() && IsXmlSpace(s[i])) ++i;
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '>') {
          ++i;
          break;
        }
        if (s[i] == '/') {
          empty = true;
          skipPast(">");
          break;
        }
        const size_t nameStart = i;
        while (i < s.size() && !IsXmlSpace(s[i]) && s[i] != '=') ++i;
        const std::string_view name = s.substr(nameStart, i - nameStart);
        if (!names.insert(name).second) return XmlFault{"Duplicate attribute", nameStart};
        while (i < s.size() && s[i] != '"' && s[i] != '\'') ++i;
        if (i >= s.size()) return std::nullopt;
        const char quote = s[i++];
        while (i < s.size() && s[i] != quote) {
          if (s[i] == '<') return XmlFault{"'<' in an attribute value", i};
          if (s[i] == '&') {
            size_t end = 0;
            if (!ValidReference(s, i, declared, &end)) {
              return XmlFault{"Invalid entity or character reference", i};
            }
            i = end;
          } else {
            ++i;
          }
        }
        ++i;
      }
      if (atTop) rootSeen = true;
      if (!empty) ++depth;
    }
  }
  return std::nullopt;
}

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
  if (const std::optional<XmlFault> fault = FindNotWellFormed(xml)) {
    throw Error(std::string(kMsgXmlMalformed) + fault->what + " (posição " +
                std::to_string(fault->offset) + "): " + PathForMessage(name));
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
  std::string joined;
  return prot ? Utf8ToCp1252(ElementText(prot, joined)) : std::string();
}

std::string ReadNfeBytes(const std::string& path, const NfeReadLimits& limits) {
  return ReadBoundedFile(path, limits);
}

pugi::xml_node ChildElement(pugi::xml_node parent, std::string_view local_name) {
  return ChildByLocalName(parent, local_name);
}

pugi::xml_node FirstElement(pugi::xml_node document, std::string_view local_name) {
  return FindFirst(document, local_name);
}

}  // namespace inv
