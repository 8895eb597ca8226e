// The emulated printer and replay driver. The database logger derives from it and overrides the
// last three operations; the declaration order below is the order of the virtual slots.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "emulator/command_table.h"
#include "emulator/hand_over.h"
#include "emulator/money96.h"
#include "mfd/mf_image_format.h"
#include "mfd/mfd_command.h"

namespace tv {

class CEcfState;
class CMfdFile;
class CMfImage;
class CSectionDecoder;
class CSectionEncoder;

// The printer's own fiscal memory, which the commands that write it (user change, software
// update, Reduction Z) append records to in the printer's own mode. The virtual printer gives one; without it
// those writes go to the attached image reader, whose write guard refuses every one of them.
class FiscalMemoryWriter {
 public:
  virtual ~FiscalMemoryWriter() = default;
  // Appends a record; answers its index in its area (main area for a user, version area for a
  // version), or -1 when the memory cannot take it.
  virtual int AppendUser(const MfUser& record) = 0;
  virtual int AppendVersion(const MfVersion& record) = 0;
  // A Reduction Z: answers its index in the main area, or -1.
  virtual int AppendReduction(const MfReduction& record) = 0;
  // The printer's answer to a software update of `version`: 0, 77 when the version area is
  // full, 126 when the version is the one recorded last.
  virtual int32_t CheckVersion(const std::array<uint8_t, 3>& version) const = 0;
};

// The commands a one-command receipt stands for, in the order they run, each with the times of
// `command`: the opening (77, no consumer data), the item (78), the start of closing (185, with no
// surcharge or discount), one internal payment (178) per payment, and the end (34, no message).
std::vector<MfdCommand> OneCommandReceiptParts(const OneCommandReceipt& receipt, const MfdCommand& command);

// The index of the programmed payment method whose name is the 16-byte field `name` (trailing
// blanks and zero bytes are padding on both sides), or -1 when no named method has it.
int PaymentMethodByName(const CEcfState& state, const uint8_t* name);

// What the replay driver selects: a COO range of one series, or an interval of MFD times.
struct ReplaySelection {
  bool byCoo = false;
  uint8_t cooSeries = 0;
  uint32_t cooFrom = 0;
  uint32_t cooTo = 0;
  uint32_t from = 0;
  uint32_t to = 0;
};

// Counts of one replay, for the command lines' summaries.
struct ReplayStats {
  uint32_t sections = 0;    // sections whose snapshot was read
  uint64_t decoded = 0;     // commands decoded
  uint64_t emitted = 0;     // commands handed to EmitCommand and taken
  uint32_t recoveries = 0;  // sections left early after damaged data or a refused command
};

class CEcfEmulator {
 public:
  // `table` must outlive the emulator; every emulator of the library uses kCommandTable, and
  // tests hand in a copy with steps of their own.
  explicit CEcfEmulator(const CommandTable& table = kCommandTable) : table_(&table) {}
  CEcfEmulator(const CEcfEmulator&) = delete;
  CEcfEmulator& operator=(const CEcfEmulator&) = delete;

  // Slot 0: replays the commands whose start time lies in from..to (MFD times).
  virtual void ReplayByDate(uint32_t from, uint32_t to);
  // Slot 1: replays the documents of one COO series whose COO lies in cooFrom..cooTo.
  virtual void ReplayByCoo(uint8_t cooSeries, uint32_t cooFrom, uint32_t cooTo);
  // Slot 2: replays everything (date mode over 0..4,102,444,798).
  virtual void ReplayAll();
  // Slot 3: called before the first emitted command and after every recovery.
  virtual bool WriteInitialConfiguration(const CEcfState& state);
  // Slot 4.
  virtual ~CEcfEmulator();
  // Slot 5: called for every command inside the selection; the base calls the render step of the
  // command's entry (false for a command without an entry, which dispatch never accepts).
  virtual bool EmitCommand(MfdCommand& command, CEcfState& state);

  // Checks `command` against `state` and applies it: sets command.result to the check's answer
  // (0 when the command has no entry) and answers true when the command was accepted (0 or 58) and
  // the state is still sane afterwards. A refused command leaves the state as it was; an accepted
  // one that leaves a totalizer beyond its limit answers false with the state already changed.
  bool Dispatch(MfdCommand& command, CEcfState& state);

  const CommandTable& Table() const { return *table_; }

  // The replay's files, owned by the job: the open .mfd (read through its read cursor) and the
  // reader of its fiscal-memory image. Either may be null (no file attached yet).
  void AttachFiles(CMfdFile* mfd, CMfImage* fiscalMemory) {
    mfd_ = mfd;
    fiscalMemory_ = fiscalMemory;
  }
  CMfdFile* Mfd() const { return mfd_; }
  CMfImage* FiscalMemory() const { return fiscalMemory_; }

  // Set by a sink that cannot go on (the database logger after the engine lost its batch): the
  // replay ends before the next command, without recovering.
  bool StopRequested() const { return stopRequested_; }
  void RequestStop() { stopRequested_ = true; }

  // Attaches an open .mfd the way every replay job does: `fiscalMemory` is attached to the file's
  // fiscal-memory image, the file status becomes the MFD status, and the missing-time prompt is
  // enabled for files identified as "PDF-417". Both must outlive the replay.
  void AttachMfd(CMfdFile& mfd, CMfImage& fiscalMemory);

  // Whether the replay asks before it rebuilds a Reduction Z whose time was not recorded.
  void SetMissingTimePrompt(bool enabled) { missingTimePrompt_ = enabled; }
  bool MissingTimePrompt() const { return missingTimePrompt_; }
  const ReplayStats& Stats() const { return stats_; }

  // Where the render steps print the document text: code page 850 bytes with the printer's
  // control sequences, as the printer printed them. Without a sink the text goes to stdout.
  using TextSink = void (*)(std::string_view bytes, void* context);
  void SetTextSink(TextSink sink, void* context) {
    textSink_ = sink;
    textContext_ = context;
  }
  void PrintText(std::string_view bytes);

  // The present time of the machine that replays, as an MFD time (the footer stamps a document
  // that has no end time with it). Defaults to the host's local civil time; tests fix it.
  using Clock = uint32_t (*)(void* context);
  void SetClock(Clock clock, void* context) {
    clock_ = clock;
    clockContext_ = context;
  }
  uint32_t Now() const;

  // Values handed from the apply step to the render step and the logger.
  const HandOver& HandedOver() const { return handOver_; }
  HandOver& MutableHandOver() { return handOver_; }

  // The printer's own recording: while an encoder is set (the virtual printer), the re-record
  // steps write each accepted command into the section being written, and `recorded` (when not
  // null) receives the record as a replay will read it back. Null in every replay.
  void SetRecorder(CSectionEncoder* encoder, MfdCommand* recorded) {
    recorder_ = encoder;
    recorded_ = recorded;
  }
  CSectionEncoder* Recorder() const { return recorder_; }

  // The fiscal memory the printer's own mode writes (the virtual printer's); null in a replay.
  void SetFiscalMemoryWriter(FiscalMemoryWriter* writer) { fiscalMemoryWriter_ = writer; }

  // ---- Emulator-wide values the general check consults (not part of CEcfState) ---------------
  // The MFD status: the file status that opening the .mfd answered (3 to 6 in a replay, 0 before
  // any file was opened), afterwards changed by the service commands.
  int MfdStatus() const { return mfdStatus_; }
  void SetMfdStatus(int status) { mfdStatus_ = status; }
  // The fiscal-memory status, a CMfImage::Status() value; 0 until a service command sets it.
  int FiscalMemoryStatus() const { return fiscalMemoryStatus_; }
  void SetFiscalMemoryStatus(int status) { fiscalMemoryStatus_ = status; }
  // Set by the replay while the section's fiscal memory is absent or not the printer's own.
  bool FiscalMemoryForeign() const { return fiscalMemoryForeign_; }
  void SetFiscalMemoryForeign(bool foreign) { fiscalMemoryForeign_ = foreign; }

  // ---- Command steps --------------------------------------------------------------------------
  // Called through the command table only; each family of commands adds its own here.

  // Defaults of the table: "refuse" answers 1, "accept" answers 0; apply, render and re-record do
  // nothing and answer true.
  int32_t CheckRefuse(CEcfState& state, MfdCommand& command);
  int32_t CheckAccept(CEcfState& state, MfdCommand& command);
  bool StepDone(CEcfState& state, MfdCommand& command);
  // The check of an entry whose own steps are not written yet: kNotEmulatedYet.
  int32_t CheckNotEmulatedYet(CEcfState& state, MfdCommand& command);
  // The precondition check that many check steps begin with (general_check.cpp): 0 in a replay,
  // otherwise the first error of the entry's flags that applies.
  int32_t GeneralCheck(CEcfState& state, MfdCommand& command);
  // The preamble of those check steps: the general check's refusal, or 0 when it lets the command
  // run (0 or 58), so that a step begins `if (const int32_t e = GeneralRefusal(...)) return e;`.
  int32_t GeneralRefusal(CEcfState& state, MfdCommand& command);

  // Status and query commands, which change nothing: the check accepts (11, 35), the apply step
  // composes the printer's answer, which nobody keeps.
  int32_t CheckQuery(CEcfState& state, MfdCommand& command);
  bool ApplyQueryAnswer(CEcfState& state, MfdCommand& command);

  // The printer's own recording of a command as it was received (every entry without a recording
  // of its own): a command record with its times, while a recorder is set.
  bool ReRecordAsReceived(CEcfState& state, MfdCommand& command);
  // The table's default recording, for an entry that has no recording step of its own: the same.
  bool ReRecordByDefault(CEcfState& state, MfdCommand& command);

  // Sale coupon and ticket, first half (steps_coupon.cpp): opening (0, 37), items (9, 56, 63 ->
  // 176, 132), item cancellation (13 -> 31, 31), posterior item surcharge or discount (93), its
  // cancellation (114) and the additional coupon (85).
  int32_t CheckOpenCoupon(CEcfState& state, MfdCommand& command);
  bool ApplyOpenCoupon(CEcfState& state, MfdCommand& command);
  bool RenderOpenCoupon(CEcfState& state, MfdCommand& command);
  int32_t CheckTicket(CEcfState& state, MfdCommand& command);
  bool ApplyTicket(CEcfState& state, MfdCommand& command);
  bool RenderTicket(CEcfState& state, MfdCommand& command);
  int32_t CheckSellItem(CEcfState& state, MfdCommand& command);  // 9 and 56
  int32_t CheckSellDetailedItem(CEcfState& state, MfdCommand& command);  // 63
  int32_t CheckItem(CEcfState& state, MfdCommand& command);  // 176
  bool ApplyItem(CEcfState& state, MfdCommand& command);
  bool RenderItem(CEcfState& state, MfdCommand& command);
  bool ReRecordItem(CEcfState& state, MfdCommand& command);
  bool ApplyItemText(CEcfState& state, MfdCommand& command);  // 132
  int32_t CheckCancelLastItem(CEcfState& state, MfdCommand& command);  // 13
  int32_t CheckCancelItem(CEcfState& state, MfdCommand& command);  // 31
  bool ApplyCancelItem(CEcfState& state, MfdCommand& command);
  bool RenderCancelItem(CEcfState& state, MfdCommand& command);
  int32_t CheckItemAdjust(CEcfState& state, MfdCommand& command);  // 93
  bool ApplyItemAdjust(CEcfState& state, MfdCommand& command);
  bool RenderItemAdjust(CEcfState& state, MfdCommand& command);
  int32_t CheckCancelItemAdjust(CEcfState& state, MfdCommand& command);  // 114
  bool ApplyCancelItemAdjust(CEcfState& state, MfdCommand& command);
  bool RenderCancelItemAdjust(CEcfState& state, MfdCommand& command);
  int32_t CheckAdditionalCoupon(CEcfState& state, MfdCommand& command);  // 85
  bool ApplyAdditionalCoupon(CEcfState& state, MfdCommand& command);
  bool RenderAdditionalCoupon(CEcfState& state, MfdCommand& command);

  // Sale coupon and ticket, second half (steps_closing.cpp): start of closing (32 -> 177), the
  // extended closing (103 subtotal, 104 its surcharge or discount, 105 their cancellation, 106
  // totalling), payments (72, 90 -> 178), end of coupon (34) and coupon cancellation (14).
  int32_t CheckStartClosing(CEcfState& state, MfdCommand& command);  // 32
  int32_t CheckClosing(CEcfState& state, MfdCommand& command);  // 177
  bool ApplyClosing(CEcfState& state, MfdCommand& command);
  bool RenderClosing(CEcfState& state, MfdCommand& command);
  bool ReRecordClosing(CEcfState& state, MfdCommand& command);
  int32_t CheckSubtotal(CEcfState& state, MfdCommand& command);  // 103
  bool ApplySubtotal(CEcfState& state, MfdCommand& command);
  bool RenderSubtotal(CEcfState& state, MfdCommand& command);
  int32_t CheckSubtotalAdjust(CEcfState& state, MfdCommand& command);  // 104
  bool ApplySubtotalAdjust(CEcfState& state, MfdCommand& command);
  bool RenderSubtotalAdjust(CEcfState& state, MfdCommand& command);
  int32_t CheckCancelSubtotalAdjust(CEcfState& state, MfdCommand& command);  // 105
  bool ApplyCancelSubtotalAdjust(CEcfState& state, MfdCommand& command);
  bool RenderCancelSubtotalAdjust(CEcfState& state, MfdCommand& command);
  int32_t CheckTotalling(CEcfState& state, MfdCommand& command);  // 106
  bool ApplyTotalling(CEcfState& state, MfdCommand& command);
  bool RenderTotalling(CEcfState& state, MfdCommand& command);
  int32_t CheckPaymentCommand(CEcfState& state, MfdCommand& command);  // 72 and 90
  int32_t CheckPayment(CEcfState& state, MfdCommand& command);  // 178
  bool ApplyPayment(CEcfState& state, MfdCommand& command);
  bool RenderPayment(CEcfState& state, MfdCommand& command);
  bool ReRecordPayment(CEcfState& state, MfdCommand& command);
  int32_t CheckEndCoupon(CEcfState& state, MfdCommand& command);  // 34
  bool ApplyEndCoupon(CEcfState& state, MfdCommand& command);
  bool RenderEndCoupon(CEcfState& state, MfdCommand& command);
  int32_t CheckCancelCoupon(CEcfState& state, MfdCommand& command);  // 14
  bool ApplyCancelCoupon(CEcfState& state, MfdCommand& command);
  bool RenderCancelCoupon(CEcfState& state, MfdCommand& command);
  // Programming and service events (steps_programming.cpp): currency (1), clock (2, 186), cliché
  // (3), user change (4), rates (7, 36, 38), non-fiscal totalizers (40), report names (82),
  // payment methods (71, 73), ECF and store (17), daylight saving (18), spacing (60, 61), options
  // (84, 121, 123), header in advance (119), bar codes (89), configuration reset (101), the
  // service events (180, 181, 182, 183, 184, 188, 189), detail-tape and MFD events (97, 99, 86,
  // 187, 190).
  int32_t CheckCurrency(CEcfState& state, MfdCommand& command);
  bool ApplyCurrency(CEcfState& state, MfdCommand& command);
  bool RenderCurrency(CEcfState& state, MfdCommand& command);
  int32_t CheckClock(CEcfState& state, MfdCommand& command);  // 2
  int32_t CheckClockSet(CEcfState& state, MfdCommand& command);  // 186
  bool ApplyClock(CEcfState& state, MfdCommand& command);
  bool RenderClock(CEcfState& state, MfdCommand& command);
  int32_t CheckCliche(CEcfState& state, MfdCommand& command);
  bool ApplyCliche(CEcfState& state, MfdCommand& command);
  bool RenderCliche(CEcfState& state, MfdCommand& command);
  int32_t CheckUserChange(CEcfState& state, MfdCommand& command);
  bool ApplyUserChange(CEcfState& state, MfdCommand& command);
  bool RenderUserChange(CEcfState& state, MfdCommand& command);
  int32_t CheckRate(CEcfState& state, MfdCommand& command);  // 7
  bool ApplyRate(CEcfState& state, MfdCommand& command);
  bool RenderRate(CEcfState& state, MfdCommand& command);
  int32_t CheckRateTable(CEcfState& state, MfdCommand& command);  // 36
  bool ApplyRateTable(CEcfState& state, MfdCommand& command);
  int32_t CheckIssBinding(CEcfState& state, MfdCommand& command);  // 38
  bool ApplyIssBinding(CEcfState& state, MfdCommand& command);
  bool RenderIssBinding(CEcfState& state, MfdCommand& command);
  int32_t CheckNonFiscalName(CEcfState& state, MfdCommand& command);  // 40
  bool ApplyNonFiscalName(CEcfState& state, MfdCommand& command);
  bool RenderNonFiscalName(CEcfState& state, MfdCommand& command);
  int32_t CheckReportName(CEcfState& state, MfdCommand& command);  // 82
  bool ApplyReportName(CEcfState& state, MfdCommand& command);
  bool RenderReportName(CEcfState& state, MfdCommand& command);
  int32_t CheckPaymentMethod(CEcfState& state, MfdCommand& command);  // 71
  bool ApplyPaymentMethod(CEcfState& state, MfdCommand& command);
  int32_t CheckPaymentMethodList(CEcfState& state, MfdCommand& command);  // 73
  bool ApplyPaymentMethodList(CEcfState& state, MfdCommand& command);
  int32_t CheckEcfStore(CEcfState& state, MfdCommand& command);  // 17
  bool ApplyEcfStore(CEcfState& state, MfdCommand& command);
  bool RenderEcfStore(CEcfState& state, MfdCommand& command);
  int32_t CheckDaylightSaving(CEcfState& state, MfdCommand& command);  // 18
  bool ApplyDaylightSaving(CEcfState& state, MfdCommand& command);
  bool RenderDaylightSaving(CEcfState& state, MfdCommand& command);
  int32_t CheckLineSpacing(CEcfState& state, MfdCommand& command);  // 60
  bool ApplyLineSpacing(CEcfState& state, MfdCommand& command);
  bool RenderLineSpacing(CEcfState& state, MfdCommand& command);
  int32_t CheckCouponSpacing(CEcfState& state, MfdCommand& command);  // 61
  bool ApplyCouponSpacing(CEcfState& state, MfdCommand& command);
  bool RenderCouponSpacing(CEcfState& state, MfdCommand& command);
  int32_t CheckOption(CEcfState& state, MfdCommand& command);  // 84, 121, 123
  bool ApplyAutoZ(CEcfState& state, MfdCommand& command);
  bool RenderAutoZ(CEcfState& state, MfdCommand& command);
  bool ApplyPartialCut(CEcfState& state, MfdCommand& command);
  bool RenderPartialCut(CEcfState& state, MfdCommand& command);
  bool ApplyIssDiscount(CEcfState& state, MfdCommand& command);
  bool RenderIssDiscount(CEcfState& state, MfdCommand& command);
  int32_t CheckHeaderInAdvance(CEcfState& state, MfdCommand& command);  // 119
  bool ApplyHeaderInAdvance(CEcfState& state, MfdCommand& command);
  bool RenderHeaderInAdvance(CEcfState& state, MfdCommand& command);
  int32_t CheckBarCode(CEcfState& state, MfdCommand& command);  // 89
  bool ApplyBarCode(CEcfState& state, MfdCommand& command);
  bool RenderBarCode(CEcfState& state, MfdCommand& command);
  bool ApplyConfigurationReset(CEcfState& state, MfdCommand& command);  // 101
  bool RenderConfigurationReset(CEcfState& state, MfdCommand& command);
  bool ApplyUnlockZ(CEcfState& state, MfdCommand& command);  // 180
  bool ApplyWaitForZ(CEcfState& state, MfdCommand& command);  // 184
  bool RenderWaitForZ(CEcfState& state, MfdCommand& command);
  int32_t CheckInterventionEntry(CEcfState& state, MfdCommand& command);  // 181, 188
  bool ApplyInterventionEntry(CEcfState& state, MfdCommand& command);  // 181
  bool RenderInterventionEntry(CEcfState& state, MfdCommand& command);
  bool ApplyInterventionExit(CEcfState& state, MfdCommand& command);  // 182
  bool RenderInterventionExit(CEcfState& state, MfdCommand& command);
  bool ApplyEntryWithoutReading(CEcfState& state, MfdCommand& command);  // 188
  bool RenderEntryWithoutReading(CEcfState& state, MfdCommand& command);
  bool ApplyExitWithoutReading(CEcfState& state, MfdCommand& command);  // 189
  bool RenderExitWithoutReading(CEcfState& state, MfdCommand& command);
  int32_t CheckSoftwareUpdate(CEcfState& state, MfdCommand& command);  // 183
  bool ApplySoftwareUpdate(CEcfState& state, MfdCommand& command);
  bool RenderSoftwareUpdate(CEcfState& state, MfdCommand& command);
  int32_t CheckTapePrint(CEcfState& state, MfdCommand& command);  // 99
  bool ApplyTapePrint(CEcfState& state, MfdCommand& command);
  bool RenderTapePrint(CEcfState& state, MfdCommand& command);
  int32_t CheckMfdDownload(CEcfState& state, MfdCommand& command);  // 97
  int32_t CheckMfdInitialisation(CEcfState& state, MfdCommand& command);  // 86
  bool RenderMfdInitialisation(CEcfState& state, MfdCommand& command);
  bool ApplyTapeEvent(CEcfState& state, MfdCommand& command);  // 187, 190
  // The printer's recording of a command that wrote its fiscal memory (4, 182, 183): the command
  // followed by the fiscal-memory status block, which a replay copies back.
  bool ReRecordWithMfStatus(CEcfState& state, MfdCommand& command);
  // The body that the Reading X, the Reduction Z and the intervention documents share (counters,
  // totalizers, rates, operations, reports, payment methods, times; steps_readings.cpp). It reads
  // the state's cells only and changes nothing.
  void RenderReadingBody(CEcfState& state, MfdCommand& command);

  // Non-fiscal receipt, withdrawal and float entry (steps_nonfiscal.cpp): opening (77), items on
  // the totalizers (78), start of closing (79 -> 185), the extended closing (107 subtotal, 108 its
  // surcharge or discount, 109 their cancellation, 110 totalling), item corrections (116 to 118),
  // cancellation (81), the one-command receipt (25) and the reversal of a payment method (74).
  // Payments and the end are the coupon's (178, 34).
  int32_t CheckOpenReceipt(CEcfState& state, MfdCommand& command);  // 77
  bool ApplyOpenReceipt(CEcfState& state, MfdCommand& command);
  bool RenderOpenReceipt(CEcfState& state, MfdCommand& command);
  int32_t CheckReceiptItem(CEcfState& state, MfdCommand& command);  // 78
  bool ApplyReceiptItem(CEcfState& state, MfdCommand& command);
  bool RenderReceiptItem(CEcfState& state, MfdCommand& command);
  int32_t CheckStartReceiptClosing(CEcfState& state, MfdCommand& command);  // 79
  int32_t CheckReceiptClosing(CEcfState& state, MfdCommand& command);  // 185
  bool ApplyReceiptClosing(CEcfState& state, MfdCommand& command);
  bool RenderReceiptClosing(CEcfState& state, MfdCommand& command);
  int32_t CheckReceiptSubtotal(CEcfState& state, MfdCommand& command);  // 107
  bool ApplyReceiptSubtotal(CEcfState& state, MfdCommand& command);
  bool RenderReceiptSubtotal(CEcfState& state, MfdCommand& command);
  int32_t CheckReceiptSubtotalAdjust(CEcfState& state, MfdCommand& command);  // 108
  bool ApplyReceiptSubtotalAdjust(CEcfState& state, MfdCommand& command);
  // 108 prints as 104 does; 109 applies and prints as 105 does (the same cells and lines).
  int32_t CheckCancelReceiptSubtotalAdjust(CEcfState& state, MfdCommand& command);  // 109
  int32_t CheckReceiptTotalling(CEcfState& state, MfdCommand& command);  // 110
  bool ApplyReceiptTotalling(CEcfState& state, MfdCommand& command);
  bool RenderReceiptTotalling(CEcfState& state, MfdCommand& command);
  int32_t CheckCancelReceiptItem(CEcfState& state, MfdCommand& command);  // 116
  bool ApplyCancelReceiptItem(CEcfState& state, MfdCommand& command);
  bool RenderCancelReceiptItem(CEcfState& state, MfdCommand& command);
  int32_t CheckReceiptItemAdjust(CEcfState& state, MfdCommand& command);  // 117
  bool ApplyReceiptItemAdjust(CEcfState& state, MfdCommand& command);
  bool RenderReceiptItemAdjust(CEcfState& state, MfdCommand& command);
  int32_t CheckCancelReceiptItemAdjust(CEcfState& state, MfdCommand& command);  // 118
  bool ApplyCancelReceiptItemAdjust(CEcfState& state, MfdCommand& command);
  bool RenderCancelReceiptItemAdjust(CEcfState& state, MfdCommand& command);
  int32_t CheckCancelReceipt(CEcfState& state, MfdCommand& command);  // 81
  bool ApplyCancelReceipt(CEcfState& state, MfdCommand& command);
  bool RenderCancelReceipt(CEcfState& state, MfdCommand& command);
  int32_t CheckOneCommandReceipt(CEcfState& state, MfdCommand& command);  // 25
  bool ApplyOneCommandReceipt(CEcfState& state, MfdCommand& command);
  bool RenderOneCommandReceipt(CEcfState& state, MfdCommand& command);
  int32_t CheckMethodReversal(CEcfState& state, MfdCommand& command);  // 74
  bool ApplyMethodReversal(CEcfState& state, MfdCommand& command);
  bool RenderMethodReversal(CEcfState& state, MfdCommand& command);
  // The fiscal-memory reading (8), complete or simplified, by date or by CRZ range
  // (steps_mfreading.cpp). Its records come from the fiscal-memory image attached to the
  // emulator, as far as the state's fiscal-memory status block says they existed.
  int32_t CheckMfReading(CEcfState& state, MfdCommand& command);
  bool ApplyMfReading(CEcfState& state, MfdCommand& command);
  bool RenderMfReading(CEcfState& state, MfdCommand& command);
  // Reading X and Reduction Z (steps_readings.cpp): the Reading X (6), the Reading X through the
  // serial port (69, nothing applied or printed) and the Reduction Z (5) with its fiscal-memory
  // record. The daily reset after a Z is not a step of its own: see AfterSink.
  bool ApplyReadingX(CEcfState& state, MfdCommand& command);  // 6
  int32_t CheckSerialReadingX(CEcfState& state, MfdCommand& command);  // 69: the general check
  bool RenderReadingX(CEcfState& state, MfdCommand& command);
  int32_t CheckReduction(CEcfState& state, MfdCommand& command);  // 5
  bool ApplyReduction(CEcfState& state, MfdCommand& command);
  bool RenderReduction(CEcfState& state, MfdCommand& command);
  // The Z as the printer records it: without any status block it was sent with, followed by the
  // fiscal-memory status block after the Z.
  bool ReRecordReduction(CEcfState& state, MfdCommand& command);

  // Credit/debit receipts and management reports (steps_linked.cpp): the receipt (66 -> 179) and
  // its reversal (102 -> 179), the text of a receipt or report (67), their end (21), the second
  // copy (91) and the reprint (92) of a receipt, the management report (83) and the report in one
  // command (20, taken as 67 while a receipt or report is open).
  int32_t CheckCcdCommand(CEcfState& state, MfdCommand& command);  // 66
  int32_t CheckCcdReversal(CEcfState& state, MfdCommand& command);  // 102
  int32_t CheckCcd(CEcfState& state, MfdCommand& command);  // 179
  bool ApplyCcd(CEcfState& state, MfdCommand& command);
  bool RenderCcd(CEcfState& state, MfdCommand& command);
  int32_t CheckLinkedText(CEcfState& state, MfdCommand& command);  // 67
  bool ApplyLinkedText(CEcfState& state, MfdCommand& command);
  bool RenderLinkedText(CEcfState& state, MfdCommand& command);
  int32_t CheckLinkedEnd(CEcfState& state, MfdCommand& command);  // 21
  bool ApplyLinkedEnd(CEcfState& state, MfdCommand& command);
  bool RenderLinkedEnd(CEcfState& state, MfdCommand& command);
  int32_t CheckCcdCopy(CEcfState& state, MfdCommand& command);  // 91 and 92
  bool ApplyCcdCopy(CEcfState& state, MfdCommand& command);
  bool RenderCcdCopy(CEcfState& state, MfdCommand& command);
  int32_t CheckReport(CEcfState& state, MfdCommand& command);  // 83
  bool ApplyReport(CEcfState& state, MfdCommand& command);
  bool RenderReport(CEcfState& state, MfdCommand& command);
  int32_t CheckOneCommandReport(CEcfState& state, MfdCommand& command);  // 20
  bool ApplyOneCommandReport(CEcfState& state, MfdCommand& command);
  bool RenderOneCommandReport(CEcfState& state, MfdCommand& command);

  // Runs what follows a command once its sink (render step, logger, or nothing) has handled it:
  // the daily reset after a Reduction Z issued in the selection or in the printer's own mode, so
  // that the closed day is read by the sink first and never counted again, whatever the sink.
  void AfterSink(MfdCommand& command, CEcfState& state);

 private:
  const CommandTable* table_;
  int mfdStatus_ = 0;
  int fiscalMemoryStatus_ = 0;
  bool fiscalMemoryForeign_ = false;
  bool stopRequested_ = false;
  CMfdFile* mfd_ = nullptr;
  CMfImage* fiscalMemory_ = nullptr;

  // The body of slots 0 to 2: finds the first section of the selection and replays section after
  // section until one tells it to stop.
  void ReplayDriver(const ReplaySelection& selection);
  // Replays one section whose snapshot is loaded; false = stop after it.
  bool ReplaySection(CEcfState& state, const ReplaySelection& selection, CSectionDecoder& decoder);
  // COO advances (every document); the flag of a just closed coupon ends with it.
  static void AdvanceCoo(CEcfState& state);
  // The totalling shared by 177, 106 and a cancellation that completes an extended closing: the
  // surcharge in force, its cancelled part and the discount are spread over the coupon's partials.
  void TotalCoupon(CEcfState& state, const Money96& surcharge, const Money96& cancelledSurcharge,
                   const Money96& discount);
  // 106's apply: totals the coupon with the subtotal cells and ends the subtotal phase.
  void CompleteExtendedClosing(CEcfState& state);
  // The check of the entry `command` now selects (after a rewrite), as dispatch would run it.
  int32_t CheckAgain(CEcfState& state, MfdCommand& command);

  // Shows one of the replay's warnings and leaves the section for the next one.
  bool Recover(const char* format, const CEcfState& state, bool withCoo);
  // The Reduction Z rebuilt when the written data ends after a document without its times.
  void OfferMissingReduction(CEcfState& state, uint8_t lastOpcode, uint32_t lastStart,
                             uint32_t lastEnd);

  bool missingTimePrompt_ = false;
  // For the whole replay: configuration-needed starts set when the emulator is created.
  bool configurationNeeded_ = true;
  bool configurationAllowed_ = true;
  ReplayStats stats_;
  TextSink textSink_ = nullptr;
  void* textContext_ = nullptr;
  Clock clock_ = nullptr;
  void* clockContext_ = nullptr;
  HandOver handOver_;
  CSectionEncoder* recorder_ = nullptr;
  MfdCommand* recorded_ = nullptr;

  // Programming and service events.
  FiscalMemoryWriter* fiscalMemoryWriter_ = nullptr;
  // Custom bar codes printed for one COO (at most four per document).
  uint32_t barCodeCoo_ = 0;
  uint8_t barCodeCount_ = 0;
  // The opcode of the last command dispatch applied: the daylight-saving change must follow a
  // Reduction Z directly.
  uint8_t lastAppliedOpcode_ = 0;
  // The fiscal-memory error text of a write that failed.
  void RenderFiscalMemoryError(CEcfState& state);
};

}  // namespace tv
