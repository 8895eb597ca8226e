// Every record kind written by MfImageWriter reads back field for field through CMfImage; the
// Reduction Z record's 1,614 packed bits are checked bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/crc16.h"
#include "mfd/mf_image.h"
#include "mfd/mf_image_writer.h"

namespace tv {
namespace {

// The default serial ends in a blank. The further bytes get 0xA0 + i, so a byte read from the
// wrong position shows up as a mismatch.
MfIdentification SampleIdentification(std::string_view serial = "QV0102030405060708 ") {
  MfIdentification r;
  r.crz = 0;
  r.time = 1262304000;  // 2010-01-01 00:00:00
  r.serial = MakeMfText<kMfSerialSize>(serial);
  for (size_t i = 0; i < r.further.size(); ++i) r.further[i] = static_cast<uint8_t>(0xA0 + i);
  return r;
}

// Every field gets a value other than its default, reserved included, so a field that is not
// written or not read fails the round trip.
MfUser SampleUser(uint16_t cro = 1) {
  MfUser u;
  u.crz = 7;
  u.time = 1300000000;
  u.dst = 'V';
  u.cro = cro;
  u.cnpj = MakeMfText<20>("12.345.678/0001-90");
  u.ie = MakeMfText<20>("123.456.789.110");
  u.im = MakeMfText<20>("9876543");
  u.gtCode = MakeMfText<10>("QWERTYUIOP");
  u.typeLetter = 'E';
  u.uf = MakeMfText<2>("SP");
  u.reserved = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return u;
}

MfReduction SampleReduction() {
  MfReduction z;
  z.crz = 42;
  z.time = 1400000000;
  z.dst = 'V';
  z.coo = 0xFFFFF;  // every field at its full width, so a shifted field shows
  z.cro = 0x3FFF;
  // Amount i is its field's maximum minus i. The amounts differ from one another, and each stays
  // within its width.
  for (size_t i = 0; i < kMfAmountCount; ++i) z.amounts[i] = (uint64_t{1} << MfAmountBits(i)) - 1 - i;
  // Hundredths fall by 100 per rate from 0x3FFF, and ISSQN is set on every third rate, which
  // checks the flag in both states.
  for (size_t i = 0; i < kMfRateCount; ++i) z.rates[i] = {static_cast<uint16_t>(0x3FFF - i * 100), i % 3 == 0};
  for (size_t i = 0; i < z.carried.size(); ++i) z.carried[i] = static_cast<uint8_t>(0xF0 ^ i);
  return z;
}

// Compares every field of two reductions and tags amount and rate failures with their index.
void ExpectSameReduction(const MfReduction& a, const MfReduction& b) {
  EXPECT_EQ(a.crz, b.crz);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.dst, b.dst);
  EXPECT_EQ(a.coo, b.coo);
  EXPECT_EQ(a.cro, b.cro);
  for (size_t i = 0; i < kMfAmountCount; ++i) EXPECT_EQ(a.amounts[i], b.amounts[i]) << "amount " << i;
  for (size_t i = 0; i < kMfRateCount; ++i) {
    EXPECT_EQ(a.rates[i].hundredths, b.rates[i].hundredths) << "rate " << i;
    EXPECT_EQ(a.rates[i].issqn, b.rates[i].issqn) << "rate " << i;
  }
  EXPECT_EQ(a.carried, b.carried);
}

// Writes one record of each kind. In the main area the restart, user and reduction land at indices
// 0, 1 and 2, and each small area gets its record 0.
TEST(MfRecords, EveryKindRoundTrips) {
  MfImageWriter w;
  w.SetIdentification(SampleIdentification());
  const MfRestart restart{3, 1310000000, 'V', 2, 1};
  const MfUser user = SampleUser();
  const MfReduction z = SampleReduction();
  const MfMfdRecord mfd{1, 1290000000, ' ', MakeMfText<20>("MFD-0000000000000123")};
  const MfPrinting printing{9, 1320000000, 'V', 123456, 987654};
  const MfVersion version{2, 1330000000, ' ', {1, 2, 3}};
  ASSERT_TRUE(w.AddRestart(restart));
  ASSERT_TRUE(w.AddUser(user));
  ASSERT_TRUE(w.AddReduction(z));
  ASSERT_TRUE(w.AddMfd(mfd));
  ASSERT_TRUE(w.AddPrinting(printing));
  ASSERT_TRUE(w.AddVersion(version));

  CMfImage image;
  image.Attach(w.image());

  const auto ident = image.ReadIdentification();
  ASSERT_TRUE(ident);
  EXPECT_EQ(ident->serial, SampleIdentification().serial);
  EXPECT_EQ(ident->further, SampleIdentification().further);
  EXPECT_EQ(ident->time, SampleIdentification().time);

  MfRecord rec;
  ASSERT_EQ(image.ReadMain(0, &rec), kMfRecordValid);
  EXPECT_TRUE(rec.valid);
  EXPECT_EQ(rec.header.kind, kMfKindRestart);
  const MfRestart r = rec.Restart();
  EXPECT_EQ(r.crz, restart.crz);
  EXPECT_EQ(r.time, restart.time);
  EXPECT_EQ(r.dst, restart.dst);
  EXPECT_EQ(r.cro, restart.cro);
  EXPECT_EQ(r.memoryError, restart.memoryError);
  // The restart payload is dst, then cro in two bytes with the low byte first, then memoryError:
  // cro 2 becomes 2, 0.
  EXPECT_EQ(rec.RestartPayload(), (std::array<uint8_t, 4>{'V', 2, 0, 1}));

  ASSERT_EQ(image.ReadMain(1, &rec), kMfRecordValid);
  EXPECT_EQ(rec.header.kind, kMfKindUser);
  const MfUser u = rec.User();
  EXPECT_EQ(u.crz, user.crz);
  EXPECT_EQ(u.time, user.time);
  EXPECT_EQ(u.dst, user.dst);
  EXPECT_EQ(u.cro, user.cro);
  EXPECT_EQ(u.cnpj, user.cnpj);
  EXPECT_EQ(u.ie, user.ie);
  EXPECT_EQ(u.im, user.im);
  EXPECT_EQ(u.gtCode, user.gtCode);
  EXPECT_EQ(u.typeLetter, user.typeLetter);
  EXPECT_EQ(u.uf, user.uf);
  EXPECT_EQ(u.reserved, user.reserved);
  // kMfUserType is an offset within the record and the payload starts after the header, so the
  // header size is subtracted.
  EXPECT_EQ(rec.UserPayload()[kMfUserType - kMfHeaderSize], 'E');

  ASSERT_EQ(image.ReadMain(2, &rec), kMfRecordValid);
  EXPECT_EQ(rec.header.kind, kMfKindReduction);
  // The reduction's crz (42) also appears in the record header.
  EXPECT_EQ(rec.header.crz, 42);
  ExpectSameReduction(rec.Reduction(), z);

  MfMfdRecord m;
  ASSERT_EQ(image.ReadMfd(0, &m), kMfRecordValid);
  EXPECT_EQ(m.crz, mfd.crz);
  EXPECT_EQ(m.time, mfd.time);
  EXPECT_EQ(m.dst, mfd.dst);
  EXPECT_EQ(m.serial, mfd.serial);

  MfPrinting p;
  ASSERT_EQ(image.ReadPrinting(0, &p), kMfRecordValid);
  EXPECT_EQ(p.crz, printing.crz);
  EXPECT_EQ(p.time, printing.time);
  EXPECT_EQ(p.dst, printing.dst);
  EXPECT_EQ(p.firstCoo, printing.firstCoo);
  EXPECT_EQ(p.lastCoo, printing.lastCoo);

  MfVersion v;
  ASSERT_EQ(image.ReadVersion(0, &v), kMfRecordValid);
  EXPECT_EQ(v.crz, version.crz);
  EXPECT_EQ(v.time, version.time);
  EXPECT_EQ(v.dst, version.dst);
  EXPECT_EQ(v.numbers, version.numbers);
}

// The first two logical bytes hold the CRC-16 of the remaining logical bytes, low byte first. The
// image stores each logical byte inverted.
TEST(MfRecords, StoredInvertedWithTheCrcOfTheLogicalBytes) {
  MfImageWriter w;
  ASSERT_TRUE(w.AddPrinting({1, 2, 'V', 3, 4}));
  const auto logical = EncodeMfPrinting({1, 2, 'V', 3, 4});
  const uint16_t crc = Crc16(logical.data() + 2, logical.size() - 2);
  EXPECT_EQ(logical[0], crc & 0xFF);
  EXPECT_EQ(logical[1], crc >> 8);
  for (size_t i = 0; i < logical.size(); ++i) {
    EXPECT_EQ(w.image()[kMfPrintingArea.offset + i], static_cast<uint8_t>(~logical[i])) << i;
  }
  // Stored 0xFF is logical zero, so the byte after the only printing record reads as erased.
  EXPECT_EQ(w.image()[kMfPrintingArea.offset + logical.size()], 0xFF);  // the next record is erased
  // The writer's image is always kMfImageSize bytes, even though only one record was added.
  EXPECT_EQ(w.image().size(), kMfImageSize);
}

// Each field of the Reduction Z record alone at its widest value: decoding finds that field and
// no bit of it in any other, so no field overlaps or is shifted.
TEST(MfRecords, ReductionFieldsOccupyExactlyTheirBits) {
  // The widths give the layout: dst 1 bit, coo 20, cro 14, 28 amounts of 44 bits each, then 47 and
  // 60 bits. The 16 rates follow at bit 1,374, each 14 bits of hundredths plus one ISSQN bit. Rate
  // 15 therefore starts at 1,374 + 225 = 1,599, and its ISSQN bit is 1,613, the last one.
  struct Field {
    const char* name;
    void (*set)(MfReduction&);
    size_t firstBit;
    size_t width;
  };
  std::vector<Field> fields = {
      {"dst", [](MfReduction& z) { z.dst = 'V'; }, 0, 1},
      {"coo", [](MfReduction& z) { z.coo = 0xFFFFF; }, 1, 20},
      {"cro", [](MfReduction& z) { z.cro = 0x3FFF; }, 21, 14},
      {"amount 0", [](MfReduction& z) { z.amounts[0] = (uint64_t{1} << 44) - 1; }, 35, 44},
      {"amount 27", [](MfReduction& z) { z.amounts[27] = (uint64_t{1} << 44) - 1; }, 35 + 27 * 44, 44},
      {"amount 28", [](MfReduction& z) { z.amounts[28] = (uint64_t{1} << 47) - 1; }, 35 + 28 * 44, 47},
      {"amount 29", [](MfReduction& z) { z.amounts[29] = (uint64_t{1} << 60) - 1; }, 35 + 28 * 44 + 47, 60},
      {"rate 0", [](MfReduction& z) { z.rates[0].hundredths = 0x3FFF; }, 1374, 14},
      {"issqn 0", [](MfReduction& z) { z.rates[0].issqn = true; }, 1388, 1},
      {"rate 15", [](MfReduction& z) { z.rates[15].hundredths = 0x3FFF; }, 1374 + 15 * 15, 14},
      {"issqn 15", [](MfReduction& z) { z.rates[15].issqn = true; }, 1613, 1},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    MfReduction z;
    // A blank dst stores a zero bit, so only the field set on the next line contributes bits.
    z.dst = ' ';
    f.set(z);
    const auto bytes = EncodeMfReduction(z);
    ASSERT_TRUE(bytes);
    // The set bits are exactly [firstBit, firstBit + width) of the packed part, least
    // significant bit of each byte first; nothing of the packed part lies beyond bit 1,613.
    for (size_t bit = 0; bit < kMfReductionPackedSize * 8; ++bit) {
      const bool set = ((*bytes)[kMfReductionPacked + bit / 8] >> (bit % 8)) & 1;
      ASSERT_EQ(set, bit >= f.firstBit && bit < f.firstBit + f.width) << "bit " << bit;
    }
    MfRecord rec;
    // Decodes straight from the encoded bytes placed in a record, with no image or CRC involved.
    std::copy(bytes->begin(), bytes->end(), rec.bytes.begin());
    ExpectSameReduction(rec.Reduction(), z);
  }
}

TEST(MfRecords, GrandTotalIsSixtyBitsOfHundredths) {
  MfReduction z;
  z.amounts[kMfAmountGrandTotal] = 123456;  // 1.234,56
  const auto bytes = EncodeMfReduction(z);
  ASSERT_TRUE(bytes);
  uint64_t stored = 0;
  // These are amount 29's bits: 35 + 1,232 + 47 = 1,314, and they run for 60 bits.
  const size_t first = 35 + 28 * 44 + 47;
  for (size_t i = 0; i < 60; ++i) {
    const size_t bit = first + i;
    if (((*bytes)[kMfReductionPacked + bit / 8] >> (bit % 8)) & 1) stored |= uint64_t{1} << i;
  }
  EXPECT_EQ(stored, 123456u);
  // As Money96 words with four implied decimals.
  EXPECT_EQ(MfAmountWords(123456), (std::array<uint32_t, 3>{12345600, 0, 0}));
  const uint64_t widest = (uint64_t{1} << 60) - 1;
  // (2^60 - 1) × 100 needs more than 64 bits, so a 128-bit product is used to check all three
  // words, including a nonzero third word.
  const unsigned __int128 expected = static_cast<unsigned __int128>(widest) * 100;
  const auto words = MfAmountWords(widest);
  EXPECT_EQ(words[0], static_cast<uint32_t>(expected));
  EXPECT_EQ(words[1], static_cast<uint32_t>(expected >> 32));
  EXPECT_EQ(words[2], static_cast<uint32_t>(expected >> 64));
}

// Each value is one past its field's maximum, for example 2^20 for the 20-bit coo. The encoder
// returns nothing, and the writer refuses the record and leaves mainCount() at 0.
TEST(MfRecords, ReductionRefusesValuesWiderThanTheirField) {
  std::vector<void (*)(MfReduction&)> tooWide = {
      [](MfReduction& z) { z.coo = 1u << 20; },
      [](MfReduction& z) { z.cro = 1u << 14; },
      [](MfReduction& z) { z.amounts[0] = uint64_t{1} << 44; },
      [](MfReduction& z) { z.amounts[28] = uint64_t{1} << 47; },
      [](MfReduction& z) { z.amounts[29] = uint64_t{1} << 60; },
      [](MfReduction& z) { z.rates[7].hundredths = 1u << 14; },
  };
  for (size_t i = 0; i < tooWide.size(); ++i) {
    MfReduction z;
    tooWide[i](z);
    EXPECT_FALSE(EncodeMfReduction(z)) << i;
    MfImageWriter w;
    EXPECT_FALSE(w.AddReduction(z)) << i;
    EXPECT_EQ(w.mainCount(), 0) << i;
  }
}

// Empty is told before the CRC: an all-zero record would pass its CRC check.
TEST(MfRecords, EmptyBadAndValidRecordsInEveryArea) {
  // Records 0 and 1 are written in each area, and the low bit of record 1's last stored byte is
  // flipped so that its CRC fails.
  MfImageWriter w;
  w.AddUser(SampleUser());
  w.AddUser(SampleUser());
  w.AddMfd({1, 2, 'V', MakeMfText<20>("A")});
  w.AddMfd({1, 2, 'V', MakeMfText<20>("B")});
  w.AddPrinting({1, 2, 'V', 3, 4});
  w.AddPrinting({1, 2, 'V', 3, 4});
  w.AddVersion({1, 2, 'V', {1, 0, 0}});
  w.AddVersion({1, 2, 'V', {1, 0, 0}});
  for (const MfArea* area : {&kMfMainArea, &kMfMfdArea, &kMfPrintingArea, &kMfVersionArea}) {
    w.image()[MfRecordOffset(*area, 1) + area->recordSize - 1] ^= 0x01;  // record 1: one bit off
  }
  CMfImage image;
  image.Attach(w.image());

  struct Reader {
    const char* name;
    int count;
    std::function<int(int)> read;
  };
  const std::vector<Reader> readers = {
      {"main", kMfMainArea.count, [&](int n) { return image.ReadMain(n, nullptr); }},
      {"mfd", kMfMfdArea.count, [&](int n) { return image.ReadMfd(n, nullptr); }},
      {"printing", kMfPrintingArea.count, [&](int n) { return image.ReadPrinting(n, nullptr); }},
      {"version", kMfVersionArea.count, [&](int n) { return image.ReadVersion(n, nullptr); }},
  };
  // In every area, record 0 reads valid, 1 bad, and 2 and the last record empty. An index of -1,
  // or one equal to the count, is out of range and reads bad.
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.read(0), kMfRecordValid);
    EXPECT_EQ(r.read(1), kMfRecordBad);
    EXPECT_EQ(r.read(2), kMfRecordEmpty);
    EXPECT_EQ(r.read(r.count - 1), kMfRecordEmpty);
    EXPECT_EQ(r.read(-1), kMfRecordBad);
    EXPECT_EQ(r.read(r.count), kMfRecordBad);
  }

  // A bad record is still handed over, flagged.
  MfRecord rec;
  ASSERT_EQ(image.ReadMain(1, &rec), kMfRecordBad);
  EXPECT_FALSE(rec.valid);
  EXPECT_EQ(rec.header.kind, kMfKindUser);

  // KindOf looks at the 9 header bytes only.
  uint8_t kind = 0;
  // The damaged byte lies outside the header, so KindOf() still reads record 1 as a user. Index
  // 2,047 is past the main area and reads bad.
  EXPECT_EQ(image.KindOf(1, &kind), kMfRecordValid);
  EXPECT_EQ(kind, kMfKindUser);
  EXPECT_EQ(image.KindOf(2, &kind), kMfRecordEmpty);
  EXPECT_EQ(image.KindOf(2047, &kind), kMfRecordBad);
  const uint8_t payloadOnly[1] = {0x55};
  // Writes one nonzero logical byte at offset 100, inside record 2's payload. The header stays
  // zero, so KindOf() still says empty, while ReadMain() checks the whole record.
  w.PutLogical(MfRecordOffset(kMfMainArea, 2) + 100, payloadOnly);
  EXPECT_EQ(image.KindOf(2, &kind), kMfRecordEmpty);
  EXPECT_EQ(image.ReadMain(2, nullptr), kMfRecordBad);  // not all zero, and no CRC fits
}

}  // namespace
}  // namespace tv
