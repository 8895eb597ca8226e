#include "memory_table.h"

#include <charconv>

#include "text.h"

namespace inv {
namespace {

const std::string kEmpty;

bool IsInteger(std::string_view text) {
  int32_t v = 0;
  const auto* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

void MemoryTable::AddField(std::string name, FieldKind kind, int size) {
  fields_.push_back({std::move(name), kind, kind == FieldKind::kText ? size : 0});
  for (auto& r : records_) r.resize(fields_.size());
  buffer_.resize(fields_.size());
}

int MemoryTable::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (EqualsIgnoreCase(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

int MemoryTable::FieldByName(std::string_view name) const {
  const int i = FieldIndex(name);
  if (i < 0) throw Error("Field '" + std::string(name) + "' not found");
  return i;
}

const std::string& MemoryTable::Value(int record, int field) const {
  if (record < 0 || record >= RecordCount() || field < 0 || field >= FieldCount()) return kEmpty;
  return records_[record][field];
}

void MemoryTable::Close() {
  Cancel();
  active_ = false;
}

void MemoryTable::EmptyTable() {
  Cancel();
  records_.clear();
  current_ = -1;
}

void MemoryTable::Append() {
  if (state_ != State::kBrowse) Post();
  buffer_.assign(fields_.size(), std::string());
  state_ = State::kInsert;
  current_ = RecordCount();  // the new record goes after the last one
}

void MemoryTable::Insert() {
  if (state_ != State::kBrowse) Post();
  buffer_.assign(fields_.size(), std::string());
  state_ = State::kInsert;
  if (current_ < 0) current_ = 0;
}

void MemoryTable::Edit() {
  if (state_ != State::kBrowse) return;
  if (current_ < 0 || current_ >= RecordCount()) throw Error("Cannot perform this operation on an empty dataset");
  buffer_ = records_[current_];
  state_ = State::kEdit;
}

void MemoryTable::Post() {
  if (state_ == State::kInsert) {
    records_.insert(records_.begin() + current_, buffer_);
  } else if (state_ == State::kEdit) {
    records_[current_] = buffer_;
  }
  state_ = State::kBrowse;
}

void MemoryTable::Cancel() {
  if (state_ == State::kInsert && current_ >= RecordCount()) current_ = RecordCount() - 1;
  state_ = State::kBrowse;
}

MemoryTable::Record& MemoryTable::Buffer() {
  if (state_ == State::kBrowse) throw Error("Dataset not in edit or insert mode");
  return buffer_;
}

void MemoryTable::CheckField(int field) const {
  if (field < 0 || field >= FieldCount()) throw Error("Field index out of range");
}

void MemoryTable::SetValue(int field, std::string_view text) {
  CheckField(field);
  Record& r = Buffer();
  const FieldDef& def = fields_[field];
  if (def.kind == FieldKind::kInteger) {
    if (!text.empty() && !IsInteger(text)) {
      throw Error("'" + std::string(text) + "' is not a valid integer value");
    }
    r[field] = std::string(text);
    return;
  }
  r[field] = std::string(text.substr(0, static_cast<size_t>(def.size)));
}

void MemoryTable::SetInteger(std::string_view field, int32_t value) {
  SetValue(FieldByName(field), std::to_string(value));
}

const std::string& MemoryTable::CurrentValue(std::string_view field) const {
  const int f = FieldByName(field);
  if (state_ != State::kBrowse) return buffer_[f];
  return Value(current_, f);
}

void MemoryTable::CopyFrom(const MemoryTable& source) {
  if (&source == this) return;
  fields_ = source.fields_;
  records_ = source.records_;
  if (source.state_ == State::kInsert) {
    records_.insert(records_.begin() + source.current_, source.buffer_);
  } else if (source.state_ == State::kEdit) {
    records_[source.current_] = source.buffer_;
  }
  buffer_.assign(fields_.size(), std::string());
  state_ = State::kBrowse;
  active_ = true;
  First();
}

}  // namespace inv
