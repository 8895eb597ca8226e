// Sintegra lines written out by hand in the tests, field by field.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace tvtest {

inline std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// One line from its fields and CR LF. The fields must come to 126 characters, or, with `fill`,
// to at most 126, the rest blank.
inline std::string L(std::initializer_list<std::string> fields, bool fill = false) {
  std::string s;
  for (const auto& f : fields) s += f;
  if (fill && s.size() < 126) s = Pad(s, 126);
  EXPECT_EQ(s.size(), 126u) << s;
  return s + "\r\n";
}

}  // namespace tvtest
