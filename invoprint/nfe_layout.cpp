// The fields of the NF-e row set: every field the loader and the tax-field resolution read, with
// its size and the element it comes from, written once. Paths are relative to the row's element:
// infNFe for cdsNotaFiscal, det for an item, transp/vol for a volume, cobr/dup for an instalment,
// det/prod/rastro for a lot; a path that starts with "/" starts at the document's first element of
// its first step (protNFe, beside the NF-e in an nfeProc). Where an element repeats and the row has
// one field, the first counts.
#include "row_set.h"

namespace inv {
namespace {

constexpr int kDt = RowFieldSpec::kDateTime;

// The ICMS groups of an item and their tags, as in the NF-e layout. Every tag becomes the item
// field <group>_<tag> (31 characters), read from imposto/ICMS/<group>/<tag>.
struct IcmsGroup {
  const char* group;
  std::vector<const char*> tags;
};

const std::vector<IcmsGroup>& IcmsGroups() {
  static const std::vector<const char*> kSt = {"modBCST", "pMVAST", "pRedBCST", "vBCST",
                                               "pICMSST", "vICMSST", "vBCFCPST", "pFCPST",
                                               "vFCPST"};
  static const std::vector<const char*> kStRet = {
      "vBCSTRet", "pST", "vICMSSubstituto", "vICMSSTRet", "vBCFCPSTRet", "pFCPSTRet",
      "vFCPSTRet", "pRedBCEfet", "vBCEfet", "pICMSEfet", "vICMSEfet"};
  auto join = [](std::vector<const char*> a, const std::vector<const char*>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  static const std::vector<IcmsGroup> kGroups = {
      {"ICMS00", {"orig", "CST", "modBC", "vBC", "pICMS", "vICMS", "pFCP", "vFCP"}},
      {"ICMS10", join({"orig", "CST", "modBC", "vBC", "pICMS", "vICMS", "vBCFCP", "pFCP", "vFCP"},
                      join(kSt, {"vICMSSTDeson", "motDesICMSST"}))},
      {"ICMS20", {"orig", "CST", "modBC", "pRedBC", "vBC", "pICMS", "vICMS", "vBCFCP", "pFCP",
                  "vFCP", "vICMSDeson", "motDesICMS", "indDeduzDeson"}},
      {"ICMS30", join({"orig", "CST"}, join(kSt, {"vICMSDeson", "motDesICMS", "indDeduzDeson"}))},
      {"ICMS40", {"orig", "CST", "vICMS", "vICMSDeson", "motDesICMS", "indDeduzDeson"}},
      {"ICMS51", {"orig", "CST", "modBC", "pRedBC", "cBenefRBC", "vBC", "pICMS", "vICMSOp",
                  "pDif", "vICMSDif", "vICMS", "vBCFCP", "pFCP", "vFCP", "pFCPDif", "vFCPDif",
                  "vFCPEfet"}},
      {"ICMS60", join({"orig", "CST"}, kStRet)},
      {"ICMS70", join({"orig", "CST", "modBC", "pRedBC", "vBC", "pICMS", "vICMS", "vBCFCP",
                       "pFCP", "vFCP"},
                      join(kSt, {"vICMSDeson", "motDesICMS", "indDeduzDeson", "vICMSSTDeson",
                                 "motDesICMSST"}))},
      {"ICMS90", join({"orig", "CST", "modBC", "vBC", "pRedBC", "pICMS", "vICMS", "vBCFCP",
                       "pFCP", "vFCP"},
                      join(kSt, {"vICMSDeson", "motDesICMS", "indDeduzDeson", "vICMSSTDeson",
                                 "motDesICMSST"}))},
      {"ICMSPart", join({"orig", "CST", "modBC", "vBC", "pRedBC", "pICMS", "vICMS"},
                        join(kSt, {"pBCOp", "UFST"}))},
      {"ICMSST", {"orig", "CST", "vBCSTRet", "pST", "vICMSSubstituto", "vICMSSTRet",
                  "vBCFCPSTRet", "pFCPSTRet", "vFCPSTRet", "vBCSTDest", "vICMSSTDest",
                  "pRedBCEfet", "vBCEfet", "pICMSEfet", "vICMSEfet"}},
      {"ICMSSN101", {"orig", "CSOSN", "pCredSN", "vCredICMSSN"}},
      {"ICMSSN102", {"orig", "CSOSN"}},
      {"ICMSSN201", join({"orig", "CSOSN"}, join(kSt, {"pCredSN", "vCredICMSSN"}))},
      {"ICMSSN202", join({"orig", "CSOSN"}, kSt)},
      {"ICMSSN500", join({"orig", "CSOSN"}, kStRet)},
      {"ICMSSN900", join({"orig", "CSOSN", "modBC", "vBC", "pRedBC", "pICMS", "vICMS"},
                         join(kSt, {"pCredSN", "vCredICMSSN"}))},
  };
  return kGroups;
}

std::vector<RowFieldSpec> ItemFields() {
  std::vector<RowFieldSpec> f = {
      {"cProd", 60, "prod/cProd"},
      {"cEAN", 31, "prod/cEAN"},
      {"xProd", 120, "prod/xProd"},
      {"NCM", 31, "prod/NCM"},
      {"CFOP", 31, "prod/CFOP"},
      {"uCom", 6, "prod/uCom"},
      {"qCom", 31, "prod/qCom"},
      {"vUnCom", 31, "prod/vUnCom"},
      {"vProd", 31, "prod/vProd"},
      {"qTrib", 31, "prod/qTrib"},
      {"vUnTrib", 31, "prod/vUnTrib"},
      {"vFrete", 31, "prod/vFrete"},
      {"vSeg", 31, "prod/vSeg"},
      {"vDesc", 31, "prod/vDesc"},
      {"vOutro1", 31, "prod/vOutro"},
      {"vPMC", 31, "prod/med/vPMC"},
      {"IPITrib_pIPI1", 31, "imposto/IPI/IPITrib/pIPI"},
      {"IPITrib_vIPI1", 31, "imposto/IPI/IPITrib/vIPI"},
      {"infAdProd", 500, "infAdProd"},
  };
  for (const auto& g : IcmsGroups()) {
    for (const char* tag : g.tags) {
      f.push_back({std::string(g.group) + "_" + tag, 31,
                   std::string("imposto/ICMS/") + g.group + "/" + tag});
    }
  }
  return f;
}

}  // namespace

const RowSetLayout& LotLayout() {
  static const RowSetLayout layout("cdsLotesDoProduto",
                                   {{"nLote", 20, "nLote"},
                                    {"qLote", 31, "qLote"},
                                    {"dFab", 31, "dFab"},
                                    {"dVal", 31, "dVal"}},
                                   {});
  return layout;
}

const RowSetLayout& ItemLayout() {
  static const RowSetLayout layout("cdsItensDaNota", ItemFields(),
                                   {{"rastro", "prod/rastro", &LotLayout()}});
  return layout;
}

const RowSetLayout& VolumeLayout() {
  static const RowSetLayout layout("cdsVolumesTransportados",
                                   {{"qVol", 31, "qVol"},
                                    {"esp", 60, "esp"},
                                    {"marca", 60, "marca"},
                                    {"nVol", 60, "nVol"},
                                    {"pesoL", 9, "pesoL"},
                                    {"pesoB", 9, "pesoB"}},
                                   {});
  return layout;
}

const RowSetLayout& InstalmentLayout() {
  static const RowSetLayout layout("cdsParcelasDaNota",
                                   {{"nDup", 60, "nDup"}, {"dVenc", 31, "dVenc"}, {"vDup", 31, "vDup"}},
                                   {});
  return layout;
}

const RowSetLayout& NotaFiscalLayout() {
  static const RowSetLayout layout(
      "cdsNotaFiscal",
      {
          {"infNFe_Id", 48, "@Id"},
          {"natOp", 60, "ide/natOp"},
          {"serie", 31, "ide/serie"},
          {"nNF", 31, "ide/nNF"},
          {"dhEmi", kDt, "ide/dhEmi"},
          {"dEmi", kDt, "ide/dEmi"},
          {"dhSaiEnt", 31, "ide/dhSaiEnt"},
          {"tpNF", 31, "ide/tpNF"},
          {"emit_CNPJ", 14, "emit/CNPJ"},
          {"emit_xNome", 60, "emit/xNome"},
          {"enderEmit_xLgr", 60, "emit/enderEmit/xLgr"},
          {"enderEmit_nro", 60, "emit/enderEmit/nro"},
          {"enderEmit_xCpl", 60, "emit/enderEmit/xCpl"},
          {"enderEmit_xBairro", 60, "emit/enderEmit/xBairro"},
          {"enderEmit_xMun", 60, "emit/enderEmit/xMun"},
          {"enderEmit_UF", 31, "emit/enderEmit/UF"},
          {"enderEmit_CEP", 31, "emit/enderEmit/CEP"},
          {"enderEmit_fone", 31, "emit/enderEmit/fone"},
          {"emit_IE", 14, "emit/IE"},
          {"IEST", 14, "emit/IEST"},
          {"emit_IM", 15, "emit/IM"},
          {"CRT", 31, "emit/CRT"},
          {"dest_CNPJ", 14, "dest/CNPJ"},
          {"dest_CPF", 11, "dest/CPF"},
          {"dest_xNome", 60, "dest/xNome"},
          {"enderDest_xLgr", 60, "dest/enderDest/xLgr"},
          {"enderDest_nro", 60, "dest/enderDest/nro"},
          {"enderDest_xBairro", 60, "dest/enderDest/xBairro"},
          {"enderDest_xMun", 60, "dest/enderDest/xMun"},
          {"enderDest_UF", 31, "dest/enderDest/UF"},
          {"enderDest_CEP", 31, "dest/enderDest/CEP"},
          {"enderDest_fone", 31, "dest/enderDest/fone"},
          {"dest_IE", 14, "dest/IE"},
          {"ICMSTot_vBC", 31, "total/ICMSTot/vBC"},
          {"vICMS", 31, "total/ICMSTot/vICMS"},
          {"vFCP", 31, "total/ICMSTot/vFCP"},
          {"vBCST", 31, "total/ICMSTot/vBCST"},
          {"vST", 31, "total/ICMSTot/vST"},
          {"vFCPST", 31, "total/ICMSTot/vFCPST"},
          {"vFCPSTRet", 31, "total/ICMSTot/vFCPSTRet"},
          {"vProd", 31, "total/ICMSTot/vProd"},
          {"vFrete", 31, "total/ICMSTot/vFrete"},
          {"vSeg", 31, "total/ICMSTot/vSeg"},
          {"ICMSTot_vDesc", 31, "total/ICMSTot/vDesc"},
          {"vIPI", 31, "total/ICMSTot/vIPI"},
          {"ICMSTot_vOutro", 31, "total/ICMSTot/vOutro"},
          {"vNF", 31, "total/ICMSTot/vNF"},
          {"ISSQNtot_vServ", 31, "total/ISSQNtot/vServ"},
          {"ISSQNtot_vBC", 31, "total/ISSQNtot/vBC"},
          {"vISS", 31, "total/ISSQNtot/vISS"},
          {"modFrete", 31, "transp/modFrete"},
          {"CNPJ", 14, "transp/transporta/CNPJ"},
          {"xNome", 60, "transp/transporta/xNome"},
          {"xEnder", 60, "transp/transporta/xEnder"},
          {"transporta_xMun", 60, "transp/transporta/xMun"},
          {"IE2", 14, "transp/transporta/IE"},
          {"transporta_UF", 31, "transp/transporta/UF"},
          {"veicTransp_placa", 31, "transp/veicTransp/placa"},
          {"veicTransp_UF", 31, "transp/veicTransp/UF"},
          {"veicTransp_RNTC", 20, "transp/veicTransp/RNTC"},
          {"infAdFisco", 2000, "infAdic/infAdFisco"},
          {"infCpl", 5000, "infAdic/infCpl"},
          // Read by report templates only (through the row set's data set, not the tables): the
          // layout version, the environment, the exit date and time of layouts before 3.10, the
          // recipient's address complement, the further totals and the authorisation that an
          // nfeProc carries beside the NF-e.
          {"versao", 10, "@versao"},
          {"tpAmb", 31, "ide/tpAmb"},
          {"dSaiEnt", 31, "ide/dSaiEnt"},
          {"hSaiEnt", 31, "ide/hSaiEnt"},
          {"enderDest_xCpl", 60, "dest/enderDest/xCpl"},
          {"vICMSDeson", 31, "total/ICMSTot/vICMSDeson"},
          {"vFCPUFDest", 31, "total/ICMSTot/vFCPUFDest"},
          {"vICMSUFDest", 31, "total/ICMSTot/vICMSUFDest"},
          {"vICMSUFRemet", 31, "total/ICMSTot/vICMSUFRemet"},
          {"vII", 31, "total/ICMSTot/vII"},
          {"vPIS", 31, "total/ICMSTot/vPIS"},
          {"vCOFINS", 31, "total/ICMSTot/vCOFINS"},
          {"vTotTrib", 31, "total/ICMSTot/vTotTrib"},
          {"nProt", 31, "/protNFe/infProt/nProt"},
          {"dhRecbto", 31, "/protNFe/infProt/dhRecbto"},
      },
      {{"det", "det", &ItemLayout()},
       {"vol", "transp/vol", &VolumeLayout()},
       {"dup", "cobr/dup", &InstalmentLayout()}});
  return layout;
}

}  // namespace inv
