// The logger's transactions, made fast without changing what the user sees.
//
// Every unit of work (the initial configuration, one logged command) runs in a SAVEPOINT: kept
// (released) on success or on the user's Yes, undone (rolled back) on failure or No, exactly as a
// transaction of its own would be. The units run inside one batch transaction that is committed
// when it has been open for the batch age (one second) and at the end of the job, so the file
// sees one commit per second instead of one per command.
//
// The engine itself may roll the whole batch back after a full disk, an I/O error or no memory.
// After every error the caller asks Stands(): when it answers false, the units kept since the last
// commit (LostUnits()) are gone and the job must not go on as if they were stored.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <array>

#include "database/sqlite_util.h"

namespace tv::db {

class BatchTransaction {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kDefaultAge{1000};

  // The clock is a seam for tests; by default the steady clock.
  explicit BatchTransaction(Database& db, std::chrono::milliseconds maxAge = kDefaultAge,
                            Clock clock = {});
  ~BatchTransaction();  // rolls back a batch still open (the owner commits with Commit())
  BatchTransaction(const BatchTransaction&) = delete;
  BatchTransaction& operator=(const BatchTransaction&) = delete;

  // One unit of work. Commits a batch that has reached its age, opens a batch when none is open.
  // Destroyed without Keep() or Discard() it is undone.
  class Unit {
   public:
    explicit Unit(BatchTransaction& batch);
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    // Keeps what the unit wrote (the transaction's commit). Throws SqliteError.
    void Keep();
    // Undoes what the unit wrote (the transaction's rollback). Throws SqliteError.
    void Discard();

   private:
    BatchTransaction& batch_;
    bool open_ = true;
  };

  // Commits the batch when it is older than the batch age (every new Unit does this first).
  // Throws SqliteError.
  void CommitIfDue();
  // Commits the batch if one is open (at the end of the job). Throws SqliteError.
  void Commit();

  // False once the engine has rolled back an open batch by itself (and from then on).
  bool Stands();
  // Units kept in the batch that the engine rolled back (0 while the batch stands).
  uint64_t LostUnits() const { return lostUnits_; }
  // Units kept and committed to the file so far.
  uint64_t CommittedUnits() const { return committedUnits_; }
  bool open() const { return open_; }

  // Finalizes the statements the batch keeps prepared (before the connection is closed); they are
  // prepared again when needed.
  void ReleaseStatements();

 private:
  enum StatementKind { kSavepoint, kRelease, kRollBackTo, kStatementCount };
  // Runs one of the unit's statements, prepared once (a unit per command makes parsing them
  // every time a noticeable share of the work). Throws SqliteError.
  void RunUnitStatement(StatementKind kind);

  void Begin();
  // True while the batch is open; notes a batch that the engine rolled back by itself.
  bool BatchAlive();
  std::chrono::steady_clock::time_point Now() const;

  Database& db_;
  std::chrono::milliseconds maxAge_;
  Clock clock_;
  bool open_ = false;
  std::chrono::steady_clock::time_point openedAt_{};
  uint64_t keptInBatch_ = 0;
  uint64_t committedUnits_ = 0;
  uint64_t lostUnits_ = 0;
  std::array<std::unique_ptr<Statement>, kStatementCount> statements_;
};

}  // namespace tv::db
