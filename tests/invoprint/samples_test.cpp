// Real-world NF-e files of several layouts, when the shared samples folder is present.
#include <gtest/gtest.h>

#include <filesystem>

#include "inv_support.h"
#include "tf_impressao.h"

namespace {

// The shared folder sits beside the checkout (or beside the worktrees' folder).
std::string SamplesFolder() {
  for (const char* rel : {"/../shared/nfe-samples/", "/../../shared/nfe-samples/"}) {
    const std::string dir = std::string(TEST_SOURCE_DIR) + rel;
    if (std::filesystem::exists(dir)) return dir;
  }
  return {};
}

TEST(Samples, LoadEveryLayoutWithoutAMessage) {
  const std::string dir = SamplesFolder();
  if (dir.empty()) GTEST_SKIP() << "no samples folder";
  const struct {
    const char* file;
    int item_rows;
    int instalments;
    const char* pages;
    const char* issued;
  } cases[] = {
      {"nfe-2.00-2-items.xml", 5, 0, "1", "16/09/2011"},
      {"nfe-3.10-7-instalments.xml", 5, 7, "1", "27/03/2015 09:40:00"},
      {"nfe-4.00-12-instalments.xml", 122, 12, "4", "12/05/2025 12:34:49"},
  };
  for (const auto& c : cases) {
    if (!std::filesystem::exists(dir + c.file)) continue;
    invtest::Messages messages;
    inv::TF_Impressao job;
    job.XTPNFE.XMLDataFile = dir + c.file;
    EXPECT_TRUE(job.IniciaRetornaDadosDANFE()) << c.file;
    EXPECT_TRUE(messages.all().empty()) << messages.Texts();
    EXPECT_EQ(job.memItens.RecordCount(), c.item_rows) << c.file;
    EXPECT_EQ(job.memFatura.RecordCount(), c.instalments) << c.file;
    EXPECT_EQ(invtest::V(job.memNotaFiscal, 0, "QtdePaginas"), c.pages) << c.file;
    EXPECT_EQ(invtest::V(job.memNotaFiscal, 0, "DataEmissao"), c.issued) << c.file;
    EXPECT_EQ(job.memNotaFiscal.Value(0, "ChaveDeAcesso").size(), 44u) << c.file;
    EXPECT_FALSE(job.memNotaFiscal.Value(0, "ValorFatExtenso").empty()) << c.file;
  }
}

}  // namespace
