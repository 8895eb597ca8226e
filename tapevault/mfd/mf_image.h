// The fiscal-memory image reader: the first 524,288 bytes of a .mfd file, as the printer's fiscal
// memory held them when the file was downloaded (layout in mf_image_format.h).
//
// The replay reads it to know whether the fiscal memory belongs to the printer being replayed;
// the emulator's fiscal-memory reading and the database logger read its records. The image is
// read only: every attempt to write into it is refused with a message (the write guard).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "mfd/mf_image_format.h"

namespace tv {

namespace text {
// The write guard's message: the image offset of the byte goes into %05X.
inline constexpr char kMfWriteRefused[] =
    "OPERAÇÃO NÃO PERMITIDA:\nHouve tentativa de gravação na Memória Fiscal em emulação.\n"
    "Offset de destino: %05Xh";
inline constexpr char kMfWriteRefusedTitle[] = "Atenção";
}  // namespace text

// Answer of the record reads.
enum MfRecordStatus : int {
  kMfRecordValid = 2,  // stored CRC equals the computed one
  kMfRecordBad = 5,    // CRC wrong, or index out of range
  kMfRecordEmpty = 6,  // every byte examined is 0 (tested before the CRC)
};

// Answer of Status() and Identity().
enum MfImageStatus : int {
  kMfNoIdentification = 0,  // no identification copy is readable: the image is unusable
  kMfNoMfdRecord = 1,       // no valid MFD record
  kMfUsable = 2,
  kMfMainAreaFull = 3,      // all 2,047 main records used
  kMfNoValidUser = 7,       // the last user record is missing, damaged or not a user
};

// A decoded record of 241 bytes (identification or main area). The header and the valid flag
// are always filled; the kind's payload is decoded by the accessor of its kind, which reads the
// logical bytes kept in `bytes` (any kind can be asked for; the caller checks `header.kind`).
struct MfRecord {
  MfRecordHeader header;
  bool valid = false;  // stored CRC equals the computed one
  std::array<uint8_t, kMfLargeRecordSize> bytes{};  // logical bytes

  std::array<uint8_t, kMfIdentBytes> IdentificationBytes() const;  // kind 64, bytes 9..97
  std::array<uint8_t, kMfRestartPayloadSize> RestartPayload() const;  // kind 3, bytes 9..12
  std::array<uint8_t, kMfUserPayloadSize> UserPayload() const;  // kind 12, bytes 9..94
  MfIdentification Identification() const;
  MfRestart Restart() const;
  MfUser User() const;
  MfReduction Reduction() const;  // kind 48: the 1,614 packed bits and the carried bytes
};

// What the replay needs to tell whose fiscal memory this is.
struct MfIdentity {
  int status = kMfNoIdentification;  // MfImageStatus
  MfIdentification identification;   // serial number (bytes 0-19 of the identification) and the rest
  bool hasMfd = false;
  MfText<kMfSerialSize> mfdSerial{};  // the current detail-tape memory (last valid MFD record)
  bool hasUser = false;
  MfUser user;  // the last user record: CNPJ, IE, IM, GT code word, type letter, UF

  // True when the fiscal memory's serial number equals the 20 bytes `serial` (the state's
  // serial number), byte for byte.
  bool SameSerial(std::span<const uint8_t, kMfSerialSize> serial) const;
};

class CMfImage {
 public:
  CMfImage() = default;

  // The image is the mapped .mfd file from offset 0; the span is borrowed and must outlive the
  // reader's use of it. Bytes beyond the span (a short file, or no image at all) read as erased
  // memory (stored 0xFF), so no read ever leaves the span. Counts return to their initial values.
  void Attach(std::span<const uint8_t> image);
  void Detach() { Attach({}); }
  bool attached() const { return !image_.empty(); }

  // Walks the areas and fills the counts below.
  void Scan();

  // The identification of the first of the three copies that is not empty and whose CRC is right.
  std::optional<MfIdentification> ReadIdentification() const;

  // Record n of an area: kMfRecordValid, kMfRecordBad or kMfRecordEmpty. The out-parameter (may
  // be null) is filled for every answer but an index out of range; for a bad record it holds what
  // was read.
  int ReadMain(int n, MfRecord* out) const;
  int ReadMfd(int n, MfMfdRecord* out) const;
  int ReadPrinting(int n, MfPrinting* out) const;
  int ReadVersion(int n, MfVersion* out) const;
  // Kind of main record n without the CRC check: kMfRecordEmpty when its first 9 bytes are
  // empty, else kMfRecordValid with *kind set; kMfRecordBad when n is out of range.
  int KindOf(int n, uint8_t* kind) const;

  // kMfNoIdentification .. kMfNoValidUser. Scans again first when the counts do not match the
  // records at their borders (also the case before any Scan()).
  int Status();
  // Status() and the identity that goes with it; fields are filled as far as they were read.
  MfIdentity Identity();

  // The write guard: shows the refusal message with the image offset of the first byte and
  // answers false. The image is never written.
  bool Write(uint32_t offset, const uint8_t* bytes, size_t n);
  // Attempts of the printer's own mode to append a record: each goes through Write() at the
  // offset where the record would go, and is refused.
  bool AppendUser(const MfUser& user);
  bool AppendMfd(const MfMfdRecord& record);
  bool AppendPrinting(const MfPrinting& record);
  bool AppendVersion(const MfVersion& record);

  // Counts found by Scan(). Indexes are -1 while no such record was found.
  int mfdCount() const { return mfdCount_; }
  int mfdLastValid() const { return mfdLastValid_; }
  int mainCount() const { return mainCount_; }
  int lastRestart() const { return lastRestart_; }
  int lastUser() const { return lastUser_; }
  int userCount() const { return userCount_; }
  int lastReduction() const { return lastReduction_; }
  int printingCount() const { return printingCount_; }
  int printingLastValid() const { return printingLastValid_; }
  int versionCount() const { return versionCount_; }
  int versionLastValid() const { return versionLastValid_; }

 private:
  template <size_t N>
  int ReadRecord(const MfArea& area, int n, std::array<uint8_t, N>* bytes) const;
  void CopyLogical(uint32_t offset, uint8_t* out, size_t n) const;
  bool HeaderEmpty(int n) const;
  bool PrintingEmpty(int n) const;
  bool RecordEmpty(const MfArea& area, int n) const;
  int FindAreaEnd(int count, bool (CMfImage::*empty)(int) const) const;
  bool CountsConsistent() const;
  void ResetCounts();
  void ScanMfd();
  void ScanMain();
  void ScanPrinting();
  void ScanVersions();

  std::span<const uint8_t> image_;
  bool scanned_ = false;
  int mfdCount_ = kMfMfdArea.count;
  int mfdLastValid_ = -1;
  int mainCount_ = kMfMainArea.count;
  int lastRestart_ = -1;
  int lastUser_ = -1;
  int userCount_ = 0;
  int lastReduction_ = -1;
  int printingCount_ = kMfPrintingArea.count;
  int printingLastValid_ = -1;
  int versionCount_ = kMfVersionArea.count;
  int versionLastValid_ = -1;
};

}  // namespace tv
