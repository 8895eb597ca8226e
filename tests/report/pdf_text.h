// The report tests' view of a PDF: the text of each page; the shared real-world samples and
// the templates shipped with the sources.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "report/danfe.h"
#include "report/display_list.h"
#include "report/report_template.h"
#include "report/renderer.h"
#include "run_command.h"
#include "temp_dir.h"

namespace inv::report {

// A template shipped beside the DANFE templates (kTemplateFile, kNationalTemplateFile, ...),
// loaded once for the test program.
inline const ReportTemplate& ShippedTemplate(const std::string& file) {
  static std::vector<std::pair<std::string, std::unique_ptr<ReportTemplate>>> loaded;
  for (const auto& [name, t] : loaded) {
    if (name == file) return *t;
  }
  std::string error;
  auto t = LoadTemplate(BuiltinTemplatePath(file), &error);
  EXPECT_NE(t, nullptr) << error;
  loaded.emplace_back(file, std::move(t));
  return *loaded.back().second;
}

// The shared folder of real NF-e files beside the checkout (or beside the worktrees' folder);
// "" when absent.
inline std::string SamplesFolder() {
  for (const char* rel : {"/../shared/nfe-samples/", "/../../shared/nfe-samples/"}) {
    const std::string dir = std::string(TEST_SOURCE_DIR) + rel;
    if (std::filesystem::exists(dir)) return dir;
  }
  return {};
}

// The text of each page of the report's PDF, line by line as laid out, with every run of blanks
// and line ends made one blank (the widths of the gaps are not what is tested).
// With `raw`, in the order the page draws its text rather than as laid out.
inline std::vector<std::string> PdfPageTexts(const PreparedReport& r, bool raw = false) {
  tvtest::TempDir dir;
  const std::string pdf = dir.File("danfe.pdf");
  std::string error;
  EXPECT_TRUE(RenderPdfFile(r, pdf, &error)) << error;
  const tvtest::CommandOutput out = tvtest::RunCommand(std::string("pdftotext ") + (raw ? "-raw" : "-layout") + " -enc UTF-8 " + pdf + " -");
  EXPECT_EQ(out.exitCode, 0) << "pdftotext is missing: run scripts/deps";
  std::vector<std::string> pages(1);
  for (char c : out.text) {
    if (c == '\f') {
      pages.emplace_back();
    } else if (c == ' ' || c == '\n' || c == '\t') {
      if (!pages.back().empty() && pages.back().back() != ' ') pages.back() += ' ';
    } else {
      pages.back() += c;
    }
  }
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

}  // namespace inv::report
