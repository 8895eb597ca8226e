#include "report/code128.h"

namespace inv::report {

namespace {

// Bar/space widths of the 107 symbols; the stop symbol (106) has a seventh, final bar.
constexpr const char* kPatterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

constexpr int kStartC = 105;
constexpr int kStop = 106;

}  // namespace

std::vector<int> Code128CSymbols(std::string_view digits) {
  if (digits.empty() || digits.size() % 2 != 0) return {};
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  std::vector<int> symbols;
  symbols.reserve(digits.size() / 2 + 3);
  symbols.push_back(kStartC);
  int sum = kStartC;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int value = (digits[i] - '0') * 10 + (digits[i + 1] - '0');
    symbols.push_back(value);
    sum += value * static_cast<int>(symbols.size() - 1);
  }
  symbols.push_back(sum % 103);
  symbols.push_back(kStop);
  return symbols;
}

bool EncodeCode128C(std::string_view digits, Code128* out) {
  const std::vector<int> symbols = Code128CSymbols(digits);
  if (symbols.empty()) return false;
  out->runs.clear();
  out->modules = 0;
  for (int s : symbols) {
    for (const char* p = kPatterns[s]; *p != '\0'; ++p) {
      out->runs.push_back(static_cast<uint8_t>(*p - '0'));
      out->modules += *p - '0';
    }
  }
  return true;
}

}  // namespace inv::report
