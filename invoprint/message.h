// Message boxes of the DANFE library. Every user-facing problem goes through ShowMessage; the host
// installs a handler through InvoprintSetMessageHandler, tests install a scripted one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inv {

// MessageBox styles and answers (the Win32 values, the same as the other library's hook).
enum : uint32_t {
  kMbOk = 0x00,
  kMbYesNo = 0x04,
  kMbRetryCancel = 0x05,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};
enum : int32_t {
  kIdOk = 1,
  kIdCancel = 2,
  kIdRetry = 4,
  kIdYes = 6,
  kIdNo = 7,
};

using MessageHandler = int32_t (*)(const char* text, const char* title, uint32_t style, void* context);

// Shows a message (text and title in UTF-8) and returns the answer. Without a handler the message
// goes to stderr and the safe answer is taken (OK, No, Cancel).
int32_t ShowMessage(std::string_view text, std::string_view title, uint32_t style);

void SetMessageHandler(MessageHandler handler, void* context);

// The safe answer for a style, as taken without a handler.
int32_t DefaultAnswer(uint32_t style);

}  // namespace inv
