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

namespace {

std::string ReadAll(const std::string& path, bool* ok) {
  *ok = false;
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *ok = true;
  return buffer.str();
}

struct PngSource {
  const std::string* bytes;
  size_t at;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* src = static_cast<PngSource*>(closure);
  if (src->bytes->size() - src->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, src->bytes->data() + src->at, length);
  src->at += length;
  return CAIRO_STATUS_SUCCESS;
}

uint32_t BigEndian32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

}  // namespace

bool Picture::IsPng(const std::string& bytes) { return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

std::shared_ptr<const Picture> Picture::DecodePng(const std::string& bytes) {
  // The signature, then the IHDR chunk: length, type, width, height.
  if (!IsPng(bytes) || bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return nullptr;
  const uint32_t w = BigEndian32(bytes, 16), h = BigEndian32(bytes, 20);
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return nullptr;
  PngSource src{&bytes, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &src);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  std::shared_ptr<Picture> p(new Picture());
  p->surface_ = s;
  p->width_ = cairo_image_surface_get_width(s);
  p->height_ = cairo_image_surface_get_height(s);
  return p;
}

std::shared_ptr<const Picture> Picture::LoadJpeg(const std::string& path) {
  bool ok = false;
  const std::string bytes = ReadAll(path, &ok);
  return ok ? DecodeJpeg(bytes) : nullptr;
}

std::shared_ptr<const Picture> Picture::Load(const std::string& path) {
  bool ok = false;
  const std::string bytes = ReadAll(path, &ok);
  if (!ok) return nullptr;
  return IsPng(bytes) ? DecodePng(bytes) : DecodeJpeg(bytes);
}

}  // namespace inv::report
