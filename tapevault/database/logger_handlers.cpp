#include "database/logger_handlers.h"

#include <cstdint>

#include "database/db_logger.h"

namespace tv {
namespace {

struct HandledOpcode {
  uint8_t opcode;
  LoggerHandler handler;
};

// Opcodes whose commands write rows of their own, in opcode order.
constexpr HandledOpcode kHandled[] = {
    {0, nullptr},  // placeholder line; the handlers of the document families replace it
};

constexpr std::array<LoggerHandler, kLoggerHandlerCount> BuildHandlers() {
  std::array<LoggerHandler, kLoggerHandlerCount> handlers{};
  for (const HandledOpcode& h : kHandled) handlers[h.opcode] = h.handler;
  return handlers;
}

}  // namespace

constinit const std::array<LoggerHandler, kLoggerHandlerCount> kLoggerHandlers = BuildHandlers();

}  // namespace tv
