// A picture for the report: a JPEG file decoded with libjpeg (Debian libjpeg62-turbo, package
// libjpeg-dev) into a cairo image. The original JPEG bytes are kept beside the pixels, so a PDF
// embeds the file as it is while PNG output draws the decoded pixels.
#pragma once

#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace inv::report {

class Picture {
 public:
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // nullptr when the file is missing, unreadable or not a JPEG that libjpeg can decode.
  static std::shared_ptr<const Picture> LoadJpeg(const std::string& path);
  static std::shared_ptr<const Picture> DecodeJpeg(const std::string& bytes);

  int width() const { return width_; }    // pixels
  int height() const { return height_; }  // pixels
  cairo_surface_t* surface() const { return surface_; }

 private:
  Picture() = default;
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace inv::report
