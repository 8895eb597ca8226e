#include "emulator/text_format.h"


#include "common/civil_time.h"

namespace tv {
namespace {

constexpr size_t kMinDigits = 5;  // at least one integer digit and four decimals
constexpr size_t kDecimals = 4;

std::string Grouped(const std::string& integer) {
  std::string out;
  for (size_t i = 0; i < integer.size(); ++i) {
    if (i > 0 && (integer.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(integer[i]);
  }
  return out;
}

// Integer digits, ',' and four decimals, less up to `maxZeros` trailing zeros and then a bare ','.
std::string Quantity(const std::string& integer, const std::string& decimals, size_t maxZeros) {
  std::string out = integer + ',' + decimals;
  for (size_t removed = 0; removed < maxZeros && out.back() == '0'; ++removed) out.pop_back();
  if (out.back() == ',') out.pop_back();
  return out;
}

std::string Body(const std::string& digits, char style, int width, bool negative) {
  const std::string integer = digits.substr(0, digits.size() - kDecimals);
  const std::string decimals = digits.substr(digits.size() - kDecimals);
  const std::string twoDecimals = decimals.substr(0, 2);
  switch (style) {
    case kMoneyGrouped:
      return Grouped(integer) + ',' + twoDecimals;
    case kMoneySigned:
      return (negative ? "" : "+") + Grouped(integer) + ',' + twoDecimals;
    case kMoneyQuantity:
      return Quantity(integer, decimals, 4);
    case kMoneyShortQuantity:
      return Quantity(integer, decimals, 2);
    case kMoneyRate: {
      const std::string rate = digits[0] == '0' ? digits.substr(1) : digits;
      return rate.substr(0, rate.size() - 2) + ',' + rate.substr(rate.size() - 2) + '%';
    }
    case kMoneyDigits: {
      const size_t target = width > 0 ? static_cast<size_t>(width) - (negative ? 1 : 0) : 0;
      return digits.size() < target ? std::string(target - digits.size(), '0') + digits : digits;
    }
    default:
      return integer + ',' + twoDecimals;
  }
}

}  // namespace

std::string FormatMoney(const Money96& value, char style, int width) {
  std::string digits = value.ToDigits();
  const bool negative = digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (digits.size() < kMinDigits) digits.insert(0, kMinDigits - digits.size(), '0');

  std::string text = Body(digits, style, width, negative);
  if (negative) text.insert(0, 1, '-');

  const int64_t wide = width;
  const size_t target = static_cast<size_t>(wide < 0 ? -wide : wide);
  if (text.size() < target) {
    if (width > 0) {
      text.insert(0, target - text.size(), ' ');
    } else {
      text.append(target - text.size(), ' ');
    }
  }
  return text;
}

std::string FormatDateTime(uint32_t mfdTime) { return FormatDateTimeText(mfdTime); }

}  // namespace tv
