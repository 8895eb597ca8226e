// Byte layout of the printer's working memory (CEcfState), 19,483 bytes, as the printer keeps it
// and as every MFD section carries it. Offsets are from the start of the record, integers are
// little-endian, texts are fixed fields not necessarily terminated. Ranges not named here are
// reserved and carried exactly as loaded. Reader, writer and the virtual printer all use these
// descriptors; the order and sizes are checked at compile time at the end of this file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "emulator/money96.h"

namespace tv::ecf {

inline constexpr size_t kStateSize = 19483;

// Bytes one stored value takes.
template <class T>
inline constexpr size_t kStoredSize = sizeof(T);
template <>
inline constexpr size_t kStoredSize<Money96> = Money96::kBytes;

// One value at a fixed offset.
template <class T>
struct Field {
  size_t offset;
  static constexpr size_t size = kStoredSize<T>;
};

// A counter that wraps to 0 after `last` (one short of its printed width).
template <class T>
struct CounterField : Field<T> {
  T last;
};

// `count` values of type T, `stride` bytes apart (interleaved tables have a stride larger than
// the value).
template <class T>
struct ArrayField {
  size_t offset;
  size_t count;
  size_t stride = kStoredSize<T>;
};

// A fixed text field.
struct TextField {
  size_t offset;
  size_t size;
};

// `count` fixed text fields of `size` bytes, `stride` bytes apart.
struct TextArrayField {
  size_t offset;
  size_t count;
  size_t size;
  size_t stride;
};

// A block of bytes whose inside is described apart (or carried as is).
struct Range {
  size_t offset;
  size_t size;
  constexpr size_t end() const { return offset + size; }
};

inline constexpr uint32_t kLast6Digits = 999'998;  // COO, CCF, GNF, GRG, CFD
inline constexpr uint16_t kLast4Digits = 9'998;    // CRO, CRZ, CFC, NFC, CDC, CER, CON, ...
inline constexpr uint16_t kLastItemNumber = 999;   // itemCount

// ---- Record head -------------------------------------------------------------------------------
inline constexpr Field<uint32_t> kCrc{0};
inline constexpr Range kIdentity{4, 192};  // not covered by the CRC
inline constexpr Range kCrcCovered{196, kStateSize - 196};

// ---- Identity block ----------------------------------------------------------------------------
// Bytes 4 to 25 are the fiscal-memory status block the printer appends to every command that
// writes the fiscal memory.
inline constexpr Range kMfStatusBlock{4, 22};
inline constexpr Field<uint16_t> kMfLastMfdRecord{4};
inline constexpr Field<uint16_t> kMfMainLimit{6};
inline constexpr Field<uint16_t> kMfLastRestart{8};
inline constexpr Field<uint16_t> kMfLastUser{10};
inline constexpr Field<uint16_t> kMfLastPrinting{12};
inline constexpr Field<uint16_t> kMfLastVersion{14};
inline constexpr Field<uint16_t> kMfReductions{18};
inline constexpr Field<uint16_t> kMfPrintings{20};
inline constexpr Field<uint16_t> kCooSeries{24};
inline constexpr TextField kUserCnpj{26, 20};
inline constexpr TextField kUserIe{46, 20};
inline constexpr TextField kUserIm{66, 20};
inline constexpr TextField kSerialNumber{101, 20};
inline constexpr TextField kBrand{121, 15};
inline constexpr TextField kModel{136, 20};
inline constexpr TextField kKind{156, 7};
inline constexpr TextField kMfdSerial{163, 20};
inline constexpr TextField kGtCode{183, 10};
inline constexpr Field<char> kVariant{193};
inline constexpr TextField kUserUf{194, 2};

inline constexpr uint16_t kMaxReductionRecords = 2047;
inline constexpr uint16_t kMaxPrintingRecords = 1000;
inline constexpr char kVariantTicket = 'B';

// ---- Counters, clock and programmed tables -----------------------------------------------------
inline constexpr Field<uint16_t> kReplayMode{196};
inline constexpr TextField kSoftwareVersion{198, 6};
inline constexpr Field<Money96> kGrandTotal{204};
inline constexpr CounterField<uint16_t> kCro{{216}, kLast4Digits};
inline constexpr CounterField<uint16_t> kCrz{{218}, kLast4Digits};
inline constexpr CounterField<uint32_t> kCoo{{220}, kLast6Digits};
inline constexpr CounterField<uint32_t> kGnf{{224}, kLast6Digits};
inline constexpr CounterField<uint32_t> kCcf{{228}, kLast6Digits};
inline constexpr CounterField<uint32_t> kGrg{{232}, kLast6Digits};
inline constexpr CounterField<uint32_t> kCfd{{236}, kLast6Digits};
inline constexpr Field<uint32_t> kCcdDeadline{240};
inline constexpr Field<uint32_t> kClockFloor{244};
inline constexpr Field<uint32_t> kMovementDate{248};
inline constexpr Field<uint32_t> kLastZTime{252};
inline constexpr Field<char> kDstMark{256};
inline constexpr TextArrayField kReportNames{257, 30, 17, 17};
inline constexpr TextArrayField kNonFiscalNames{767, 28, 19, 19};
inline constexpr Field<uint8_t> kRateCount{1299};
inline constexpr Range kRates{1300, 16 * 3};
inline constexpr ArrayField<uint16_t> kRateValue{1300, 16, 3};  // hundredths of a percent
inline constexpr ArrayField<uint8_t> kRateIsIss{1302, 16, 3};    // 0 ICMS ("T"), 1 ISSQN ("S")
inline constexpr Range kPaymentMethods{1348, 20 * 17};
inline constexpr TextArrayField kPaymentMethodName{1348, 20, 16, 17};
inline constexpr ArrayField<uint8_t> kPaymentMethodTef{1364, 20, 17};
inline constexpr TextField kCliche{1688, 186};
inline constexpr Field<uint16_t> kEcfNumber{1874};
inline constexpr Field<uint16_t> kStoreNumber{1876};
inline constexpr TextField kCurrencySymbol{1878, 2};
inline constexpr Field<uint8_t> kLineSpacing{1880};
inline constexpr Field<uint8_t> kLinesBetweenCoupons{1881};
inline constexpr Field<uint8_t> kAutoZDisabled{1882};
inline constexpr Field<uint8_t> kIssDiscountForbidden{1883};

inline constexpr size_t kMaxRates = 16;
inline constexpr size_t kPaymentMethodCount = 20;
inline constexpr size_t kReportNameCount = 30;
inline constexpr size_t kNonFiscalNameCount = 28;

// ---- Daily counters ----------------------------------------------------------------------------
inline constexpr CounterField<uint16_t> kNfc{{1943}, kLast4Digits};
inline constexpr CounterField<uint16_t> kCfc{{1945}, kLast4Digits};
inline constexpr ArrayField<uint16_t> kCon{1947, 28};
inline constexpr CounterField<uint16_t> kSangriaCount{{2003}, kLast4Digits};
inline constexpr CounterField<uint16_t> kSuprimentoCount{{2005}, kLast4Digits};
inline constexpr ArrayField<uint16_t> kCer{2007, 30};
inline constexpr CounterField<uint16_t> kCdc{{2067}, kLast4Digits};
inline constexpr CounterField<uint16_t> kCne{{2069}, kLast4Digits};

// ---- Open coupon -------------------------------------------------------------------------------
inline constexpr Field<Money96> kDocSubtotal{2073};
inline constexpr ArrayField<Money96> kDocFiscal{2085, 28};  // mirrors cells 0..27
inline constexpr CounterField<uint16_t> kItemCount{{2421}, kLastItemNumber};
inline constexpr Field<uint32_t> kLastCouponCoo{2423};

// Item ring: 300 entries of 22 bytes, then u16 next, u16 filled. An entry: u8 tax cell (255 =
// cancelled), then net value, discount and surcharge, each the low 7 bytes of a Money96.
inline constexpr Range kItems{2427, 6604};
inline constexpr size_t kItemEntryCount = 300;
inline constexpr size_t kItemEntrySize = 22;
inline constexpr size_t kItemAmountBytes = 7;
inline constexpr Field<uint16_t> kItemNext{2427 + kItemEntryCount * kItemEntrySize};
inline constexpr Field<uint16_t> kItemFilled{2427 + kItemEntryCount * kItemEntrySize + 2};
inline constexpr uint8_t kCancelledItemCell = 255;

inline constexpr Field<uint8_t> kCouponJustClosed{9031};
inline constexpr Field<uint16_t> kCcdOfCoupon{9032};

// ---- Open non-fiscal receipt -------------------------------------------------------------------
inline constexpr ArrayField<Money96> kDocNonFiscal{9034, 34};  // mirrors cells 28..61
inline constexpr Field<uint32_t> kLastCnfCoo{9442};
inline constexpr Field<uint32_t> kLastCnfGnf{9446};
inline constexpr CounterField<uint16_t> kCnfItemCount{{9450}, kLast4Digits};
// Items of the open receipt per totalizer (entries 28 and 29: withdrawals and float entries).
inline constexpr ArrayField<uint16_t> kCnfTotalizerItems{9452, 30};

// ---- Day totals --------------------------------------------------------------------------------
inline constexpr Field<Money96> kDailyGross{9512};
inline constexpr ArrayField<Money96> kTotals{9524, 108};
inline constexpr Field<uint32_t> kFiscalDocSeconds{10820};
inline constexpr Field<uint32_t> kDocOpenTime{10824};
inline constexpr TextField kPendingItemText{10833, 200};
inline constexpr Field<uint32_t> kLastServiceTime{11034};

// ---- Document state flags ----------------------------------------------------------------------
inline constexpr Field<uint8_t> kCouponOpen{11038};
inline constexpr Field<uint8_t> kCouponTotalling{11039};
inline constexpr Field<uint8_t> kCcdOpen{11040};
inline constexpr Field<uint8_t> kCnfOpen{11041};
inline constexpr Field<uint8_t> kReportOpen{11042};
inline constexpr Field<uint8_t> kInterventionMode{11043};
inline constexpr Field<uint8_t> kDayHasMovement{11044};
inline constexpr Field<uint8_t> kInterventionWithoutReading{11045};
inline constexpr Field<uint8_t> kMfFull{11050};
inline constexpr Field<uint8_t> kDayClosed{11051};
inline constexpr Field<uint8_t> kWaitingZ{11052};
inline constexpr Field<uint8_t> kInterventionAwaitingZ{11053};
inline constexpr Field<uint8_t> kInterventionReleasedByZ{11054};

// Payment links: 100 records of 31 bytes, then u16 first, u16 next. A record: u8 receipts still
// to be issued, u8 payment method, u32 COO, Money96 amount paid, Money96 amount due, u8 receipts
// announced.
inline constexpr Range kLinks{11055, 3104};
inline constexpr size_t kLinkCount = 100;
inline constexpr size_t kLinkSize = 31;
inline constexpr Field<uint16_t> kLinkFirst{11055 + kLinkCount * kLinkSize};
inline constexpr Field<uint16_t> kLinkNext{11055 + kLinkCount * kLinkSize + 2};

inline constexpr Field<uint8_t> kTapeEventCount{14159};
inline constexpr Field<uint8_t> kSubtotalPhase{14160};
inline constexpr Field<Money96> kSubtotalDiscount{14161};
inline constexpr ArrayField<Money96> kSubtotalSurcharge{14173, 2};  // surcharge, its cancelled part
inline constexpr Field<uint8_t> kHeaderDone{14201};
// u32 CRC-32 over the next 2,044 bytes, then the overflow text of the open credit/debit receipt.
inline constexpr Range kLinkedText{14202, 2048};
inline constexpr Field<uint8_t> kPartialCut{16250};
inline constexpr Range kCcd{18255, 1209};
inline constexpr Field<uint8_t> kCcdFirstVia{19464};
inline constexpr Field<uint8_t> kCcdFresh{19465};
inline constexpr Range kLastItem{19466, 17};

// ---- Meanings of the cells of kTotals ----------------------------------------------------------
inline constexpr int kCellTaxedFirst = 0;  // taxed sales per programmed rate, cell = rate number - 1
inline constexpr int kCellIcmsSubstitution = 16;  // F
inline constexpr int kCellIcmsExempt = 17;        // I
inline constexpr int kCellIcmsNonIncidence = 18;  // N
inline constexpr int kCellIssSubstitution = 19;   // FS
inline constexpr int kCellIssExempt = 20;         // IS
inline constexpr int kCellIssNonIncidence = 21;   // NS
inline constexpr int kCellDiscountIcms = 22;
inline constexpr int kCellDiscountIss = 23;
inline constexpr int kCellSurchargeIcms = 24;
inline constexpr int kCellSurchargeIss = 25;
inline constexpr int kCellCancelIcms = 26;
inline constexpr int kCellCancelIss = 27;
inline constexpr int kCellFiscalCount = 28;     // cells 0..27, mirrored by kDocFiscal
inline constexpr int kCellNonFiscalFirst = 28;  // the 28 non-fiscal totalizers, 28..55
inline constexpr int kCellSangria = 56;
inline constexpr int kCellSuprimento = 57;
inline constexpr int kCellNonFiscalCancel = 58;
inline constexpr int kCellNonFiscalDiscount = 59;
inline constexpr int kCellNonFiscalSurcharge = 60;
inline constexpr int kCellReserved61 = 61;
inline constexpr int kCellPaymentFirst = 62;  // received per payment method, 62..81
inline constexpr int kCellPaymentSum = 82;
inline constexpr int kCellChange = 83;  // TROCO
inline constexpr int kCellReserved84 = 84;
inline constexpr int kCellDocPaymentFirst = 85;  // the open document's payments per method, 85..104
inline constexpr int kCellDocPaymentSum = 105;
inline constexpr int kCellDocChange = 106;
inline constexpr int kCellDocAmountDue = 107;  // after the subtotal discount or surcharge
inline constexpr int kCellCount = 108;

// ---- Compile-time checks of the layout ---------------------------------------------------------
namespace layout_check {

template <class T>
constexpr size_t End(const Field<T>& f) { return f.offset + Field<T>::size; }
template <class T>
constexpr size_t End(const ArrayField<T>& f) { return f.offset + (f.count - 1) * f.stride + kStoredSize<T>; }
constexpr size_t End(const TextField& f) { return f.offset + f.size; }
constexpr size_t End(const TextArrayField& f) { return f.offset + (f.count - 1) * f.stride + f.size; }
constexpr size_t End(const Range& r) { return r.end(); }

struct Span {
  size_t offset;
  size_t end;
};
template <class F>
constexpr Span S(const F& f) { return {f.offset, End(f)}; }

// Every top-level field of the record in ascending order.
inline constexpr Span kOrder[] = {
    S(kCrc), S(kMfLastMfdRecord), S(kMfMainLimit), S(kMfLastRestart), S(kMfLastUser),
    S(kMfLastPrinting), S(kMfLastVersion), S(kMfReductions), S(kMfPrintings), S(kCooSeries),
    S(kUserCnpj), S(kUserIe), S(kUserIm), S(kSerialNumber), S(kBrand), S(kModel), S(kKind),
    S(kMfdSerial), S(kGtCode), S(kVariant), S(kUserUf), S(kReplayMode), S(kSoftwareVersion),
    S(kGrandTotal), S(kCro), S(kCrz), S(kCoo), S(kGnf), S(kCcf), S(kGrg), S(kCfd), S(kCcdDeadline),
    S(kClockFloor), S(kMovementDate), S(kLastZTime), S(kDstMark), S(kReportNames),
    S(kNonFiscalNames), S(kRateCount), S(kRates), S(kPaymentMethods), S(kCliche), S(kEcfNumber),
    S(kStoreNumber), S(kCurrencySymbol), S(kLineSpacing), S(kLinesBetweenCoupons),
    S(kAutoZDisabled), S(kIssDiscountForbidden), S(kNfc), S(kCfc), S(kCon), S(kSangriaCount),
    S(kSuprimentoCount), S(kCer), S(kCdc), S(kCne), S(kDocSubtotal), S(kDocFiscal), S(kItemCount),
    S(kLastCouponCoo), S(kItems), S(kCouponJustClosed), S(kCcdOfCoupon), S(kDocNonFiscal),
    S(kLastCnfCoo), S(kLastCnfGnf), S(kCnfItemCount), S(kCnfTotalizerItems), S(kDailyGross), S(kTotals),
    S(kFiscalDocSeconds), S(kDocOpenTime), S(kPendingItemText), S(kLastServiceTime),
    S(kCouponOpen), S(kCouponTotalling), S(kCcdOpen), S(kCnfOpen), S(kReportOpen),
    S(kInterventionMode), S(kDayHasMovement), S(kInterventionWithoutReading), S(kMfFull),
    S(kDayClosed), S(kWaitingZ), S(kInterventionAwaitingZ), S(kInterventionReleasedByZ),
    S(kLinks), S(kTapeEventCount), S(kSubtotalPhase), S(kSubtotalDiscount), S(kSubtotalSurcharge),
    S(kHeaderDone), S(kLinkedText), S(kPartialCut), S(kCcd), S(kCcdFirstVia), S(kCcdFresh),
    S(kLastItem),
};

constexpr bool AscendingWithoutOverlap() {
  for (size_t i = 1; i < std::size(kOrder); ++i) {
    if (kOrder[i].offset < kOrder[i - 1].end) return false;
  }
  return true;
}

static_assert(AscendingWithoutOverlap(), "fields of the printer state overlap or are out of order");
static_assert(kOrder[std::size(kOrder) - 1].end == kStateSize, "the last field must end the record");
static_assert(End(kIdentity) == kReplayMode.offset && End(kCrc) == kIdentity.offset);
static_assert(End(kUserUf) == kCrcCovered.offset);
static_assert(End(kMfStatusBlock) == kUserCnpj.offset);
static_assert(End(kReportNames) == kNonFiscalNames.offset && End(kNonFiscalNames) == kRateCount.offset);
static_assert(End(kRateIsIss) == kPaymentMethods.offset && End(kPaymentMethodTef) == kCliche.offset);
static_assert(End(kCliche) == kEcfNumber.offset);
static_assert(End(kCon) == kSangriaCount.offset && End(kCer) == kCdc.offset);
static_assert(End(kDocFiscal) == kItemCount.offset && End(kDocNonFiscal) == kLastCnfCoo.offset);
static_assert(End(kItemFilled) == kItems.end() && kItems.end() == kCouponJustClosed.offset);
static_assert(End(kTotals) == kFiscalDocSeconds.offset && End(kDailyGross) == kTotals.offset);
static_assert(End(kLinkNext) == kLinks.end() && kLinks.end() == kTapeEventCount.offset);
static_assert(kLinkedText.end() == kPartialCut.offset && kCcd.end() == kCcdFirstVia.offset);
static_assert(kTotals.count == kCellCount && kDocFiscal.count == kCellFiscalCount);
static_assert(kDocNonFiscal.count == kCellReserved61 - kCellNonFiscalFirst + 1);
static_assert(End(kCnfTotalizerItems) == kDailyGross.offset);
static_assert(kCrcCovered.size == 19287);

}  // namespace layout_check
}  // namespace tv::ecf
