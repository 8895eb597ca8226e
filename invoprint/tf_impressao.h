// The DANFE job object: one per export call. It owns the NF-e row set (read through the XML
// provider), the seven DANFE tables and the loader that fills them (CarregaDados), with the
// item tax fields, the amount in words and the loader's routines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "memory_table.h"
#include "nfe_utils.h"
#include "report/report_data.h"
#include "report/report_template.h"
#include "row_set.h"

namespace inv {

// The stand-in of the XML transform provider: which XML file the row set is read from. The
// transformation files are recorded as the job sets them; the row set does not need them.
struct XmlTransformProvider {
  std::string XMLDataFile;
  std::string TransformRead;
  std::string TransformWrite;
};

// cdsNotaFiscal: opening it reads the provider's XML file into the row set.
class NotaFiscalDataSet {
 public:
  // How the row set is read from the provider's XML file: ReadNfeFile unless replaced (tests
  // read narrowed layouts or buffers through this seam).
  using Reader = std::function<std::unique_ptr<RowSet>(const std::string& xml_file)>;

  explicit NotaFiscalDataSet(const XmlTransformProvider& provider) : provider_(provider) {}
  void SetReader(Reader reader) { reader_ = std::move(reader); }
  void Open();  // throws Error when the XML cannot be read
  void Close() { rows_.reset(); }
  bool Active() const { return rows_ != nullptr; }
  const RowSet* RowsIfOpen() const { return rows_.get(); }
  // The row set; an Error when closed.
  RowSet& Rows();

 private:
  const XmlTransformProvider& provider_;
  Reader reader_;
  std::unique_ptr<RowSet> rows_;
};

// The NF-e row set itself as a report data set, for templates that show more of the note than the
// tables hold: the note's row (detail "") or the rows of one of its details ("det"), read live
// from cdsNotaFiscal (no records while it is closed).
class RowSetDataSet : public report::ReportDataSet {
 public:
  RowSetDataSet(const NotaFiscalDataSet& source, std::string detail)
      : source_(source), detail_(std::move(detail)) {}
  int RecordCount() const override;
  int FieldIndex(std::string_view name) const override;
  std::string_view Value(int record, int field) const override;

 private:
  const RowSet* Rows() const;
  const NotaFiscalDataSet& source_;
  std::string detail_;
};

// The seven tables in hand-back order, with the report's alias of each.
enum TableId { kNotaFiscal, kEmitente, kDestinatario, kTransp, kItens, kFatura, kLote, kTableCount };
struct TableInfo {
  const char* name;   // "memNotaFiscal"
  const char* alias;  // "NF"
};
const std::array<TableInfo, kTableCount>& Tables();

class TF_Impressao {
 public:
  // Loader constants.
  static constexpr int kDescriptionWidth = 40;      // continuation and separator rows
  static constexpr int kInfAdProdLimit = 192;       // longest item additional information shown
  static constexpr int kFirstPageItemRows = 20;
  static constexpr int kFurtherPageItemRows = 50;

  TF_Impressao();
  TF_Impressao(const TF_Impressao&) = delete;
  TF_Impressao& operator=(const TF_Impressao&) = delete;

  XmlTransformProvider XTPNFE;
  NotaFiscalDataSet cdsNotaFiscal{XTPNFE};
  // The nested row sets follow the current row of their parent (an Error while cdsNotaFiscal is
  // closed).
  RowSet& cdsItensDaNota() { return cdsNotaFiscal.Rows().Detail("det"); }
  RowSet& cdsVolumesTransportados() { return cdsNotaFiscal.Rows().Detail("vol"); }
  RowSet& cdsParcelasDaNota() { return cdsNotaFiscal.Rows().Detail("dup"); }
  RowSet& cdsLotesDoProduto() { return cdsItensDaNota().Detail("rastro"); }

  MemoryTable memNotaFiscal{"memNotaFiscal"};
  MemoryTable memEmitente{"memEmitente"};
  MemoryTable memDestinatario{"memDestinatario"};
  MemoryTable memTransp{"memTransp"};
  MemoryTable memItens{"memItens"};
  MemoryTable memFatura{"memFatura"};
  MemoryTable memLote{"memLote"};

  // The report's data-set adapters over the seven tables, registered under their aliases in
  // ReportTables(). They read the tables live, so the report sees what the loader filled.
  report::TableDataSet<MemoryTable> dbNotaFiscal{memNotaFiscal};
  report::TableDataSet<MemoryTable> dbEmitente{memEmitente};
  report::TableDataSet<MemoryTable> dbDestinatario{memDestinatario};
  report::TableDataSet<MemoryTable> dbTransp{memTransp};
  report::TableDataSet<MemoryTable> dbItens{memItens};
  report::TableDataSet<MemoryTable> dbFatura{memFatura};
  report::TableDataSet<MemoryTable> dsLote{memLote};
  // Beside the tables, the report also sees the row set: the note's row under the alias "XML"
  // and its items under "XMLItens" (fields named as in the row set). Nothing is copied, and the
  // host's tables are not touched.
  RowSetDataSet dbXml{cdsNotaFiscal, ""};
  RowSetDataSet dbXmlItens{cdsNotaFiscal, "det"};
  const report::ReportData& ReportTables() const { return report_tables_; }

  // The report definition IniciaImpressao loaded (nullptr before, or when it could not be loaded).
  std::unique_ptr<report::ReportTemplate> Relatorio;

  MemoryTable& Table(TableId id);
  const MemoryTable& Table(TableId id) const;
  // By table name or report alias ("memItens", "I"), case-insensitive; nullptr when unknown.
  const MemoryTable* TableByName(std::string_view name_or_alias) const;

  int32_t Copias() const { return copias_; }
  void SetCopias(int32_t copias) { copias_ = copias; }
  const NFeUtils& Utils() const { return utils_; }

  // Fills the seven tables from the NF-e; true when all six sections succeeded. A failing section
  // shows its message and ends the loader. Protocolo is Windows-1252.
  bool CarregaDados(std::string_view protocolo);

  // The data path of RetornaDadosDANFE: closes the row sets, sets the transformation files and
  // runs the loader with an empty protocol; returns the loader's result.
  bool IniciaRetornaDadosDANFE();

  // The report path of Impressao. The report definition (host folder + arquivo_relatorio, joined
  // as strings) is loaded first: a missing file ends the job quietly, before the loader runs, and
  // a file that is not a report definition is reported. Then the loader, the preparation, the
  // copies, and the mode: 1 shows the preview (a PDF opened in the viewer), 0 the design view,
  // any other value prepares only. True when the report was prepared (and, for 0 and 1, its PDF
  // written; a viewer that cannot be started is reported but does not fail the job).
  bool IniciaImpressao(std::string_view arquivo_relatorio, std::string_view protocolo, int32_t modo);

  // Tax fields of the current item row of cdsItensDaNota.
  void VerificaCST(std::string& cst, std::string& orig);
  std::string VerificaBaseIcms();
  std::string VerificaValorIcms();
  std::string VerificaAliqIcms();

  // The total in words ("" when not positive); an Error for a text that is not a number.
  std::string ValorExtenso(std::string_view valor) const;

  static std::string ExtraiChaveAcesso(std::string_view id);
  // Host folder + "Logo.jpg" when that file exists, otherwise "".
  static std::string CaminhoLogo();
  // Appends the description rows of an item's additional information, and a separator row when
  // items follow (remaining > 0).
  void QuebraInfAdProd(std::string_view text, int remaining);
  static int CalculaPaginas(int item_rows);

 private:
  void CloseRowSets();
  void SetTransformationFiles();
  void LoadHeader(std::string_view protocolo);
  void LoadIssuer();
  void LoadRecipient();
  void LoadCarrier();
  void LoadItems();
  void LoadInstalments();

  int32_t copias_ = 0;
  NFeUtils utils_;
  report::ReportData report_tables_;
};

}  // namespace inv
