// invoprint danfe with an NFC-e: the receipt chosen by the model, its outputs, the warning of a
// file without infNFeSupl, and the options that belong to the receipt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nfce_support.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

const std::string kCli = std::string(TEST_BINARY_DIR) + "/bin/invoprint";

void Write(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The size of the PDF's first page in whole millimetres, "WxH", from pdfinfo.
std::string PageSize(const std::string& pdf) {
  const tvtest::CommandOutput out = tvtest::RunCommand("pdfinfo " + pdf);
  const size_t at = out.text.find("Page size:");
  if (at == std::string::npos) return out.text;
  double w = 0, h = 0;
  std::sscanf(out.text.c_str() + at, "Page size: %lf x %lf", &w, &h);
  return std::to_string(static_cast<int>(w / 72 * 25.4 + 0.5)) + "x" + std::to_string(static_cast<int>(h / 72 * 25.4 + 0.5));
}

TEST(NfceCli, Model65PrintsTheReceiptByItselfWithEveryOutput) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  tvtest::TempDir dir;
  nfcetest::Note n;
  const std::string xml = dir.File("nfce.xml");
  Write(xml, nfcetest::Xml(n));
  const std::string pdf = dir.File("cupom.pdf"), bin = dir.File("cupom.bin");
  tvtest::CommandOutput out = tvtest::RunCommand(kCli + " danfe " + xml + " -o " + pdf + " --png " + dir.File("png") +
                                                 " --escpos " + bin);
  ASSERT_EQ(out.exitCode, 0) << out.text;
  EXPECT_NE(out.text.find(pdf + " (1 page)"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find(bin + " (ESC/POS, "), std::string::npos) << out.text;
  EXPECT_EQ(PageSize(pdf).substr(0, 3), "80x");
  bool ok = false;
  EXPECT_EQ(nfcetest::ReadQrCodes(dir.File("png/danfe-1.png"), &ok), std::vector<std::string>{nfcetest::kQr});
  const nfcetest::Printed printed = nfcetest::DecodeEscPos(Read(bin));
  ASSERT_EQ(printed.copies.size(), 1u);
  EXPECT_EQ(printed.copies[0].qr, std::vector<std::string>{nfcetest::kQr});
  EXPECT_EQ(printed.codePage, 3);

  // 58 mm, code page 850, the summary form.
  out = tvtest::RunCommand(kCli + " danfe " + xml + " -o " + pdf + " --paper 58 --escpos " + bin +
                           " --codepage 850 --summary");
  ASSERT_EQ(out.exitCode, 0) << out.text;
  EXPECT_EQ(PageSize(pdf).substr(0, 3), "58x");
  EXPECT_EQ(nfcetest::DecodeEscPos(Read(bin)).codePage, 2);
  // A4 pages, and a model 55 file as a receipt when asked.
  out = tvtest::RunCommand(kCli + " danfe " + xml + " -o " + pdf + " --paper a4");
  ASSERT_EQ(out.exitCode, 0) << out.text;
  EXPECT_EQ(PageSize(pdf), "210x297");
  const std::string nfe = std::string(TEST_FIXTURE_DIR) + "/nfe/nfe-lots.xml";
  out = tvtest::RunCommand(kCli + " danfe " + nfe + " -o " + pdf + " --layout nfce");
  EXPECT_EQ(out.exitCode, 0) << out.text;
  EXPECT_EQ(PageSize(pdf).substr(0, 3), "80x");
  // The classic layout of a model 65 file when asked.
  out = tvtest::RunCommand(kCli + " danfe " + xml + " -o " + pdf + " --layout classico");
  EXPECT_EQ(out.exitCode, 0) << out.text;
  EXPECT_EQ(PageSize(pdf), "210x297");
}

TEST(NfceCli, WithoutSupplementItWarnsAndStillPrints) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  tvtest::TempDir dir;
  nfcetest::Note n;
  n.supplement = "";
  const std::string xml = dir.File("nfce.xml");
  Write(xml, nfcetest::Xml(n));
  const tvtest::CommandOutput out = tvtest::RunCommand(kCli + " danfe " + xml + " -o " + dir.File("c.pdf"));
  EXPECT_EQ(out.exitCode, 0) << out.text;
  EXPECT_NE(out.text.find("invoprint danfe: warning: " + xml + " has no infNFeSupl/qrCode; the receipt is printed "
                          "without its QR code"),
            std::string::npos)
      << out.text;
  const tvtest::CommandOutput text = tvtest::RunCommand("pdftotext " + dir.File("c.pdf") + " -");
  EXPECT_NE(text.text.find("SEM QR CODE"), std::string::npos) << text.text;
}

TEST(NfceCli, ReceiptOptionsAreRefusedWhereTheyDoNotBelong) {
  if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "invoprint not built";
  tvtest::TempDir dir;
  const std::string nfe = std::string(TEST_FIXTURE_DIR) + "/nfe/nfe-lots.xml";
  const std::string xml = dir.File("nfce.xml");
  Write(xml, nfcetest::Xml(nfcetest::Note{}));
  const struct {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {nfe + " -o " + dir.File("a.pdf") + " --paper 58", 2, "are for an NFC-e (model 65)"},
      {nfe + " --escpos " + dir.File("a.bin"), 2, "are for an NFC-e (model 65)"},
      {xml + " -o " + dir.File("a.pdf") + " --paper 76", 2, "--paper takes 80, 58 or a4, not '76'"},
      {xml + " --escpos " + dir.File("a.bin") + " --codepage 437", 2, "--codepage takes 860 or 850"},
      {xml + " --escpos " + xml, 1, "is one of the inputs; nothing written"},
      {xml + " -o " + dir.File("a.pdf") + " --logo " + xml, 2, "the NFC-e receipt prints no logo"},
      {dir.File("none.xml") + " --layout nfce -o " + dir.File("a.pdf"), 1, "Arquivo XML não encontrado"},
  };
  for (const auto& c : cases) {
    const tvtest::CommandOutput out = tvtest::RunCommand(kCli + " danfe " + c.args);
    EXPECT_EQ(out.exitCode, c.status) << c.args << "\n" << out.text;
    EXPECT_NE(out.text.find(c.says), std::string::npos) << c.args << "\n" << out.text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.pdf")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.bin")));
  EXPECT_EQ(Read(xml), nfcetest::Xml(nfcetest::Note{}));
}

}  // namespace
