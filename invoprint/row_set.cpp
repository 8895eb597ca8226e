#include "row_set.h"

#include <algorithm>

#include "text.h"

namespace inv {
namespace {

const std::string kEmpty;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

RowSetLayout::RowSetLayout(std::string name, std::vector<RowFieldSpec> fields,
                           std::vector<DetailSpec> details)
    : name_(std::move(name)), fields_(std::move(fields)), details_(std::move(details)) {
  for (size_t i = 0; i < fields_.size(); ++i) index_.emplace(Lower(fields_[i].name), static_cast<int>(i));
}

int RowSetLayout::FieldIndex(std::string_view name) const {
  const auto it = index_.find(Lower(name));
  return it == index_.end() ? -1 : it->second;
}

int RowSetLayout::DetailIndex(std::string_view name) const {
  for (size_t i = 0; i < details_.size(); ++i) {
    if (EqualsIgnoreCase(details_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

RowSet::RowSet(const RowSetLayout& layout) : layout_(&layout) {
  for (const auto& d : layout.Details()) empty_details_.push_back(std::make_unique<RowSet>(*d.layout));
}

void RowSet::First() {
  current_ = rows_.empty() ? -1 : 0;
  eof_ = rows_.empty();
}

void RowSet::Next() {
  if (current_ + 1 < RecordCount()) {
    ++current_;
    // Like a data set: the nested row sets of the new row start on their first row.
    for (auto& d : rows_[current_].details) d->First();
  } else {
    eof_ = true;
  }
}

const std::string& RowSet::FieldText(std::string_view name) const {
  const int f = layout_->FieldIndex(name);
  if (f < 0) throw Error(layout_->Name() + ": Field '" + std::string(name) + "' not found");
  if (current_ < 0) return kEmpty;
  const auto& values = rows_[current_].values;
  const auto it = std::lower_bound(values.begin(), values.end(), f,
                                   [](const auto& v, int key) { return v.first < key; });
  return it != values.end() && it->first == f ? it->second : kEmpty;
}

const std::string& RowSet::Value(int record, int field) const {
  if (record < 0 || record >= RecordCount() || field < 0) return kEmpty;
  const auto& values = rows_[record].values;
  const auto it = std::lower_bound(values.begin(), values.end(), field,
                                   [](const auto& v, int key) { return v.first < key; });
  return it != values.end() && it->first == field ? it->second : kEmpty;
}

const RowSet* RowSet::DetailAt(int record, std::string_view name) const {
  const int d = layout_->DetailIndex(name);
  if (record < 0 || record >= RecordCount() || d < 0) return nullptr;
  return rows_[record].details[d].get();
}

RowSet& RowSet::Detail(std::string_view name) {
  const int d = layout_->DetailIndex(name);
  if (d < 0) throw Error(layout_->Name() + ": Field '" + std::string(name) + "' not found");
  if (current_ < 0) return *empty_details_[d];
  return *rows_[current_].details[d];
}

RowSet::Row& RowSet::AddRow() {
  Row& row = rows_.emplace_back();
  for (const auto& d : layout_->Details()) row.details.push_back(std::make_unique<RowSet>(*d.layout));
  if (current_ < 0) First();
  return row;
}

}  // namespace inv
