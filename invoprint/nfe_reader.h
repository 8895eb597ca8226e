// Reads an NF-e XML file (layouts 1.10 to 4.00; bare NFe, nfeProc, enviNFe or any other wrapper;
// namespaces ignored) into the row set of cdsNotaFiscal. Every path is taken relative to the
// first infNFe element of the document.
//
// Hostile input is bounded: the file size, the number of elements and the number of rows are
// capped, entities other than XML's five and character references are never expanded (a DOCTYPE
// is skipped), and no step recurses over the document's depth.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "row_set.h"

namespace inv {

struct NfeReadLimits {
  size_t max_file_bytes = 16u << 20;
  size_t max_elements = 1'000'000;
  size_t max_rows = 100'000;  // all rows of all row sets together
  size_t max_datetime_chars = 64;
};

// Throws Error with a message for the user (UTF-8) when the file cannot be read, is not
// well-formed XML, exceeds a limit or holds no infNFe element.
// `layout` is the row set's layout (the standard one unless a test narrows it).
std::unique_ptr<RowSet> ReadNfeFile(const std::string& path, const NfeReadLimits& limits = {},
                                    const RowSetLayout& layout = NotaFiscalLayout());

// The same from a buffer; `name` only names the document in messages.
std::unique_ptr<RowSet> ReadNfeBuffer(std::string_view xml, std::string_view name,
                                      const NfeReadLimits& limits = {},
                                      const RowSetLayout& layout = NotaFiscalLayout());

// The authorisation protocol number that an nfeProc carries beside the NF-e (the first
// protNFe/infProt/nProt of the document), as Windows-1252; "" when the file has none or cannot
// be read. Bounded like ReadNfeFile. The library takes the protocol from its caller; this is for
// the command line, which has only the file.
std::string ReadProtocolNumber(const std::string& path, const NfeReadLimits& limits = {});

// For readers of other parts of the document (the NFC-e receipt), with the loader's own rules:
// the whole file, refused past the size limit (an Error worded as the loader words it); the first
// child element, and the first element of the document in document order, of a local name
// (namespace prefixes ignored; found without recursion).
std::string ReadNfeBytes(const std::string& path, const NfeReadLimits& limits = {});
pugi::xml_node ChildElement(pugi::xml_node parent, std::string_view local_name);
pugi::xml_node FirstElement(pugi::xml_node document, std::string_view local_name);

}  // namespace inv
