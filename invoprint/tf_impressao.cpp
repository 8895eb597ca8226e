#include "tf_impressao.h"

#include <sys/stat.h>

#include <exception>
#include <utility>
#include <vector>

#include "formats.h"
#include "host_folder.h"
#include "message.h"
#include "messages.h"
#include "nfe_reader.h"
#include "note_status.h"
#include "report/danfe.h"
#include "report/nfce_report.h"
#include "text.h"

namespace inv {
namespace {

struct FieldSpec {
  const char* name;
  int size;  // 0 = the integer field
};

// The seven tables' structures: field names, order and sizes are an interface to the host and to
// the report template.
const std::vector<FieldSpec> kNotaFiscalFields = {
    {"Nro", 20},           {"Serie", 31},          {"Tipo", 31},           {"Natureza", 60},
    {"BaseIcms", 31},      {"ValorIcms", 31},      {"BaseIcmsSubst", 31},  {"ValorIcmsSubst", 31},
    {"ValorFrete", 31},    {"ValorSeguro", 31},    {"ValorDesconto", 31},  {"ValorOutros", 31},
    {"ValorIpi", 31},      {"ValorProduto", 31},   {"ValorTotalNF", 31},   {"TotalServISSQN", 31},
    {"BaseISSQN", 31},     {"ValorISSQN", 31},     {"ValorFatExtenso", 120}, {"ChaveDeAcesso", 60},
    {"DataEmissao", 20},   {"DataSaida", 20},      {"LogoMarca", 255},     {"IESubstTrib", 60},
    {"QtdePaginas", 0},    {"Protocolo", 20},      {"ObsComplementar", 5000}, {"CRT", 3},
    {"vFCP", 31},          {"vFCPST", 31},         {"vFCPSTRet", 31},
};
const std::vector<FieldSpec> kEmitenteFields = {
    {"Nome", 60}, {"Endereco", 60}, {"Bairro", 60}, {"Cep", 31}, {"Cidade", 60},  {"Fone", 31},
    {"Cnpj", 31}, {"IE", 31},       {"UF", 20},     {"IM", 15},  {"End_Num", 10}, {"End_Comp", 25},
};
const std::vector<FieldSpec> kDestinatarioFields = {
    {"Nome", 60}, {"Endereco", 60}, {"Bairro", 60}, {"Cep", 20}, {"Cidade", 60},
    {"UF", 10},   {"Fone", 31},     {"Cnpj", 31},   {"IE", 31},
};
const std::vector<FieldSpec> kTranspFields = {
    {"Nome", 60},    {"Endereco", 60}, {"Cidade", 60},    {"UF", 10},       {"Cnpj", 30},
    {"IE", 30},      {"Placa", 20},    {"PlacaUF", 20},   {"CodANTF", 20},  {"Qtde", 20},
    {"Especie", 20}, {"Marca", 20},    {"Numeracao", 20}, {"PesoBruto", 20}, {"PesoLiq", 20},
    {"Modalidade", 10},
};
const std::vector<FieldSpec> kItensFields = {
    {"Codigo", 30},    {"Descricao", 120}, {"Ncm", 31},     {"Cst", 20},       {"Cfop", 31},
    {"Un", 6},         {"Qtde", 31},       {"Unitario", 31}, {"Total", 31},    {"BaseIcms", 31},
    {"ValorIcms", 31}, {"ValorIpi", 31},   {"AliqIcms", 31}, {"AliqIpi", 31},  {"Desc", 31},
    {"UnTrib", 31},    {"qTrib", 31},      {"vBCST", 31},    {"vICMSST", 31},  {"cEAN", 31},
    {"NroLote", 20},   {"QtdLote", 31},    {"vPMC", 31},     {"dFAB", 31},     {"dVAL", 31},
    {"Orig", 3},       {"pRedBCST", 31},   {"pRedBC", 31},   {"IdProd", 10},   {"vFrete", 31},
    {"vOutro", 31},    {"vSeg", 31},       {"vDesc", 31},    {"vBCFCPST", 31}, {"pFCPST", 31},
    {"vFCPST", 31},
};
const std::vector<FieldSpec> kFaturaFields = {{"Fatura", 20}, {"Vencimento", 20}, {"Valor", 20}};
const std::vector<FieldSpec> kLoteFields = {
    {"NroLote", 20}, {"QtdLote", 31}, {"vPMC", 31}, {"dFAB", 31}, {"dVAL", 31}, {"IdProd", 10},
};

void DefineFields(MemoryTable& table, const std::vector<FieldSpec>& fields) {
  for (const auto& f : fields) {
    table.AddField(f.name, f.size == 0 ? FieldKind::kInteger : FieldKind::kText, f.size);
  }
}

// The ICMS groups the tax fields examine, in order, and what each does to base, amount and rate.
enum class BaseRule { kFromGroup, kClear, kUnchanged };
struct IcmsRule {
  const char* group;
  const char* code_tag;  // CST or CSOSN
  BaseRule base;
  const char* rate_tag;  // nullptr: rate unchanged
};
constexpr IcmsRule kIcmsRules[] = {
    {"ICMS00", "CST", BaseRule::kFromGroup, "pICMS"},
    {"ICMS10", "CST", BaseRule::kFromGroup, "pICMS"},
    {"ICMS20", "CST", BaseRule::kFromGroup, "pICMS"},
    {"ICMS30", "CST", BaseRule::kClear, nullptr},
    {"ICMS40", "CST", BaseRule::kClear, nullptr},
    {"ICMS51", "CST", BaseRule::kFromGroup, "pICMS"},
    {"ICMS60", "CST", BaseRule::kClear, nullptr},
    {"ICMS70", "CST", BaseRule::kFromGroup, "pICMS"},
    {"ICMS90", "CST", BaseRule::kFromGroup, "pICMS"},
    {"ICMSSN101", "CSOSN", BaseRule::kUnchanged, nullptr},
    {"ICMSSN102", "CSOSN", BaseRule::kUnchanged, nullptr},
    {"ICMSSN201", "CSOSN", BaseRule::kUnchanged, nullptr},
    {"ICMSSN202", "CSOSN", BaseRule::kUnchanged, nullptr},
    {"ICMSSN500", "CSOSN", BaseRule::kUnchanged, nullptr},
    // The Simples Nacional credit rate, not pICMS, is what the rate column shows for 900.
    {"ICMSSN900", "CSOSN", BaseRule::kFromGroup, "pCredSN"},
};

// The groups whose ICMS-ST fields are summed per item, and those whose pRedBC is.
constexpr const char* kStGroups[] = {"ICMS10", "ICMS30", "ICMS70", "ICMS90", "ICMSSN201", "ICMSSN202", "ICMSSN900"};
constexpr const char* kRedBcGroups[] = {"ICMS20", "ICMS51", "ICMS70", "ICMS90", "ICMSSN900"};

std::string GroupField(std::string_view group, std::string_view tag) {
  std::string name(group);
  name += '_';
  name += tag;
  return name;
}

bool IsPresent(RowSet& item, const IcmsRule& rule) {
  return !item.FieldText(GroupField(rule.group, rule.code_tag)).empty();
}

// Shows a section's failure the way the loader reports it.
void ShowSectionError(std::string_view section, std::string_view what) {
  std::string text(section);
  text += '\r';
  text += kMsgErrorPrefix;
  text += what;
  ShowMessage(text, kTitleError, kMbOk | kMbIconError);
}

template <typename F>
bool RunSection(std::string_view section, F&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    ShowSectionError(section, e.what());
  } catch (...) {
    ShowSectionError(section, "?");
  }
  return false;
}

}  // namespace

const std::array<TableInfo, kTableCount>& Tables() {
  static const std::array<TableInfo, kTableCount> kTables = {{
      {"memNotaFiscal", "NF"},
      {"memEmitente", "E"},
      {"memDestinatario", "D"},
      {"memTransp", "T"},
      {"memItens", "I"},
      {"memFatura", "F"},
      {"memLote", "L"},
  }};
  return kTables;
}

void NotaFiscalDataSet::Open() {
  if (rows_ != nullptr) return;
  rows_ = reader_ ? reader_(provider_.XMLDataFile) : ReadNfeFile(provider_.XMLDataFile);
}

RowSet& NotaFiscalDataSet::Rows() {
  if (rows_ == nullptr) throw Error("cdsNotaFiscal: Cannot perform this operation on a closed dataset");
  return *rows_;
}

TF_Impressao::TF_Impressao() {
  DefineFields(memNotaFiscal, kNotaFiscalFields);
  DefineFields(memEmitente, kEmitenteFields);
  DefineFields(memDestinatario, kDestinatarioFields);
  DefineFields(memTransp, kTranspFields);
  DefineFields(memItens, kItensFields);
  DefineFields(memFatura, kFaturaFields);
  DefineFields(memLote, kLoteFields);
  const report::ReportDataSet* adapters[kTableCount] = {&dbNotaFiscal, &dbEmitente, &dbDestinatario,
                                                        &dbTransp,     &dbItens,    &dbFatura,
                                                        &dsLote};
  for (int i = 0; i < kTableCount; ++i) report_tables_.Register(Tables()[i].alias, adapters[i]);
  report_tables_.Register("XML", &dbXml);
  report_tables_.Register("XMLItens", &dbXmlItens);
}

const RowSet* RowSetDataSet::Rows() const {
  const RowSet* rows = source_.RowsIfOpen();
  if (rows == nullptr || detail_.empty()) return rows;
  return rows->DetailAt(0, detail_);
}

int RowSetDataSet::RecordCount() const {
  const RowSet* rows = Rows();
  return rows == nullptr ? 0 : rows->RecordCount();
}

int RowSetDataSet::FieldIndex(std::string_view name) const {
  const RowSet* rows = Rows();
  return rows == nullptr ? -1 : rows->Layout().FieldIndex(name);
}

std::string_view RowSetDataSet::Value(int record, int field) const {
  const RowSet* rows = Rows();
  return rows == nullptr ? std::string_view() : std::string_view(rows->Value(record, field));
}

MemoryTable& TF_Impressao::Table(TableId id) {
  return const_cast<MemoryTable&>(std::as_const(*this).Table(id));
}

const MemoryTable& TF_Impressao::Table(TableId id) const {
  switch (id) {
    case kNotaFiscal: return memNotaFiscal;
    case kEmitente: return memEmitente;
    case kDestinatario: return memDestinatario;
    case kTransp: return memTransp;
    case kItens: return memItens;
    case kFatura: return memFatura;
    case kLote: break;
    case kTableCount: break;
  }
  return memLote;
}

const MemoryTable* TF_Impressao::TableByName(std::string_view name_or_alias) const {
  for (int i = 0; i < kTableCount; ++i) {
    const TableInfo& t = Tables()[i];
    if (EqualsIgnoreCase(t.name, name_or_alias) || EqualsIgnoreCase(t.alias, name_or_alias)) {
      return &Table(static_cast<TableId>(i));
    }
  }
  return nullptr;
}

// ---- the loader ----------------------------------------------------------------------------

bool TF_Impressao::CarregaDados(std::string_view protocolo) {
  return RunSection(kMsgSectionHeader, [&] { LoadHeader(protocolo); }) &&
         RunSection(kMsgSectionIssuer, [&] { LoadIssuer(); }) &&
         RunSection(kMsgSectionRecipient, [&] { LoadRecipient(); }) &&
         RunSection(kMsgSectionCarrier, [&] { LoadCarrier(); }) &&
         RunSection(kMsgSectionItems, [&] { LoadItems(); }) &&
         RunSection(kMsgSectionInstalments, [&] { LoadInstalments(); });
}

void TF_Impressao::LoadHeader(std::string_view protocolo) {
  cdsNotaFiscal.Open();
  RowSet& nf = cdsNotaFiscal.Rows();
  auto f = [&](std::string_view name) -> const std::string& { return nf.FieldText(name); };
  MemoryTable& t = memNotaFiscal;
  t.Open();
  t.EmptyTable();
  t.Append();
  t.SetValue("Nro", f("nNF"));
  t.SetValue("Serie", f("serie"));
  t.SetValue("Tipo", f("tpNF"));
  t.SetValue("Natureza", f("natOp"));
  t.SetValue("BaseIcms", f("ICMSTot_vBC"));
  t.SetValue("ValorIcms", f("vICMS"));
  t.SetValue("BaseIcmsSubst", f("vBCST"));
  t.SetValue("ValorIcmsSubst", f("vST"));
  t.SetValue("ValorFrete", f("vFrete"));
  t.SetValue("ValorSeguro", f("vSeg"));
  t.SetValue("ValorDesconto", f("ICMSTot_vDesc"));
  t.SetValue("ValorOutros", f("ICMSTot_vOutro"));
  t.SetValue("ValorIpi", f("vIPI"));
  t.SetValue("ValorProduto", f("vProd"));
  t.SetValue("ValorTotalNF", f("vNF"));
  t.SetValue("TotalServISSQN", f("ISSQNtot_vServ"));
  t.SetValue("BaseISSQN", f("ISSQNtot_vBC"));
  t.SetValue("ValorISSQN", f("vISS"));
  t.SetValue("ObsComplementar", f("infCpl") + " " + f("infAdFisco"));
  t.SetValue("ValorFatExtenso", ValorExtenso(f("vNF")));
  t.SetValue("ChaveDeAcesso", ExtraiChaveAcesso(f("infNFe_Id")));
  const std::string& dEmi = f("dEmi");
  t.SetValue("DataEmissao", DateTimeText(!dEmi.empty() ? dEmi : f("dhEmi")));
  t.SetValue("DataSaida", f("dhSaiEnt"));
  t.SetValue("LogoMarca", CaminhoLogo());
  t.SetValue("IESubstTrib", f("IEST"));
  t.SetValue("Protocolo", protocolo);
  t.SetValue("CRT", f("CRT"));
  t.SetValue("vFCP", f("vFCP"));
  t.SetValue("vFCPST", f("vFCPST"));
  t.SetValue("vFCPSTRet", f("vFCPSTRet"));
  t.Post();
}

void TF_Impressao::LoadIssuer() {
  RowSet& nf = cdsNotaFiscal.Rows();
  auto f = [&](std::string_view name) -> const std::string& { return nf.FieldText(name); };
  MemoryTable& t = memEmitente;
  t.Open();
  t.EmptyTable();
  t.Append();
  t.SetValue("Nome", f("emit_xNome"));
  t.SetValue("Endereco", f("enderEmit_xLgr"));
  t.SetValue("End_Num", f("enderEmit_nro"));
  t.SetValue("End_Comp", f("enderEmit_xCpl"));
  t.SetValue("Bairro", f("enderEmit_xBairro"));
  t.SetValue("Cep", f("enderEmit_CEP"));
  t.SetValue("Cidade", f("enderEmit_xMun"));
  t.SetValue("UF", f("enderEmit_UF"));
  t.SetValue("Fone", f("enderEmit_fone"));
  t.SetValue("Cnpj", f("emit_CNPJ"));
  t.SetValue("Ie", f("emit_IE"));
  t.SetValue("IM", f("emit_IM"));
  t.Post();
}

void TF_Impressao::LoadRecipient() {
  RowSet& nf = cdsNotaFiscal.Rows();
  auto f = [&](std::string_view name) -> const std::string& { return nf.FieldText(name); };
  MemoryTable& t = memDestinatario;
  t.Open();
  t.EmptyTable();
  t.Append();
  t.SetValue("Nome", f("dest_xNome"));
  t.SetValue("Endereco", f("enderDest_xLgr") + "  " + f("enderDest_nro"));
  t.SetValue("Bairro", f("enderDest_xBairro"));
  t.SetValue("Cep", f("enderDest_CEP"));
  t.SetValue("Cidade", f("enderDest_xMun"));
  t.SetValue("UF", f("enderDest_UF"));
  t.SetValue("Fone", f("enderDest_fone"));
  if (!f("dest_CNPJ").empty()) {
    t.SetValue("Cnpj", f("dest_CNPJ"));
  } else if (!f("dest_CPF").empty()) {
    t.SetValue("Cnpj", f("dest_CPF"));
  }
  t.SetValue("Ie", f("dest_IE"));
  t.Post();
}

void TF_Impressao::LoadCarrier() {
  RowSet& nf = cdsNotaFiscal.Rows();
  auto f = [&](std::string_view name) -> const std::string& { return nf.FieldText(name); };
  RowSet& vol = cdsVolumesTransportados();
  vol.First();
  MemoryTable& t = memTransp;
  t.Open();
  t.EmptyTable();
  t.Append();
  t.SetValue("Nome", f("xNome"));
  t.SetValue("Endereco", f("xEnder"));
  t.SetValue("Cidade", f("transporta_xMun"));
  t.SetValue("UF", f("transporta_UF"));
  t.SetValue("Cnpj", f("CNPJ"));
  t.SetValue("Ie", f("IE2"));
  t.SetValue("Placa", f("veicTransp_placa"));
  t.SetValue("PlacaUF", f("veicTransp_UF"));
  t.SetValue("CodANTF", f("veicTransp_RNTC"));
  t.SetValue("Modalidade", f("modFrete"));
  // Only the first volume group is shown.
  t.SetValue("Qtde", vol.FieldText("qVol"));
  t.SetValue("Especie", vol.FieldText("esp"));
  t.SetValue("Marca", vol.FieldText("marca"));
  t.SetValue("Numeracao", vol.FieldText("nVol"));
  t.SetValue("PesoBruto", vol.FieldText("pesoB"));
  t.SetValue("PesoLiq", vol.FieldText("pesoL"));
  t.Post();
}

void TF_Impressao::LoadItems() {
  RowSet& items = cdsItensDaNota();
  memItens.Open();
  memItens.EmptyTable();
  items.First();
  memLote.Open();
  memLote.EmptyTable();
  const int item_count = items.RecordCount();
  int position = 0;
  while (!items.Eof()) {
    ++position;
    auto f = [&](std::string_view name) -> const std::string& { return items.FieldText(name); };
    std::string cst;
    std::string orig;
    VerificaCST(cst, orig);

    MemoryTable& t = memItens;
    t.Append();
    t.SetValue("Codigo", f("cProd"));
    t.SetValue("Descricao", f("xProd"));
    t.SetValue("Ncm", f("NCM"));
    t.SetValue("cEAN", f("cEAN"));
    t.SetValue("Cst", cst);
    t.SetValue("Orig", orig);
    t.SetValue("Cfop", f("CFOP"));
    t.SetValue("Un", f("uCom"));
    t.SetValue("Qtde", f("qCom"));
    t.SetValue("Unitario", f("vUnCom"));
    t.SetValue("Total", f("vProd"));
    t.SetValue("BaseIcms", VerificaBaseIcms());
    t.SetValue("ValorIcms", VerificaValorIcms());
    t.SetValue("ValorIpi", f("IPITrib_vIPI1"));
    t.SetValue("AliqIcms", VerificaAliqIcms());
    t.SetValue("AliqIpi", f("IPITrib_pIPI1"));
    t.SetValue("Desc", f("vDesc"));
    t.SetValue("UnTrib", f("vUnTrib"));
    t.SetValue("qTrib", f("qTrib"));
    t.SetValue("vFrete", f("vFrete"));
    t.SetValue("vOutro", f("vOutro1"));
    t.SetValue("vSeg", f("vSeg"));
    t.SetValue("vDesc", f("vDesc"));

    auto sum = [&](std::string_view tag, const auto& groups) {
      std::vector<std::string_view> operands;
      for (const char* g : groups) operands.push_back(f(GroupField(g, tag)));
      return SumAmounts(operands);
    };
    t.SetValue("vBCST", sum("vBCST", kStGroups));
    t.SetValue("vICMSST", sum("vICMSST", kStGroups));
    t.SetValue("pRedBCST", sum("pRedBCST", kStGroups));
    t.SetValue("vBCFCPST", sum("vBCFCPST", kStGroups));
    t.SetValue("pFCPST", sum("pFCPST", kStGroups));
    t.SetValue("vFCPST", sum("vFCPST", kStGroups));
    t.SetValue("pRedBC", sum("pRedBC", kRedBcGroups));

    const std::string id_prod = std::to_string(t.RecordCount() + 1);
    t.SetValue("IdProd", id_prod);

    RowSet& lots = cdsLotesDoProduto();
    for (lots.First(); !lots.Eof(); lots.Next()) {
      memLote.Append();
      memLote.SetValue("NroLote", lots.FieldText("nLote"));
      memLote.SetValue("QtdLote", DecimalPointToComma(lots.FieldText("qLote")));
      memLote.SetValue("vPMC", DecimalPointToComma(f("vPMC")));
      memLote.SetValue("dFAB", lots.FieldText("dFab"));
      memLote.SetValue("dVAL", lots.FieldText("dVal"));
      memLote.SetValue("IdProd", id_prod);
      memLote.Post();
    }
    t.Post();

    const std::string& inf_ad_prod = f("infAdProd");
    if (!inf_ad_prod.empty()) QuebraInfAdProd(inf_ad_prod, item_count - position);
    items.Next();
  }
  memNotaFiscal.First();
  memNotaFiscal.Edit();
  memNotaFiscal.SetInteger("QtdePaginas", CalculaPaginas(memItens.RecordCount()));
  memNotaFiscal.Post();
}

void TF_Impressao::LoadInstalments() {
  memFatura.Open();
  RowSet& dup = cdsParcelasDaNota();
  for (dup.First(); !dup.Eof(); dup.Next()) {
    memFatura.Append();
    memFatura.SetValue("Fatura", dup.FieldText("nDup"));
    memFatura.SetValue("Vencimento", dup.FieldText("dVenc"));
    memFatura.SetValue("Valor", dup.FieldText("vDup"));
    memFatura.Post();
  }
}

// ---- job entry points -----------------------------------------------------------------------

void TF_Impressao::CloseRowSets() { cdsNotaFiscal.Close(); }

void TF_Impressao::SetTransformationFiles() {
  XTPNFE.TransformRead = JoinPath(HostFolder(), "xsd\\ToDp.xtr");
  XTPNFE.TransformWrite = XTPNFE.TransformRead;
}

bool TF_Impressao::IniciaRetornaDadosDANFE() {
  CloseRowSets();
  SetTransformationFiles();
  return CarregaDados("");
}

bool TF_Impressao::IniciaImpressao(std::string_view arquivo_relatorio, std::string_view protocolo,
                                   int32_t modo) {
  CloseRowSets();
  SetTransformationFiles();
  // The definition comes before the data: a host that names no usable report gets no loader
  // messages either.
  std::string why;
  Relatorio = report::LoadTemplate(JoinPath(HostFolder(), arquivo_relatorio), &why);
  if (Relatorio == nullptr) {
    if (!why.empty()) ShowMessage(why, kTitleError, kMbOk | kMbIconError);  // missing: quiet
    return false;
  }
  if (!CarregaDados(protocolo)) return false;
  report::DanfeRun run;
  run.copies = copias_;
  run.mode = modo;
  // The marks of the note's status; a protocol from the host counts as the authorisation.
  NoteStatus status;
  std::string ignored;
  if (ReadNoteStatus(XTPNFE.XMLDataFile, &status, &ignored)) {
    if (!Trim(protocolo).empty() && !status.denied && !status.cancelled) status.authorised = true;
    run.status = &status;
  }
  run.message = [](const std::string& text, const std::string& title) {
    ShowMessage(text, title, kMbOk | kMbIconError);
  };
  // ---- NFC-e: the receipt's template prints from the receipt read from the file.
  if (report::IsNfceTemplate(*Relatorio)) return report::RunNfce(*Relatorio, XTPNFE.XMLDataFile, protocolo, run);
  // ---- end of NFC-e
  return report::RunDanfe(*Relatorio, report_tables_, run);
}

// ---- tax fields -----------------------------------------------------------------------------

void TF_Impressao::VerificaCST(std::string& cst, std::string& orig) {
  RowSet& item = cdsItensDaNota();
  cst.clear();
  orig.clear();
  for (const auto& rule : kIcmsRules) {
    if (!IsPresent(item, rule)) continue;
    cst = item.FieldText(GroupField(rule.group, rule.code_tag));
    orig = item.FieldText(GroupField(rule.group, "orig"));
  }
}

std::string TF_Impressao::VerificaBaseIcms() {
  RowSet& item = cdsItensDaNota();
  std::string result;
  for (const auto& rule : kIcmsRules) {
    if (!IsPresent(item, rule)) continue;
    if (rule.base == BaseRule::kFromGroup) result = item.FieldText(GroupField(rule.group, "vBC"));
    if (rule.base == BaseRule::kClear) result.clear();
  }
  return result;
}

std::string TF_Impressao::VerificaValorIcms() {
  RowSet& item = cdsItensDaNota();
  std::string result;
  for (const auto& rule : kIcmsRules) {
    if (!IsPresent(item, rule)) continue;
    if (rule.base == BaseRule::kFromGroup) result = item.FieldText(GroupField(rule.group, "vICMS"));
    if (rule.base == BaseRule::kClear) result.clear();
  }
  return result;
}

std::string TF_Impressao::VerificaAliqIcms() {
  RowSet& item = cdsItensDaNota();
  std::string result;
  for (const auto& rule : kIcmsRules) {
    if (!IsPresent(item, rule) || rule.rate_tag == nullptr) continue;
    result = item.FieldText(GroupField(rule.group, rule.rate_tag));
  }
  return result;
}

// ---- routines -------------------------------------------------------------------------------

std::string TF_Impressao::ValorExtenso(std::string_view valor) const {
  const std::string comma = NFeUtils::TrocaCaractere(valor, ".", ',');
  const double amount = ParseDecimalComma(comma);
  if (!(amount > 0)) return {};
  return NFeUtils::Extenso({"real", "centavo", "reais", "centavos"}, amount);
}

std::string TF_Impressao::ExtraiChaveAcesso(std::string_view id) {
  if (id.size() >= 3 && (id[0] == 'N' || id[0] == 'n') && (id[1] == 'F' || id[1] == 'f') &&
      (id[2] == 'E' || id[2] == 'e')) {
    return std::string(id.substr(3, 47));
  }
  return std::string(id);
}

std::string TF_Impressao::CaminhoLogo() {
  const std::string path = JoinPath(HostFolder(), "Logo.jpg");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  return {};
}

void TF_Impressao::QuebraInfAdProd(std::string_view text, int remaining) {
  const std::string_view kept = Trim(text).substr(0, kInfAdProdLimit);
  for (size_t at = 0; at < kept.size(); at += kDescriptionWidth) {
    const std::string_view slice = Trim(kept.substr(at, kDescriptionWidth));
    if (slice.empty()) continue;
    memItens.Append();
    memItens.SetValue("Descricao", slice);
    memItens.Post();
  }
  if (remaining > 0) {
    memItens.Append();
    memItens.SetValue("Descricao", std::string(kDescriptionWidth, '-'));
    memItens.Post();
  }
}

int TF_Impressao::CalculaPaginas(int item_rows) {
  if (item_rows <= kFirstPageItemRows) return 1;
  if (item_rows <= kFirstPageItemRows + kFurtherPageItemRows) return 2;
  return 1 + (item_rows - kFirstPageItemRows + kFurtherPageItemRows - 1) / kFurtherPageItemRows;
}

}  // namespace inv
