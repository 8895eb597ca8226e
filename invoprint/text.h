// Small text helpers of the DANFE library: Windows-1252 <-> UTF-8, trimming, case-insensitive
// comparison. Locale-free: nothing here depends on the process locale.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace inv {

// An error whose message the loader shows after "ERRO: " (UTF-8, like every message text).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// UTF-8 to Windows-1252. Characters the code page cannot hold, and bytes that are not valid UTF-8,
// become "?". Stops after max_chars output characters (the rest is not even decoded).
std::string Utf8ToCp1252(std::string_view utf8, size_t max_chars = std::string::npos);

// Windows-1252 to UTF-8 (the five holes of the code page become U+FFFD).
std::string Cp1252ToUtf8(std::string_view text);

// Renders a path for a message (UTF-8): bytes are kept where they are valid UTF-8, other bytes are
// read as Windows-1252. The path handed to the system is never changed.
std::string PathForMessage(std::string_view path);

// Blanks and control characters (<= ' ') off both ends, as the Pascal Trim does.
std::string_view Trim(std::string_view text);

// ASCII case-insensitive equality (field names are ASCII).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The local part of an XML name ("nfe:infNFe" -> "infNFe").
std::string_view LocalName(std::string_view qualified);

// Joins a folder and a file name as strings, nothing inserted between them.
inline std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  out.append(name);
  return out;
}

}  // namespace inv
