// Dispatch, the general check and EmitCommand. The printer's own table shows what is accepted
// today; copies of it with spy steps show the order of the steps and what decides the answer.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/command_table.h"
#include "emulator/ecf_emulator.h"
#include "emulator/ecf_state.h"
#include "mfd/mf_image.h"
#include "mfd/mfd_command.h"

namespace tv {
namespace {

MfdCommand Command(uint8_t opcode, uint8_t sub = 0) {
  MfdCommand c;
  c.Clear();
  c.raw[1] = opcode;
  c.raw[2] = sub;
  c.length = 3;
  return c;
}

// A state as a section's snapshot gives it to the replay.
CEcfState ReplayState() {
  CEcfState s;
  s.Set(ecf::kReplayMode, 2);
  s.Set(ecf::kCoo, 1234);
  s.Seal();
  return s;
}

// Steps of a test's own; the table stores them as steps of the base class.
class SpyEmulator : public CEcfEmulator {
 public:
  using CEcfEmulator::CEcfEmulator;

  int32_t CheckAnswer(CEcfState&, MfdCommand& c) {
    checked.push_back(c.opcode());
    return checkAnswer;
  }
  int32_t CheckRewritesToInternalSale(CEcfState&, MfdCommand& c) {
    c.raw[1] = 0xB0;
    c.length = 303;
    return kAccepted;
  }
  bool Apply(CEcfState& s, MfdCommand& c) {
    applied.push_back(c.opcode());
    s.Set(ecf::kGnf, s.Get(ecf::kGnf) + 1);
    return applyAnswer;
  }
  bool ApplyBeyondLimit(CEcfState& s, MfdCommand& c) {
    applied.push_back(c.opcode());
    s.SetCell(0, kTotalizerLimit + Money96::FromInt64(100));
    return true;
  }
  bool Render(CEcfState&, MfdCommand& c) {
    rendered.push_back(c.opcode());
    return renderAnswer;
  }

  int32_t checkAnswer = kAccepted;
  bool applyAnswer = true;
  bool renderAnswer = true;
  std::vector<int> checked, applied, rendered;
};

CheckStep Check(int32_t (SpyEmulator::*step)(CEcfState&, MfdCommand&)) {
  return static_cast<CheckStep>(step);
}
CommandStep Step(bool (SpyEmulator::*step)(CEcfState&, MfdCommand&)) {
  return static_cast<CommandStep>(step);
}

class SpyTable : public ::testing::Test {
 protected:
  CommandEntry& Entry(size_t index) { return table_.entries[index]; }
  void Spy(size_t index) {
    Entry(index).check = Check(&SpyEmulator::CheckAnswer);
    Entry(index).apply = Step(&SpyEmulator::Apply);
    Entry(index).render = Step(&SpyEmulator::Render);
  }

  CommandTable table_ = kCommandTable;
  SpyEmulator emulator_{table_};
  CEcfState state_ = ReplayState();
};

// ---- The printer's table ---------------------------------------------------------------------------

TEST(Dispatch, StatusAndQueryCommandsAreAcceptedAndChangeNothing) {
  CEcfEmulator emulator;
  for (int opcode : {11, 19, 22, 23, 26, 27, 29, 30, 35, 87, 88, 95, 98, 100, 115, 126, 128, 129,
                     134, 135}) {
    CEcfState state = ReplayState();
    const CEcfState before = state;
    MfdCommand command = Command(static_cast<uint8_t>(opcode));
    command.result = 99;
    EXPECT_TRUE(emulator.Dispatch(command, state)) << opcode;
    EXPECT_EQ(command.result, kAccepted) << opcode;
    EXPECT_TRUE(std::equal(state.Bytes().begin(), state.Bytes().end(), before.Bytes().begin()))
        << opcode;
    EXPECT_TRUE(emulator.EmitCommand(command, state)) << opcode;
  }
}

TEST(Dispatch, RefusedCommandsLeaveTheStateAlone) {
  struct Case {
    uint8_t opcode;
    uint8_t sub;
    int32_t result;
  };
  const Case cases[] = {
      {10, 0, kRefusedNoCheck},   {16, 0, kRefusedNoCheck},   {62, 0, kRefusedNoCheck},
      {62, 127, kRefusedNoCheck}, {150, 0, kRefusedNoCheck},
      {57, 0, kRefusedNoCheck},   {94, 0, kRefusedNoCheck},   {62, 40, kRefusedNoCheck},
  };
  CEcfEmulator emulator;
  for (const Case& c : cases) {
    CEcfState state = ReplayState();
    const CEcfState before = state;
    MfdCommand command = Command(c.opcode, c.sub);
    EXPECT_FALSE(emulator.Dispatch(command, state)) << int(c.opcode) << "/" << int(c.sub);
    EXPECT_EQ(command.result, c.result) << int(c.opcode) << "/" << int(c.sub);
    EXPECT_TRUE(std::equal(state.Bytes().begin(), state.Bytes().end(), before.Bytes().begin()));
  }
}

TEST(Dispatch, CommandsWithoutAnEntryAreRefusedWithResultZero) {
  CEcfEmulator emulator;
  for (auto [opcode, sub] : {std::pair<int, int>{208, 0}, {255, 0}, {62, 128}, {62, 255}}) {
    CEcfState state = ReplayState();
    MfdCommand command = Command(static_cast<uint8_t>(opcode), static_cast<uint8_t>(sub));
    command.result = 99;
    EXPECT_FALSE(emulator.Dispatch(command, state)) << opcode << "/" << sub;
    EXPECT_EQ(command.result, 0) << opcode << "/" << sub;
    EXPECT_FALSE(emulator.EmitCommand(command, state));
  }
}

// ---- Order of the steps --------------------------------------------------------------------------

TEST_F(SpyTable, OnlyAcceptedAndClockWarningAnswersApply) {
  Spy(22);
  struct Case {
    int32_t answer;
    bool accepted;
  };
  for (const Case c : {Case{0, true}, Case{58, true}, Case{1, false}, Case{7, false},
                       Case{57, false}, Case{-1, false}}) {
    emulator_.checkAnswer = c.answer;
    emulator_.applied.clear();
    MfdCommand command = Command(22);
    EXPECT_EQ(emulator_.Dispatch(command, state_), c.accepted) << c.answer;
    EXPECT_EQ(command.result, c.answer);
    EXPECT_EQ(emulator_.applied.size(), c.accepted ? 1u : 0u) << c.answer;
  }
  EXPECT_TRUE(emulator_.rendered.empty()) << "dispatch never renders";
}

TEST_F(SpyTable, WhatApplyAnswersDoesNotDecide) {
  Spy(22);
  emulator_.applyAnswer = false;
  MfdCommand command = Command(22);
  EXPECT_TRUE(emulator_.Dispatch(command, state_));
  EXPECT_EQ(state_.Get(ecf::kGnf), 1u);
}

TEST_F(SpyTable, AStateBeyondItsLimitsAfterApplyIsRefused) {
  Spy(22);
  Entry(22).apply = Step(&SpyEmulator::ApplyBeyondLimit);
  MfdCommand command = Command(22);
  EXPECT_FALSE(emulator_.Dispatch(command, state_));
  EXPECT_EQ(command.result, kAccepted) << "the check accepted; the state is what failed";
  EXPECT_EQ(emulator_.applied, std::vector<int>{22});
  EXPECT_FALSE(state_.IsSane()) << "the change stays; the replay recovers from the next section";
}

TEST_F(SpyTable, ARewrittenCommandIsAppliedThroughItsNewEntry) {
  Entry(9).check = Check(&SpyEmulator::CheckRewritesToInternalSale);
  Entry(9).apply = Step(&SpyEmulator::Apply);
  Spy(176);
  MfdCommand command = Command(9);
  EXPECT_TRUE(emulator_.Dispatch(command, state_));
  EXPECT_TRUE(emulator_.checked.empty()) << "only the first entry's check runs";
  EXPECT_EQ(emulator_.applied, std::vector<int>{176});
  EXPECT_TRUE(emulator_.EmitCommand(command, state_));
  EXPECT_EQ(emulator_.rendered, std::vector<int>{176});
}

TEST_F(SpyTable, EmitCommandRendersThroughTheEntry) {
  Spy(85);
  MfdCommand extended = Command(62, 5);
  EXPECT_TRUE(emulator_.EmitCommand(extended, state_));
  emulator_.renderAnswer = false;
  MfdCommand plain = Command(85);
  EXPECT_FALSE(emulator_.EmitCommand(plain, state_));
  EXPECT_EQ(emulator_.rendered, (std::vector<int>{62, 85}));
  EXPECT_TRUE(emulator_.applied.empty()) << "emitting applies nothing";
}

// ---- General check -----------------------------------------------------------------------------

struct GeneralCase {
  const char* what;
  uint32_t flags;
  int32_t expected;
  void (*setup)(CEcfState&) = nullptr;
  int mfd = 3;  // a usable MFD with room
  int mf = kMfUsable;
  bool foreign = false;
  uint8_t opcode = 19;
  uint32_t startTime = 1'000'000'000;  // 2001-09-09 01:46:40
};

void InIntervention(CEcfState& s) { s.Set(ecf::kInterventionMode, 1); }
void AwaitingZ(CEcfState& s) { s.Set(ecf::kInterventionAwaitingZ, 1); }
void MfFull(CEcfState& s) { s.Set(ecf::kMfFull, 1); }
void MfFullInIntervention(CEcfState& s) { MfFull(s); InIntervention(s); }
void MfFullAwaitingZ(CEcfState& s) { MfFull(s); AwaitingZ(s); }
void FloorAfterStart(CEcfState& s) { s.Set(ecf::kClockFloor, 1'000'000'001); }
void FloorAtStart(CEcfState& s) { s.Set(ecf::kClockFloor, 1'000'000'000); }
void DayClosed(CEcfState& s) { s.Set(ecf::kDayClosed, 1); }
void WaitingZ(CEcfState& s) { s.Set(ecf::kWaitingZ, 1); }
void DayClosedWaitingZ(CEcfState& s) { DayClosed(s); WaitingZ(s); }
void CouponOpen(CEcfState& s) { s.Set(ecf::kCouponOpen, 1); }
void CouponOpenWaitingZ(CEcfState& s) { CouponOpen(s); WaitingZ(s); }
void WithoutReading(CEcfState& s) { s.Set(ecf::kInterventionWithoutReading, 1); }
void CnfOpen(CEcfState& s) { s.Set(ecf::kCnfOpen, 1); }
void Replaying(CEcfState& s) { s.Set(ecf::kReplayMode, 1); }
void ReplayingEverythingWrong(CEcfState& s) {
  Replaying(s);
  MfFull(s);
  DayClosedWaitingZ(s);
  CouponOpen(s);
}

TEST_F(SpyTable, GeneralCheckTestsTheConditionsInOrder) {
  const GeneralCase cases[] = {
      {"nothing to refuse", 0, 0},
      {"replay answers 0 whatever holds", 0xFFFFFFFF, 0, ReplayingEverythingWrong, 0, 0, true},
      // MFD
      {"MFD not mapped", 0, 44, nullptr, 0},
      {"MFD without identification", 0, 45, nullptr, 1},
      {"MFD without header", 0, 43, nullptr, 2},
      {"MFD full is no matter without 0x4000", 0, 0, nullptr, 6},
      {"MFD full", 0x4000, 47, nullptr, 6},
      {"MFD checks off", 0x2000, 0, nullptr, 0},
      {"MFD full with MFD checks off", 0x6000, 47, nullptr, 6},
      {"foreign fiscal memory", 0, 140, nullptr, 3, kMfUsable, true},
      {"foreign fiscal memory, MFD checks off", 0x2000, 0, nullptr, 3, kMfUsable, true},
      {"MFD before the fiscal memory", 0, 44, nullptr, 0, kMfNoIdentification, true},
      // Fiscal memory
      {"no valid user", 0, 65, nullptr, 3, kMfNoValidUser},
      {"no valid user, check off", 0x8000, 0, nullptr, 3, kMfNoValidUser},
      {"main area full is no matter without 0x40", 0, 0, nullptr, 3, kMfMainAreaFull},
      {"main area full", 0x40, 51, nullptr, 3, kMfMainAreaFull},
      {"main area full, fiscal-memory checks off", 0x140, 51, nullptr, 3, kMfMainAreaFull},
      {"fiscal memory without identification", 0, 49, nullptr, 3, kMfNoIdentification},
      {"fiscal memory without MFD record", 0, 50, nullptr, 3, kMfNoMfdRecord},
      {"fiscal-memory checks off", 0x100, 0, nullptr, 3, kMfNoIdentification},
      {"fiscal memory full", 0, 123, MfFull},
      {"fiscal memory full in intervention", 0, 0, MfFullInIntervention},
      {"fiscal memory full awaiting Z", 0, 0, MfFullAwaitingZ},
      {"fiscal memory full, opcode 0xB5", 0, 0, MfFull, 3, kMfUsable, false, 0xB5},
      {"fiscal memory full, checks off", 0x100, 0, MfFull},
      // Start time
      {"start time 0", 0x200, 57, nullptr, 3, kMfUsable, false, 19, 0},
      {"start time beyond the clock", 0x200, 57, nullptr, 3, kMfUsable, false, 19, 4102444800u},
      {"last second of the clock", 0x200, 0, nullptr, 3, kMfUsable, false, 19, 4102444799u},
      {"start time before the floor", 0x200, 58, FloorAfterStart},
      {"start time at the floor", 0x200, 0, FloorAtStart},
      {"start time not checked", 0, 0, FloorAfterStart, 3, kMfUsable, false, 19, 0},
      {"clock warning before intervention", 0x201, 58, FloorAfterStart},
      // Intervention
      {"needs intervention", 0x1, 59},
      {"needs intervention, in it", 0x1, 0, InIntervention},
      {"needs intervention, no valid user", 0x8001, 0, nullptr, 3, kMfNoValidUser},
      {"needs intervention, awaiting Z without 0x20000", 0x1, 59, AwaitingZ},
      {"needs intervention or one awaiting Z", 0x20001, 0, AwaitingZ},
      {"needs intervention or one awaiting Z, none", 0x20001, 59},
      {"refused in intervention", 0x2, 60, InIntervention},
      // Day and documents
      {"day closed", 0x400, 63, DayClosed},
      {"day closed before waiting for Z", 0x400, 63, DayClosedWaitingZ},
      {"waiting for Z", 0, 66, WaitingZ},
      {"waiting for Z allowed", 0x10000, 0, WaitingZ},
      {"coupon open", 0x8, 7, CouponOpen},
      {"waiting for Z before the coupon", 0x8, 66, CouponOpenWaitingZ},
      {"no coupon open", 0x4, 8},
      {"needs a coupon, one is open", 0x4, 0, CouponOpen},
      {"intervention without reading", 0x10, 61, WithoutReading},
      {"non-fiscal receipt open", 0x80000, 33, CnfOpen},
      {"no non-fiscal receipt open", 0x40000, 96},
      {"needs a non-fiscal receipt, one is open", 0x40000, 0, CnfOpen},
      {"bits not consulted", 0x20 | 0x80 | 0x800 | 0x1000 | 0x100000, 0},
  };
  for (const GeneralCase& c : cases) {
    Entry(c.opcode).flags = c.flags;
    CEcfState state;  // replayMode 0: the printer's own mode
    if (c.setup != nullptr) c.setup(state);
    emulator_.SetMfdStatus(c.mfd);
    emulator_.SetFiscalMemoryStatus(c.mf);
    emulator_.SetFiscalMemoryForeign(c.foreign);
    MfdCommand command = Command(c.opcode);
    command.startTime = c.startTime;
    EXPECT_EQ(emulator_.GeneralCheck(state, command), c.expected) << c.what;
  }
}

TEST(GeneralCheck, IsTheCheckOfStatusReturnWithTheEntrysFlags) {
  CEcfEmulator emulator;  // nothing opened yet: MFD status 0
  CEcfState state;
  MfdCommand command = Command(19);
  EXPECT_FALSE(emulator.Dispatch(command, state));
  EXPECT_EQ(command.result, 44);
  state.Set(ecf::kReplayMode, 1);
  EXPECT_TRUE(emulator.Dispatch(command, state));
  EXPECT_EQ(command.result, 0);
}

}  // namespace
}  // namespace tv
