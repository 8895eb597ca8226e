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

}  // namespace inv::report
