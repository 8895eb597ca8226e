#include "report/nfce_report.h"

#include <cstdio>

#include "nfce_texts.h"
#include "report/report_engine.h"
#include "text.h"

namespace inv::report {

namespace {

std::string W(std::string_view utf8) { return Utf8ToCp1252(utf8); }

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// A label that shows only beside a value.
std::string LabelFor(const std::string& value, std::string_view label) {
  return value.empty() ? std::string() : W(label);
}

}  // namespace

const char* NfcePageName(NfcePaper paper) {
  switch (paper) {
    case NfcePaper::k58: return "Bobina58";
    case NfcePaper::kA4: return "A4";
    case NfcePaper::k80: break;
  }
  return "Bobina80";
}

std::vector<std::string> NfceMarkTexts(const nfce::Receipt& r) {
  std::vector<std::string> out;
  const nfce::NoteMarks& m = r.marks;
  if (m.cancelled) out.emplace_back(nfce::texts::kCancelled);
  if (m.denied) out.emplace_back(nfce::texts::kDenied);
  if (m.homologation) out.emplace_back(nfce::texts::kHomologation);
  if (m.contingency) out.emplace_back(nfce::texts::kContingency);
  if (m.Pending()) out.emplace_back(nfce::texts::kPending);
  return out;
}

NfceReportData::NfceReportData(const nfce::Receipt& r)
    : via_({"Texto", "Corte"}),
      note_({"EmitenteNome", "EmitenteIds", "EmitenteEndereco", "Titulo", "QtdeItensRotulo", "QtdeItens",
             "ValorTotalRotulo", "ValorTotal", "DescontoRotulo", "Desconto", "AcrescimoRotulo", "Acrescimo",
             "ValorPagarRotulo", "ValorPagar", "PagamentoRotulo", "PagamentoValorRotulo", "TrocoRotulo", "Troco",
             "Tributos", "Consulta", "Chave", "Consumidor", "Identificacao", "Protocolo", "SemQrCode",
             "InfoRotulo", "Info"}),
      itemHeading_({"Rotulo"}),
      items_({"Linha", "Valores", "Total"}),
      payments_({"Forma", "Valor"}),
      marks_({"Texto"}),
      qr_({"Titulo", "Texto"}) {
  for (size_t i = 0; i < r.copies.size(); ++i) {
    const int v = via_.Append();
    via_.Set(v, "Texto", W(r.copies[i]));
    if (i > 0) via_.Set(v, "Corte", std::string(60, '-'));
  }
  const int n = note_.Append();
  auto set = [&](std::string_view field, const std::string& utf8) { note_.Set(n, field, W(utf8)); };
  set("EmitenteNome", r.issuerName);
  set("EmitenteIds", r.issuerIds);
  set("EmitenteEndereco", r.issuerAddress);
  set("Titulo", std::string(nfce::texts::kTitle));
  set("QtdeItensRotulo", std::string(nfce::texts::kItemCount));
  set("QtdeItens", r.itemCount);
  set("ValorTotalRotulo", std::string(nfce::texts::kTotalValue));
  set("ValorTotal", r.totalValue);
  note_.Set(n, "DescontoRotulo", LabelFor(r.discount, nfce::texts::kDiscount));
  set("Desconto", r.discount);
  note_.Set(n, "AcrescimoRotulo", LabelFor(r.surcharge, nfce::texts::kSurcharge));
  set("Acrescimo", r.surcharge);
  set("ValorPagarRotulo", std::string(nfce::texts::kAmountDue));
  set("ValorPagar", r.amountDue);
  if (!r.payments.empty()) {
    set("PagamentoRotulo", std::string(nfce::texts::kPaymentHeading));
    set("PagamentoValorRotulo", std::string(nfce::texts::kPaymentAmountHeading));
  }
  note_.Set(n, "TrocoRotulo", LabelFor(r.change, nfce::texts::kChange));
  set("Troco", r.change);
  set("Tributos", r.taxSentence);
  set("Consulta", r.consultUrl.empty() ? std::string()
                                       : std::string(nfce::texts::kConsultByKey) + "\n" + r.consultUrl);
  set("Chave", r.accessKey);
  set("Consumidor", Lines(r.consumer));
  set("Identificacao", r.identification);
  set("Protocolo", Lines({r.protocol, r.authorisedAt}));
  if (!r.hasSupplement) set("SemQrCode", std::string(nfce::texts::kNoQrCode));
  if (!r.additionalInfo.empty()) {
    set("InfoRotulo", std::string(nfce::texts::kAdditionalInfo));
    set("Info", r.additionalInfo);
  }
  if (!r.items.empty()) itemHeading_.Set(itemHeading_.Append(), "Rotulo", W(nfce::texts::kItemHeading));
  for (const nfce::Item& item : r.items) {
    const int i = items_.Append();
    items_.Set(i, "Linha", W(item.code + " " + item.description));
    items_.Set(i, "Valores", W(item.quantity + " " + item.unit + " x " + item.unitValue));
    items_.Set(i, "Total", W(item.total));
  }
  for (const nfce::Payment& p : r.payments) {
    const int i = payments_.Append();
    payments_.Set(i, "Forma", W(p.method));
    payments_.Set(i, "Valor", W(p.amount));
  }
  for (const std::string& mark : NfceMarkTexts(r)) marks_.Set(marks_.Append(), "Texto", W(mark));
  if (r.hasSupplement) {
    const int q = qr_.Append();
    qr_.Set(q, "Titulo", W(nfce::texts::kQrHeading));
    qr_.Set(q, "Texto", r.qrCode);  // the bytes themselves
  }
  data_.Register("Via", &via_);
  data_.Register("NFCe", &note_);
  data_.Register("NFCeItensCab", &itemHeading_);
  data_.Register("NFCeItens", &items_);
  data_.Register("NFCePag", &payments_);
  data_.Register("NFCeMarcas", &marks_);
  data_.Register("NFCeQr", &qr_);
}

bool IsNfceTemplate(const ReportTemplate& t) { return t.name() == "DANFE-NFCe"; }

bool RunNfce(const ReportTemplate& t, const std::string& xmlPath, std::string_view protocol, const DanfeRun& run) {
  auto tell = [&run](const std::string& text) {
    if (run.message) {
      run.message(text, "Erro");
    } else {
      std::fprintf(stderr, "Erro: %s\n", text.c_str());
    }
  };
  nfce::Receipt receipt;
  try {
    receipt = nfce::LoadReceipt(xmlPath, {false, Cp1252ToUtf8(protocol)});
  } catch (const Error& e) {
    tell(e.what());
    return false;
  }
  if (!receipt.hasSupplement) tell(std::string(nfce::texts::kNoQrCode));
  const NfceReportData data(receipt);
  return RunDanfe(t, data.data(), run);
}

PreparedReport PrepareNfce(const ReportTemplate& t, const nfce::Receipt& receipt, NfcePaper paper, int copies) {
  const NfceReportData data(receipt);
  PreparedReport report = Prepare(t, data.data(), nullptr, PrepareOptions{NfcePageName(paper)});
  report.copies = copies;
  return report;
}

}  // namespace inv::report
