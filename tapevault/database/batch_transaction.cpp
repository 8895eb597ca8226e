#include "database/batch_transaction.h"

#include <utility>

namespace tv::db {
namespace {
constexpr char kUnitSavepoint[] = "unit";
constexpr const char* kUnitSql[] = {"SAVEPOINT unit", "RELEASE unit", "ROLLBACK TO unit"};
}

void BatchTransaction::RunUnitStatement(StatementKind kind) {
  std::unique_ptr<Statement>& st = statements_[kind];
  if (!st) st = std::make_unique<Statement>(db_, kUnitSql[kind]);
  st->Reset();
  st->Run();
}

void BatchTransaction::ReleaseStatements() {
  for (auto& st : statements_) st.reset();
}

BatchTransaction::BatchTransaction(Database& db, std::chrono::milliseconds maxAge, Clock clock)
    : db_(db), maxAge_(maxAge), clock_(std::move(clock)) {}

BatchTransaction::~BatchTransaction() {
  if (open_ && db_.InTransaction()) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

std::chrono::steady_clock::time_point BatchTransaction::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void BatchTransaction::Begin() {
  db_.Exec("BEGIN IMMEDIATE");
  open_ = true;
  openedAt_ = Now();
  keptInBatch_ = 0;
}

bool BatchTransaction::BatchAlive() {
  if (open_ && !db_.InTransaction()) {
    lostUnits_ += keptInBatch_;
    keptInBatch_ = 0;
    open_ = false;
  }
  return open_;
}

bool BatchTransaction::Stands() {
  BatchAlive();
  return lostUnits_ == 0;
}

void BatchTransaction::Commit() {
  if (!BatchAlive()) return;
  db_.Exec("COMMIT");
  open_ = false;
  committedUnits_ += keptInBatch_;
  keptInBatch_ = 0;
}

void BatchTransaction::CommitIfDue() {
  if (open_ && Now() - openedAt_ >= maxAge_) Commit();
}

BatchTransaction::Unit::Unit(BatchTransaction& batch) : batch_(batch) {
  batch_.CommitIfDue();
  if (!batch_.BatchAlive()) batch_.Begin();
  batch_.RunUnitStatement(kSavepoint);
}

BatchTransaction::Unit::~Unit() {
  if (!open_ || !batch_.db_.InTransaction()) return;
  sqlite3_exec(
      batch_.db_.get(),
      (std::string("ROLLBACK TO ") + kUnitSavepoint + "; RELEASE " + kUnitSavepoint).c_str(),
      nullptr, nullptr, nullptr);
}

void BatchTransaction::Unit::Keep() {
  open_ = false;
  if (!batch_.BatchAlive()) return;
  batch_.RunUnitStatement(kRelease);
  ++batch_.keptInBatch_;
}

void BatchTransaction::Unit::Discard() {
  open_ = false;
  if (!batch_.BatchAlive()) return;
  batch_.RunUnitStatement(kRollBackTo);
  batch_.RunUnitStatement(kRelease);
}

}  // namespace tv::db
