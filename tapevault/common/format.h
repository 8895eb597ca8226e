// printf-style formatting of the library's message texts into a string of the right size.
#pragma once

#include <cstdio>
#include <string>

namespace tv {

template <class... Args>
std::string FormatString(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

}  // namespace tv
