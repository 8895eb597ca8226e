// The C exports: RetornaDadosDANFE's seven tables, Impressao's data path, the table handles.
#include <gtest/gtest.h>

#include "inv_support.h"

namespace {

struct Tables {
  InvTable* t[7] = {};
  ~Tables() {
    for (auto* p : t) InvTableFree(p);
  }
  void Load(const char* xml) { RetornaDadosDANFE(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], xml); }
  std::string Get(int table, int record, const char* field) const {
    return InvTableValue(t[table], record, InvTableFieldIndex(t[table], field));
  }
};

TEST(Exports, RetornaDadosDanfeHandsBackTheSevenTablesWithTheirStructure) {
  invtest::Messages messages;
  Tables tables;
  const std::string xml = invtest::Fixture("nfe-lots.xml");
  tables.Load(xml.c_str());
  EXPECT_TRUE(messages.all().empty()) << messages.Texts();
  const struct {
    int fields;
    int records;
    const char* first_field;
    const char* last_field;
  } expected[7] = {
      {31, 1, "Nro", "vFCPSTRet"}, {12, 1, "Nome", "End_Comp"}, {9, 1, "Nome", "IE"},
      {16, 1, "Nome", "Modalidade"}, {36, 5, "Codigo", "vFCPST"}, {3, 0, "Fatura", "Valor"},
      {6, 3, "NroLote", "IdProd"},
  };
  for (int i = 0; i < 7; ++i) {
    ASSERT_NE(tables.t[i], nullptr);
    EXPECT_EQ(InvTableFieldCount(tables.t[i]), expected[i].fields) << i;
    EXPECT_EQ(InvTableRecordCount(tables.t[i]), expected[i].records) << i;
    EXPECT_STREQ(InvTableFieldName(tables.t[i], 0), expected[i].first_field);
    EXPECT_STREQ(InvTableFieldName(tables.t[i], expected[i].fields - 1), expected[i].last_field);
  }
  const int pages = InvTableFieldIndex(tables.t[0], "qtdepaginas");
  EXPECT_EQ(pages, 24);
  EXPECT_EQ(InvTableFieldIsInteger(tables.t[0], pages), 1);
  EXPECT_EQ(InvTableFieldSize(tables.t[0], InvTableFieldIndex(tables.t[0], "ObsComplementar")), 5000);
  EXPECT_EQ(InvTableFieldSize(tables.t[4], InvTableFieldIndex(tables.t[4], "Un")), 6);
  EXPECT_EQ(tables.Get(0, 0, "QtdePaginas"), "1");
  EXPECT_EQ(tables.Get(0, 0, "Protocolo"), "");
  EXPECT_EQ(tables.Get(6, 2, "IdProd"), "5");
  // Out-of-range arguments read as nothing.
  EXPECT_STREQ(InvTableValue(tables.t[0], 1, 0), "");
  EXPECT_EQ(InvTableFieldName(tables.t[0], 99), nullptr);
  EXPECT_EQ(InvTableFieldIndex(tables.t[0], "nada"), -1);
  EXPECT_EQ(InvTableRecordCount(nullptr), 0);
}

TEST(Exports, RetornaDadosDanfeHandsBackEmptyTablesWhenTheHeaderFails) {
  invtest::Messages messages;
  Tables tables;
  tables.Load(nullptr);  // reads as ""
  ASSERT_EQ(messages.all().size(), 1u);
  EXPECT_EQ(messages.all()[0].text, "Erro ao carregar dados do Cabeçalho!\rERRO: Arquivo XML não encontrado: ");
  for (auto* t : tables.t) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(InvTableRecordCount(t), 0);
  }
  // A null out pointer is skipped.
  RetornaDadosDANFE(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "");
}

TEST(Exports, ImpressaoJoinsFolderAndNameAndSaysTheReportIsNotAvailable) {
  tvtest::TempDir dir;
  invtest::WriteFile(dir.File("notasNFe.xml"), invtest::MinimalNfe(""));
  {
    invtest::Messages messages;
    const std::string folder = dir.File("notas");  // no trailing separator: nothing inserted
    Impressao(folder.c_str(), "NFe.xml", "DANFE.fr3", "123", 1, 1);
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].title, "Aviso");
    EXPECT_NE(messages.all()[0].text.find("não está disponível"), std::string::npos);
  }
  {
    invtest::Messages messages;
    const std::string folder = dir.path().string() + "/";
    Impressao(folder.c_str(), "NFe.xml", nullptr, nullptr, 0, 2);
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].text, "Erro ao carregar dados do Cabeçalho!\rERRO: Arquivo XML não encontrado: " + folder + "NFe.xml");
  }
}

}  // namespace
