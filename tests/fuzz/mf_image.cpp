// Fuzz target of the fiscal-memory image reader. The first input byte picks how the input makes
// an image:
//   0: the rest of the input is the image itself (short images read as erased beyond their end);
//   1: bytes 1-3 give an offset, the rest overwrites a good image there (stored bytes);
//   2: byte 1 an area, bytes 2-3 a record number, the rest the logical bytes of that record,
//      which then gets a right CRC, so the record decoders see arbitrary valid records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mfd/mf_image.h"
#include "mfd/mf_image_writer.h"

namespace {

const std::vector<uint8_t>& GoodImage() {
  static const std::vector<uint8_t> image = [] {
    tv::MfImageWriter w;
    tv::MfIdentification ident;
    ident.serial = tv::MakeMfText<20>("QV0102030405060708");
    w.SetIdentification(ident);
    w.AddMfd({0, 1, 'V', tv::MakeMfText<20>("MFD-1")});
    tv::MfUser user;
    user.cnpj = tv::MakeMfText<20>("11.111.111/0001-11");
    w.AddUser(user);
    for (uint16_t i = 1; i <= 40; ++i) {
      tv::MfReduction z;
      z.crz = i;
      z.coo = i * 10u;
      z.amounts[tv::kMfAmountGrandTotal] = i * 1000u;
      z.rates[0] = {1800, false};
      w.AddReduction(z);
      if (i % 10 == 0) w.AddRestart({i, 0, ' ', 2, 0});
    }
    for (uint32_t i = 0; i < 5; ++i) w.AddPrinting({0, 0, ' ', i, i + 1});
    w.AddVersion({0, 0, ' ', {1, 0, 0}});
    return w.image();
  }();
  return image;
}

void Exercise(std::span<const uint8_t> bytes) {
  tv::CMfImage image;
  image.Attach(bytes);
  (void)image.Identity();
  image.Scan();
  tv::MfRecord rec;
  const int mainEnd = image.mainCount() + 11 < tv::kMfMainArea.count ? image.mainCount() + 11 : tv::kMfMainArea.count;
  for (int n = -1; n <= mainEnd; ++n) {
    uint8_t kind = 0;
    image.KindOf(n, &kind);
    if (image.ReadMain(n, &rec) == tv::kMfRecordEmpty) continue;
    (void)rec.Reduction();
    (void)rec.User();
    (void)rec.Restart();
    (void)rec.Identification();
  }
  tv::MfMfdRecord mfd;
  for (int n = -1; n <= tv::kMfMfdArea.count; ++n) image.ReadMfd(n, &mfd);
  tv::MfPrinting printing;
  for (int n = -1; n <= image.printingCount() + 1; ++n) image.ReadPrinting(n, &printing);
  tv::MfVersion version;
  for (int n = -1; n <= tv::kMfVersionArea.count; ++n) image.ReadVersion(n, &version);
}

const tv::MfArea* AreaOf(uint8_t b) {
  static const tv::MfArea* const areas[] = {&tv::kMfIdentificationArea, &tv::kMfMfdArea, &tv::kMfMainArea,
                                            &tv::kMfPrintingArea, &tv::kMfVersionArea};
  return areas[b % 5];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  if (mode == 0) {
    // A copy of exactly the input's length, so that ASan sees any read past its end.
    std::vector<uint8_t> image(data + 1, data + size);
    Exercise(image);
    return 0;
  }
  std::vector<uint8_t> image = GoodImage();
  if (mode == 1) {
    if (size < 4) return 0;
    const size_t offset = (size_t{data[1]} | size_t{data[2]} << 8 | size_t{data[3]} << 16) % image.size();
    for (size_t i = 4; i < size && offset + i - 4 < image.size(); ++i) image[offset + i - 4] = data[i];
  } else {
    if (size < 4) return 0;
    const tv::MfArea& area = *AreaOf(data[1]);
    const uint32_t n = (uint32_t{data[2]} | uint32_t{data[3]} << 8) % area.count;
    std::vector<uint8_t> record(area.recordSize, 0);
    for (size_t i = 4; i < size && i - 4 < record.size(); ++i) record[i - 4] = data[i];
    tv::SealMfRecord(record);
    const uint32_t at = tv::MfRecordOffset(area, n);
    for (size_t i = 0; i < record.size(); ++i) image[at + i] = static_cast<uint8_t>(~record[i]);
  }
  Exercise(image);
  return 0;
}
