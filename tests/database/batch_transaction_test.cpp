#include "database/batch_transaction.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace tv::db {
namespace {

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Database::Open(dir_.File("b.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db_.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             "CREATE TABLE t (v INTEGER CHECK(v >= 0))");
    reader_ = Database::Open(dir_.File("b.db"), SQLITE_OPEN_READONLY);
  }
  void Insert(int v) {
    Statement st(db_, "INSERT INTO t VALUES (?1)");
    st.BindInt(1, v).Run();
  }
  // What another connection sees: only committed rows.
  std::string Committed() { return Rows(reader_); }
  std::string Rows(Database& db) {
    Statement st(db, "SELECT group_concat(v, ',') FROM (SELECT v FROM t ORDER BY rowid)");
    return st.Step() ? st.Text(0) : "";
  }

  tvtest::TempDir dir_;
  Database db_;
  Database reader_;
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(BatchTest, UnitsAreKeptOrDiscardedAndCommittedOncePerAge) {
  BatchTransaction batch(db_, std::chrono::milliseconds(1000), [this] { return now_; });
  {
    BatchTransaction::Unit unit(batch);
    Insert(1);
    unit.Keep();
  }
  {
    BatchTransaction::Unit unit(batch);
    Insert(2);
    unit.Discard();  // the user's No
  }
  {
    BatchTransaction::Unit unit(batch);
    Insert(3);
    try {
      Insert(-1);  // a failing statement inside a unit; the user answers Yes
    } catch (const SqliteError&) {
      EXPECT_TRUE(batch.Stands());
    }
    unit.Keep();
  }
  {
    BatchTransaction::Unit unit(batch);
    Insert(4);
  }  // left without an answer: undone
  EXPECT_EQ(Rows(db_), "1,3");
  EXPECT_EQ(Committed(), "");

  now_ += std::chrono::milliseconds(999);
  batch.CommitIfDue();
  EXPECT_EQ(Committed(), "");
  now_ += std::chrono::milliseconds(1);
  batch.CommitIfDue();
  EXPECT_EQ(Committed(), "1,3");
  EXPECT_EQ(batch.CommittedUnits(), 2u);

  {
    BatchTransaction::Unit unit(batch);  // opens the next batch
    Insert(5);
    unit.Keep();
  }
  now_ += std::chrono::milliseconds(1500);
  {
    BatchTransaction::Unit unit(batch);  // a unit commits the batch that has come of age first
    EXPECT_EQ(Committed(), "1,3,5");
    Insert(6);
    unit.Keep();
  }
  batch.Commit();
  EXPECT_EQ(Committed(), "1,3,5,6");
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_TRUE(batch.Stands());
}

TEST_F(BatchTest, ABatchTheEngineRolledBackIsNoticedAndCounted) {
  BatchTransaction batch(db_, std::chrono::milliseconds(1000), [this] { return now_; });
  for (int v : {1, 2}) {
    BatchTransaction::Unit unit(batch);
    Insert(v);
    unit.Keep();
  }
  {
    BatchTransaction::Unit unit(batch);
    Insert(3);
    db_.Exec("ROLLBACK");  // what the engine does on a full disk, an I/O error or no memory
    EXPECT_FALSE(batch.Stands());
    EXPECT_EQ(batch.LostUnits(), 2u);
    unit.Keep();  // nothing left to keep
  }
  batch.Commit();
  EXPECT_EQ(Committed(), "");
  EXPECT_FALSE(batch.Stands());  // the loss is not forgotten by a later batch
  EXPECT_EQ(batch.CommittedUnits(), 0u);
}

}  // namespace
}  // namespace tv::db
