// The issuer's logo: PNG as well as JPEG, refused when it is not a picture that can be read, and
// in the national layout fitted to its box with a wide logo given a wider box.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "danfe_fixture.h"
#include "report/danfe.h"
#include "report/picture.h"
#include "report/report_template.h"
#include "temp_dir.h"

namespace inv::report {
namespace {

using invtest::DanfeTables;

std::string WritePng(const tvtest::TempDir& dir, const char* name, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
  cairo_paint(cr);
  cairo_destroy(cr);
  const std::string path = dir.File(name);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

std::string ReadAll(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string out;
  char buf[4096];
  for (size_t n; f != nullptr && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  if (f != nullptr) std::fclose(f);
  return out;
}

TEST(LogoTest, PngIsReadAndWhatIsNoPictureIsRefused) {
  tvtest::TempDir dir;
  const auto png = Picture::Load(WritePng(dir, "logo.png", 30, 20));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->width(), 30);
  EXPECT_EQ(png->height(), 20);
  EXPECT_NE(Picture::Load(std::string(TEST_SOURCE_DIR) + "/examples/Logo.jpg"), nullptr);
  const std::string bytes = ReadAll(dir.File("logo.png"));
  // Cut short, a header claiming a huge picture, not a picture, missing.
  EXPECT_EQ(Picture::DecodePng(bytes.substr(0, bytes.size() / 2)), nullptr);
  std::string huge = bytes;
  huge[16] = 0x7F;  // width 0x7F00001E
  EXPECT_EQ(Picture::DecodePng(huge), nullptr);
  EXPECT_EQ(Picture::DecodePng("\x89PNG\r\n\x1a\n"), nullptr);
  EXPECT_EQ(Picture::Load(dir.File("absent.png")), nullptr);
}

TEST(LogoTest, TheNationalLayoutFitsTheLogoAndMovesTheIssuerBesideAWideOne) {
  std::string error;
  const auto nacional = LoadTemplate(BuiltinTemplatePath(kNationalTemplateFile), &error);
  ASSERT_NE(nacional, nullptr) << error;
  tvtest::TempDir dir;
  const struct {
    int w, h;
    double box;        // the logo's box width, mm
    double nameShift;  // how far the issuer's name moved, mm
  } cases[] = {{100, 100, 22, 0}, {300, 100, 40, 18}, {140, 100, 22, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    DanfeTables tables(1, 0);
    tables.nf.Set(0, "LogoMarca", WritePng(dir, "l.png", c.w, c.h));
    const PreparedReport r = PrepareDanfe(*nacional, tables.data, 1);
    const DrawItem* logo = r.Find(0, "Logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_DOUBLE_EQ(logo->w, c.box);
    EXPECT_EQ(logo->fit, Fit::kShrink);  // fills the box, larger or smaller, in proportion
    const DrawItem* name = r.Find(0, "EmitenteNome");
    EXPECT_NEAR(name->x, 7 + 23 + c.nameShift, 1e-9);
    EXPECT_NEAR(name->x + name->w, 7 + 82, 1e-9);
  }
}

}  // namespace
}  // namespace inv::report
