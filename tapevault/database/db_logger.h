// CDBLogger: the emulator that logs instead of printing. Every command the replay emits is written
// into the fiscal database (its AppTableA row, then the rows of its logging operation), and the
// printer's identity and programmed tables are written before the first emitted command and again
// after every recovery.
//
// Transactions: each command, and each initial configuration, is one unit of the document's batch
// (a savepoint inside a transaction committed about once a second). Success keeps the unit; a
// failure, or the user's No to "CONTINUA MESMO APÓS O ERRO?", undoes everything the unit wrote,
// AppTableA row included. The engine may throw away the whole batch after a full disk, an I/O
// error or no memory: the logger checks for that after every error, tells the user how many
// commands were lost, refuses every later unit and asks the replay to stop (StopRequested()), so
// the job never goes on as if those commands were stored.
//
// Text: the printer's texts (code page 850) are converted to Windows-1252 where the column takes
// a name, address or description; every text reaches the engine as UTF-8 and is never empty (a
// column without text stays Null).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/batch_transaction.h"
#include "database/sqlite_util.h"
#include "emulator/ecf_emulator.h"

namespace tv {

class CDBLoggerDoc;
class CEcfState;
class CMfImage;
class Money96;
struct MfdCommand;

// What a job's progress display is told after every command the logger kept.
class LoggerObserver {
 public:
  virtual ~LoggerObserver() = default;
  virtual void OnCommandLogged(uint64_t commandsLogged) = 0;
};

class CDBLogger : public CEcfEmulator {
 public:
  // The logger writes through the document's database and batch; the document must outlive it.
  // The current-row identities start from the rows the document created with the schema.
  explicit CDBLogger(CDBLoggerDoc& doc, const CommandTable& table = kCommandTable);
  ~CDBLogger() override;

  // Identity, store and ECF, user, cliché, currency, payment methods, rates, non-fiscal
  // totalizers and report types, as one unit. Fails (and writes nothing) when the serial number is
  // empty, or when the user answers No to a database error; a Yes keeps the rows written before
  // the error. A user record of the fiscal memory that cannot be read gives way to the state's.
  bool WriteInitialConfiguration(const CEcfState& state) override;
  // The command's AppTableA row and its logging operation (by raw[1]) as one unit: kept when the
  // operation succeeds, undone otherwise. Renders nothing.
  bool EmitCommand(MfdCommand& command, CEcfState& state) override;

  // The user's data are read from the fiscal-memory image attached to the emulator
  // (AttachFiles) while the replay says the section's fiscal memory is the printer's own.
  void SetObserver(LoggerObserver* observer) { observer_ = observer; }

  // Finalizes the statements the logger keeps prepared (the document does this before it closes
  // the database); they are prepared again when needed.
  void ReleaseStatements();

  // Commands logged and kept so far (not counting those lost with a batch).
  uint64_t commandsLogged() const { return commandsLogged_; }
  // True once the engine threw away a batch; from then on nothing more is written.
  bool batchLost() const { return batchLost_; }

  int64_t currentCodECFLoja() const { return currentCodECFLoja_; }
  int64_t currentCodCliche() const { return currentCodCliche_; }
  int64_t currentCodContribuinte() const { return currentCodContribuinte_; }

  // ---- Common machinery of the logging operations --------------------------------------------

  // The document's Documentos row: COO, start and end time of `command`, daylight-saving mark,
  // `documentType` (the opcode, 240 for a non-fiscal receipt), serial number, the rows in force,
  // software version and GT code text. Answers the user's choice on a database error.
  bool WriteDocumentRow(const MfdCommand& command, const CEcfState& state, uint8_t documentType);

  // The coded grand total: the 20-digit decimal grand total (four implied decimals) whose first
  // 18 digits are replaced by the characters of gtCode standing for them. Windows-1252 bytes, cut
  // at a zero byte (so "" when gtCode is not programmed).
  static std::string GtCodeText(const CEcfState& state);

  // The rate text of a rate in hundredths of a percent: 1800 → "18,00%", 50 → "00,50%".
  static std::string RateText(uint32_t hundredths);

  // A fixed text field: up to `width` bytes or the first zero byte.
  static std::string_view FixedText(std::span<const uint8_t> bytes, size_t width);
  static std::string_view FixedText(std::string_view field);
  // A printer text (code page 850) converted to Windows-1252.
  static std::string OemToAnsi(std::string_view cp850);
  // A consumer field: when its first byte is not zero every byte below 32 becomes a blank over
  // the whole width; then cut at the first zero byte (so a field starting with zero is "").
  static std::string ConsumerField(std::span<const uint8_t> bytes);

  // Values of one row to insert or update. Texts are Windows-1252 bytes.
  class Row {
   public:
    Row& Int(const char* column, int64_t value);
    Row& Bool(const char* column, bool value);
    Row& Money(const char* column, const Money96& value);
    Row& Single(const char* column, float value);
    Row& Date(const char* column, uint32_t mfdTime);
    Row& DateText(const char* column, std::string text);  // "YYYY-MM-DD HH:MM:SS"
    // Set only when the text is not empty (an empty text stays Null).
    Row& Text(const char* column, std::string_view cp1252);
    // Set whatever the text: an empty one is refused by the engine, as a column must be.
    Row& TextAlways(const char* column, std::string_view cp1252);
    Row& Blob(const char* column, std::span<const uint8_t> bytes);

   private:
    friend class CDBLogger;
    enum class Kind : uint8_t { Int, Double, Text, Blob };
    struct Value {
      const char* column;
      Kind kind;
      int64_t number = 0;
      double real = 0;
      std::string text;
      std::vector<uint8_t> blob;
    };
    std::vector<Value> values_;
  };

  // The consumer's identification (in `idColumn`), name and address: three consumer fields of
  // 29, 30 and 80 bytes from `at` in `bytes`, laid out as the coupon's opening carries them
  // (emulator/commands/coupon.h).
  static Row& ConsumerColumns(Row& row, std::span<const uint8_t> bytes, size_t at, const char* idColumn);

  // Adds a row to `table` (throws db::SqliteError). Answers the new row's identity (rowid).
  int64_t InsertRow(const char* table, const Row& row);
  // Updates the newest row among those that `where` selects ("contCOO = ?1", parameters bound
  // from `keys`), newest by `newestBy` descending: the document found again by COO and start
  // time. Answers false when no row matches (nothing written). Throws db::SqliteError. The
  // columns carry no collation: a `where` or `newestBy` over a text column names GENERAL itself.
  bool UpdateNewest(const char* table, const char* where, std::span<const int64_t> keys,
                    const char* newestBy, const Row& set);

  // A document cancelled (14, 81). While it was the current document (its COO is the present one)
  // its own Documentos row ends: `endColumns`, then its end time. Otherwise the cancellation is a
  // document of its own: its Documentos row, then its row in `cancellationTable` as
  // `cancellationColumns` fills it. Either way the cancelled document's row in `documentTable` is
  // then marked cancelled. `site` names the place in a database error's report.
  bool LogCancellation(const MfdCommand& command, const CEcfState& state, uint32_t cancelled, int site,
                       const std::function<void(Row&)>& endColumns, const char* cancellationTable,
                       const std::function<void(Row&)>& cancellationColumns, const char* documentTable);

  // The start time of the newest Documentos row of `coo` as stored, or date 0 when none exists.
  std::string ParentStartTime(uint32_t coo);
  // The rows in force of register `number` (1-based), or none.
  std::optional<int64_t> FindPaymentMethod(int number);
  std::optional<int64_t> FindNonFiscalOperation(int number);
  std::optional<int64_t> FindReportType(int number);
  // The first Aliquotas row of a tax situation ('T' or 'S', rate text or special name).
  std::optional<int64_t> FindRate(char type, std::string_view rateText);

  // Runs one logging step; a database failure is reported (interactively when `interactive`)
  // and the answer becomes the result. `site` names the failing place in the report.
  template <typename Work>
  bool Guard(int site, Work&& work, bool interactive = true);

  // ---- Programming rows shared by the initial configuration and the programming commands ----
  bool LogStoreAndEcf(const CEcfState& state);
  bool LogUser(const CEcfState& state);
  bool LogCliche(const CEcfState& state);
  bool LogCurrency(const CEcfState& state);

  // ---- Logging operations of documents (log_coupon.cpp) ----------------------------------------
  // Each takes the command as its check step left it and the state after its apply step, and
  // answers success, or the user's answer to a database error.

  // Opening of a coupon (0) or a passenger ticket (37): the Documentos row, then the CuponsFiscais
  // or BilhetesPassagem row with the consumer's or passenger's data.
  bool LogCouponOpen(const MfdCommand& command, const CEcfState& state);
  bool LogTicketOpen(const MfdCommand& command, const CEcfState& state);
  // An item (176, and 9, 56, 63 as rewritten into it): its catalogue row, found or added, and its
  // ItensPorCupom row valued at the net value the apply step handed over.
  bool LogItem(const MfdCommand& command, const CEcfState& state);
  // Item cancellation (31, and 13 as rewritten into it): Cancelado on the item of raw[2..5].
  bool LogItemCancel(const MfdCommand& command, const CEcfState& state);
  // A later surcharge or discount on an item (93): the kind, item and amount handed over.
  bool LogItemAdjust(const MfdCommand& command, const CEcfState& state);
  // Additional coupon (85): CupomAdicional on the last coupon or ticket.
  bool LogAdditionalCoupon(const MfdCommand& command, const CEcfState& state);

  // ---- Logging operations of a coupon's second half (log_closing.cpp) ---------------------------
  // Start of closing (32, 177): the subtotal rule with the surcharge and discount the closing
  // record carries. Totalling of the extended closing (106): the same with the surcharge (net of
  // its cancelled part) and the discount its apply step handed over.
  bool LogClosing(const MfdCommand& command, const CEcfState& state);
  bool LogTotalling(const MfdCommand& command, const CEcfState& state);
  // Payment (72, 90, 178): a PgtosPorDocumento row when the method is named and has a register.
  bool LogPayment(const MfdCommand& command, const CEcfState& state);
  // End of a coupon or receipt (34): the shortfall booked to the first method, the payments, the
  // change and the closing message, the GT code text and the end time of the document.
  bool LogEndCoupon(const MfdCommand& command, const CEcfState& state);
  // Coupon cancellation (14): ends the coupon cancelled while current, or writes the cancellation
  // as a document of its own; then marks the coupon cancelled.
  bool LogCancelCoupon(const MfdCommand& command, const CEcfState& state);
  // SubTotal, ValorAcrescimo, ValorDesconto and Total of the open coupon or ticket.
  bool LogSubtotalRule(const CEcfState& state, const Money96& surcharge, const Money96& discount);
  // ---- Logging operations of programming and service events (log_programming.cpp) ----------
  // Each appends the programming rows (history: older rows are never changed) and then its
  // service event, which is written only when the rows were; the event's result is the answer.
  bool LogCurrencyChange(const MfdCommand& command, const CEcfState& state);  // 1
  bool LogClockSet(const MfdCommand& command, const CEcfState& state);        // 2
  bool LogClicheChange(const MfdCommand& command, const CEcfState& state);    // 3
  bool LogUserChange(const MfdCommand& command, const CEcfState& state);      // 4
  bool LogRate(const MfdCommand& command, const CEcfState& state);            // 7
  bool LogStoreChange(const MfdCommand& command, const CEcfState& state);     // 17
  bool LogDaylightSaving(const MfdCommand& command, const CEcfState& state);  // 18
  bool LogRateTable(const MfdCommand& command, const CEcfState& state);       // 36
  bool LogIssBinding(const MfdCommand& command, const CEcfState& state);      // 38
  bool LogNonFiscalName(const MfdCommand& command, const CEcfState& state);   // 40
  bool LogLineSpacing(const MfdCommand& command, const CEcfState& state);     // 60
  bool LogCouponSpacing(const MfdCommand& command, const CEcfState& state);   // 61
  bool LogPaymentMethod(const MfdCommand& command, const CEcfState& state);   // 71
  bool LogPaymentMethodList(const MfdCommand& command, const CEcfState& state);  // 73
  bool LogReportName(const MfdCommand& command, const CEcfState& state);      // 82
  bool LogAutoZ(const MfdCommand& command, const CEcfState& state);           // 84
  bool LogMfdDownload(const MfdCommand& command, const CEcfState& state);     // 97
  bool LogTapePrint(const MfdCommand& command, const CEcfState& state);       // 99
  bool LogIssDiscount(const MfdCommand& command, const CEcfState& state);     // 123
  bool LogInterventionEntry(const MfdCommand& command, const CEcfState& state);  // 181
  bool LogInterventionExit(const MfdCommand& command, const CEcfState& state);   // 182
  bool LogSoftwareUpdate(const MfdCommand& command, const CEcfState& state);  // 183
  // The service events whose details are fixed: 11, 98, 100, 101, 111, 125, 180, 184.
  bool LogServiceEvent(const MfdCommand& command, const CEcfState& state);

  // ---- Logging operations of readings (log_readings.cpp) ---------------------------------------
  // Reading X (6, and the one the intervention documents issue): its Documentos row (as a Reading
  // X) and the reading row with its per-rate, operation, payment and report rows. Reduction Z (5):
  // the same with the day of its movement. Reading X through the serial port (69): an event.
  bool LogReadingX(const MfdCommand& command, const CEcfState& state);
  bool LogReduction(const MfdCommand& command, const CEcfState& state);
  bool LogSerialReadingX(const MfdCommand& command, const CEcfState& state);
  // The LeiturasX_ReducoesZ row of the reading whose Documentos row is written, with its child
  // rows; `reduction` adds DataReferencia.
  bool WriteReadingRow(const MfdCommand& command, const CEcfState& state, bool reduction);
  // The Aliquotas row of a rate at its index in the rate table ('T' or 'S', rate text).
  std::optional<int64_t> FindRateAt(char type, std::string_view rateText, size_t index);

  // ---- Logging operations of linked documents and reports (log_linked.cpp) ----------------------
  // Credit/debit receipt or its reversal (179): a DebitoCredito row when its method has a register.
  bool LogCcd(const MfdCommand& command, const CEcfState& state);
  // Management report (83) and the report in one command (20, as report 01 and its first text).
  bool LogReport(const MfdCommand& command, const CEcfState& state);
  bool LogOneCommandReport(const MfdCommand& command, const CEcfState& state);
  bool WriteReport(const MfdCommand& command, const CEcfState& state, uint8_t documentType, int number);
  // Text of the open receipt or report (67), appended to its text column; fails with neither open.
  bool LogLinkedText(const MfdCommand& command, const CEcfState& state);
  // End of a receipt or report (21): the document's end time.
  bool LogLinkedEnd(const MfdCommand& command, const CEcfState& state);

  // Appends an InicializacaoIntervencao row: the MFD time as a date, the COO, the title and the
  // details (Windows-1252; callers pass "(vazio)" when there are none). Answers success, or the
  // user's answer to a database error.
  bool AddServiceEvent(uint32_t time, uint32_t coo, std::string_view title, std::string_view details);

  // ---- Logging operations of non-fiscal documents (log_nonfiscal.cpp) ----------------------------
  // Opening of a non-fiscal receipt (77): its Documentos row (type 240) and ComprovantesNF row.
  bool LogReceiptOpen(const MfdCommand& command, const CEcfState& state);
  // An item on a totalizer, a withdrawal or a float entry (78): its OperNFPorDocumento row.
  bool LogReceiptItem(const MfdCommand& command, const CEcfState& state);
  // Start of closing (79 as 185): the subtotal rule on the receipt with the record's amounts.
  // Totalling of the extended closing (110): the same with the amounts its apply step handed over.
  bool LogReceiptClosing(const MfdCommand& command, const CEcfState& state);
  bool LogReceiptTotalling(const MfdCommand& command, const CEcfState& state);
  // Cancellation (81): a CNFCanceladosAPosteriori document when the receipt was closed, the end
  // of the receipt's own document when it was open; then Cancelado on the receipt.
  bool LogReceiptCancel(const MfdCommand& command, const CEcfState& state);
  // The one-command receipt (25): the receipt, its operation, its total, every payment the apply
  // step booked (the short forms' included) and its end.
  bool LogOneCommandReceipt(const MfdCommand& command, const CEcfState& state);
  // Reversal of a payment method (74): its Documentos and Estornos rows.
  bool LogMethodReversal(const MfdCommand& command, const CEcfState& state);
  // SubTotal, ValorAcrescimo, ValorDesconto and Total of the open receipt.
  bool LogReceiptSubtotalRule(const CEcfState& state, const Money96& surcharge, const Money96& discount);
  // ---- Logging of the fiscal-memory reading (log_mfreading.cpp) -------------------------------
  // The reading (8): its Documentos row and, when the section's fiscal memory is the printer's
  // own, its LeiturasMemoriaFiscal row with the restarts, detail-tape printings, software
  // versions, MFDs and users of the fiscal memory, the reductions of the range newest first with
  // their monthly and general summaries per user, and their partial totalizers.
  bool LogMfReading(const MfdCommand& command, const CEcfState& state);

  // The ItensCadastrados row of an item with exactly these stored values (Windows-1252; an empty
  // code or description is a Null column), added with `unit` when there is none. Throws
  // db::SqliteError. The catalogue is read once and then followed in memory.
  int64_t CatalogueItem(std::string_view code, std::string_view description, std::string_view unit);

 private:
  struct Current {
    int64_t ecfLoja, cliche, contribuinte;
  };

  db::Statement& Cached(const std::string& sql);
  static void BindValue(db::Statement& st, int index, const Row& row, size_t i);
  void WriteCommandLog(const MfdCommand& command);
  bool WriteProgrammedTables(const CEcfState& state);
  bool FiscalMemoryAvailable() const;
  // The user's data as logged: from the fiscal-memory record the state names while the fiscal
  // memory is the printer's own and that record is a sound user record, otherwise from the
  // state's identity (a damaged record says so once per job).
  struct UserData {
    std::string cnpj, ie, im, gtCode, type, uf;
  };
  UserData ReadUser(const CEcfState& state);
  bool damagedUserWarned_ = false;
  // Handles an engine error: a batch the engine threw away ends the job (true = handled).
  bool HandleLostBatch(const db::SqliteError& error, int site);
  bool OnEngineError(const db::SqliteError& error, int site, bool interactive);
  void OnOutOfMemory(int site);
  // Ends the unit: keeps it or undoes it. False when that fails.
  bool Finish(std::optional<db::BatchTransaction::Unit>& unit, bool keep);
  // Opens a unit of the batch; false (reported) when the engine refuses.
  bool Open(std::optional<db::BatchTransaction::Unit>& unit);

  CDBLoggerDoc& doc_;
  db::Database& database_;
  db::BatchTransaction& batch_;
  LoggerObserver* observer_ = nullptr;
  int64_t currentCodECFLoja_;
  int64_t currentCodCliche_;
  int64_t currentCodContribuinte_;
  uint64_t commandsLogged_ = 0;
  bool batchLost_ = false;
  bool inUnit_ = false;  // a unit of the batch is open (so the batch must be too)
  std::unordered_map<std::string, std::unique_ptr<db::Statement>> statements_;
  std::unique_ptr<db::Statement> commandLog_;

  // The item catalogue by (code, description), as UTF-8 keys of the stored values: the schema has
  // no index on those columns and every item looks its row up. Read from the table at the first
  // item; rows added by the open unit are remembered, so that an undone unit takes them out again
  // and a batch the engine threw away drops the whole index (read again when next needed).
  static std::string CatalogueKey(std::string_view codeUtf8, std::string_view descriptionUtf8);
  void LoadCatalogue();
  void EndCatalogueUnit(bool kept);
  void ForgetCatalogue();
  bool catalogueLoaded_ = false;
  std::unordered_map<std::string, int64_t> catalogue_;
  std::vector<std::string> catalogueAddedInUnit_;
};

template <typename Work>
bool CDBLogger::Guard(int site, Work&& work, bool interactive) {
  try {
    return work();
  } catch (const db::SqliteError& e) {
    return OnEngineError(e, site, interactive);
  } catch (const std::bad_alloc&) {
    OnOutOfMemory(site);
    return false;
  }
}

}  // namespace tv
