// Fontconfig, cairo and pango keep their font caches for the life of the process, which is what
// the library wants in a host; at the end of the test program they are released so that the leak
// checker of the sanitizer build sees only leaks of our own.
#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

namespace {

class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override {
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
  }
};

[[maybe_unused]] ::testing::Environment* const kFontCaches =
    ::testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace

// What stays after the release above is fontconfig's own pattern cache, held for the process's
// life: not a leak of ours.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
