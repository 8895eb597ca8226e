// The virtual printer's fiscal memory: the image the script's `mf-...` directives write record by
// record (users, reductions, restarts, software versions, MFD records, detail-tape printings, empty
// gaps and damaged records), so that fixtures hold a fiscal memory of months without a hand-made
// image. Each record directive also does to the printer's memory what the printer does when it
// writes that record: the fiscal-memory status block follows the image, a reduction leaves its CRZ,
// CRO and grand total in the counters, a restart its CRO.
//
// The directives are described in README.md ("The virtual printer's script").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mfd/mf_image.h"
#include "mfd/mf_image_writer.h"

namespace tv {
class CEcfState;
}

namespace tv::vprinter {

class FiscalMemoryScript {
 public:
  using Words = std::vector<std::pair<std::string, std::string>>;  // key=value words after the name

  explicit FiscalMemoryScript(uint32_t defaultTime) : lastTime_(defaultTime) {}

  // True for the names of the directives below ("mf-user", "mf-reduction", ...).
  static bool Handles(const std::string& name);
  // Runs one directive; answers "" or why it cannot be done.
  std::string Directive(const std::string& name, const Words& words, CEcfState& state);

  // Before the file is created: the identification with `serial`, then, unless the script wrote
  // its own, the MFD record with `mfdSerial` and a user, which every printer in use has: the user
  // in force, whose identity the setup gave to the printer's memory.
  void Complete(const std::string& serial, const std::string& mfdSerial, uint32_t time, CEcfState& state);

  const std::vector<uint8_t>& image() const { return writer_.image(); }
  // The writer the printer's own commands append their records with (user change, software
  // update), so that the image holds the script's records and the printer's in one sequence.
  MfImageWriter& writer() { return writer_; }
  // A reader over the image as it stands (records written later are seen as they come).
  CMfImage& reader() { return reader_; }
  // Writes the image over the first 524,288 bytes of the file once the file is complete, so that
  // records written after the file was created are in it. False when the file cannot be written.
  bool Store(const std::string& path) const;

 private:
  void Sync(CEcfState& state) const;

  MfImageWriter writer_;
  CMfImage reader_;
  uint32_t lastTime_;
  bool scriptWroteMfd_ = false;
  bool used_ = false;  // a record directive ran: the status block follows the image
  int lastRestart_ = 0;
  int lastUser_ = 0;
  int reductions_ = 0;
};

}  // namespace tv::vprinter
