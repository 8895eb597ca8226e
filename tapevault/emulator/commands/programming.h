// The records of the programming and service events (indices into MfdCommand::raw, raw[1] the
// opcode). Their steps (steps_programming.cpp), their logging (database/log_programming.cpp) and
// the virtual printer read the same names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::programming {

// The user change (4): CNPJ, IE and IM of 20 characters, the grand total's digits, the variant
// letter and the UF; the fiscal-memory status block may follow.
inline constexpr uint16_t kUserLength = 85;
inline constexpr size_t kUserCnpj = 2;
inline constexpr size_t kUserIe = 22;
inline constexpr size_t kUserIm = 42;
inline constexpr size_t kUserGt = 62;
inline constexpr size_t kUserVariant = 72;
inline constexpr size_t kUserUf = 73;

// A tax rate (7): four digits of the rate, then its kind (bit 0 set: ISSQN).
inline constexpr size_t kRateDigits = 2;
inline constexpr size_t kRateKind = 6;

// The rate table (36): the count of rates, then four digits per rate.
inline constexpr size_t kRateCount = 2;
inline constexpr size_t kRateTable = 3;
inline constexpr size_t kRateTableDigits = 4;

// The ISSQN binding (38): one byte per rate (bit 0 set: ISSQN).
inline constexpr size_t kIssKinds = 2;

// A non-fiscal totalizer's or a report's name (40, 82): its number's two digits ('#' first read as
// '0'), then the name.
inline constexpr size_t kRegister = 2;

// The line and coupon spacing (60, 61), the options (84, 121, 123): one byte from raw[2].
inline constexpr size_t kValue = 2;

// The detail-tape print (99) and the MFD download (97): the kind of range ('D' dates, 'C' COOs),
// then its first and last value, six digits each.
inline constexpr size_t kRangeKind = 2;
inline constexpr size_t kRangeFirst = 3;
inline constexpr size_t kRangeLast = 9;

// A payment method's or a report's name: 16 characters from raw[2].
inline constexpr size_t kName = 2;
inline constexpr size_t kNameSize = 16;

}  // namespace tv::programming
