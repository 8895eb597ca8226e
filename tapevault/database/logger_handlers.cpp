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
    {8, &CDBLogger::LogMfReading},          // LEITURA DA MEMÓRIA FISCAL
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
    // Programming and service events (log_programming.cpp).
    {1, &CDBLogger::LogCurrencyChange},       // ALTERAÇÃO DA MOEDA
    {2, &CDBLogger::LogClockSet},             // DATA E HORA
    {3, &CDBLogger::LogClicheChange},         // CLICHÊ
    {4, &CDBLogger::LogUserChange},           // ALTERAÇÃO DE USUÁRIO
    {7, &CDBLogger::LogRate},                 // PROGRAMAÇÃO DE TOTALIZADOR FISCAL
    {11, &CDBLogger::LogServiceEvent},        // LEITURA DE DADOS DA MEMÓRIA FISCAL
    {17, &CDBLogger::LogStoreChange},         // PROGRAMAÇÃO DE ECF/LOJA
    {18, &CDBLogger::LogDaylightSaving},      // ATIVA/DESATIVA HORÁRIO DE VERÃO
    {36, &CDBLogger::LogRateTable},           // TROCA DE SITUAÇÃO TRIBUTÁRIA
    {38, &CDBLogger::LogIssBinding},          // VINCULAÇÃO AO ISSQN
    {40, &CDBLogger::LogNonFiscalName},       // PROGRAMA TOTALIZADOR NÃO-FISCAL
    {60, &CDBLogger::LogLineSpacing},         // PROG. ESPAÇAMENTO ENTRE LINHAS
    {61, &CDBLogger::LogCouponSpacing},       // PROG. ESPAÇAMENTO ENTRE CUPONS
    {71, &CDBLogger::LogPaymentMethod},       // PROGRAMA FORMA DE PAGAMENTO
    {73, &CDBLogger::LogPaymentMethodList},   // DESCRIÇÃO DA FORMA DE PAGAMENTO
    {82, &CDBLogger::LogReportName},          // PROGRAMAÇÃO DE RELATÓRIO GERENCIAL
    {84, &CDBLogger::LogAutoZ},               // (DES)HABILITA REDUÇÃO Z AUTOMÁTICA
    {97, &CDBLogger::LogMfdDownload},         // DOWNLOAD DE CONTEÚDO DA MFD
    {98, &CDBLogger::LogServiceEvent},        // DOWNLOAD DA MEMÓRIA FISCAL
    {99, &CDBLogger::LogTapePrint},           // IMPRESSÃO DE FITA-DETALHE
    {100, &CDBLogger::LogServiceEvent},       // DOWNLOAD DO SOFTWARE BÁSICO
    {101, &CDBLogger::LogServiceEvent},       // CONFIGURAÇÕES ZERADAS
    {111, &CDBLogger::LogServiceEvent},       // APAGAMENTO DA MFD (temporário)
    {123, &CDBLogger::LogIssDiscount},        // (DES)HABILITA DESCONTO EM ISSQN
    {125, &CDBLogger::LogServiceEvent},       // CMOS ZERADA
    {180, &CDBLogger::LogServiceEvent},       // DESBLOQUEIO DE REDUÇÃO Z
    {181, &CDBLogger::LogInterventionEntry},  // ENTRADA EM INTERVENÇÃO TÉCNICA
    {182, &CDBLogger::LogInterventionExit},   // SAÍDA DE INTERVENÇÃO TÉCNICA
    {183, &CDBLogger::LogSoftwareUpdate},     // ATUALIZAÇÃO DE SOFTWARE BÁSICO
    {184, &CDBLogger::LogServiceEvent},       // ESPERA POR REDUÇÃO Z
    // Non-fiscal documents (log_nonfiscal.cpp).
    {25, &CDBLogger::LogOneCommandReceipt},  // COMPROVANTE NÃO-FISCAL (one command)
    {74, &CDBLogger::LogMethodReversal},     // ESTORNO MEIO DE PAGAMENTO
    {77, &CDBLogger::LogReceiptOpen},        // COMPROVANTE NÃO-FISCAL
    {78, &CDBLogger::LogReceiptItem},        // RECEBIMENTO NÃO-FISCAL
    {79, &CDBLogger::LogReceiptClosing},     // INICIA FECHAMENTO COMP.NÃO-FISCAL (reaches it as 185)
    {81, &CDBLogger::LogReceiptCancel},      // COMPROVANTE NÃO-FISCAL CANCELAMENTO
    {110, &CDBLogger::LogReceiptTotalling},  // totalling of the receipt's extended closing
    {185, &CDBLogger::LogReceiptClosing},    // INICIA FECHA DE CNF - CMD.INTERNO
    // Readings, linked documents and reports (log_readings.cpp, log_linked.cpp).
    {5, &CDBLogger::LogReduction},            // REDUÇÃO Z
    {6, &CDBLogger::LogReadingX},             // LEITURA X
    {20, &CDBLogger::LogOneCommandReport},    // RELATÓRIO GERENCIAL (one command; as 67 while one is open)
    {21, &CDBLogger::LogLinkedEnd},           // FIM DE RELATÓRIO
    {66, &CDBLogger::LogCcd},                 // COMPROVANTE DE CRÉDITO OU DÉBITO (reaches it as 179)
    {67, &CDBLogger::LogLinkedText},          // TEXTO DE DOCUMENTO
    {69, &CDBLogger::LogSerialReadingX},      // LEITURA X PELA SERIAL
    {83, &CDBLogger::LogReport},              // RELATÓRIO GERENCIAL
    {102, &CDBLogger::LogCcd},                // ESTORNO COMPROVANTE CRÉDITO/DÉBITO (as 179)
    {179, &CDBLogger::LogCcd},                // COMPROVANTE DE CRÉDITO OU DÉBITO
};

constexpr std::array<LoggerHandler, kLoggerHandlerCount> BuildHandlers() {
  std::array<LoggerHandler, kLoggerHandlerCount> handlers{};
  for (const HandledOpcode& h : kHandled) handlers[h.opcode] = h.handler;
  return handlers;
}

}  // namespace

constinit const std::array<LoggerHandler, kLoggerHandlerCount> kLoggerHandlers = BuildHandlers();

}  // namespace tv
