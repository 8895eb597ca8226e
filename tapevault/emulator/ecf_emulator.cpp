#include "emulator/ecf_emulator.h"

#include <cstdio>
#include <ctime>

#include "common/civil_time.h"

#include "mfd/mfd_command.h"

namespace tv {

bool CEcfEmulator::WriteInitialConfiguration(const CEcfState&) { return true; }
CEcfEmulator::~CEcfEmulator() = default;

uint32_t CEcfEmulator::Now() const {
  if (clock_ != nullptr) return clock_(clockContext_);
  // The host's local civil time read as the printer's clock (which has no time zone).
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  CivilTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return MfdTimeFromCivil(t);
}

void CEcfEmulator::PrintText(std::string_view bytes) {
  if (textSink_ != nullptr) {
    textSink_(bytes, textContext_);
  } else {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
}

bool CEcfEmulator::EmitCommand(MfdCommand& command, CEcfState& state) {
  const CommandEntry* entry = table_->Find(command);
  return entry != nullptr && (this->*entry->render)(state, command);
}

// ---- Defaults of the command table ---------------------------------------------------------------

int32_t CEcfEmulator::CheckRefuse(CEcfState&, MfdCommand&) { return kRefusedNoCheck; }
int32_t CEcfEmulator::CheckAccept(CEcfState&, MfdCommand&) { return kAccepted; }
bool CEcfEmulator::StepDone(CEcfState&, MfdCommand&) { return true; }
int32_t CEcfEmulator::CheckNotEmulatedYet(CEcfState&, MfdCommand&) { return kNotEmulatedYet; }

// ---- Commands that change nothing ---------------------------------------------------------------

int32_t CEcfEmulator::CheckQuery(CEcfState&, MfdCommand&) { return kAccepted; }

// The printer answers the host (status, variables, totals, the last reduction ...) from its
// memory; the MFD keeps only the command, so the replay has nothing to compose or keep.
bool CEcfEmulator::ApplyQueryAnswer(CEcfState&, MfdCommand&) { return true; }

}  // namespace tv
