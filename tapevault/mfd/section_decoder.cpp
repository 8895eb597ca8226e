#include "mfd/section_decoder.h"

#include <cstdlib>
#include <cstring>

#include "common/civil_time.h"
#include "emulator/ecf_state.h"
#include "mfd/digit_code.h"
#include "mfd/rle.h"

namespace tv {

using namespace section;

namespace {

// Returns early with a field reader's status.
#define TV_TRY(expr)                                  \
  do {                                                \
    if (const int tvStatus_ = (expr); tvStatus_ != 0) \
      return tvStatus_;                               \
  } while (0)

// A 96-bit unsigned value into Money96 bytes (little-endian, 12 bytes).
void StoreMoney(uint8_t* out, uint64_t low, uint32_t high) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(low >> (8 * i));
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(high >> (8 * i));
}

// A status of the on-demand reader inside a single record. A record that runs into the next
// section is cut short: nothing the printer writes, so it is a malformed field.
int DirectStatus(int status) { return status == mfd::kStreamNewSection ? kSectionBadField : status; }

}  // namespace

CSectionDecoder::CSectionDecoder(CMfdCursor& cursor, CEcfState& state) : cursor_(cursor), state_(state) {}

// ---- Snapshot ------------------------------------------------------------------------------------

int CSectionDecoder::ReadSnapshot(CEcfState& state) {
  const int sector = cursor_.SectorStatus();
  if (sector != mfd::kSectorSectionStart) return sector == mfd::kSectorErased ? kSectionEnd : kSectionDamaged;
  uint8_t length[mfd::kSnapshotLengthBytes];
  StreamRead r = cursor_.ReadBytes(length, sizeof length);
  if (r.status == mfd::kStreamEnd) return kSectionEnd;
  if (r.status != mfd::kStreamOk || r.count < sizeof length) return kSectionDamaged;
  const size_t size = static_cast<size_t>(length[0] | length[1] << 8);

  struct Freer {
    void operator()(void* p) const { std::free(p); }
  };
  auto allocate = [this](size_t bytes) {
    return std::unique_ptr<uint8_t, Freer>(
        static_cast<uint8_t*>(allocator_ ? allocator_(bytes) : std::malloc(bytes > 0 ? bytes : 1)));
  };
  auto coded = allocate(size);
  auto work = allocate(kSnapshotWorkSize);
  if (!coded || !work) return kSectionNoMemory;

  r = cursor_.ReadBytes(coded.get(), size);
  if (r.status == mfd::kStreamEnd) return kSectionEnd;
  if (r.status != mfd::kStreamOk || r.count < size) return kSectionDamaged;
  const int expanded = huffman_.Expand(coded.get(), size, work.get(), kSnapshotWorkSize);
  // The item descriptions of the section start with a fresh model.
  huffman_.Reset();
  if (expanded < 0) return kSectionHuffmanFailed;
  auto bytes = state.MutableBytes();
  const RleResult decoded = RleDecode(work.get(), static_cast<size_t>(expanded), bytes.data(), bytes.size());
  // A short snapshot leaves nothing of an earlier section behind (its CRC check will fail).
  if (decoded.length < bytes.size()) std::memset(bytes.data() + decoded.length, 0, bytes.size() - decoded.length);
  ended_ = false;
  return cursor_.EndOfRecord();
}

// ---- Slots ---------------------------------------------------------------------------------------

int CSectionDecoder::NextCommand(MfdCommand& record) {
  record.Clear();
  if (ended_) return kSectionEnd;
  if (!packageOpen_) {
    reader_.OpenDirect(&cursor_);
    uint32_t single = 0;
    if (const int s = reader_.Read(kSlotKindBits, &single); s != 0) return DirectStatus(s);
    if (single == 1) {
      const int s = DecodeRecord(record);
      reader_.Close();
      if (s != 0) {
        record.Clear();
        return DirectStatus(s);
      }
      return FinishSlot();
    }
    uint32_t bits = 0;
    if (const int s = reader_.Read(kPackageBitsWidth, &bits); s != 0) return DirectStatus(s);
    reader_.Close();
    if (bits == 0) return kSectionClosed;
    if (const int s = OpenPackage(bits); s != 0) return s;
  }
  if (const int s = DecodeRecord(record); s != 0) {
    packageOpen_ = false;
    reader_.Close();
    record.Clear();
    return s;
  }
  if (reader_.AtEnd()) {
    packageOpen_ = false;
    reader_.Close();
    return FinishSlot();
  }
  return kSectionCommand;
}

// The package's bytes follow the two bytes of its slot head in the stream.
int CSectionDecoder::OpenPackage(uint32_t bits) {
  const size_t whole = bits / 8;
  const size_t partial = bits % 8;
  const size_t bytes = whole + (partial != 0 ? 1 : 0);
  if (whole > kPackageMaxCodedBytes) return kSectionPackageFailed;
  // A read into a new section leaves the cursor in the sector before it.
  const StreamRead r = cursor_.ReadBytes(packageCoded_.data(), bytes);
  if (r.status != mfd::kStreamOk || r.count < bytes) return kSectionPackageFailed;
  const RleResult decoded = RleDecode(packageCoded_.data(), whole, package_.data(), kPackageDecodedCapacity);
  if (!decoded.complete) return kSectionPackageFailed;
  // The last partial byte is not run-length coded.
  if (partial != 0) package_[decoded.length] = packageCoded_[whole];
  reader_.OpenFixed(package_.data(), 8 * decoded.length + partial);
  packageOpen_ = true;
  return kSectionCommand;
}

int CSectionDecoder::FinishSlot() {
  switch (const int s = cursor_.EndOfRecord()) {
    case mfd::kStreamOk:
      return kSectionCommand;
    case mfd::kStreamNewSection:
      return kSectionCommandThenNewSection;
    case mfd::kStreamEnd:
      // The command stands; the end of the data is the next call's answer. (The cursor may not
      // have moved past the record when no sector follows, so it is not asked again.)
      ended_ = true;
      return kSectionCommand;
    default:
      return s;
  }
}

// ---- Records -------------------------------------------------------------------------------------

uint32_t CSectionDecoder::Now() const { return state_.Get(ecf::kClockFloor); }

uint32_t CSectionDecoder::Advance(uint32_t delta) {
  const uint32_t t = MfdTimeAdd(Now(), delta);
  state_.Set(ecf::kClockFloor, t);
  return t;
}

int CSectionDecoder::ReadLength(uint16_t* length) {
  uint32_t selector = 0;
  TV_TRY(reader_.Read(kSelectorBits, &selector));
  if (kLengthWidths[selector] == 0) {
    *length = kLengthImplied;
    return 0;
  }
  uint32_t value = 0;
  TV_TRY(reader_.Read(kLengthWidths[selector], &value));
  if (value == 0) return kSectionBadField;  // not even the ESC prefix
  *length = static_cast<uint16_t>(value);
  return 0;
}

int CSectionDecoder::ReadDelta(uint32_t* delta) {
  uint32_t selector = 0;
  TV_TRY(reader_.Read(kSelectorBits, &selector));
  return reader_.Read(kTimeWidths[selector], delta);
}

int CSectionDecoder::ReadSmallLength(uint32_t* value) {
  uint32_t selector = 0;
  TV_TRY(reader_.Read(kSelectorBits, &selector));
  return reader_.Read(kSmallLengthWidths[selector], value);
}

// v of 12 to 96 bits stands for the scaled product of v and 10.0000: floor(v / 10) * 100.
int CSectionDecoder::ReadAmount(uint8_t* money) {
  uint32_t k = 0;
  TV_TRY(reader_.Read(kAmountSelectorBits, &k));
  uint32_t words[3] = {0, 0, 0};
  TV_TRY(reader_.ReadWide((k + 1) * kAmountChunkBits, words));
  const unsigned __int128 v =
      (static_cast<unsigned __int128>(words[2]) << 64) | (static_cast<unsigned __int128>(words[1]) << 32) | words[0];
  const unsigned __int128 value = v <= UINT64_MAX ? static_cast<unsigned __int128>(static_cast<uint64_t>(v) / 10) * 100
                                                  : v / 10 * 100;
  StoreMoney(money, static_cast<uint64_t>(value), static_cast<uint32_t>(value >> 64));
  return 0;
}

int CSectionDecoder::ReadQuantity(uint8_t* money) {
  uint32_t selector = 0;
  TV_TRY(reader_.Read(kSelectorBits, &selector));
  uint32_t v = 0;
  TV_TRY(reader_.Read(kQuantityWidths[selector], &v));
  StoreMoney(money, uint64_t{v} * kQuantityScale, 0);
  return 0;
}

int CSectionDecoder::ReadBitsInto(uint32_t bitCount, uint8_t* out) {
  TV_TRY(reader_.ReadBytes(out, bitCount / 8));
  if (bitCount % 8 != 0) {
    uint32_t last = 0;
    TV_TRY(reader_.Read(bitCount % 8, &last));
    out[bitCount / 8] = static_cast<uint8_t>(last);
  }
  return 0;
}

int CSectionDecoder::DecodeRecord(MfdCommand& record) {
  uint32_t token = 0;
  TV_TRY(reader_.Read(kTokenBits, &token));
  switch (token) {
    case kTokenItem:
      return DecodeItem(record);
    case kTokenPlain:
    case kTokenStart:
    case kTokenEnd:
    case kTokenStartEnd: {
      uint16_t length = 0;
      TV_TRY(ReadLength(&length));
      TV_TRY(reader_.ReadBytes(record.raw.data() + 1, length - 1u));
      uint32_t first = 0;
      uint32_t second = 0;
      if (token != kTokenPlain) TV_TRY(ReadDelta(&first));
      if (token == kTokenStartEnd) TV_TRY(ReadDelta(&second));
      record.length = length;
      switch (token) {
        case kTokenPlain: record.startTime = Now(); break;
        case kTokenStart: record.startTime = Advance(first); break;
        case kTokenEnd: record.endTime = Advance(first); break;
        default:
          record.startTime = Advance(first);
          record.endTime = Advance(second);
          break;
      }
      return 0;
    }
    case kTokenText:
      return DecodeTextCommand(record);
    case kTokenClosing:
      return DecodeClosing(record);
    default:
      return kSectionBadField;
  }
}

int CSectionDecoder::DecodeClosing(MfdCommand& record) {
  record.raw[1] = kOpcodeClosing;
  record.length = kClosingLength;
  for (int i = 0; i < kClosingAmountCount; ++i) {
    uint32_t present = 0;
    TV_TRY(reader_.Read(1, &present));
    if (present) TV_TRY(ReadAmount(record.raw.data() + kClosingAmounts + Money96::kBytes * i));
  }
  return 0;
}

// ---- Item sale -----------------------------------------------------------------------------------

int CSectionDecoder::DecodeItem(MfdCommand& record) {
  record.raw[1] = kOpcodeItemSale;
  record.length = kItemSaleLength;
  uint32_t fromDictionary = 0;
  TV_TRY(reader_.Read(1, &fromDictionary));
  if (fromDictionary) {
    uint32_t index = 0;
    TV_TRY(reader_.Read(kDictionaryIndexBits, &index));
    std::span<const uint8_t> entry;
    // An index that names no description cannot give the record its item.
    if (!dictionary_.Lookup(index, &entry)) return kSectionBadField;
    TV_TRY(FillDescription(entry.data(), entry.size(), record));
  } else {
    TV_TRY(DecodeDescription(record));
  }
  uint8_t* raw = record.raw.data();
  StoreMoney(raw + kItemQuantity, kQuantityOne, 0);
  uint32_t more = 0;
  TV_TRY(reader_.Read(1, &more));
  if (!more) return 0;
  uint32_t flag = 0;
  TV_TRY(reader_.Read(1, &flag));
  if (flag) TV_TRY(ReadQuantity(raw + kItemQuantity));
  TV_TRY(reader_.Read(1, &flag));
  if (flag) TV_TRY(reader_.ReadBytes(raw + kItemUnit, 2));
  TV_TRY(reader_.Read(1, &flag));
  if (flag) TV_TRY(ReadAmount(raw + kItemSurcharge));
  TV_TRY(reader_.Read(1, &flag));
  if (flag) TV_TRY(ReadAmount(raw + kItemDiscount));
  return 0;
}

int CSectionDecoder::DecodeCode(uint8_t* out, size_t* length) {
  uint32_t form = 0;
  TV_TRY(reader_.Read(kCodeFormBits, &form));
  size_t digits = 0;
  switch (form) {
    case kCodeForm13Digits: digits = 13; break;
    case kCodeForm8Digits: digits = 8; break;
    case kCodeFormDigitBits: {
      uint32_t bits = 0;
      TV_TRY(reader_.Read(8, &bits));
      digits = DigitCountFromBits(bits);
      if (digits > kItemCodeMax) return kSectionBadField;
      break;
    }
    default: {
      for (size_t i = 0; i < kCodeFormBytesMax; ++i) {
        TV_TRY(reader_.ReadByte(&out[i]));
        if (out[i] == 0) {
          if (i > kItemCodeMax) return kSectionBadField;
          *length = i;
          return 0;
        }
      }
      return kSectionBadField;  // no terminator within the bytes a code may take
    }
  }
  char text[kItemCodeMax + 1];
  TV_TRY(ReadDigits(reader_, digits, text));
  std::memcpy(out, text, digits);
  *length = digits;
  return 0;
}

int CSectionDecoder::DecodeDescription(MfdCommand& record) {
  uint8_t* entry = description_.data();
  size_t size = 0;
  TV_TRY(DecodeCode(entry, &size));
  entry[size++] = 0;
  uint32_t coded = 0;
  TV_TRY(ReadSmallLength(&coded));
  if (coded > kItemTextCodedMax) return kSectionHuffmanFailed;
  TV_TRY(reader_.ReadBytes(scratch_.data(), coded));
  const int text = huffman_.Expand(scratch_.data(), coded, itemText_.data(), itemText_.size());
  if (text < 0) return kSectionHuffmanFailed;
  if (static_cast<size_t>(text) > kItemTextMax) return kSectionBadField;
  std::memcpy(entry + size, itemText_.data(), static_cast<size_t>(text));
  size += static_cast<size_t>(text);
  entry[size++] = 0;
  TV_TRY(reader_.ReadByte(&entry[size]));
  const size_t priceBytes = entry[size++] >> kPriceBytesShift;
  TV_TRY(reader_.ReadBytes(entry + size, priceBytes));
  size += priceBytes;
  dictionary_.FindOrAdd(entry, size);
  return FillDescription(entry, size, record);
}

int CSectionDecoder::FillDescription(const uint8_t* entry, size_t length, MfdCommand& record) {
  const auto* codeEnd = static_cast<const uint8_t*>(std::memchr(entry, 0, length));
  if (codeEnd == nullptr) return kSectionBadField;
  const size_t code = static_cast<size_t>(codeEnd - entry);
  const uint8_t* textStart = codeEnd + 1;
  const size_t rest = length - code - 1;
  const auto* textEnd = static_cast<const uint8_t*>(std::memchr(textStart, 0, rest));
  if (textEnd == nullptr) return kSectionBadField;
  const size_t text = static_cast<size_t>(textEnd - textStart);
  const size_t tailAt = code + 1 + text + 1;
  if (code > kItemCodeMax || text > kItemTextMax || tailAt >= length) return kSectionBadField;
  const uint8_t tail = entry[tailAt];
  const size_t priceBytes = tail >> kPriceBytesShift;
  if (tailAt + 1 + priceBytes != length) return kSectionBadField;
  uint8_t* raw = record.raw.data();
  std::memcpy(raw + kItemCode, entry, code);
  std::memcpy(raw + kItemText, textStart, text);
  raw[kItemTaxCode] = static_cast<uint8_t>(tail & kTaxCodeMask);
  uint64_t price = 0;
  for (size_t i = 0; i < priceBytes; ++i) price |= uint64_t{entry[tailAt + 1 + i]} << (8 * i);
  StoreMoney(raw + kItemUnitPrice, price * kQuantityScale, 0);
  return 0;
}

// ---- Texts ---------------------------------------------------------------------------------------

int CSectionDecoder::DecodeTextCommand(MfdCommand& record) {
  uint32_t sub = 0;
  TV_TRY(reader_.Read(kSubTokenBits, &sub));
  uint32_t delta = 0;
  switch (sub) {
    case kSubReportText:
      record.raw[1] = kOpcodeReportText;
      TV_TRY(ReadDelta(&delta));
      TV_TRY(DecodeText(kHistoryReport, record));
      record.startTime = Advance(delta);
      return 0;
    case kSubDocumentText:
      record.raw[1] = kOpcodeDocumentText;
      TV_TRY(DecodeText(kHistoryDocument, record));
      record.startTime = Now();
      return 0;
    case kSubNothing:
      return 0;
    case kSubPayment:
      return DecodePayment(record);
    case kSubEndText:
    case kSubEndMark:
      record.raw[1] = kOpcodeEndText;
      TV_TRY(ReadDelta(&delta));
      if (sub == kSubEndText) {
        TV_TRY(DecodeText(kHistoryEnd, record));
      } else {
        record.length = 2;
      }
      record.endTime = Advance(delta);
      return 0;
    default:
      return kSectionBadField;
  }
}

// The text goes to raw[2..]; length = its length + 2.
int CSectionDecoder::DecodeText(int history, MfdCommand& record) {
  CTextHistory& h = histories_[history];
  uint32_t known = 0;
  TV_TRY(reader_.Read(1, &known));
  int length = -1;
  if (!known) {
    uint32_t bits = 0;
    uint32_t bytes = 0;
    TV_TRY(ReadSmallLength(&bits));
    TV_TRY(ReadSmallLength(&bytes));
    size_t n = 0;
    TV_TRY(DecodeLzwRle(bytes, bits, text_.data(), text_.size(), &n));
    if (h.Add(text_.data(), n) < 0) return kSectionTextFailed;
    length = static_cast<int>(n);
  } else {
    uint32_t repeated = 0;
    TV_TRY(reader_.Read(1, &repeated));
    uint32_t reference = 0;
    TV_TRY(ReadSmallLength(&reference));
    if (repeated) {
      length = h.Expand(static_cast<int>(reference), nullptr, 0, text_.data());
    } else {
      uint32_t size = 0;
      TV_TRY(ReadSmallLength(&size));
      if (size > kChangedTextMaxData) return kSectionTextFailed;
      TV_TRY(reader_.ReadBytes(scratch_.data(), size));
      const int ref = reference == kPlainTextReference ? CTextHistory::kPlainReference : static_cast<int>(reference);
      length = h.Expand(ref, scratch_.data(), size, text_.data());
    }
  }
  // Every text that the histories hold fits the record: at most 1,022 bytes after ESC and opcode.
  if (length < 0 || static_cast<size_t>(length) > CTextHistory::kMaxEntry) return kSectionTextFailed;
  std::memcpy(record.raw.data() + 2, text_.data(), static_cast<size_t>(length));
  record.length = static_cast<uint16_t>(length + 2);
  return 0;
}

// `bitCount` bits of LZW codes that expand to exactly `byteCount` bytes of run-length code, which
// expand into out (at most `capacity` bytes).
int CSectionDecoder::DecodeLzwRle(uint32_t byteCount, uint32_t bitCount, uint8_t* out, size_t capacity,
                                  size_t* length) {
  TV_TRY(ReadBitsInto(bitCount, scratch_.data()));
  if (byteCount > lzwOut_.size()) return kSectionTextFailed;
  if (lzw_.Expand(scratch_.data(), bitCount, lzwOut_.data(), byteCount) != byteCount) return kSectionTextFailed;
  const RleResult decoded = RleDecode(lzwOut_.data(), byteCount, out, capacity);
  if (!decoded.complete) return kSectionTextFailed;
  *length = decoded.length;
  return 0;
}

int CSectionDecoder::DecodePayment(MfdCommand& record) {
  uint8_t* raw = record.raw.data();
  raw[1] = kOpcodePayment;
  record.length = kPaymentLength;
  uint32_t value = 0;
  TV_TRY(reader_.Read(kFiveBits, &value));
  raw[kPaymentMethod] = static_cast<uint8_t>(value);
  TV_TRY(ReadAmount(raw + kPaymentAmount));
  TV_TRY(reader_.Read(kFiveBits, &value));
  raw[kPaymentInstalments] = static_cast<uint8_t>(value);
  uint32_t hasText = 0;
  TV_TRY(reader_.Read(1, &hasText));
  if (hasText) {
    uint32_t bytes = 0;
    uint32_t bits = 0;
    TV_TRY(ReadSmallLength(&bytes));
    TV_TRY(ReadSmallLength(&bits));
    size_t n = 0;
    TV_TRY(DecodeLzwRle(bytes, bits, raw + kPaymentText, kPaymentTextMax, &n));
  }
  record.startTime = Now();
  return 0;
}

}  // namespace tv
