#include "report/danfe_script.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "report/report_texts.h"
#include "report/text_format.h"

namespace inv::report {

namespace {

using Handler = void (DanfeScript::*)(EventContext&);

struct EventEntry {
  const char* name;
  Handler handler;
};

constexpr EventEntry kEvents[] = {
    {"MasterData1OnBeforePrint", &DanfeScript::MasterData1OnBeforePrint},
    {"DetailData1OnBeforePrint", &DanfeScript::DetailData1OnBeforePrint},
    {"mNFOnBeforePrint", &DanfeScript::mNFOnBeforePrint},
    {"mSerieOnBeforePrint", &DanfeScript::mSerieOnBeforePrint},
    {"Memo4OnBeforePrint", &DanfeScript::Memo4OnBeforePrint},
    {"Memo14OnBeforePrint", &DanfeScript::Memo14OnBeforePrint},
    {"Memo20OnBeforePrint", &DanfeScript::Memo20OnBeforePrint},
    {"Memo83OnBeforePrint", &DanfeScript::Memo83OnBeforePrint},
    {"Memo11OnBeforePrint", &DanfeScript::Memo11OnBeforePrint},
    {"Memo37OnBeforePrint", &DanfeScript::Memo37OnBeforePrint},
    {"Memo91OnBeforePrint", &DanfeScript::Memo91OnBeforePrint},
    {"NFIESubstTribOnBeforePrint", &DanfeScript::NFIESubstTribOnBeforePrint},
    {"Memo40OnBeforePrint", &DanfeScript::Memo40OnBeforePrint},
    {"Memo29OnBeforePrint", &DanfeScript::Memo29OnBeforePrint},
    {"Memo47OnBeforePrint", &DanfeScript::Memo47OnBeforePrint},
    {"Memo35OnBeforePrint", &DanfeScript::Memo35OnBeforePrint},
    {"NFChaveDeAcessoOnBeforePrint", &DanfeScript::NFChaveDeAcessoOnBeforePrint},
    {"CodigoBarrasOnBeforePrint", &DanfeScript::CodigoBarrasOnBeforePrint},
    {"Picture1OnBeforePrint", &DanfeScript::Picture1OnBeforePrint},
    {"MasterData2OnBeforePrint", &DanfeScript::MasterData2OnBeforePrint},
    {"InfoPaginaOnBeforePrint", &DanfeScript::InfoPaginaOnBeforePrint},
    {"PageFooter1OnAfterPrint", &DanfeScript::PageFooter1OnAfterPrint},
    {"MasterData4OnBeforePrint", &DanfeScript::MasterData4OnBeforePrint},
    {"MasterData3OnAfterPrint", &DanfeScript::MasterData3OnAfterPrint},
    {"CanhotoOnBeforePrint", &DanfeScript::CanhotoOnBeforePrint},
    {"NumeroNFOnBeforePrint", &DanfeScript::NumeroNFOnBeforePrint},
    {"SerieNFOnBeforePrint", &DanfeScript::SerieNFOnBeforePrint},
    {"EmitenteEnderecoOnBeforePrint", &DanfeScript::EmitenteEnderecoOnBeforePrint},
    {"DestinatarioEnderecoOnBeforePrint", &DanfeScript::DestinatarioEnderecoOnBeforePrint},
    {"ProtocoloOnBeforePrint", &DanfeScript::ProtocoloOnBeforePrint},
    {"DataSaidaOnBeforePrint", &DanfeScript::DataSaidaOnBeforePrint},
    {"HoraSaidaOnBeforePrint", &DanfeScript::HoraSaidaOnBeforePrint},
    {"DuplicatasOnBeforePrint", &DanfeScript::DuplicatasOnBeforePrint},
    {"ModalidadeFreteOnBeforePrint", &DanfeScript::ModalidadeFreteOnBeforePrint},
    {"TranspCnpjOnBeforePrint", &DanfeScript::TranspCnpjOnBeforePrint},
    {"TranspIeOnBeforePrint", &DanfeScript::TranspIeOnBeforePrint},
    {"InfComplOnBeforePrint", &DanfeScript::InfComplOnBeforePrint},
    {"ItemOnBeforePrint", &DanfeScript::ItemOnBeforePrint},
};

// Joins texts (written out rather than with operator+, which trips a false -Wrestrict in g++ 12
// at -O3).
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// CNPJ (more than 11 characters) or CPF.
std::string CnpjOrCpf(const std::string& value) {
  return ApplyDigitMask(value, value.size() > 11 ? texts::kMaskCnpj : texts::kMaskCpf);
}

// State registration: twelve-digit layout above 11 characters, the short layout otherwise.
std::string StateRegistration(const std::string& value) {
  return ApplyDigitMask(value, value.size() > 11 ? texts::kMaskIeLong : texts::kMaskIeShort);
}

// Only a ten-character number is masked; any other is printed as the table holds it.
std::string Phone(const std::string& value) {
  return value.size() == 10 ? ApplyDigitMask(value, texts::kMaskPhone) : value;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// "a, b, c" of the non-empty parts.
std::string JoinNonEmpty(std::initializer_list<std::string_view> parts, std::string_view separator) {
  std::string out;
  for (std::string_view p : parts) {
    p = Trimmed(p);
    if (p.empty()) continue;
    if (!out.empty()) out.append(separator);
    out.append(p);
  }
  return out;
}

// The invoice number in nine digits grouped by three ("000.012.345"); any other text as it is.
std::string InvoiceNumber(const std::string& nro) {
  if (nro.empty() || nro.size() > 9 || nro.find_first_not_of("0123456789") != std::string::npos) return nro;
  return ApplyDigitMask(std::string(9 - nro.size(), '0') + nro, "000.000.000");
}

bool IsSeparatorRow(std::string_view text) {
  return !text.empty() && text.find_first_not_of('-') == std::string_view::npos;
}

int PageTotal(EventContext& c) {
  const std::string v = c.Value("NF", "QtdePaginas");
  int n = 0;
  std::from_chars(v.data(), v.data() + v.size(), n);
  return n;
}

}  // namespace

bool DanfeScript::Fire(const std::string& event, EventContext& c) {
  for (const EventEntry& e : kEvents) {
    if (event == e.name) {
      (this->*e.handler)(c);
      return true;
    }
  }
  return false;
}

void DanfeScript::MasterData1OnBeforePrint(EventContext&) {
  dsItens_ = "I";
  nroPag_ = 1;
}

void DanfeScript::DetailData1OnBeforePrint(EventContext& c) { c.SetBandDataSet(std::string(dsItens_)); }

void DanfeScript::mNFOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), Join({texts::kNumberPrefix, c.Value("NF", "Nro")}));
}

void DanfeScript::mSerieOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), Join({texts::kSeriesPrefix, c.Value("NF", "Serie")}));
}

void DanfeScript::Memo4OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), Join({c.Value("E", "Cidade"), texts::kCityStateSeparator, c.Value("E", "UF")}));
}

void DanfeScript::Memo14OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), CnpjOrCpf(c.Value("E", "Cnpj")));
}

void DanfeScript::Memo20OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), CnpjOrCpf(c.Value("D", "Cnpj")));
}

void DanfeScript::Memo83OnBeforePrint(EventContext& c) {
  c.SetText("Memo83", CnpjOrCpf(c.Value("T", "Cnpj")));
}

void DanfeScript::Memo11OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), StateRegistration(c.Value("E", "IE")));
}

void DanfeScript::Memo37OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), StateRegistration(c.Value("D", "IE")));
}

void DanfeScript::Memo91OnBeforePrint(EventContext& c) {
  c.SetText("Memo91", StateRegistration(c.Value("T", "IE")));
}

void DanfeScript::NFIESubstTribOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), ApplyDigitMask(c.Value("NF", "IESubstTrib"), texts::kMaskIeLong));
}

void DanfeScript::Memo40OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), ApplyDigitMask(c.Value("E", "Cep"), texts::kMaskCep));
}

void DanfeScript::Memo29OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), ApplyDigitMask(c.Value("D", "Cep"), texts::kMaskCep));
}

void DanfeScript::Memo47OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), Phone(c.Value("E", "Fone")));
}

void DanfeScript::Memo35OnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), Phone(c.Value("D", "Fone")));
}

void DanfeScript::NFChaveDeAcessoOnBeforePrint(EventContext& c) {
  c.SetText("NFChaveDeAcesso", ApplyDigitMask(c.Value("NF", "ChaveDeAcesso"), texts::kMaskKey));
}

// Always sets the first page's barcode; the continuation page's BarCode1 reads the key through
// its own data reference.
void DanfeScript::CodigoBarrasOnBeforePrint(EventContext& c) {
  c.SetBarcode("CodigoBarras", c.Value("NF", "ChaveDeAcesso"));
}

// An empty path, a missing file or a file that is not a readable JPEG draws nothing.
void DanfeScript::Picture1OnBeforePrint(EventContext& c) {
  c.LoadPicture(c.Sender(), c.Value("NF", "LogoMarca"));
}

void DanfeScript::MasterData2OnBeforePrint(EventContext& c) {
  dsFat_ = "F";
  c.First(dsFat_);
  while (!c.Eof(dsFat_) && c.RecordNo(dsFat_) < kInstalmentCells) {
    const std::string k = std::to_string(c.RecordNo(dsFat_));
    c.SetText(Join({"NroFat", k}), c.Value(dsFat_, "Fatura"));
    c.SetText(Join({"VencFat", k}), c.Value(dsFat_, "Vencimento"));
    c.SetText(Join({"ValorFat", k}), c.Value(dsFat_, "Valor"));
    c.Next(dsFat_);
  }
}

// Writes InfoPagina whichever object fired it; on a continuation page (Memo217) the write lands
// on the first page's counter, already printed, and Memo217 keeps what MasterData4 gave it.
void DanfeScript::InfoPaginaOnBeforePrint(EventContext& c) {
  c.SetText("InfoPagina", Join({texts::kPageCounterFirst, std::to_string(nroPag_),
                                texts::kPageCounterSeparator, c.Value("NF", "QtdePaginas")}));
}

void DanfeScript::PageFooter1OnAfterPrint(EventContext& c) {
  if (PageTotal(c) > 1) c.SetPageVisible("PageN", true);
}

void DanfeScript::MasterData4OnBeforePrint(EventContext& c) {
  ++nroPag_;
  c.SetText("Memo217", Join({texts::kPageCounterNext, std::to_string(nroPag_),
                             texts::kPageCounterSeparator, c.Value("NF", "QtdePaginas")}));
}

void DanfeScript::MasterData3OnAfterPrint(EventContext& c) {
  c.Next(dsItens_);
  if (!c.Eof(dsItens_)) c.PrintAgain();
}

// ---- the national-layout template ----------------------------------------------------------

void DanfeScript::CanhotoOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), Join({texts::kStubReceived, c.Value("E", "Nome"), texts::kStubGoods,
                              texts::kStubIssued, FormatDate(c.Value("NF", "DataEmissao")),
                              texts::kStubTotal, FormatNumber(c.Value("NF", "ValorTotalNF"), 2, 2),
                              texts::kStubRecipient, c.Value("D", "Nome")}));
}

void DanfeScript::NumeroNFOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), Join({texts::kNumberPrefix, InvoiceNumber(c.Value("NF", "Nro"))}));
}

void DanfeScript::SerieNFOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), Join({texts::kSeriesPrefix, c.Value("NF", "Serie")}));
}

// Street, number and complement; district; postal code, city and state; telephone.
void DanfeScript::EmitenteEnderecoOnBeforePrint(EventContext& c) {
  const std::string street = JoinNonEmpty({c.Value("E", "Endereco"), c.Value("E", "End_Num")}, ", ");
  const std::string phone = c.Value("E", "Fone");
  c.SetText(c.Sender(),
            JoinNonEmpty({JoinNonEmpty({street, c.Value("E", "End_Comp")}, " - "), c.Value("E", "Bairro"),
                          JoinNonEmpty({ApplyDigitMask(c.Value("E", "Cep"), texts::kMaskCep),
                                        JoinNonEmpty({c.Value("E", "Cidade"), c.Value("E", "UF")}, " - ")},
                                       " - "),
                          phone.empty() ? std::string() : Join({texts::kPhonePrefix, Phone(phone)})},
                         "\n"));
}

// From the row set's street, number and complement when there is one; the table's street and
// number (joined by two blanks) otherwise.
void DanfeScript::DestinatarioEnderecoOnBeforePrint(EventContext& c) {
  const std::string street = c.Value("XML", "enderDest_xLgr");
  if (street.empty()) {
    c.SetText(c.Sender(), c.Value("D", "Endereco"));
    return;
  }
  c.SetText(c.Sender(), JoinNonEmpty({JoinNonEmpty({street, c.Value("XML", "enderDest_nro")}, ", "),
                                      c.Value("XML", "enderDest_xCpl")},
                                     " - "));
}

// The protocol text the host gave (else the nfeProc's number), then the date and time of the
// authorisation as the nfeProc states them.
void DanfeScript::ProtocoloOnBeforePrint(EventContext& c) {
  std::string number(Trimmed(c.Value("NF", "Protocolo")));
  if (number.empty()) number = c.Value("XML", "nProt");
  const std::string when = c.Value("XML", "dhRecbto");
  const std::string date = when.empty() ? std::string() : FormatDate(when);
  const std::string time = when.empty() ? std::string() : FormatTime(when);
  c.SetText(c.Sender(), JoinNonEmpty({number, JoinNonEmpty({date, time}, " ")}, " - "));
}

// dhSaiEnt through the table; dSaiEnt and hSaiEnt of the older layouts from the row set.
void DanfeScript::DataSaidaOnBeforePrint(EventContext& c) {
  const std::string dh = c.Value("NF", "DataSaida");
  c.SetText(c.Sender(), FormatDate(dh.empty() ? c.Value("XML", "dSaiEnt") : dh));
}

void DanfeScript::HoraSaidaOnBeforePrint(EventContext& c) {
  const std::string dh = c.Value("NF", "DataSaida");
  c.SetText(c.Sender(), FormatTime(dh.empty() ? c.Value("XML", "hSaiEnt") : dh));
}

// Every instalment as "number  due date  value", in columns of a fixed-pitch font, as many to a
// line as the memo's width takes (the memo stretches with the lines).
void DanfeScript::DuplicatasOnBeforePrint(EventContext& c) {
  std::string out;
  const int n = c.RecordCount("F");
  for (int k = 0; k < n; ++k) {
    std::string cell = Join({c.ValueAt("F", k, "Fatura"), "  ", FormatDate(c.ValueAt("F", k, "Vencimento")), "  ",
                             FormatNumber(c.ValueAt("F", k, "Valor"), 2, 2)});
    // Cells of a fixed width, counted in characters (the texts are UTF-8: count lead bytes).
    size_t chars = 0;
    for (unsigned char ch : cell) chars += (ch & 0xC0) != 0x80;
    if (chars < texts::kInstalmentCellChars) cell.append(texts::kInstalmentCellChars - chars, ' ');
    if (k > 0) out += k % texts::kInstalmentsPerLine == 0 ? "\n" : " ";
    out += cell;
  }
  c.SetText(c.Sender(), out);
}

// The code with its text. Codes 3 and 4 came with layout 4.00; the others mean the same in every
// layout (the issuer, the recipient, third parties, no freight).
void DanfeScript::ModalidadeFreteOnBeforePrint(EventContext& c) {
  const std::string code(Trimmed(c.Value("T", "Modalidade")));
  const std::string version = c.Value("XML", "versao");
  const bool before400 = !version.empty() && version < "4.00";
  const char* text = nullptr;
  for (const auto& [k, t] : texts::kFreightModes) {
    if (code == k) text = t;
  }
  if (before400 && (code == "3" || code == "4")) text = nullptr;
  c.SetText(c.Sender(), text == nullptr ? code : Join({code, texts::kFreightSeparator, text}));
}

void DanfeScript::TranspCnpjOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), CnpjOrCpf(c.Value("T", "Cnpj")));
}

void DanfeScript::TranspIeOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), StateRegistration(c.Value("T", "IE")));
}

void DanfeScript::InfComplOnBeforePrint(EventContext& c) {
  c.SetText(c.Sender(), JoinNonEmpty({c.Value("STATUS", "Contingencia"), c.Value("NF", "ObsComplementar")}, "\n"));
}

void DanfeScript::ItemOnBeforePrint(EventContext& c) {
  int rec = c.RecordNo(dsItens_);
  if (rec == 0) itemNo_ = 0;
  const std::string description = c.Value(dsItens_, "Descricao");
  if (c.Value(dsItens_, "IdProd").empty()) {
    // A description row without its item (tables filled by another loader): as it is.
    c.SetText("ItemDescricao", IsSeparatorRow(description) ? std::string() : description);
    c.SetText("ItemCst", "");
    return;
  }
  c.SetText("ItemCst", Join({c.Value(dsItens_, "Orig"), c.Value(dsItens_, "Cst")}));
  // The item's own additional information from the row set, whole; without the row set, the
  // description rows the loader cut it into, joined again: a row of the full width was cut inside
  // the text, so the next one follows it directly (a blank at the cut is lost with the trimming).
  std::string info(Trimmed(c.ValueAt("XMLItens", itemNo_, "infAdProd")));
  const bool fromRowSet = c.RecordCount("XMLItens") > 0;
  const int n = c.RecordCount(dsItens_);
  std::string previous;
  while (rec + 1 < n && c.ValueAt(dsItens_, rec + 1, "IdProd").empty()) {
    const std::string row = c.ValueAt(dsItens_, rec + 1, "Descricao");
    if (!fromRowSet && !IsSeparatorRow(row)) {
      size_t chars = 0;
      for (unsigned char ch : previous) chars += (ch & 0xC0) != 0x80;
      info = JoinNonEmpty({info, row}, chars >= texts::kDescriptionRowChars ? "" : " ");
      previous = row;
    }
    c.Next(dsItens_);
    ++rec;
  }
  ++itemNo_;
  c.SetText("ItemDescricao", info.empty() ? description : Join({description, "\n", info}));
}

}  // namespace inv::report
