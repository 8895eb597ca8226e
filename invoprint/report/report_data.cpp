#include "report/report_data.h"

namespace inv::report {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

void ReportData::Register(std::string alias, const ReportDataSet* set) {
  for (auto& entry : sets_) {
    if (EqualsIgnoreCase(entry.first, alias)) {
      entry.second = set;
      return;
    }
  }
  sets_.emplace_back(std::move(alias), set);
}

const ReportDataSet* ReportData::Find(std::string_view alias) const {
  for (const auto& entry : sets_) {
    if (EqualsIgnoreCase(entry.first, alias)) return entry.second;
  }
  return nullptr;
}

MemoryDataSet::MemoryDataSet(std::vector<std::string> fields) : fields_(std::move(fields)) {}

int MemoryDataSet::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (EqualsIgnoreCase(fields_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::string_view MemoryDataSet::Value(int record, int field) const {
  if (record < 0 || record >= RecordCount() || field < 0 ||
      field >= static_cast<int>(fields_.size())) {
    return {};
  }
  return rows_[record][field];
}

int MemoryDataSet::Append() {
  rows_.emplace_back(fields_.size());
  return RecordCount() - 1;
}

void MemoryDataSet::Set(int record, std::string_view field, std::string value) {
  const int f = FieldIndex(field);
  if (f < 0 || record < 0 || record >= RecordCount()) return;
  rows_[record][f] = std::move(value);
}

}  // namespace inv::report
