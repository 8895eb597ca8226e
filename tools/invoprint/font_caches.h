// Under the leak checker of the sanitizer build: fontconfig, cairo and pango keep their font
// caches for the process's life, which is right for a command that ends. A command that draws
// holds a FontCaches for its run, which releases them when the command returns, so that the
// checker shows only leaks of ours (and the exit status stays the command's); fontconfig's own
// pattern cache is left out of the report (danfe.cpp says so to the checker, once for the
// program).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace invcli {
struct FontCaches {
  ~FontCaches() {
    pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(pango_cairo_font_map_get_default()));
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
  }
};
}  // namespace invcli
#else
namespace invcli {
struct FontCaches {};
}  // namespace invcli
#endif
