// A message handler for tests: records every message and answers from a script (the safe
// default when the script runs out).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/message.h"

namespace tvtest {

struct RecordedMessage {
  std::string text;
  std::string title;
  uint32_t style;
};

class ScriptedMessages {
 public:
  ScriptedMessages() { tv::SetMessageHandler(&Handle, this); }
  ~ScriptedMessages() { tv::SetMessageHandler(nullptr, nullptr); }
  ScriptedMessages(const ScriptedMessages&) = delete;
  ScriptedMessages& operator=(const ScriptedMessages&) = delete;

  void Answer(int32_t answer) { answers_.push_back(answer); }
  const std::vector<RecordedMessage>& messages() const { return messages_; }

 private:
  static int32_t Handle(const char* text, const char* title, uint32_t style, void* context) {
    auto* self = static_cast<ScriptedMessages*>(context);
    self->messages_.push_back({text, title, style});
    if (self->answers_.empty()) return tv::DefaultAnswer(style);
    const int32_t a = self->answers_.front();
    self->answers_.pop_front();
    return a;
  }

  std::deque<int32_t> answers_;
  std::vector<RecordedMessage> messages_;
};

}  // namespace tvtest
