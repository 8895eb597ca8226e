// The NF-e row set: the flat row of one NF-e (cdsNotaFiscal) with its nested detail row sets
// (det -> items, vol -> volumes, dup -> instalments, and per item rastro -> lots). Each row set has
// a fixed layout: the field names the loader reads, each with its size and the path of its element
// relative to the row's element. Lookups by name are case-insensitive; a name outside the layout
// is an error, an element absent from the XML reads as "".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace inv {

struct RowFieldSpec {
  std::string name;
  int size;          // characters (Windows-1252); kDateTime for the two date-time fields
  std::string path;  // "ide/natOp", "@Id" for an attribute of the row's element

  static constexpr int kDateTime = 0;
};

class RowSetLayout;

struct DetailSpec {
  std::string name;  // "det", "vol", "dup", "rastro"
  std::string path;  // elements that make the rows, relative to the parent row's element
  const RowSetLayout* layout;
};

class RowSetLayout {
 public:
  RowSetLayout(std::string name, std::vector<RowFieldSpec> fields, std::vector<DetailSpec> details);

  const std::string& Name() const { return name_; }
  const std::vector<RowFieldSpec>& Fields() const { return fields_; }
  const std::vector<DetailSpec>& Details() const { return details_; }
  // Case-insensitive; -1 when absent.
  int FieldIndex(std::string_view name) const;
  int DetailIndex(std::string_view name) const;

 private:
  std::string name_;
  std::vector<RowFieldSpec> fields_;
  std::vector<DetailSpec> details_;
  std::unordered_map<std::string, int> index_;  // lower-case name -> field
};

// The layouts of the NF-e row set.
const RowSetLayout& NotaFiscalLayout();  // cdsNotaFiscal
const RowSetLayout& ItemLayout();        // det -> cdsItensDaNota
const RowSetLayout& VolumeLayout();      // vol -> cdsVolumesTransportados
const RowSetLayout& InstalmentLayout();  // dup -> cdsParcelasDaNota
const RowSetLayout& LotLayout();         // rastro -> cdsLotesDoProduto

class RowSet {
 public:
  explicit RowSet(const RowSetLayout& layout);
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;

  const RowSetLayout& Layout() const { return *layout_; }

  int RecordCount() const { return static_cast<int>(rows_.size()); }
  int RecNo() const { return current_ + 1; }  // 1-based; 0 when empty
  bool Eof() const { return eof_; }
  void First();
  void Next();

  // The text of a field of the current row ("" when the element is absent or there is no current
  // row). A name outside the layout is an Error: "<row set>: Field '<name>' not found".
  const std::string& FieldText(std::string_view name) const;

  // Cursor-free reading for report data sets: the text of field index `field` of row `record`
  // ("" outside the rows or the layout), and the nested row set `name` of a row (nullptr outside).
  const std::string& Value(int record, int field) const;
  const RowSet* DetailAt(int record, std::string_view name) const;

  // The nested row set of the current row (an empty one when there is no current row). It keeps
  // its own cursor; a nested row set follows its parent's current row.
  RowSet& Detail(std::string_view name);

  // Building.
  struct Row {
    std::vector<std::pair<uint16_t, std::string>> values;  // non-empty values by field, ascending
    std::vector<std::unique_ptr<RowSet>> details;          // one per layout detail
  };
  Row& AddRow();

 private:
  const RowSetLayout* layout_;
  std::vector<Row> rows_;
  std::vector<std::unique_ptr<RowSet>> empty_details_;
  int current_ = -1;
  bool eof_ = true;
};

}  // namespace inv
