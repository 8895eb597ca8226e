// The DANFE NFC-e through the report engine: the receipt's texts as the data sets of the
// danfe-nfce.xml template, and the layout for a paper (80 or 58 mm roll, one continuous page per
// receipt; or A4 pages).
//
// Data sets (Windows-1252 texts, like every data set; "NFCeQr.Texto" holds the QR code's bytes
// as the XML has them):
//   Via        one record per copy: Texto ("Via Consumidor", ...), Corte (a cut line before
//              every copy but the first)
//   NFCe       one record: the issuer, totals, consultation, consumer, identification and
//              additional information, each optional line "" when absent
//   NFCeItensCab  one record unless the summary form: the items' heading
//   NFCeItens  Linha (code and description), Valores ("2 UN x 12,00"), Total
//   NFCePag    Forma, Valor
//   NFCeMarcas Texto: the marks of the note (homologation, contingency, cancelled, denied)
//   NFCeQr     one record when there is a QR code: Titulo, Texto
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nfce.h"
#include "report/danfe.h"
#include "report/display_list.h"
#include "report/report_data.h"
#include "report/report_template.h"

namespace inv::report {

inline constexpr char kNfceTemplateFile[] = "danfe-nfce.xml";

enum class NfcePaper { k80, k58, kA4 };

// The template page of a paper: "Bobina80", "Bobina58", "A4".
const char* NfcePageName(NfcePaper paper);

class NfceReportData {
 public:
  explicit NfceReportData(const nfce::Receipt& receipt);
  NfceReportData(const NfceReportData&) = delete;
  NfceReportData& operator=(const NfceReportData&) = delete;
  const ReportData& data() const { return data_; }

 private:
  MemoryDataSet via_, note_, itemHeading_, items_, payments_, marks_, qr_;
  ReportData data_;
};

// The receipt laid out on `paper`.
PreparedReport PrepareNfce(const ReportTemplate& t, const nfce::Receipt& receipt, NfcePaper paper, int copies = 1);

// Whether a report definition is the receipt's template (its report name "DANFE-NFCe"): the
// library prints it from the receipt, not from the DANFE tables.
bool IsNfceTemplate(const ReportTemplate& t);

// The library's report path for the receipt's template: the receipt read from `xmlPath` (with
// `protocol`, Windows-1252, in place of the file's when given), then the run's mode as for the
// DANFE (its visible page: the 80 mm roll). A file that cannot be read, or one without
// infNFeSupl, is told through run.message; false when nothing could be prepared.
bool RunNfce(const ReportTemplate& t, const std::string& xmlPath, std::string_view protocol, const DanfeRun& run);

// The marks of a receipt in print order (UTF-8).
std::vector<std::string> NfceMarkTexts(const nfce::Receipt& receipt);

}  // namespace inv::report
