// The receipt through the library: a host that names the receipt's template gets the DANFE NFC-e.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../invoprint/inv_support.h"
#include "invoprint.h"
#include "nfce_support.h"
#include "report/danfe.h"
#include "report/nfce_report.h"
#include "run_command.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

TEST(NfceLibrary, ImpressaoPrintsTheReceiptWithTheReceiptsTemplate) {
  tvtest::TempDir host, cache;
  tvtest::ScopedEnv cacheEnv("XDG_CACHE_HOME", cache.path().string());
  tvtest::ScopedEnv viewerEnv("INVOPRINT_VIEWER", "true");
  std::filesystem::copy_file(inv::report::BuiltinTemplatePath(inv::report::kNfceTemplateFile),
                             host.File("cupom.xml"));
  const std::string folder = host.path().string() + "/";
  nfcetest::Note n;
  invtest::WriteFile(host.File("nfce.xml"), nfcetest::Xml(n));
  n.supplement = "";
  invtest::WriteFile(host.File("sem-qr.xml"), nfcetest::Xml(n));
  const std::string preview = cache.File("invoprint/danfe-preview.pdf");

  InvoprintSetHostFolder((folder).c_str());
  invtest::Messages messages;
  Impressao(folder.c_str(), "nfce.xml", "cupom.xml", "", 1, 1);
  EXPECT_TRUE(messages.all().empty()) << messages.Texts();
  ASSERT_TRUE(std::filesystem::exists(preview));
  const tvtest::CommandOutput text = tvtest::RunCommand("pdftotext -layout " + preview + " -");
  EXPECT_NE(text.text.find("Valor a Pagar R$"), std::string::npos) << text.text;
  EXPECT_NE(text.text.find("4120 0323 2850 8900 0185 6500 1000 0013 0518 1782 2496"), std::string::npos);
  EXPECT_NE(tvtest::RunCommand("pdfinfo " + preview).text.find("226.772 x"), std::string::npos);  // 80 mm

  Impressao(folder.c_str(), "sem-qr.xml", "cupom.xml", "", 1, 2);
  ASSERT_EQ(messages.all().size(), 1u);
  EXPECT_NE(messages.all()[0].text.find("SEM QR CODE"), std::string::npos);
  InvoprintSetHostFolder("");
}

}  // namespace
