#include "common/reporter.h"

#include "common/message.h"

namespace tv {
namespace {

class MessageBoxes final : public Reporter {
 public:
  int32_t Report(std::string_view text, std::string_view title, uint32_t style) override {
    return ShowMessage(text, title, style);
  }
};

}  // namespace

Reporter& MessageBoxReporter() {
  static MessageBoxes reporter;
  return reporter;
}

}  // namespace tv
