// The C exports: RetornaDadosDANFE's seven tables, Impressao's order of steps and modes, the
// table handles.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "inv_support.h"
#include "report/danfe.h"
#include "scoped_env.h"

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

// Impressao with its report definition in a host folder of its own, the preview folder and the
// viewer (a script that records what it was asked to open) taken from the environment.
class ImpressaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(inv::report::BuiltinTemplatePath(), host_.File("DANFE.xml"));
    invtest::WriteFile(host_.File("broken.xml"), "<report><page><band type=\"x\"/></page></report>");
    invtest::WriteFile(notes_.File("NFe.xml"), invtest::MinimalNfe(invtest::Items(3)));
    std::ofstream(host_.File("viewer.sh")) << "#!/bin/sh\necho \"$1\" >> " << host_.File("opened.txt") << "\n";
    std::filesystem::permissions(host_.File("viewer.sh"), std::filesystem::perms::owner_all);
    InvoprintSetHostFolder(host_.path().c_str());
  }
  void TearDown() override { InvoprintSetHostFolder(""); }

  // The lines the viewer script wrote, waiting up to two seconds for `count` of them (it runs
  // detached from the call).
  std::vector<std::string> Opened(size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
      lines.clear();
      std::ifstream in(host_.File("opened.txt"));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
  }

  tvtest::TempDir host_;
  tvtest::TempDir notes_;
  tvtest::TempDir cache_;
  tvtest::ScopedEnv cache_env_{"XDG_CACHE_HOME", cache_.path().string()};
  tvtest::ScopedEnv viewer_env_{"INVOPRINT_VIEWER", host_.File("viewer.sh")};
  const std::string preview_ = cache_.File("invoprint/danfe-preview.pdf");
  const std::string designer_ = cache_.File("invoprint/danfe-designer.pdf");
};

TEST_F(ImpressaoTest, TheReportDefinitionComesBeforeTheLoaderAndOnlyPrepareShowsNothing) {
  const std::string folder = notes_.path().string() + "/";
  const struct {
    const char* folder;
    const char* xml;
    const char* report;
    int32_t mode;
    std::vector<std::string> messages;  // "title|text"
  } cases[] = {
      // A missing definition ends the job before the loader: not even the missing XML is told.
      {folder.c_str(), "absent.xml", "none.xml", 1, {}},
      {nullptr, nullptr, nullptr, 1, {}},
      // A definition that cannot be read is told, still before the loader.
      {folder.c_str(), "absent.xml", "broken.xml", 1, {"Erro|"}},
      // Prepare only: the loader and the report run, nothing is written or shown.
      {folder.c_str(), "NFe.xml", "DANFE.xml", 2, {}},
      {folder.c_str(), "NFe.xml", "DANFE.xml", -1, {}},
      // The folder is joined to the name as it stands (notes + "NFe.xml" = notesNFe.xml).
      {notes_.path().c_str(), "NFe.xml", "DANFE.xml", 1,
       {"Erro|Erro ao carregar dados do Cabeçalho!\rERRO: Arquivo XML não encontrado: " +
        notes_.path().string() + "NFe.xml"}},
  };
  for (const auto& c : cases) {
    invtest::Messages messages;
    Impressao(c.folder, c.xml, c.report, "135240001234567", 1, c.mode);
    ASSERT_EQ(messages.all().size(), c.messages.size()) << c.report << " " << messages.Texts();
    for (size_t i = 0; i < c.messages.size(); ++i) {
      const std::string got = messages.all()[i].title + "|" + messages.all()[i].text;
      EXPECT_EQ(got.substr(0, c.messages[i].size()), c.messages[i]);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(preview_));
  EXPECT_FALSE(std::filesystem::exists(designer_));
  EXPECT_FALSE(std::filesystem::exists(host_.File("opened.txt")));
}

TEST_F(ImpressaoTest, PreviewAndDesignerWriteTheirPdfAndOpenTheViewer) {
  const std::string folder = notes_.path().string() + "/";
  invtest::Messages messages;
  Impressao(folder.c_str(), "NFe.xml", "DANFE.xml", "135240001234567", 0, 1);
  ASSERT_TRUE(std::filesystem::exists(preview_));
  std::ifstream in(preview_, std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_NE(pdf.find("Copias=0"), std::string::npos);  // 0 copies passed on unchanged
  EXPECT_FALSE(std::filesystem::exists(designer_));
  EXPECT_EQ(Opened(1), std::vector<std::string>{preview_});

  Impressao(folder.c_str(), "NFe.xml", "DANFE.xml", "", 1, 0);
  EXPECT_TRUE(std::filesystem::exists(designer_));
  EXPECT_EQ(Opened(2), (std::vector<std::string>{preview_, designer_}));
  EXPECT_TRUE(messages.all().empty()) << messages.Texts();
}

TEST_F(ImpressaoTest, AViewerThatCannotStartIsToldAndThePreviewStaysInPlace) {
  tvtest::ScopedEnv viewer("INVOPRINT_VIEWER", "no-such-viewer-here");
  const std::string folder = notes_.path().string() + "/";
  invtest::Messages messages;
  Impressao(folder.c_str(), "NFe.xml", "DANFE.xml", "", 1, 1);
  ASSERT_EQ(messages.all().size(), 1u);
  EXPECT_EQ(messages.all()[0].title, "Erro");
  EXPECT_NE(messages.all()[0].text.find("no-such-viewer-here: not found"), std::string::npos);
  EXPECT_NE(messages.all()[0].text.find(preview_), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(preview_));
}

}  // namespace
