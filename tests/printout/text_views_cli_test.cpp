// tapevault text for people: a shop's day written by the virtual printer, shown as terminal
// text, as an HTML page opened in a real headless browser, and as a PDF read back with poppler.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "mfd_script.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr char kSummary[] = "sections 2, commands decoded 37, printed 37, messages 0\n";

// The shop's day of the virtual printer's examples: nine documents, the second of them the
// coupon COO 2 with the coffee, the sugar and the bread.
struct ShopDay {
  tvtest::TempDir dir;
  std::string mfd = dir.File("day.mfd");
  std::string printed;  // the text the printer printed
  ShopDay() {
    const std::string script = ReadFile(std::string(TEST_SOURCE_DIR) + "/tools/vprinter/examples/shop-day.txt");
    printed = tvtest::SimulateScript(script, mfd).text;
  }
  tvtest::CommandOutput Text(const std::string& arguments) const {
    return tvtest::RunTapevault("text '" + mfd + "' " + arguments);
  }
};

TEST(TextViewsCli, PipesKeepTheBytesAndPlainTextHasNoPrinterSequence) {
  ShopDay day;
  ASSERT_FALSE(day.printed.empty());
  // Byte for byte, the default for a pipe: what the printer printed, less its paper cuts (only the
  // printer itself cuts; a replay's text has none).
  std::string uncut = day.printed;
  for (const char* cut : {"\x1Bi", "\x1Bm"}) {
    for (size_t at; (at = uncut.find(cut)) != std::string::npos;) uncut.erase(at, 2);
  }
  EXPECT_EQ(day.Text("").text, uncut + kSummary);

  const tvtest::CommandOutput plain = day.Text("--plain");
  ASSERT_EQ(plain.exitCode, 0) << plain.text;
  for (const char c : plain.text) ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int{c};
  EXPECT_EQ(Count(plain.text, "\n== "), 8u);  // a rule before each of the nine documents
  for (const char* line : {
           "== COO 000002  01/12/2003 09:12:00  CUPOM FISCAL ==\n",
           "\n            C U P O M   F I S C A L\n",
           "\n001 7891000100103  CAFE TORRADO E MOIDO 500G\n         2 X 8,99       T18,00%           17,98G\n",
           "\nObrigado pela preferencia!\n------------------------------------------------\n",
           "\nNOME:JOSÉ DA SILVA\n",
           "\n== document 4  01/12/2003 10:30:23  CUPOM ADICIONAL ==\n",  // no COO line
           "\n== COO 000008  02/12/2003 07:55:00  REDUÇÃO Z ==\n",
       }) {
    EXPECT_NE(plain.text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(day.Text("--plain --color=never").text, plain.text);

  // Bold in the terminal's bold, when asked for or when stdout is a terminal.
  std::string bold = day.Text("--plain --color=always").text;
  EXPECT_NE(bold.find("      \x1B[1mCOO:000002\x1B[22m\n"), std::string::npos);
  EXPECT_NE(bold.find("\x1B[1mTOTAL  R$                                 26,53\x1B[22m\n"), std::string::npos);
  for (const char* sgr : {"\x1B[1m", "\x1B[22m"}) {
    for (size_t at; (at = bold.find(sgr)) != std::string::npos;) bold.erase(at, std::string(sgr).size());
  }
  EXPECT_EQ(bold, plain.text);

  if (tvtest::RunCommand("command -v script").exitCode != 0) return;  // no pseudo-terminal at hand
  const std::string onTerminal = "script -qec \"" + std::string(TEST_BINARY_DIR) + "/bin/tapevault text '" +
                                 day.mfd + "'\" /dev/null";
  const tvtest::CommandOutput terminal = tvtest::RunCommand("env -u NO_COLOR " + onTerminal);
  EXPECT_NE(terminal.text.find("\x1B[1mCOO:000002\x1B[22m"), std::string::npos);
  EXPECT_EQ(terminal.text.find("\x1B@"), std::string::npos);
  const tvtest::CommandOutput noColor = tvtest::RunCommand("NO_COLOR=1 " + onTerminal);
  EXPECT_NE(noColor.text.find("COO:000002"), std::string::npos);
  EXPECT_EQ(noColor.text.find("\x1B"), std::string::npos);
}

// The headless browser of the system, or "" when it is not installed.
std::string Browser() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

tvtest::CommandOutput RunBrowser(const tvtest::TempDir& dir, const std::string& arguments) {
  // A profile and a home of its own, nothing fetched from the network, no sandbox (the tests may
  // run as root).
  return tvtest::RunCommand("HOME='" + dir.File("home") + "' timeout 120 " + Browser() +
                            " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                            " --disable-background-networking --disable-component-update --disable-sync"
                            " --user-data-dir='" + dir.File("profile") + "' " + arguments);
}

TEST(TextViewsCli, TheHtmlPageShowsPaperStripsOf48ColumnsInABrowser) {
  ShopDay day;
  const std::string html = day.dir.File("day.html");
  const tvtest::CommandOutput out = day.Text("--html '" + html + "'");
  ASSERT_EQ(out.exitCode, 0) << out.text;
  EXPECT_EQ(out.text, std::string(kSummary) + html + ": 9 documents\n");  // nothing else on stdout
  const std::string page = ReadFile(html);
  EXPECT_EQ(Count(page, "<section class=\"doc\""), 9u);
  for (const char* absent : {"<script", "src=", "url(", "@import", "http:", "https:", "<link", "\x1B"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }

  if (Browser().empty()) GTEST_SKIP() << "no chromium: scripts/deps installs it";
  const std::string url = "'file://" + html + "'";
  // The page as the browser parsed it holds the coupon's text under its anchor.
  const tvtest::CommandOutput dom = RunBrowser(day.dir, "--dump-dom " + url);
  const size_t section = dom.text.find("<section class=\"doc\" id=\"coo-000002-20031201-091200\">");
  ASSERT_NE(section, std::string::npos) << dom.text.substr(0, 2000);
  const std::string strip = dom.text.substr(section, dom.text.find("</section>", section) - section);
  for (const char* line : {"\n001 7891000100103  CAFE TORRADO E MOIDO 500G    \n         2 X 8,99",
                           "\nObrigado pela preferencia!\n", "<b>TOTAL  R$                                 26,53</b>"}) {
    EXPECT_NE(strip.find(line), std::string::npos) << line << strip;
  }

  // A screenshot of the first strip: white paper on a grey page. The widest run of white is the
  // paper (its top margin is blank from edge to edge); every dark pixel inside it lies within the
  // 48 columns between the two-column margins, and a rule of 48 '-' spans nearly all of them.
  const std::string shot = day.dir.File("shot.png");
  const tvtest::CommandOutput taken = RunBrowser(day.dir, "--screenshot='" + shot + "' --window-size=900,1000 " + url);
  cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << taken.text;
  const int width = cairo_image_surface_get_width(png);
  const int height = cairo_image_surface_get_height(png);
  const int stride = cairo_image_surface_get_stride(png);
  const unsigned char* data = cairo_image_surface_get_data(png);
  auto pixel = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF; };
  auto dark = [&](int x, int y) {
    const uint32_t v = pixel(x, y);
    return ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF) < 3 * 110;
  };
  int paperX = 0, paperWidth = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0, run = 0; x < width; ++x) {
      run = pixel(x, y) == 0xFFFFFF ? run + 1 : 0;
      if (run > paperWidth) paperWidth = run, paperX = x - run + 1;
    }
  }
  const double column = paperWidth / 52.0;
  ASSERT_GT(paperWidth, 52 * 6) << "no paper strip in the screenshot";
  EXPECT_LT(paperWidth, width / 2 + 100);  // a strip, not the page's width
  int left = width, right = -1, widest = 0;
  for (int y = 0; y < height; ++y) {
    if (pixel(paperX, y) != 0xFFFFFF || pixel(paperX + paperWidth - 1, y) != 0xFFFFFF) continue;
    int first = -1, last = -1;
    for (int x = paperX; x < paperX + paperWidth; ++x) {
      if (!dark(x, y)) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    left = std::min(left, first);
    right = std::max(right, last);
    widest = std::max(widest, last - first + 1);
  }
  cairo_surface_destroy(png);
  EXPECT_GE(left - paperX, 1.5 * column);
  EXPECT_GE(paperX + paperWidth - 1 - right, 1.5 * column);
  EXPECT_GE(widest, 46 * column);
}

TEST(TextViewsCli, ThePdfHasOne80mmStripPerDocument) {
  ShopDay day;
  const std::string pdf = day.dir.File("day.pdf");
  const tvtest::CommandOutput out = day.Text("--pdf '" + pdf + "'");
  ASSERT_EQ(out.exitCode, 0) << out.text;
  EXPECT_EQ(out.text, std::string(kSummary) + pdf + ": 9 documents\n");

  const std::string info = tvtest::RunCommand("pdfinfo -f 1 -l 99 '" + pdf + "'").text;
  EXPECT_NE(info.find("Pages:           9\n"), std::string::npos) << info;
  const std::regex size(R"(Page +(\d+) size: +([\d.]+) x ([\d.]+) pts)");
  int pages = 0;
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator(); ++it) {
    ++pages;
    EXPECT_NEAR(std::stod((*it)[2]), 80 * 72 / 25.4, 0.01) << "page " << (*it)[1];  // 80 mm
    if ((*it)[1] == "2") {
      EXPECT_GT(std::stod((*it)[3]), std::stod((*it)[2]));  // the coupon: longer than wide
    }
  }
  EXPECT_EQ(pages, 9);

  // Its title is the file's name, made valid UTF-8 (a name may hold any byte).
  const std::string oddName = day.dir.File("dia\xFF.mfd");
  std::filesystem::copy_file(day.mfd, oddName);
  const tvtest::CommandOutput odd = tvtest::RunTapevault("text '" + oddName + "' --pdf '" + pdf + "'");
  EXPECT_EQ(odd.exitCode, 0) << odd.text;
  EXPECT_NE(tvtest::RunCommand("pdfinfo '" + pdf + "'").text.find("Title:           dia\uFFFD.mfd\n"), std::string::npos);

  const std::string coupon = tvtest::RunCommand("pdftotext -f 2 -l 2 '" + pdf + "' -").text;
  for (const char* line : {"001 7891000100103 CAFE TORRADO E MOIDO 500G", "Obrigado pela preferencia!", "26,53",
                           "COO:000002", "CUPOM FISCAL"}) {
    EXPECT_NE(coupon.find(line), std::string::npos) << line << coupon;
  }
}

TEST(TextViewsCli, RefusesBadChoicesAndOutputsOverItsInput) {
  ShopDay day;
  const std::string before = ReadFile(day.mfd);
  struct Case {
    std::string arguments;
    int exitCode;
  };
  const Case cases[] = {
      {"--plain --utf8", 2},
      {"--plain --color=sometimes", 2},
      {"--html", 2},
      {"--html '" + day.mfd + "'", 3},                        // the .mfd being read
      {"--pdf '" + day.dir.path().string() + "'", 3},         // a folder
      {"--pdf '" + day.dir.File("none/x.pdf") + "'", 3},      // a folder that is not there
      {"--html '" + day.dir.File("a") + "' --pdf '" + day.dir.File("a") + "'", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(day.Text(c.arguments).exitCode, c.exitCode);
  }
  EXPECT_EQ(ReadFile(day.mfd), before);
  // Nothing is left behind: the .mfd and nothing else.
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(day.dir.path())) entries += e.path() != day.mfd;
  EXPECT_EQ(entries, 0u);
}

}  // namespace
