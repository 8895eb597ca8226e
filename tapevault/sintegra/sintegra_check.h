// The checks a tax office makes on a Sintegra file (Convênio ICMS 57/95 and its Manual de
// Orientação), for any such file, ours or another program's.
//
// Every line of a register this module knows (10, 11, 60M, 60A, 60D, 60I, 60R, 75, 90) is held
// against its layout: 126 characters and CR LF, numeric fields of digits only, valid dates inside
// register 10's period, the fixed codes and code sets. Lines of other registers (50, 54, 61, ...)
// are only measured and counted. Then the registers are held against each other: a day's 60A
// against its 60M, the grand total from one 60M to the next, the item registers against 60A and
// against each other, the products against 75, and the counts of register 90. A rule between two
// 60 registers is applied only when the file holds lines of both (a file may carry a choice of
// registers); a product named in 60D, 60I or 60R needs its 75 in any file.
//
// The input is untrusted bytes: every field is read through bounds-checked views, and nothing the
// file says can make the check fail other than by reporting a violation.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tv::sintegra {

struct CheckViolation {
  size_t line = 0;   // 1-based line of the file (0: the file as a whole)
  std::string rule;  // the rule's short name ("layout", "60A=60M", "90 count", ...)
  std::string detail;
};

struct CheckResult {
  size_t lines = 0;                             // lines read (a last line without LF counts)
  std::map<std::string, size_t> linesPerType;  // "10", "60M", "75", "50", ...
  std::vector<CheckViolation> violations;      // in line order
};

CheckResult CheckSintegraFile(std::string_view bytes);

// "LINE: RULE: DETAIL", the form the command line prints after the file's name.
std::string FormatViolation(const CheckViolation& v);

}  // namespace tv::sintegra
