// The amount in words of the DANFE and its text helpers. Results are Windows-1252 texts; failures
// are Errors whose messages the loader shows.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace inv {

class NFeUtils {
 public:
  // Singular unit, singular cent, plural unit, plural cent (Windows-1252).
  using UnitNames = std::array<std::string, 4>;

  // While pattern occurs in text, replaces the first character of its first occurrence by
  // `replacement`; with a one-character pattern this replaces every occurrence. An empty pattern,
  // or one that starts with the replacement itself (which would never stop occurring), leaves the
  // text unchanged.
  static std::string TrocaCaractere(std::string_view text, std::string_view pattern, char replacement);

  // The words of 0..999 ("" for 0): "cem", "cento e vinte", "trezentos e quinze".
  static std::string CentenaExtenso(int n);

  // The amount in words, capitalised, ending with ".": "Um mil, duzentos e trinta e quatro reais e
  // cinqüenta e seis centavos.". The integer part is spelled in groups of units, thousands,
  // millions and billions, up to 999,999,999,999.99. Errors: both singular names empty, an amount
  // of 10^12 or more (also after rounding to cents), an amount not above 0. An amount that rounds
  // to zero cents gives "".
  static std::string Extenso(const UnitNames& names, double valor);
};

}  // namespace inv
