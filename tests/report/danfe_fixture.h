// The seven DANFE tables in memory, with their field names, filled with a plausible invoice.
// `items` rows in memItens, `instalments` rows in memFatura; QtdePaginas counted as the loader
// counts it (20 rows on the first page, 50 on every further one).
#pragma once

#include <string>
#include <vector>

#include "report/report_data.h"

namespace invtest {

inline const std::vector<std::string> kNotaFiscalFields = {
    "Nro", "Serie", "Tipo", "Natureza", "BaseIcms", "ValorIcms", "BaseIcmsSubst", "ValorIcmsSubst",
    "ValorFrete", "ValorSeguro", "ValorDesconto", "ValorOutros", "ValorIpi", "ValorProduto",
    "ValorTotalNF", "TotalServISSQN", "BaseISSQN", "ValorISSQN", "ValorFatExtenso",
    "ChaveDeAcesso", "DataEmissao", "DataSaida", "LogoMarca", "IESubstTrib", "QtdePaginas",
    "Protocolo", "ObsComplementar", "CRT", "vFCP", "vFCPST", "vFCPSTRet"};
inline const std::vector<std::string> kEmitenteFields = {
    "Nome", "Endereco", "Bairro", "Cep", "Cidade", "Fone", "Cnpj", "IE", "UF", "IM", "End_Num",
    "End_Comp"};
inline const std::vector<std::string> kDestinatarioFields = {
    "Nome", "Endereco", "Bairro", "Cep", "Cidade", "UF", "Fone", "Cnpj", "IE"};
inline const std::vector<std::string> kTranspFields = {
    "Nome", "Endereco", "Cidade", "UF", "Cnpj", "IE", "Placa", "PlacaUF", "CodANTF", "Qtde",
    "Especie", "Marca", "Numeracao", "PesoBruto", "PesoLiq", "Modalidade"};
inline const std::vector<std::string> kItensFields = {
    "Codigo", "Descricao", "Ncm", "Cst", "Cfop", "Un", "Qtde", "Unitario", "Total", "BaseIcms",
    "ValorIcms", "ValorIpi", "AliqIcms", "AliqIpi", "Desc", "UnTrib", "qTrib", "vBCST", "vICMSST",
    "cEAN", "NroLote", "QtdLote", "vPMC", "dFAB", "dVAL", "Orig", "pRedBCST", "pRedBC", "IdProd",
    "vFrete", "vOutro", "vSeg", "vDesc", "vBCFCPST", "pFCPST", "vFCPST"};
inline const std::vector<std::string> kFaturaFields = {"Fatura", "Vencimento", "Valor"};
inline const std::vector<std::string> kLoteFields = {"NroLote", "QtdLote", "vPMC", "dFAB", "dVAL",
                                                     "IdProd"};

inline constexpr char kKey[] = "35240612345678000190550010000123451000123458";

inline int PagesFor(int rows) {
  if (rows <= 20) return 1;
  if (rows <= 70) return 2;
  return 1 + (rows - 20 + 49) / 50;
}

struct DanfeTables {
  inv::report::MemoryDataSet nf{kNotaFiscalFields};
  inv::report::MemoryDataSet e{kEmitenteFields};
  inv::report::MemoryDataSet d{kDestinatarioFields};
  inv::report::MemoryDataSet t{kTranspFields};
  inv::report::MemoryDataSet i{kItensFields};
  inv::report::MemoryDataSet f{kFaturaFields};
  inv::report::MemoryDataSet l{kLoteFields};
  inv::report::ReportData data;

  explicit DanfeTables(int items = 3, int instalments = 3) {
    data.Register("NF", &nf);
    data.Register("E", &e);
    data.Register("D", &d);
    data.Register("T", &t);
    data.Register("I", &i);
    data.Register("F", &f);
    data.Register("L", &l);
    FillHeader();
    SetItems(items);
    SetInstalments(instalments);
  }
  DanfeTables(const DanfeTables&) = delete;
  DanfeTables& operator=(const DanfeTables&) = delete;

  void FillHeader() {
    nf.Clear();
    const int r = nf.Append();
    nf.Set(r, "Nro", "12345");
    nf.Set(r, "Serie", "1");
    nf.Set(r, "Tipo", "1");
    nf.Set(r, "Natureza", "VENDA DE MERCADORIA");
    nf.Set(r, "BaseIcms", "1000.00");
    nf.Set(r, "ValorIcms", "180.00");
    nf.Set(r, "BaseIcmsSubst", "0.00");
    nf.Set(r, "ValorIcmsSubst", "0.00");
    nf.Set(r, "ValorFrete", "15.50");
    nf.Set(r, "ValorSeguro", "0.00");
    nf.Set(r, "ValorDesconto", "0.00");
    nf.Set(r, "ValorOutros", "0.00");
    nf.Set(r, "ValorIpi", "0.00");
    nf.Set(r, "ValorProduto", "1000.00");
    nf.Set(r, "ValorTotalNF", "1015.50");
    nf.Set(r, "ValorFatExtenso", "(Um mil e quinze reais e cinq\xfc" "enta centavos)");
    nf.Set(r, "ChaveDeAcesso", kKey);
    nf.Set(r, "DataEmissao", "2024-06-10");
    nf.Set(r, "DataSaida", "2024-06-10T09:40:00-");
    nf.Set(r, "Protocolo", "135240001234567");
    nf.Set(r, "ObsComplementar", "Documento emitido por ME ou EPP optante pelo Simples Nacional.");
    e.Clear();
    const int er = e.Append();
    e.Set(er, "Nome", "COMERCIO DE PECAS S\xc3O JO\xc3O LTDA");
    e.Set(er, "Endereco", "RUA DAS FLORES, 100");
    e.Set(er, "Bairro", "CENTRO");
    e.Set(er, "Cep", "01311000");
    e.Set(er, "Cidade", "S\xc3O PAULO");
    e.Set(er, "UF", "SP");
    e.Set(er, "Fone", "1133334444");
    e.Set(er, "Cnpj", "12345678000190");
    e.Set(er, "IE", "123456789012");
    e.Set(er, "IM", "998877");
    d.Clear();
    const int dr = d.Append();
    d.Set(dr, "Nome", "JOS\xc9 DA SILVA");
    d.Set(dr, "Endereco", "AV PAULISTA, 1000");
    d.Set(dr, "Bairro", "BELA VISTA");
    d.Set(dr, "Cep", "01310100");
    d.Set(dr, "Cidade", "S\xc3O PAULO");
    d.Set(dr, "UF", "SP");
    d.Set(dr, "Fone", "11987654321");
    d.Set(dr, "Cnpj", "12345678909");
    d.Set(dr, "IE", "ISENTO");
    t.Clear();
    const int tr = t.Append();
    t.Set(tr, "Nome", "TRANSPORTES RAPIDOS LTDA");
    t.Set(tr, "Cnpj", "98765432000110");
    t.Set(tr, "IE", "11223344556");
    t.Set(tr, "Modalidade", "0");
    t.Set(tr, "Qtde", "2");
    t.Set(tr, "Especie", "CAIXA");
    t.Set(tr, "PesoBruto", "12.500");
  }

  void SetItems(int rows) {
    i.Clear();
    for (int n = 0; n < rows; ++n) {
      const int r = i.Append();
      const std::string k = std::to_string(n + 1);
      i.Set(r, "Codigo", "P" + k);
      i.Set(r, "Descricao", "PRODUTO DE TESTE NUMERO " + k);
      i.Set(r, "Ncm", "84713012");
      i.Set(r, "Cst", "000");
      i.Set(r, "Cfop", "5102");
      i.Set(r, "Un", "UN");
      i.Set(r, "Qtde", "1.0000");
      i.Set(r, "Unitario", "10.00");
      i.Set(r, "Total", "10.00");
      i.Set(r, "BaseIcms", "10.00");
      i.Set(r, "ValorIcms", "1.80");
      i.Set(r, "ValorIpi", "0.00");
      i.Set(r, "AliqIcms", "18");
      i.Set(r, "AliqIpi", "0");
      i.Set(r, "IdProd", std::to_string(r + 1));
    }
    nf.Set(0, "QtdePaginas", std::to_string(PagesFor(rows)));
  }

  void SetInstalments(int count) {
    f.Clear();
    for (int n = 0; n < count; ++n) {
      const int r = f.Append();
      f.Set(r, "Fatura", "00" + std::to_string(n + 1));
      f.Set(r, "Vencimento", "2024-0" + std::to_string(7 + n % 3) + "-10");
      f.Set(r, "Valor", std::to_string(100 + n) + ".50");
    }
  }
};

}  // namespace invtest
