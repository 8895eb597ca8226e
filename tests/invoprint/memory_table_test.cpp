// The DANFE's in-memory table: lookup, truncation, states and the copy handed to the host.
#include <gtest/gtest.h>

#include "memory_table.h"
#include "text.h"

namespace {

inv::MemoryTable TwoFields() {
  inv::MemoryTable t("memTeste");
  t.AddField("Nome", inv::FieldKind::kText, 5);
  t.AddField("QtdePaginas", inv::FieldKind::kInteger);
  t.Open();
  return t;
}

TEST(MemoryTable, LooksFieldsUpCaseInsensitivelyAndRefusesUnknownNames) {
  inv::MemoryTable t = TwoFields();
  EXPECT_EQ(t.FieldIndex("nome"), 0);
  EXPECT_EQ(t.FieldIndex("QTDEPAGINAS"), 1);
  EXPECT_EQ(t.FieldIndex("Nada"), -1);
  t.Append();
  try {
    t.SetValue("Nada", "x");
    FAIL() << "an unknown field name must be an error";
  } catch (const inv::Error& e) {
    EXPECT_STREQ(e.what(), "Field 'Nada' not found");
  }
}

TEST(MemoryTable, CutsLongTextsSilentlyAndChecksIntegers) {
  inv::MemoryTable t = TwoFields();
  t.Append();
  t.SetValue("nome", "abcdefgh");
  t.SetValue("QtdePaginas", "12");
  EXPECT_THROW(t.SetValue("QtdePaginas", "1,5"), inv::Error);
  t.Post();
  EXPECT_EQ(t.Value(0, "Nome"), "abcde");
  EXPECT_EQ(t.Value(0, 1), "12");
  EXPECT_TRUE(t.FieldIsInteger(1));
  EXPECT_EQ(t.Value(5, 0), "");  // out of range reads as empty
}

TEST(MemoryTable, CountsOnlyPostedRecordsAndEditsInPlace) {
  inv::MemoryTable t = TwoFields();
  t.Append();
  t.SetValue("Nome", "a");
  EXPECT_EQ(t.RecordCount(), 0);
  t.Post();
  t.Append();
  t.SetValue("Nome", "b");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 2);
  t.First();
  t.Edit();
  t.SetValue("Nome", "z");
  t.Post();
  EXPECT_EQ(t.Value(0, "Nome"), "z");
  EXPECT_EQ(t.Value(1, "Nome"), "b");
  t.Insert();  // before the current (first) record
  t.SetValue("Nome", "i");
  t.Post();
  EXPECT_EQ(t.Value(0, "Nome"), "i");
  EXPECT_THROW(inv::MemoryTable("x").SetValue(0, "y"), inv::Error);  // no field, not editing
}

TEST(MemoryTable, CopyTakesStructureRecordsAndAnUnpostedRecord) {
  inv::MemoryTable t = TwoFields();
  t.Append();
  t.SetValue("Nome", "um");
  t.Post();
  t.Append();
  t.SetValue("Nome", "dois");  // left in insert state, as a failing section leaves it
  inv::MemoryTable copy;
  copy.CopyFrom(t);
  ASSERT_EQ(copy.FieldCount(), 2);
  EXPECT_EQ(copy.FieldName(1), "QtdePaginas");
  EXPECT_EQ(copy.FieldSize(0), 5);
  ASSERT_EQ(copy.RecordCount(), 2);
  EXPECT_EQ(copy.Value(1, "Nome"), "dois");
  EXPECT_EQ(copy.CurrentRecord(), 0);
  EXPECT_EQ(copy.GetState(), inv::MemoryTable::State::kBrowse);
}

}  // namespace
