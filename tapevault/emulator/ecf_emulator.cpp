#include "emulator/ecf_emulator.h"

namespace tv {

// The replay driver arrives with the command stream; until then the entry points do nothing.
void CEcfEmulator::ReplayByDate(uint32_t, uint32_t) {}
void CEcfEmulator::ReplayByCoo(uint8_t, uint32_t, uint32_t) {}
void CEcfEmulator::ReplayAll() { ReplayByDate(0, 4102444798u); }
bool CEcfEmulator::WriteInitialConfiguration(const CEcfState&) { return true; }
CEcfEmulator::~CEcfEmulator() = default;
bool CEcfEmulator::EmitCommand(MfdCommand&, CEcfState&) { return true; }

}  // namespace tv
