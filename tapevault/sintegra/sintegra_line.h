// The fixed-width line of the Sintegra file and the formats of its fields.
//
// A line is 126 Windows-1252 characters followed by CR LF. It starts blank; a field is written at
// its 1-based position by copying the leftmost min(length, width) characters of its value, so a
// short value is left-aligned and a long one is cut on the right; control characters become
// blanks, so that no value can break a line. Texts from the database arrive
// in UTF-8 and are converted before they are placed, so a width counts characters.
//
// Amounts are formed as C's printf would print value × 100 (or × 1000) with "%0W.4f", W being the
// field width plus five, and then cut to the field width: rounding at the fourth decimal, cutting
// after the second (third). An amount whose integer digits do not fit its field throws
// FieldOverflow: cutting it would write a wrong number.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tv::sintegra {

inline constexpr size_t kLineWidth = 126;

// An amount too large for its field.
class FieldOverflow : public std::runtime_error {
 public:
  FieldOverflow(std::string field, std::string value)
      : std::runtime_error("field overflow"), field_(std::move(field)), value_(std::move(value)) {}
  const std::string& field() const { return field_; }
  const std::string& value() const { return value_; }

 private:
  std::string field_;
  std::string value_;
};

class Line {
 public:
  Line() { text_.fill(' '); }
  // Writes a Windows-1252 value at a 1-based position, cut to width.
  void Put(size_t position, size_t width, std::string_view cp1252);
  // The same for a UTF-8 text from the database.
  void PutText(size_t position, size_t width, std::string_view utf8);
  // The 128 bytes of the line, CR LF included.
  std::string Bytes() const;

 private:
  std::array<char, kLineWidth> text_;
};

// A currency amount (raw: the value × 10,000) in `width` digits with 2 implied decimals.
std::string Amount2(int64_t raw, size_t width, std::string_view field);
// A currency amount in `width` digits with 3 implied decimals.
std::string Amount3(int64_t raw, size_t width, std::string_view field);
// A floating-point value (a quantity) in `width` digits with 3 implied decimals.
std::string Quantity3(double value, size_t width, std::string_view field);
// A floating-point value × 1000 rounded to a whole number ("%0Wd.0f").
std::string Thousandths(double value, size_t width, std::string_view field);
// printf("%0Nd") of a counter, cut to its width as the layout does.
std::string Counter(int64_t value, size_t width);

// Deletes every character of `set` from `text` (the text then fits a field of its old length,
// blanks going to the end).
std::string RemoveChars(std::string_view text, std::string_view set);
// The digits of a telephone, fax or CEP: ".-,/ ()" removed, right-aligned with leading zeros in
// `width` positions; surplus characters are cut on the right.
std::string RightAlignedDigits(std::string_view text, size_t width);

inline constexpr char kBlankSet[] = " ";
inline constexpr char kIdSet[] = "./ -,";        // CNPJ, IE, UF
inline constexpr char kPhoneSet[] = ".-,/ ()";   // fax, telephone, CEP
inline constexpr char kRateSet[] = ",. %";       // rates

}  // namespace tv::sintegra
