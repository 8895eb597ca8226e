// CMfImage over whole images: the scan of the five areas, the status and identity the replay
// uses, the write guard, and images that are damaged, short or random.
#include "mfd/mf_image.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mfd/mf_image_writer.h"
#include "scripted_messages.h"

namespace tv {
namespace {

constexpr std::string_view kSerial = "QV0102030405060708";

MfIdentification Ident(std::string_view serial = kSerial) {
  MfIdentification r;
  r.time = 1262304000;
  r.serial = MakeMfText<kMfSerialSize>(serial);
  return r;
}

MfUser User(std::string_view cnpj, uint16_t cro = 1) {
  MfUser u;
  u.time = 1300000000 + cro;
  u.cro = cro;
  u.cnpj = MakeMfText<20>(cnpj);
  u.ie = MakeMfText<20>("IE-" + std::string(cnpj));
  u.im = MakeMfText<20>("IM");
  u.gtCode = MakeMfText<10>("ABCDEFGHIJ");
  u.typeLetter = 'E';
  u.uf = MakeMfText<2>("RJ");
  return u;
}

MfReduction Reduction(uint16_t crz) {
  MfReduction z;
  z.crz = crz;
  z.coo = 100u * crz;
  z.amounts[kMfAmountGrandTotal] = 1000u * crz;
  return z;
}

MfMfdRecord Mfd(std::string_view serial) { return {0, 1250000000, ' ', MakeMfText<20>(serial)}; }

// A complete fiscal memory: identification, one MFD, a user and `reductions` Reductions Z.
MfImageWriter Usable(int reductions = 3) {
  MfImageWriter w;
  w.SetIdentification(Ident());
  w.AddMfd(Mfd("MFD-1"));
  w.AddUser(User("11.111.111/0001-11"));
  for (int i = 1; i <= reductions; ++i) w.AddReduction(Reduction(static_cast<uint16_t>(i)));
  return w;
}

// Flips the top bit of the last stored byte of record n. The CRC then no longer fits, and the
// record is not blank, so it reads as bad rather than empty. The scan still counts it as used.
void Damage(MfImageWriter& w, const MfArea& area, int n) {
  w.image()[MfRecordOffset(area, static_cast<uint32_t>(n)) + area.recordSize - 1] ^= 0x80;
}

// An erased image and an empty view must read alike. Both give zero counts, -1 for every last
// index, and no identification, whether or not Scan() ran first.
TEST(MfImageScan, NeverWrittenImageIsEmptyEverywhere) {
  const std::vector<uint8_t> erased(kMfImageSize, 0xFF);
  // The empty span has no bytes at all, so every read must treat a record past the end of the view
  // as erased rather than read beyond it.
  for (std::span<const uint8_t> bytes : {std::span<const uint8_t>(erased), std::span<const uint8_t>()}) {
    CMfImage image;
    image.Attach(bytes);
    image.Scan();
    EXPECT_EQ(image.mfdCount(), 0);
    EXPECT_EQ(image.mainCount(), 0);
    EXPECT_EQ(image.printingCount(), 0);
    EXPECT_EQ(image.versionCount(), 0);
    EXPECT_EQ(image.lastUser(), -1);
    EXPECT_EQ(image.mfdLastValid(), -1);
    EXPECT_FALSE(image.ReadIdentification());
    EXPECT_EQ(image.Status(), kMfNoIdentification);
    EXPECT_EQ(image.Identity().status, kMfNoIdentification);
  }
}

// The binary search finds the end of the main area wherever it lies.
TEST(MfImageScan, MainAreaCountWhereverTheEndLies) {
  // The main area holds 2,047 records. The counts sit around the ten-empty-record window at the
  // start (10, 11, 12) and around the middle of the area (1,022 to 1,025). They also sit at the
  // end: 2,037 leaves exactly ten empty records after the last used one, 2,045 and 2,046 leave
  // fewer than ten, and 2,047 leaves none. The search must still land on the count in each case.
  for (int count : {1, 2, 10, 11, 12, 500, 1022, 1023, 1024, 1025, 2035, 2036, 2037, 2045, 2046, 2047}) {
    MfImageWriter w;
    w.SetIdentification(Ident());
    for (int i = 0; i < count; ++i) ASSERT_TRUE(w.AddReduction(Reduction(static_cast<uint16_t>(i))));
    CMfImage image;
    image.Attach(w.image());
    image.Scan();
    EXPECT_EQ(image.mainCount(), count);
    // Every record here is a Reduction Z, so the last one is always at index count - 1, for
    // example 1,024 records put it at 1,023.
    EXPECT_EQ(image.lastReduction(), count - 1);
  }
}

TEST(MfImageScan, WalkFindsTheLastRecordOfEachKind) {
  MfImageWriter w;
  w.SetIdentification(Ident());
  w.AddUser(User("A"));                  // 0
  w.AddReduction(Reduction(1));          // 1
  // The fields are crz, time, dst, cro and memoryError, in the same order as the restart record
  // read back in mf_records_test.
  w.AddRestart({1, 1, ' ', 2, 0});       // 2
  w.AddUser(User("B", 2));               // 3
  w.AddReduction(Reduction(2));          // 4
  w.AddReduction(Reduction(3));          // 5
  w.AddUser(User("C", 2));               // 6, damaged below: passed over by the walk
  w.AddReduction(Reduction(4));          // 7
  // Record 6 stays counted in mainCount(), because damaged still means used. lastUser() falls back
  // to record 3, and userCount() counts only the valid users, 0 and 3, which gives 2.
  Damage(w, kMfMainArea, 6);
  CMfImage image;
  image.Attach(w.image());
  image.Scan();
  EXPECT_EQ(image.mainCount(), 8);
  EXPECT_EQ(image.lastRestart(), 2);
  EXPECT_EQ(image.lastUser(), 3);
  EXPECT_EQ(image.userCount(), 2);
  EXPECT_EQ(image.lastReduction(), 7);
}

// A record that reads as empty between used ones (cut while the printer wrote it) does not end
// the area: ten empty records must follow the end.
TEST(MfImageScan, EmptyLookingRecordAmongUsedOnesIsNotTheEnd) {
  // Each hole has used records on both sides. A scan that stopped at the first empty record would
  // report 1, 5 or 29 instead of 40.
  for (int hole : {1, 5, 29}) {
    MfImageWriter w;
    for (int i = 0; i < 40; ++i) w.AddReduction(Reduction(static_cast<uint16_t>(i)));
    // Zero logical bytes over a whole large record make it read as empty, the same way a record
    // cut before its first byte was written would.
    const std::vector<uint8_t> zeros(kMfLargeRecordSize, 0);
    w.PutLogical(MfRecordOffset(kMfMainArea, static_cast<uint32_t>(hole)), zeros);
    CMfImage image;
    image.Attach(w.image());
    image.Scan();
    EXPECT_EQ(image.mainCount(), 40) << hole;
  }
}

// Thirty used main records and twenty printings follow the zeroed record 0, yet both counts must
// come out as 0. The scan takes an empty record 0 to mean the area was never used.
TEST(MfImageScan, RecordZeroEmptyMeansNothingUsed) {
  MfImageWriter w;
  for (int i = 0; i < 30; ++i) w.AddReduction(Reduction(static_cast<uint16_t>(i)));
  for (int i = 0; i < 20; ++i) w.AddPrinting({0, 0, ' ', 1, 2});
  const std::vector<uint8_t> zeros(kMfLargeRecordSize, 0);
  w.PutLogical(MfRecordOffset(kMfMainArea, 0), zeros);
  // Printing records are small, so only the first kMfSmallRecordSize zero bytes are written over
  // record 0.
  w.PutLogical(MfRecordOffset(kMfPrintingArea, 0), std::span(zeros).first(kMfSmallRecordSize));
  CMfImage image;
  image.Attach(w.image());
  image.Scan();
  EXPECT_EQ(image.mainCount(), 0);
  EXPECT_EQ(image.printingCount(), 0);
}

// Every area is filled to capacity: 26 MFD, 2,047 main, 1,000 printing and 44 version records. The
// main area gets one user plus 2,046 reductions. Each further Add must then return false.
TEST(MfImageScan, FullAreas) {
  MfImageWriter w;
  w.SetIdentification(Ident());
  for (int i = 0; i < kMfMfdArea.count; ++i) ASSERT_TRUE(w.AddMfd(Mfd("M" + std::to_string(i))));
  for (int i = 0; i < kMfPrintingArea.count; ++i) ASSERT_TRUE(w.AddPrinting({0, 0, ' ', 1, 2}));
  for (int i = 0; i < kMfVersionArea.count; ++i) ASSERT_TRUE(w.AddVersion({0, 0, ' ', {1, 0, 0}}));
  ASSERT_TRUE(w.AddUser(User("A")));
  for (int i = 1; i < kMfMainArea.count; ++i) ASSERT_TRUE(w.AddReduction(Reduction(static_cast<uint16_t>(i))));
  EXPECT_FALSE(w.AddReduction(Reduction(1)));
  EXPECT_FALSE(w.AddMfd(Mfd("X")));
  EXPECT_FALSE(w.AddPrinting({}));
  EXPECT_FALSE(w.AddVersion({}));
  CMfImage image;
  image.Attach(w.image());
  image.Scan();
  EXPECT_EQ(image.mfdCount(), 26);
  EXPECT_EQ(image.mfdLastValid(), 25);
  EXPECT_EQ(image.mainCount(), 2047);
  EXPECT_EQ(image.printingCount(), 1000);
  EXPECT_EQ(image.printingLastValid(), 999);
  EXPECT_EQ(image.versionCount(), 44);
  EXPECT_EQ(image.versionLastValid(), 43);
  // A full main area is reported as kMfMainAreaFull instead of kMfUsable. Identity() still fills
  // the last MFD (M25) and the only user.
  EXPECT_EQ(image.Status(), kMfMainAreaFull);
  const MfIdentity id = image.Identity();
  EXPECT_EQ(id.status, kMfMainAreaFull);
  EXPECT_EQ(id.mfdSerial, MakeMfText<20>("M25"));
  EXPECT_EQ(id.user.cnpj, MakeMfText<20>("A"));
}

TEST(MfImageScan, SmallAreasWithDamageAndHoles) {
  MfImageWriter w;
  // MFD records 0, 1 (damaged), a one-record hole, 3: the count ends at two empty records.
  w.AddMfd(Mfd("M0"));
  w.AddMfd(Mfd("M1"));
  w.AddMfd(Mfd("M2"));
  w.AddMfd(Mfd("M3"));
  const std::vector<uint8_t> zeros(kMfMfdRecordSize, 0);
  // MFD record 2 is zeroed into a single empty record between used ones. One empty record is not
  // the end, so the count reaches record 3 and gives 4.
  w.PutLogical(MfRecordOffset(kMfMfdArea, 2), zeros);
  Damage(w, kMfMfdArea, 1);
  // Printings 0..4, the last damaged.
  for (int i = 0; i < 5; ++i) w.AddPrinting({0, 0, ' ', 1, 2});
  // The damaged record 4 still counts as used: the count is 5, but the last valid printing is 3.
  Damage(w, kMfPrintingArea, 4);
  // Versions 0..2 valid, 3 damaged.
  for (int i = 0; i < 4; ++i) w.AddVersion({0, 0, ' ', {1, 0, static_cast<uint8_t>(i)}});
  Damage(w, kMfVersionArea, 3);
  CMfImage image;
  image.Attach(w.image());
  image.Scan();
  EXPECT_EQ(image.mfdCount(), 4);
  EXPECT_EQ(image.mfdLastValid(), 3);
  EXPECT_EQ(image.printingCount(), 5);
  EXPECT_EQ(image.printingLastValid(), 3);
  EXPECT_EQ(image.versionCount(), 4);
  EXPECT_EQ(image.versionLastValid(), 2);
}

// The first readable copy of the identification wins. Damaging copies 0, 1 and 2 leaves none, and
// Status() then reports no identification.
TEST(MfImageIdentity, DamagedFirstCopyFallsBackToTheNext) {
  MfImageWriter w = Usable();
  Damage(w, kMfIdentificationArea, 0);
  CMfImage image;
  image.Attach(w.image());
  // ReadIdentification() needs no Scan(). It reads the attached bytes on each call, which is why
  // the changes below show up without calling Attach again.
  auto ident = image.ReadIdentification();
  ASSERT_TRUE(ident);
  EXPECT_EQ(ident->serial, MakeMfText<20>(kSerial));
  // Copy 1 then carries another serial: copy 1 is the one read while copy 0 is damaged.
  MfIdentification other = Ident("OTHER");
  // Copy 0 is still damaged, so reading OTHER proves that copy 1 is tried before copy 2, which
  // still holds kSerial.
  w.PutLogical(MfRecordOffset(kMfIdentificationArea, 1), EncodeMfIdentification(other));
  EXPECT_EQ(image.ReadIdentification()->serial, MakeMfText<20>("OTHER"));
  Damage(w, kMfIdentificationArea, 1);
  Damage(w, kMfIdentificationArea, 2);
  EXPECT_FALSE(image.ReadIdentification());
  EXPECT_EQ(image.Status(), kMfNoIdentification);
}

// Each case starts from a usable image and breaks one part. It checks the status and which parts
// of the identity are filled. Without an identification, neither the MFD nor the user is reported,
// even though both records are intact. Without an MFD, the user is still reported.
TEST(MfImageIdentity, StatusAndIdentityByContent) {
  struct Case {
    const char* name;
    void (*build)(MfImageWriter&);
    int status;
    bool hasMfd;
    bool hasUser;
  };
  // The no-MFD case writes 50 zero logical bytes, one whole MFD record, at the start of the MFD
  // area. That gives an empty area, whereas the next case gives a used record that is bad.
  const std::vector<Case> cases = {
      {"complete", [](MfImageWriter&) {}, kMfUsable, true, true},
      {"no identification", [](MfImageWriter& w) { for (int n = 0; n < 3; ++n) Damage(w, kMfIdentificationArea, n); },
       kMfNoIdentification, false, false},
      {"no MFD record", [](MfImageWriter& w) { w.PutLogical(kMfMfdArea.offset, std::vector<uint8_t>(50, 0)); },
       kMfNoMfdRecord, false, true},
      {"only MFD record damaged", [](MfImageWriter& w) { Damage(w, kMfMfdArea, 0); }, kMfNoMfdRecord, false, true},
      {"no user", [](MfImageWriter& w) { Damage(w, kMfMainArea, 0); }, kMfNoValidUser, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MfImageWriter w = Usable();
    c.build(w);
    CMfImage image;
    image.Attach(w.image());
    EXPECT_EQ(image.Status(), c.status);  // no Scan() first: Status scans by itself
    const MfIdentity id = image.Identity();
    EXPECT_EQ(id.status, c.status);
    EXPECT_EQ(id.hasMfd, c.hasMfd);
    EXPECT_EQ(id.hasUser, c.hasUser);
    // The serial is only meaningful when some copy of the identification could be read.
    if (c.status != kMfNoIdentification) {
      EXPECT_EQ(id.identification.serial, MakeMfText<20>(kSerial));
    }
    if (c.hasMfd) {
      EXPECT_EQ(id.mfdSerial, MakeMfText<20>("MFD-1"));
    }
    if (c.hasUser) {
      EXPECT_EQ(id.user.cnpj, MakeMfText<20>("11.111.111/0001-11"));
      EXPECT_EQ(id.user.gtCode, MakeMfText<10>("ABCDEFGHIJ"));
      EXPECT_EQ(id.user.typeLetter, 'E');
      EXPECT_EQ(id.user.uf, MakeMfText<2>("RJ"));
    }
  }
}

// The last MFD (MFD-3) and the last user record are both damaged, so Identity() falls back to the
// last valid record of each kind. userCount() counts two valid users out of three.
TEST(MfImageIdentity, CurrentMfdAndUserAreTheLastValidOnes) {
  MfImageWriter w = Usable();
  w.AddMfd(Mfd("MFD-2"));
  w.AddMfd(Mfd("MFD-3"));
  Damage(w, kMfMfdArea, 2);
  w.AddUser(User("22.222.222/0001-22", 2));
  w.AddUser(User("33.333.333/0001-33", 3));
  // Usable() gives one user and three reductions, and the two added users take main records 4 and
  // 5. mainCount() - 1 is therefore 5, the record of the user with the 33 CNPJ.
  Damage(w, kMfMainArea, w.mainCount() - 1);
  CMfImage image;
  image.Attach(w.image());
  const MfIdentity id = image.Identity();
  EXPECT_EQ(id.status, kMfUsable);
  EXPECT_EQ(id.mfdSerial, MakeMfText<20>("MFD-2"));
  EXPECT_EQ(id.user.cnpj, MakeMfText<20>("22.222.222/0001-22"));
  EXPECT_EQ(image.userCount(), 2);
}

TEST(MfImageIdentity, SerialComparedByteForByte) {
  CMfImage image;
  MfImageWriter w = Usable();
  image.Attach(w.image());
  const MfIdentity id = image.Identity();
  // Builds a 20-byte serial from the first len characters of s and leaves every other byte zero.
  auto state = [](std::string_view s, size_t len) {
    std::array<uint8_t, 20> b{};
    for (size_t i = 0; i < len && i < s.size(); ++i) b[i] = static_cast<uint8_t>(s[i]);
    return b;
  };
  // kSerial has 18 characters, so bytes 18 and 19 are zero. SameSerial() is true only when all 20
  // bytes match. A trailing blank in byte 18, or a serial cut to 17 characters, both differ.
  EXPECT_TRUE(id.SameSerial(state(kSerial, 20)));
  EXPECT_FALSE(id.SameSerial(state("QV0102030405060709", 20)));
  EXPECT_FALSE(id.SameSerial(state(std::string(kSerial) + " ", 20)));  // blank is not zero
  EXPECT_FALSE(id.SameSerial(state(kSerial, 17)));
}

// The image may change under a borrowed view (a file mapped while it grows): a count that no
// longer stands between a used and an empty record makes Status() scan again.
TEST(MfImageIdentity, StatusScansAgainWhenTheCountsNoLongerFit) {
  // Usable(1) puts the user in record 0 and one reduction in record 1. AddUser() then writes
  // record 2 into the same buffer the image views. The count from the first Scan() (2) now points
  // at a used record, so Status() must scan again and find lastUser() at 2.
  MfImageWriter w = Usable(1);
  CMfImage image;
  image.Attach(w.image());
  image.Scan();
  EXPECT_EQ(image.lastUser(), 0);
  w.AddUser(User("44.444.444/0001-44", 4));
  EXPECT_EQ(image.Status(), kMfUsable);
  EXPECT_EQ(image.lastUser(), 2);
  EXPECT_EQ(image.Identity().user.cnpj, MakeMfText<20>("44.444.444/0001-44"));
}

// Captures the messages shown during the test. Every write path on an emulated image must return
// false, leave the bytes unchanged and show one message for each attempt.
TEST(MfImageWriteGuard, EveryWriteIsRefusedWithItsOffset) {
  tvtest::ScriptedMessages messages;
  MfImageWriter w = Usable(4);  // main area: user and 4 reductions
  w.AddVersion({0, 0, ' ', {1, 0, 0}});
  // A copy of the image taken before any write, compared after all five attempts to prove nothing
  // was stored.
  const std::vector<uint8_t> before = w.image();
  CMfImage image;
  image.Attach(w.image());
  // A raw Write() reports its own destination, formatted as five upper-case hex digits followed by
  // h (0x1234 becomes 01234h).
  const uint8_t byte = 0x12;
  EXPECT_FALSE(image.Write(0x1234, &byte, 1));
  EXPECT_FALSE(image.AppendUser(User("X")));
  EXPECT_FALSE(image.AppendMfd(Mfd("X")));
  EXPECT_FALSE(image.AppendPrinting({}));
  EXPECT_FALSE(image.AppendVersion({}));
  EXPECT_EQ(w.image(), before);
  const std::string prefix =
      "OPERAÇÃO NÃO PERMITIDA:\nHouve tentativa de gravação na Memória Fiscal em emulação.\nOffset de destino: ";
  // Each Append reports the offset of the next free record in its area. For example, user plus
  // four reductions puts the next main record at index 5.
  const std::vector<std::string> offsets = {
      "01234h",
      "00CB5h",  // 2,048 + 5 × 241
      "00305h",  // 723 + 1 × 50
      "7A200h",  // the first printing record
      "7FC17h",  // 523,264 + 1 × 23
  };
  ASSERT_EQ(messages.messages().size(), offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(messages.messages()[i].text, prefix + offsets[i]);
    EXPECT_EQ(messages.messages()[i].title, "Atenção");
    EXPECT_EQ(messages.messages()[i].style, kMbOk | kMbIconError);
  }
}

// Short, cut and random images: every read stays inside the view and answers something.
TEST(MfImageBadInput, RandomAndTruncatedImagesAreReadSafely) {
  // Exercises every reader on one view. Status() must stay within 0 to 7, and decoding a non-empty
  // main record must not read past the view. The large areas are sampled with strides of 7 and 13,
  // the small ones read in full.
  auto exercise = [](std::span<const uint8_t> bytes) {
    CMfImage image;
    image.Attach(bytes);
    image.Scan();
    const int status = image.Status();
    EXPECT_GE(status, 0);
    EXPECT_LE(status, 7);
    (void)image.Identity();
    MfRecord rec;
    for (int n = 0; n < kMfMainArea.count; n += 7) {
      if (image.ReadMain(n, &rec) != kMfRecordEmpty) (void)rec.Reduction();
    }
    for (int n = 0; n < kMfMfdArea.count; ++n) image.ReadMfd(n, nullptr);
    for (int n = 0; n < kMfPrintingArea.count; n += 13) image.ReadPrinting(n, nullptr);
    for (int n = 0; n < kMfVersionArea.count; ++n) image.ReadVersion(n, nullptr);
  };
  // A fixed seed keeps the random images the same on every run.
  std::mt19937 rng(12345);
  // The sizes run from empty, through views that stop before or inside the first main records, to
  // one byte short of, exactly at and past kMfImageSize.
  for (size_t size : {size_t{0}, size_t{1}, size_t{240}, size_t{2100}, kMfImageSize - 1, kMfImageSize, kMfImageSize + 77}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    exercise(bytes);
  }

  // A good image cut in the middle of the main area: the records beyond the cut read as erased.
  const MfImageWriter w = Usable(100);
  for (int cut : {0, 50, 60}) {
    // A cut of 0 ends the view where the main area starts, and 50 ends it at record 50. For 60,
    // five bytes of record 60 are kept. That partial record counts as used and reads bad, so the
    // count is 61 rather than 60.
    const size_t end = MfRecordOffset(kMfMainArea, static_cast<uint32_t>(cut)) + (cut == 60 ? 5 : 0);
    const std::vector<uint8_t> part(w.image().begin(), w.image().begin() + static_cast<std::ptrdiff_t>(end));
    exercise(part);
    CMfImage image;
    image.Attach(part);
    image.Scan();
    if (cut == 0) {
      EXPECT_EQ(image.mainCount(), 0);
    } else {
      EXPECT_EQ(image.mainCount(), cut + (cut == 60 ? 1 : 0));
      EXPECT_EQ(image.ReadMain(cut, nullptr), cut == 60 ? kMfRecordBad : kMfRecordEmpty);
    }
  }
}

}  // namespace
}  // namespace tv
