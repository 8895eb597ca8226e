#include "nfe_utils.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "messages.h"
#include "text.h"

namespace inv {
namespace {

// Word tables, Windows-1252, index 1..9.
constexpr std::string_view kUnits[10] = {"", "um", "dois", "tr\xEAs", "quatro", "cinco", "seis", "sete", "oito", "nove"};
// 50 is "cinqüenta": the word as the orthography of the time writes it.
constexpr std::string_view kTens[10] = {"",          "dez",      "vinte",    "trinta",   "quarenta",
                                        "cinq\xFC" "enta", "sessenta", "setenta", "oitenta", "noventa"};
constexpr std::string_view kTeens[10] = {"",         "onze",      "doze",      "treze",   "quatorze",
                                         "quinze",   "dezesseis", "dezessete", "dezoito", "dezenove"};
constexpr std::string_view kHundreds[10] = {"",           "cento",      "duzentos",   "trezentos",
                                            "quatrocentos", "quinhentos", "seiscentos", "setecentos",
                                            "oitocentos", "novecentos"};

struct Scale {
  std::string_view singular;
  std::string_view plural;
};
// Units, thousands, millions, billions.
constexpr Scale kScales[4] = {{"", ""}, {"mil", "mil"}, {"milh\xE3o", "milh\xF5" "es"}, {"bilh\xE3o", "bilh\xF5" "es"}};

std::string TrimmedCopy(std::string_view s) { return std::string(Trim(s)); }

}  // namespace

std::string NFeUtils::TrocaCaractere(std::string_view text, std::string_view pattern, char replacement) {
  std::string out(text);
  if (pattern.empty() || pattern[0] == replacement) return out;
  size_t from = 0;
  for (;;) {
    const size_t at = out.find(pattern, from);
    if (at == std::string::npos) return out;
    out[at] = replacement;
    // A new occurrence can only start where the pattern could still overlap the change.
    from = at >= pattern.size() ? at - pattern.size() + 1 : 0;
  }
}

std::string NFeUtils::CentenaExtenso(int n) {
  if (n <= 0 || n > 999) return {};
  const int h = n / 100;
  const int t = n / 10 % 10;
  const int u = n % 10;
  std::string text;
  const int tu = n % 100;
  if (tu >= 11 && tu <= 19) {
    text = kTeens[u];
  } else {
    text = kUnits[u];
    if (t != 0) {
      if (!text.empty()) text = " e " + text;
      text = std::string(kTens[t]) + text;
    }
  }
  if (h != 0) {
    if (!text.empty()) text = " e " + text;
    if (h == 1 && text.empty()) {
      text = "cem";
    } else {
      text = std::string(kHundreds[h]) + text;
    }
  }
  return text;
}

std::string NFeUtils::Extenso(const UnitNames& names, double valor) {
  if (names[0].empty() && names[1].empty()) throw Error(std::string(kMsgExtensoParams));
  if (!(valor < 1e12)) throw Error(std::string(kMsgExtensoTooLarge));
  if (!(valor > 0)) throw Error(std::string(kMsgExtensoNotPositive));

  // Two decimals, rounded, written without the locale.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed, 2);
  const std::string_view fixed(buf, static_cast<size_t>(r.ptr - buf));
  const size_t point = fixed.find('.');
  const std::string_view digits = fixed.substr(0, point);
  const int cents = (fixed[point + 1] - '0') * 10 + (fixed[point + 2] - '0');
  int64_t n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  if (n >= 1'000'000'000'000LL) throw Error(std::string(kMsgExtensoTooLarge));
  if (n == 0 && cents == 0) return {};

  std::string cents_text = CentenaExtenso(cents);
  if (cents > 1) cents_text += " " + names[3];
  if (cents == 1) cents_text += " " + names[1];

  std::string integer_text;
  int64_t rest = n;
  for (int g = 0; g < 4 && rest > 0; ++g, rest /= 1000) {
    const int v = static_cast<int>(rest % 1000);
    if (v == 0) continue;
    if (g > 0 && !integer_text.empty()) integer_text = ", " + integer_text;
    const Scale& s = kScales[g];
    std::string words = CentenaExtenso(v);
    if (g > 0) words += " " + std::string(v > 1 ? s.plural : s.singular);
    integer_text = TrimmedCopy(words) + integer_text;
  }
  if (n > 0 && n % 1'000'000 == 0) integer_text += " de";
  if (n > 1) integer_text += " " + names[2];
  if (n == 1) integer_text += " " + names[0];

  std::string result;
  const std::string c = TrimmedCopy(cents_text);
  const std::string i = TrimmedCopy(integer_text);
  if (!c.empty()) {
    result = i.empty() ? c : i + " e " + c;
  } else {
    result = i;
  }
  if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = static_cast<char>(result[0] - 'a' + 'A');
  return result + ".";
}

}  // namespace inv
