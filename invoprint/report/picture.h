// A picture for the report: a JPEG file decoded with libjpeg (Debian libjpeg62-turbo, package
// libjpeg-dev) into a cairo image, or a PNG file decoded by cairo. The original JPEG bytes are
// kept beside the pixels, so a PDF embeds the file as it is while PNG output draws the decoded
// pixels.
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
  // nullptr for anything but a PNG that cairo can decode, or one larger than 10,000 pixels a side
  // (refused from its header, before any decoding).
  static std::shared_ptr<const Picture> DecodePng(const std::string& bytes);
  // A PNG or a JPEG file, told apart by its first bytes; nullptr as above.
  static std::shared_ptr<const Picture> Load(const std::string& path);
  static bool IsPng(const std::string& bytes);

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
