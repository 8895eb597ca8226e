// The in-memory table of the DANFE: ordered typed fields with sizes, records, case-insensitive
// field lookup, silent truncation of a text to its field's size, the append / edit / insert /
// post states of a data set, and the copy of structure and records used to hand tables to the
// host. Values are Windows-1252 texts; an integer field holds its decimal text ("" when null).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inv {

enum class FieldKind { kText, kInteger };

struct FieldDef {
  std::string name;
  FieldKind kind = FieldKind::kText;
  int size = 0;  // characters, text fields only
};

class MemoryTable {
 public:
  enum class State { kBrowse, kInsert, kEdit };

  explicit MemoryTable(std::string name = {}) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // Structure.
  void AddField(std::string name, FieldKind kind, int size = 0);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const FieldDef& Field(int index) const { return fields_.at(index); }
  const std::string& FieldName(int index) const { return fields_.at(index).name; }
  int FieldSize(int index) const { return fields_.at(index).size; }
  bool FieldIsInteger(int index) const { return fields_.at(index).kind == FieldKind::kInteger; }
  // Case-insensitive; -1 when the table has no such field.
  int FieldIndex(std::string_view name) const;
  // As FieldIndex, but a missing field is an Error ("Field 'x' not found").
  int FieldByName(std::string_view name) const;

  // Records (posted ones; a record being appended or inserted is not counted until posted).
  int RecordCount() const { return static_cast<int>(records_.size()); }
  const std::string& Value(int record, int field) const;
  const std::string& Value(int record, std::string_view field) const {
    return Value(record, FieldByName(field));
  }

  // Data-set states. Open/Close keep the records (the tables are memory only); EmptyTable drops
  // them. Append starts a new record at the end, Insert one before the current record, Edit
  // changes the current record; Post stores it, Cancel drops the changes.
  void Open() { active_ = true; }
  void Close();
  bool Active() const { return active_; }
  void EmptyTable();
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  State GetState() const { return state_; }
  int CurrentRecord() const { return current_; }  // -1 when empty
  void First() { current_ = records_.empty() ? -1 : 0; }

  // Sets a field of the record being appended, inserted or edited (an Error in browse state).
  // A text longer than the field's size keeps its first `size` characters. An integer field takes
  // a decimal text (an Error when it is not one) or "" for null.
  void SetValue(int field, std::string_view text);
  void SetValue(std::string_view field, std::string_view text) { SetValue(FieldByName(field), text); }
  void SetInteger(std::string_view field, int32_t value);
  // Reads a field of the record being edited, or of the current record in browse state.
  const std::string& CurrentValue(std::string_view field) const;

  // Replaces this table's structure with a copy of source's, then copies all of source's records
  // in order; a record source is appending or editing is copied as if posted (so a partly filled
  // record of a section that failed travels with the copy). The copy ends on its first record.
  void CopyFrom(const MemoryTable& source);

 private:
  using Record = std::vector<std::string>;
  Record& Buffer();
  void CheckField(int field) const;

  std::string name_;
  std::vector<FieldDef> fields_;
  std::vector<Record> records_;
  Record buffer_;  // the record being appended, inserted or edited
  State state_ = State::kBrowse;
  int current_ = -1;
  bool active_ = false;
};

}  // namespace inv
