// Small helpers over a pugixml tree read from outside: elements by local name (namespaces
// ignored), found without recursion over the document's depth, and a bounded read of a file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace inv {

// The first child element whose local name is `name`.
pugi::xml_node ChildByLocalName(pugi::xml_node parent, std::string_view name);
// Its text, blanks trimmed ("" when absent).
std::string ChildText(pugi::xml_node parent, std::string_view name);
// The text of an element: its text and CDATA children in order, comments and processing
// instructions between them skipped, blanks kept. One piece (the usual case) is returned in place;
// pieces are joined in `joined`, which the view then refers to.
std::string_view ElementText(pugi::xml_node element, std::string& joined);
// The first element called `name` (local name) under `root` in document order.
pugi::xml_node FindFirst(pugi::xml_node root, std::string_view name);
// Every element under `root`, in document order.
void ForEachElement(pugi::xml_node root, const std::function<void(pugi::xml_node)>& visit);

// The whole file, or false with a message: it cannot be read, or is larger than 16 MB.
bool ReadSmallFile(const std::string& path, std::string* data, std::string* error);
// Parses outside XML: at most 16 MB and a million elements, no DTD. False with a message.
bool ParseOutsideXml(std::string_view xml, pugi::xml_document* doc, std::string* error);

}  // namespace inv
