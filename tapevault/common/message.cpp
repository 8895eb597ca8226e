#include "common/message.h"

#include <cstdio>
#include <mutex>

namespace tv {
namespace {

struct HandlerSlot {
  std::mutex mutex;
  MessageHandler handler = nullptr;
  void* context = nullptr;
};

HandlerSlot& Slot() {
  static HandlerSlot slot;
  return slot;
}

// Windows-1252 bytes 0x80..0x9F as Unicode code points (0 where the code page has a hole).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of a valid UTF-8 sequence starting at s[i], or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  if (len == 2 && b < 0xC2) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace

int32_t DefaultAnswer(uint32_t style) {
  switch (style & 0x0F) {
    case kMbYesNo:
      return kIdNo;
    case kMbRetryCancel:
      return kIdCancel;
    default:
      return kIdOk;
  }
}

void SetMessageHandler(MessageHandler handler, void* context) {
  std::lock_guard lock(Slot().mutex);
  Slot().handler = handler;
  Slot().context = context;
}

int32_t ShowMessage(std::string_view text, std::string_view title, uint32_t style) {
  MessageHandler handler;
  void* context;
  {
    std::lock_guard lock(Slot().mutex);
    handler = Slot().handler;
    context = Slot().context;
  }
  const std::string t(text);
  const std::string ti(title);
  if (handler != nullptr) return handler(t.c_str(), ti.c_str(), style, context);
  std::fprintf(stderr, "[%s] %s\n", ti.c_str(), t.c_str());
  return DefaultAnswer(style);
}

std::string PathForMessage(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size();) {
    if (const size_t len = Utf8SequenceLength(path, i); len != 0) {
      out.append(path.substr(i, len));
      i += len;
      continue;
    }
    const auto b = static_cast<unsigned char>(path[i++]);
    uint32_t cp = b;
    if (b >= 0x80 && b < 0xA0) cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace tv
