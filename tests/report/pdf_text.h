// The report tests' view of a PDF: the text of each page, and the shared real-world samples.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/display_list.h"
#include "report/renderer.h"
#include "run_command.h"
#include "temp_dir.h"

namespace inv::report {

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
