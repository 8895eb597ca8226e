#include "report/picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <cairo.h>
#include <jpeglib.h>

namespace inv::report {

namespace {

constexpr int kMaxSide = 10000;  // larger pictures are refused, not decoded

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

void FreeBytes(void* data) { delete static_cast<std::string*>(data); }

// Decodes into `pixels` (cairo RGB24: 0x00RRGGBB per pixel). Holds no C++ object with a
// destructor between setjmp and the decoder's calls, so a longjmp out of libjpeg is safe.
bool DecodeInto(const unsigned char* data, size_t size, std::vector<uint32_t>* pixels,
                int* width, int* height) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  err.pub.output_message = OnJpegMessage;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width);
  const int h = static_cast<int>(cinfo.output_height);
  const int comps = cinfo.output_components;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || comps != (cmyk ? 4 : 3)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  pixels->assign(static_cast<size_t>(w) * h, 0);
  // The row buffer belongs to libjpeg's pool and goes with jpeg_destroy_decompress.
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(w * comps), 1);
  const JSAMPLE* row = rows[0];
  uint32_t* out = pixels->data();
  while (cinfo.output_scanline < cinfo.output_height) {
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    for (int x = 0; x < w; ++x) {
      uint32_t r, g, b;
      if (cmyk) {  // Adobe writes CMYK inverted
        const uint32_t k = row[x * 4 + 3];
        r = row[x * 4] * k / 255;
        g = row[x * 4 + 1] * k / 255;
        b = row[x * 4 + 2] * k / 255;
      } else {
        r = row[x * 3];
        g = row[x * 3 + 1];
        b = row[x * 3 + 2];
      }
      *out++ = (r << 16) | (g << 8) | b;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *width = w;
  *height = h;
  return true;
}

bool IsCmyk(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  err.pub.output_message = OnJpegMessage;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  jpeg_destroy_decompress(&cinfo);
  return cmyk;
}

}  // namespace

Picture::~Picture() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

std::shared_ptr<const Picture> Picture::DecodeJpeg(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!DecodeInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &pixels,
                  &w, &h)) {
    return nullptr;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    std::memcpy(dst + static_cast<size_t>(y) * stride, pixels.data() + static_cast<size_t>(y) * w,
                static_cast<size_t>(w) * 4);
  }
  cairo_surface_mark_dirty(s);
  // A PDF embeds the JPEG file itself; CMYK files are left to the decoded pixels, whose colours
  // do not depend on how a viewer reads Adobe's inverted CMYK.
  if (!IsCmyk(bytes)) {
    auto* copy = new std::string(bytes);
    cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG,
                                reinterpret_cast<const unsigned char*>(copy->data()),
                                copy->size(), FreeBytes, copy);
  }
  std::shared_ptr<Picture> p(new Picture());
  p->surface_ = s;
  p->width_ = w;
  p->height_ = h;
  return p;
}

std::shared_ptr<const Picture> Picture::LoadJpeg(const std::string& path) {
  if (path.empty()) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return DecodeJpeg(buffer.str());
}

}  // namespace inv::report
