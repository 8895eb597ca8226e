#include "message.h"

#include <cstdio>
#include <mutex>

namespace inv {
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

}  // namespace inv
