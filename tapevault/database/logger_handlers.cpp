#include "database/logger_handlers.h"

#include <cstdint>

#include "database/db_logger.h"

namespace tv {
namespace {

struct HandledOpcode {
  uint8_t opcode;
  LoggerHandler handler;
};

// Opcodes whose commands write rows of their own, in opcode order within each family's block.
constexpr HandledOpcode kHandled[] = {
    {0, &CDBLogger::LogCouponOpen},         // CUPOM FISCAL
    {9, &CDBLogger::LogItem},               // VENDA DE ITEM (reaches the logger as 176)
    {13, &CDBLogger::LogItemCancel},        // ITEM ANTERIOR CANCELADO (reaches it as 31)
    {31, &CDBLogger::LogItemCancel},        // ITEM CANCELADO
    {37, &CDBLogger::LogTicketOpen},        // BILHETE DE PASSAGEM
    {56, &CDBLogger::LogItem},              // VENDA DE ITEM COM 3 CASAS (as 176)
    {63, &CDBLogger::LogItem},              // VENDA DE ITEM DISCRIMINADA (as 176)
    {85, &CDBLogger::LogAdditionalCoupon},  // CUPOM ADICIONAL
    {93, &CDBLogger::LogItemAdjust},        // ACRÉSCIMO/DESCONTO ITEM POSTERIOR
    {176, &CDBLogger::LogItem},             // VENDA DE ITEM - COMANDO INTERNO
    // A coupon's second half (log_closing.cpp).
    {14, &CDBLogger::LogCancelCoupon},      // CUPOM FISCAL CANCELAMENTO
    {32, &CDBLogger::LogClosing},           // INICIA FECHAMENTO DO CUPOM FISCAL (reaches it as 177)
    {34, &CDBLogger::LogEndCoupon},         // FIM DO CUPOM FISCAL
    {72, &CDBLogger::LogPayment},           // EFETUA FORMA DE PAGAMENTO (as 178)
    {90, &CDBLogger::LogPayment},           // EFETUA FORMA DE PAGAMENTO (NOVO) (as 178)
    {106, &CDBLogger::LogTotalling},        // totalling of the extended closing
    {177, &CDBLogger::LogClosing},          // INICIA FECHA DE CF - CMD.INTERNO
    {178, &CDBLogger::LogPayment},          // EFETUA FORMA DE PGTO. - CMD.INTERNO
};

constexpr std::array<LoggerHandler, kLoggerHandlerCount> BuildHandlers() {
  std::array<LoggerHandler, kLoggerHandlerCount> handlers{};
  for (const HandledOpcode& h : kHandled) handlers[h.opcode] = h.handler;
  return handlers;
}

}  // namespace

constinit const std::array<LoggerHandler, kLoggerHandlerCount> kLoggerHandlers = BuildHandlers();

}  // namespace tv
