#include "mfd/section_encoder.h"

#include <cstring>

#include "common/civil_time.h"
#include "emulator/ecf_state.h"
#include "mfd/digit_code.h"
#include "mfd/rle.h"

namespace tv {

using namespace section;

namespace {

void StoreMoney(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  for (int i = 8; i < 12; ++i) out[i] = 0;
}

unsigned BitWidth(uint64_t v) {
  unsigned n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

bool AllDigits(const std::string& s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The smallest selector whose width holds v.
int Selector(const unsigned (&widths)[4], uint64_t v) {
  for (int i = 0; i < 4; ++i) {
    if (widths[i] != 0 && BitWidth(v) <= widths[i]) return i;
  }
  return -1;
}

}  // namespace

CSectionEncoder::CSectionEncoder(MfdWriter& writer) : writer_(writer) {}

bool CSectionEncoder::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

bool CSectionEncoder::BeginSection(uint32_t cooStart, uint32_t timeStart, uint8_t seriesByte,
                                   const CEcfState& state) {
  if (inPackage_) return Fail("a package is still open");
  dictionary_.Reset();
  huffman_.Reset();
  for (CTextHistory& h : histories_) h.Reset();
  commands_ = false;
  lastFilledSector_ = false;
  now_ = state.Get(ecf::kClockFloor);
  const auto bytes = state.Bytes();
  const std::vector<uint8_t> rle = RleEncode(bytes.data(), bytes.size());
  if (rle.size() > kSnapshotWorkSize) return Fail("the state does not compress into a snapshot");
  std::vector<uint8_t> coded;
  huffman_.Compress(rle.data(), rle.size(), &coded);
  huffman_.Reset();
  if (coded.size() > 0xFFFF) return Fail("the snapshot is too large");
  if (!writer_.BeginSection(cooStart, timeStart, seriesByte) ||
      !writer_.WriteSnapshot(coded.data(), static_cast<uint16_t>(coded.size()))) {
    return Fail("the MFD is full");
  }
  return true;
}

bool CSectionEncoder::EndSection() {
  if (inPackage_) return Fail("a package is still open");
  if (commands_ && lastFilledSector_) return true;
  const uint8_t empty[2] = {0, 0};
  if (!writer_.WriteRecordBytes(empty, sizeof empty) || !writer_.EndRecord()) return Fail("the MFD is full");
  return true;
}

// ---- Slots ---------------------------------------------------------------------------------------

bool CSectionEncoder::BeginRecord() {
  if (!inPackage_) {
    record_.Clear();
    record_.Write(1, kSlotKindBits);
  }
  return true;
}

bool CSectionEncoder::EndRecord() {
  if (inPackage_) return true;
  if (record_.Bytes().size() > CFieldReader::kDirectCapacity) {
    return Fail("a record this long must go into a package");
  }
  if (!writer_.WriteRecordBytes(record_.Bytes().data(), record_.Bytes().size()) || !writer_.EndRecord()) {
    return Fail("the MFD is full");
  }
  commands_ = true;
  lastFilledSector_ = writer_.unit() == mfd::kLastUnit;
  return true;
}

bool CSectionEncoder::BeginPackage() {
  if (inPackage_) return Fail("a package is already open");
  package_.Clear();
  inPackage_ = true;
  return true;
}

bool CSectionEncoder::EndPackage(size_t cutBits) {
  if (!inPackage_) return Fail("no package is open");
  inPackage_ = false;
  if (cutBits > package_.BitCount()) return Fail("the cut is longer than the package");
  const size_t bits = package_.BitCount() - cutBits;
  if (bits == 0) return Fail("an empty package would close the section");
  const size_t whole = bits / 8;
  if (whole > kPackageDecodedCapacity) return Fail("the package holds more than 2,047 bytes");
  std::vector<uint8_t> coded = RleEncode(package_.Bytes().data(), whole);
  const size_t length = 8 * coded.size() + bits % 8;
  if (coded.size() > kPackageMaxCodedBytes || length >= (size_t{1} << kPackageBitsWidth)) {
    return Fail("the package does not fit its 15-bit length");
  }
  if (bits % 8 != 0) {
    const uint8_t mask = static_cast<uint8_t>((1u << (bits % 8)) - 1);
    coded.push_back(static_cast<uint8_t>(package_.Bytes()[whole] & mask));
  }
  CFieldWriter head;
  head.Write(0, kSlotKindBits);
  head.Write(static_cast<uint32_t>(length), kPackageBitsWidth);
  if (!writer_.WriteRecordBytes(head.Bytes().data(), head.Bytes().size()) ||
      !writer_.WriteRecordBytes(coded.data(), coded.size()) || !writer_.EndRecord()) {
    return Fail("the MFD is full");
  }
  commands_ = true;
  lastFilledSector_ = writer_.unit() == mfd::kLastUnit;
  return true;
}

bool CSectionEncoder::RawSlot(const std::vector<std::pair<unsigned, uint32_t>>& fields) {
  if (inPackage_) return Fail("a raw slot cannot go into a package");
  CFieldWriter w;
  for (const auto& [width, value] : fields) {
    if (width < 1 || width > 32) return Fail("a raw field is 1 to 32 bits wide");
    w.Write(value, width);
  }
  if (w.Bytes().empty()) return Fail("a raw slot needs fields");
  if (!writer_.WriteRecordBytes(w.Bytes().data(), w.Bytes().size()) || !writer_.EndRecord()) {
    return Fail("the MFD is full");
  }
  commands_ = true;
  lastFilledSector_ = writer_.unit() == mfd::kLastUnit;
  return true;
}

// ---- Fields --------------------------------------------------------------------------------------

// A time at or after the current one, as the delta the record carries.
bool CSectionEncoder::Delta(std::optional<uint32_t> at, uint32_t* delta, uint32_t* time) {
  const uint32_t t = at.value_or(now_);
  if (t < now_) return Fail("a time before the current time " + FormatDateTimeText(now_));
  *delta = t - now_;
  *time = MfdTimeAdd(now_, *delta);
  return true;
}

void CSectionEncoder::WriteDelta(uint32_t delta) {
  const int s = Selector(kTimeWidths, delta);
  Target().Write(static_cast<uint32_t>(s), kSelectorBits);
  Target().Write(delta, kTimeWidths[s]);
}

bool CSectionEncoder::WriteSmallLength(uint64_t value) {
  const int s = Selector(kSmallLengthWidths, value);
  if (s < 0) return Fail("a length above 65,535");
  Target().Write(static_cast<uint32_t>(s), kSelectorBits);
  Target().Write(static_cast<uint32_t>(value), kSmallLengthWidths[s]);
  return true;
}

// The code carries v = value / 10 and stands for floor(v / 10) * 100: whole hundredths only.
bool CSectionEncoder::WriteAmount(int64_t value, uint8_t* money) {
  if (value < 0 || value % 100 != 0) return Fail("an amount must be positive and in whole cents");
  const uint64_t v = static_cast<uint64_t>(value) / 10;
  const unsigned width = BitWidth(v);
  const unsigned k = width == 0 ? 0 : (width - 1) / kAmountChunkBits;
  const uint32_t words[3] = {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), 0};
  Target().Write(k, kAmountSelectorBits);
  Target().WriteWide(words, (k + 1) * kAmountChunkBits);
  StoreMoney(money, static_cast<uint64_t>(value));
  return true;
}

bool CSectionEncoder::WriteQuantity(int64_t value, uint8_t* money) {
  if (value < 0 || value % kQuantityScale != 0) return Fail("a quantity must be positive in thousandths");
  const uint64_t v = static_cast<uint64_t>(value) / kQuantityScale;
  const int s = Selector(kQuantityWidths, v);
  if (s < 0) return Fail("a quantity above 167,772.150");
  Target().Write(static_cast<uint32_t>(s), kSelectorBits);
  Target().Write(static_cast<uint32_t>(v), kQuantityWidths[s]);
  StoreMoney(money, static_cast<uint64_t>(value));
  return true;
}

bool CSectionEncoder::WriteCode(const std::string& code) {
  CFieldWriter& w = Target();
  if (!code.empty() && AllDigits(code)) {
    if (code.size() == 13 || code.size() == 8) {
      w.Write(code.size() == 13 ? kCodeForm13Digits : kCodeForm8Digits, kCodeFormBits);
    } else {
      w.Write(kCodeFormDigitBits, kCodeFormBits);
      w.Write(static_cast<uint32_t>(DigitBits(code.size())), 8);
    }
    WriteDigits(w, code.data(), code.size());
    return true;
  }
  w.Write(kCodeFormBytes, kCodeFormBits);
  w.WriteBytes(reinterpret_cast<const uint8_t*>(code.data()), code.size());
  w.WriteByte(0);
  return true;
}

// A text run-length coded, then LZW coded: byte count and bit count (in the order the record
// takes them), then the codes.
bool CSectionEncoder::WriteLzwRle(const uint8_t* text, size_t size, bool bytesFirst) {
  const std::vector<uint8_t> rle = RleEncode(text, size);
  CFieldWriter codes;
  lzw_.Compress(rle.data(), rle.size(), &codes);
  const uint64_t first = bytesFirst ? rle.size() : codes.BitCount();
  const uint64_t second = bytesFirst ? codes.BitCount() : rle.size();
  if (!WriteSmallLength(first) || !WriteSmallLength(second)) return false;
  const size_t whole = codes.BitCount() / 8;
  Target().WriteBytes(codes.Bytes().data(), whole);
  if (codes.BitCount() % 8 != 0) Target().Write(codes.Bytes()[whole], codes.BitCount() % 8);
  return true;
}

bool CSectionEncoder::WriteText(int history, const std::string& text, TextMode mode) {
  CTextHistory& h = histories_[history];
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (text.size() > CTextHistory::kMaxEntry) return Fail("a text longer than 1,022 bytes");
  // The newest identical entry.
  std::span<const uint8_t> entry;
  int same = -1;
  for (size_t k = h.Count(); k-- > 0;) {
    if (h.Get(k, &entry) && entry.size() == text.size() &&
        (text.empty() || std::memcmp(entry.data(), bytes, text.size()) == 0)) {
      same = static_cast<int>(k);
      break;
    }
  }
  if (mode == TextMode::kRepeat || (mode == TextMode::kAuto && same >= 0)) {
    if (same < 0) return Fail("the text was not sent before");
    Target().Write(1, 1);
    Target().Write(1, 1);
    return WriteSmallLength(static_cast<uint32_t>(same));
  }
  // The shortest change: the plain run-length text or its difference to an entry.
  int reference = CTextHistory::kPlainReference;
  std::vector<uint8_t> data = RleEncode(bytes, text.size());
  std::vector<uint8_t> difference(text.size());
  for (size_t k = 0; k < h.Count(); ++k) {
    if (!h.Get(k, &entry)) continue;
    for (size_t i = 0; i < text.size(); ++i) {
      difference[i] = static_cast<uint8_t>(bytes[i] - (i < entry.size() ? entry[i] : 0));
    }
    std::vector<uint8_t> coded = RleEncode(difference.data(), difference.size());
    if (coded.size() < data.size()) {
      reference = static_cast<int>(k);
      data.swap(coded);
    }
  }
  bool changed = mode == TextMode::kChanged;
  if (mode == TextMode::kAuto) {
    // A new text costs its LZW codes; a change its bytes as they are.
    const std::vector<uint8_t> rle = RleEncode(bytes, text.size());
    CFieldWriter codes;
    lzw_.Compress(rle.data(), rle.size(), &codes);
    changed = !data.empty() && 8 * data.size() < codes.BitCount();
  }
  if (!changed) {
    Target().Write(0, 1);
    if (!WriteLzwRle(bytes, text.size(), false)) return false;
    h.Add(bytes, text.size());
    return true;
  }
  // No data would read as a repeat of the entry.
  if (data.empty()) return Fail("an empty text cannot be sent as a change");
  Target().Write(1, 1);
  Target().Write(0, 1);
  if (!WriteSmallLength(reference < 0 ? kPlainTextReference : static_cast<uint32_t>(reference)) ||
      !WriteSmallLength(data.size())) {
    return false;
  }
  Target().WriteBytes(data.data(), data.size());
  uint8_t scratch[CTextHistory::kPlainCapacity];
  if (h.Expand(reference, data.data(), data.size(), scratch) != static_cast<int>(text.size())) {
    return Fail("the text cannot be stored in its history");
  }
  return true;
}

// ---- Records -------------------------------------------------------------------------------------

bool CSectionEncoder::Command(const uint8_t* bytes, size_t size, std::optional<uint32_t> start,
                              std::optional<uint32_t> end, MfdCommand* out) {
  MfdCommand r;
  r.Clear();
  const size_t length = size + 1;
  if (length > 1023) return Fail("a command longer than 1,022 bytes after ESC");
  const uint8_t token = start && end ? kTokenStartEnd : start ? kTokenStart : end ? kTokenEnd : kTokenPlain;
  uint32_t d1 = 0, d2 = 0;
  const uint32_t before = now_;
  if (start && !Delta(start, &d1, &r.startTime)) return false;
  if (start) now_ = r.startTime;
  if (end && !Delta(end, &d2, &r.endTime)) {
    now_ = before;
    return false;
  }
  if (end) now_ = r.endTime;
  if (token == kTokenPlain) r.startTime = now_;
  BeginRecord();
  CFieldWriter& w = Target();
  w.Write(token, kTokenBits);
  if (length == kLengthImplied) {
    w.Write(0, kSelectorBits);
  } else {
    const int s = Selector(kLengthWidths, length);
    w.Write(static_cast<uint32_t>(s), kSelectorBits);
    w.Write(static_cast<uint32_t>(length), kLengthWidths[s]);
  }
  w.WriteBytes(bytes, size);
  if (start) WriteDelta(d1);
  if (end) WriteDelta(d2);
  r.length = static_cast<uint16_t>(length);
  if (size > 0) std::memcpy(r.raw.data() + 1, bytes, size);
  if (out) *out = r;
  return EndRecord();
}

bool CSectionEncoder::Item(const ItemSale& item, ItemMode mode, MfdCommand* out) {
  if (item.code.size() > kItemCodeMax || item.code.find('\0') != std::string::npos) {
    return Fail("an item code has at most 48 bytes and no zero byte");
  }
  if (item.text.size() > kItemTextMax || item.text.find('\0') != std::string::npos) {
    return Fail("an item text has at most 200 bytes and no zero byte");
  }
  if (item.taxCode > kTaxCodeMask) return Fail("a tax code has 5 bits");
  if (item.unitPrice < 0 || item.unitPrice % kQuantityScale != 0 ||
      item.unitPrice / kQuantityScale > int64_t{0xFFFFFFFF}) {
    return Fail("a unit price must be positive, in thousandths, below 429,496,729.5");
  }
  const uint64_t price = static_cast<uint64_t>(item.unitPrice) / kQuantityScale;
  size_t priceBytes = 1;
  while (priceBytes < 4 && (price >> (8 * priceBytes)) != 0) ++priceBytes;
  // The description as the dictionary keeps it: code, 0, text, 0, tail byte, price bytes.
  std::vector<uint8_t> entry(item.code.begin(), item.code.end());
  entry.push_back(0);
  entry.insert(entry.end(), item.text.begin(), item.text.end());
  entry.push_back(0);
  const uint8_t tail = static_cast<uint8_t>(priceBytes << kPriceBytesShift | item.taxCode);
  entry.push_back(tail);
  for (size_t i = 0; i < priceBytes; ++i) entry.push_back(static_cast<uint8_t>(price >> (8 * i)));

  MfdCommand r;
  r.Clear();
  r.raw[1] = kOpcodeItemSale;
  r.length = kItemSaleLength;
  std::memcpy(r.raw.data() + kItemCode, item.code.data(), item.code.size());
  std::memcpy(r.raw.data() + kItemText, item.text.data(), item.text.size());
  r.raw[kItemTaxCode] = item.taxCode;
  StoreMoney(r.raw.data() + kItemUnitPrice, price * kQuantityScale);
  StoreMoney(r.raw.data() + kItemQuantity, kQuantityOne);

  BeginRecord();
  CFieldWriter& w = Target();
  w.Write(kTokenItem, kTokenBits);
  // The dictionary changes as the decoder's will: a description sent in full is added unless
  // it is there already.
  const int before = dictionary_.NextIndex();
  const int index = dictionary_.FindOrAdd(entry.data(), entry.size());
  const bool known = dictionary_.NextIndex() == before && index >= 0;
  if (mode == ItemMode::kDictionary && !known) return Fail("the item is not in the dictionary");
  if (known && mode != ItemMode::kNew) {
    w.Write(1, 1);
    w.Write(static_cast<uint32_t>(index), kDictionaryIndexBits);
  } else {
    w.Write(0, 1);
    WriteCode(item.code);
    std::vector<uint8_t> coded;
    huffman_.Compress(reinterpret_cast<const uint8_t*>(item.text.data()), item.text.size(), &coded);
    if (coded.size() > kItemTextCodedMax) return Fail("the item text does not compress into 606 bytes");
    if (!WriteSmallLength(coded.size())) return false;
    w.WriteBytes(coded.data(), coded.size());
    w.WriteBytes(entry.data() + entry.size() - priceBytes - 1, priceBytes + 1);
  }
  const bool more = item.quantity || item.unit || item.surcharge || item.discount;
  w.Write(more ? 1 : 0, 1);
  if (more) {
    w.Write(item.quantity ? 1 : 0, 1);
    if (item.quantity && !WriteQuantity(*item.quantity, r.raw.data() + kItemQuantity)) return false;
    w.Write(item.unit ? 1 : 0, 1);
    if (item.unit) {
      w.WriteBytes(item.unit->data(), 2);
      std::memcpy(r.raw.data() + kItemUnit, item.unit->data(), 2);
    }
    w.Write(item.surcharge ? 1 : 0, 1);
    if (item.surcharge && !WriteAmount(*item.surcharge, r.raw.data() + kItemSurcharge)) return false;
    w.Write(item.discount ? 1 : 0, 1);
    if (item.discount && !WriteAmount(*item.discount, r.raw.data() + kItemDiscount)) return false;
  }
  if (out) *out = r;
  return EndRecord();
}

bool CSectionEncoder::Text(TextKind kind, const std::string& text, std::optional<uint32_t> at, TextMode mode,
                           MfdCommand* out) {
  MfdCommand r;
  r.Clear();
  uint32_t delta = 0;
  uint32_t time = now_;
  if (kind == TextKind::kDocument) {
    if (at) return Fail("a document text takes the current time");
  } else if (!Delta(at, &delta, &time)) {
    return false;
  }
  if (text.size() > CTextHistory::kMaxEntry) return Fail("a text longer than 1,022 bytes");
  BeginRecord();
  CFieldWriter& w = Target();
  w.Write(kTokenText, kTokenBits);
  int history = kHistoryDocument;
  switch (kind) {
    case TextKind::kReport:
      w.Write(kSubReportText, kSubTokenBits);
      WriteDelta(delta);
      r.raw[1] = kOpcodeReportText;
      history = kHistoryReport;
      break;
    case TextKind::kDocument:
      w.Write(kSubDocumentText, kSubTokenBits);
      r.raw[1] = kOpcodeDocumentText;
      break;
    case TextKind::kEnd:
      w.Write(kSubEndText, kSubTokenBits);
      WriteDelta(delta);
      r.raw[1] = kOpcodeEndText;
      history = kHistoryEnd;
      break;
  }
  if (!WriteText(history, text, mode)) return false;
  now_ = time;
  if (kind == TextKind::kEnd) {
    r.endTime = time;
  } else {
    r.startTime = time;
  }
  std::memcpy(r.raw.data() + 2, text.data(), text.size());
  r.length = static_cast<uint16_t>(text.size() + 2);
  if (out) *out = r;
  return EndRecord();
}

bool CSectionEncoder::EndMark(std::optional<uint32_t> end, MfdCommand* out) {
  MfdCommand r;
  r.Clear();
  uint32_t delta = 0;
  if (!Delta(end, &delta, &r.endTime)) return false;
  BeginRecord();
  Target().Write(kTokenText, kTokenBits);
  Target().Write(kSubEndMark, kSubTokenBits);
  WriteDelta(delta);
  now_ = r.endTime;
  r.raw[1] = kOpcodeEndText;
  r.length = 2;
  if (out) *out = r;
  return EndRecord();
}

bool CSectionEncoder::Nothing(MfdCommand* out) {
  BeginRecord();
  Target().Write(kTokenText, kTokenBits);
  Target().Write(kSubNothing, kSubTokenBits);
  if (out) out->Clear();
  return EndRecord();
}

bool CSectionEncoder::Payment(uint8_t method, int64_t amount, uint8_t instalments,
                              const std::optional<std::string>& text, MfdCommand* out) {
  if (method > 31 || instalments > 31) return Fail("a payment method and its instalments have 5 bits");
  if (text && text->size() > kPaymentTextMax) return Fail("a payment text has at most 80 bytes");
  MfdCommand r;
  r.Clear();
  r.raw[1] = kOpcodePayment;
  r.length = kPaymentLength;
  r.raw[kPaymentMethod] = method;
  r.raw[kPaymentInstalments] = instalments;
  r.startTime = now_;
  BeginRecord();
  CFieldWriter& w = Target();
  w.Write(kTokenText, kTokenBits);
  w.Write(kSubPayment, kSubTokenBits);
  w.Write(method, kFiveBits);
  if (!WriteAmount(amount, r.raw.data() + kPaymentAmount)) return false;
  w.Write(instalments, kFiveBits);
  w.Write(text ? 1 : 0, 1);
  if (text) {
    if (!WriteLzwRle(reinterpret_cast<const uint8_t*>(text->data()), text->size(), true)) return false;
    std::memcpy(r.raw.data() + kPaymentText, text->data(), text->size());
  }
  if (out) *out = r;
  return EndRecord();
}

bool CSectionEncoder::Closing(const std::array<std::optional<int64_t>, 4>& amounts, MfdCommand* out) {
  MfdCommand r;
  r.Clear();
  r.raw[1] = kOpcodeClosing;
  r.length = kClosingLength;
  BeginRecord();
  Target().Write(kTokenClosing, kTokenBits);
  for (int i = 0; i < kClosingAmountCount; ++i) {
    const auto& a = amounts[static_cast<size_t>(i)];
    Target().Write(a ? 1 : 0, 1);
    if (a && !WriteAmount(*a, r.raw.data() + kClosingAmounts + Money96::kBytes * i)) return false;
  }
  if (out) *out = r;
  return EndRecord();
}

}  // namespace tv
