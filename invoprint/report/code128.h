// Code 128, subset C: pairs of digits, start code C, a modulo-103 check character and the stop
// pattern. The result is the run of module widths, bar first, alternating bar and space.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace inv::report {

struct Code128 {
  std::vector<uint8_t> runs;  // widths in modules, bar, space, bar, ...
  int modules = 0;            // sum of runs
};

// Encodes an even number of ASCII digits; false (and nothing encoded) for anything else, so a
// damaged key draws no barcode rather than a wrong one.
bool EncodeCode128C(std::string_view digits, Code128* out);

// The symbol values (start, data, check, stop) of the digits, for tests; empty when invalid.
std::vector<int> Code128CSymbols(std::string_view digits);

}  // namespace inv::report
