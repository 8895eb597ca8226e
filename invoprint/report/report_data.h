// The data a report reads: named data sets of text records, looked up by the alias a template
// uses ("NF", "E", "D", "T", "I", "F", "L" for the DANFE). The engine only reads through this
// interface, so any table type can feed it through a thin adapter.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace inv::report {

class ReportDataSet {
 public:
  virtual ~ReportDataSet() = default;
  virtual int RecordCount() const = 0;
  // Index of the field called `name`, compared case-insensitively; -1 when there is none.
  virtual int FieldIndex(std::string_view name) const = 0;
  // The field's value as Windows-1252 text; an integer field answers its decimal text. The view
  // must stay valid at least until the next call to Value (the engine copies what it keeps).
  // Called only with 0 <= record < RecordCount() and a field index the set answered.
  virtual std::string_view Value(int record, int field) const = 0;
};

// Alias → data set. Borrows the data sets: they must outlive every report run that uses the
// registry. Aliases compare case-insensitively.
class ReportData {
 public:
  void Register(std::string alias, const ReportDataSet* set);
  const ReportDataSet* Find(std::string_view alias) const;

 private:
  std::vector<std::pair<std::string, const ReportDataSet*>> sets_;
};

// A simple data set held in memory: fixed field names, rows of Windows-1252 texts. Used by the
// command line's sample data, the tests and the benchmarks.
class MemoryDataSet : public ReportDataSet {
 public:
  explicit MemoryDataSet(std::vector<std::string> fields);

  int RecordCount() const override { return static_cast<int>(rows_.size()); }
  int FieldIndex(std::string_view name) const override;
  std::string_view Value(int record, int field) const override;

  // Appends an empty record and returns its index.
  int Append();
  // Sets a field of a record by name; unknown names are ignored.
  void Set(int record, std::string_view field, std::string value);
  void Clear() { rows_.clear(); }
  const std::vector<std::string>& fields() const { return fields_; }

 private:
  std::vector<std::string> fields_;
  std::vector<std::vector<std::string>> rows_;
};

// Adapts any table type that has RecordCount(), FieldIndex(name) and Value(record, field)
// answering a std::string (by value or by reference), such as the DANFE memory tables:
//   TableDataSet<MemTable> nf(memNotaFiscal);  data.Register("NF", &nf);
template <class Table>
class TableDataSet : public ReportDataSet {
 public:
  explicit TableDataSet(const Table& table) : table_(table) {}
  int RecordCount() const override { return static_cast<int>(table_.RecordCount()); }
  int FieldIndex(std::string_view name) const override {
    return static_cast<int>(table_.FieldIndex(std::string(name)));
  }
  std::string_view Value(int record, int field) const override {
    if constexpr (std::is_lvalue_reference_v<decltype(table_.Value(record, field))>) {
      return table_.Value(record, field);
    } else {
      last_ = table_.Value(record, field);  // kept until the next call, as the contract allows
      return last_;
    }
  }

 private:
  const Table& table_;
  mutable std::string last_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace inv::report
