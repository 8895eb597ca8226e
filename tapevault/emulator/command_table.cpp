// The printer's command table, one line per entry: check, apply, render, re-record, the flags
// word of the general check, and the steps that the printer has of its own (C check, G general
// check, K "accept", A apply, R render, W re-record; none of C, G, K means "refuse").
//
// Every line names the printer's own steps or the table's defaults; a command still to be
// emulated would name CheckNotEmulatedYet, which refuses it (kNotEmulatedYet) instead of
// pretending that it changed nothing. The re-record steps are never called by a replay: the virtual printer calls them to write what the
// printer records. Every entry records the command as received, except the internal records
// (items, closings, payments) that the printer stores in forms of their own.
#include "emulator/command_table.h"

#include "emulator/ecf_emulator.h"
#include "mfd/mfd_command.h"

namespace tv {

int CommandIndex(const MfdCommand& command) {
  const unsigned opcode = command.raw[1];
  const unsigned index = opcode == kExtendedOpcode ? kExtendedEntryBase + command.raw[2] : opcode;
  return index < kCommandTableSize ? static_cast<int>(index) : -1;
}

namespace {

using E = CEcfEmulator;
// Checks.
constexpr CheckStep kRefuse = &CEcfEmulator::CheckRefuse;
constexpr CheckStep kAccept = &CEcfEmulator::CheckAccept;
constexpr CheckStep kGeneral = &CEcfEmulator::GeneralCheck;
constexpr CheckStep kQuery = &CEcfEmulator::CheckQuery;
// Apply, render, re-record.
constexpr CommandStep kDone = &CEcfEmulator::StepDone;
constexpr CommandStep kAnswer = &CEcfEmulator::ApplyQueryAnswer;
constexpr CommandStep kAsRcvd = &CEcfEmulator::ReRecordAsReceived;
// The printer's own steps.
constexpr uint8_t C = kOwnCheck;
constexpr uint8_t G = kCheckIsGeneral;
constexpr uint8_t K = kCheckIsAccept;
constexpr uint8_t A = kOwnApply;
constexpr uint8_t R = kOwnRender;
constexpr uint8_t W = kOwnReRecord;

}  // namespace

constinit const CommandTable kCommandTable = {{{
    // check   apply    render reRec  flags     own          #   name
    {&E::CheckOpenCoupon, &E::ApplyOpenCoupon, &E::RenderOpenCoupon, kAsRcvd, 0x084E7A, C|A|R|W},  //   0 CUPOM FISCAL
    {&E::CheckCurrency, &E::ApplyCurrency, &E::RenderCurrency, kAsRcvd, 0x1842B8, C|A|R|W},  //   1 ALTERAÇÃO DA MOEDA
    {&E::CheckClock, &E::ApplyClock, &E::RenderClock, kAsRcvd, 0x0ABB39, C|A|R  },  //   2 DATA E HORA
    {&E::CheckCliche, &E::ApplyCliche, &E::RenderCliche, kAsRcvd, 0x0852B9, C|A|R|W},  //   3 CLICHÊ
    {&E::CheckUserChange, &E::ApplyUserChange, &E::RenderUserChange, &E::ReRecordWithMfStatus, 0x08C2F9, C|A|R|W},  //   4 ALTERAÇÃO DE USUÁRIO
    {&E::CheckReduction, &E::ApplyReduction, &E::RenderReduction, &E::ReRecordReduction, 0x0B5E78, C|A|R|W},  //   5 REDUÇÃO Z
    {kGeneral, &E::ApplyReadingX, &E::RenderReadingX, kAsRcvd, 0x085B38, G|A|R|W},  //   6 LEITURA X
    {&E::CheckRate, &E::ApplyRate, &E::RenderRate, kAsRcvd, 0x185AB8, C|A|R|W},  //   7 PROGRAMAÇÃO DE TOTALIZADOR FISCAL
    {&E::CheckMfReading, &E::ApplyMfReading, &E::RenderMfReading, kAsRcvd, 0x08DB38, C|A|R|W},  //   8 LEITURA DA MEMÓRIA FISCAL
    {&E::CheckSellItem, kDone, kDone, kAsRcvd, 0x085676, C      },  //   9 VENDA DE ITEM
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  10
    {kQuery  , kAnswer, kDone, kAsRcvd, 0       , C|A    },  //  11 LEITURA DE DADOS DA MEMÓRIA FISCAL
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  12
    {&E::CheckCancelLastItem, kDone, kDone, kAsRcvd, 0x085676, C      },  //  13 ITEM ANTERIOR CANCELADO
    {&E::CheckCancelCoupon, &E::ApplyCancelCoupon, &E::RenderCancelCoupon, kAsRcvd, 0x084E72, C|A|R|W},  //  14 CUPOM FISCAL CANCELAMENTO
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  15
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  16 AUTENTICAÇÃO
    {&E::CheckEcfStore, &E::ApplyEcfStore, &E::RenderEcfStore, kAsRcvd, 0x0842B9, C|A|R|W},  //  17 PROGRAMAÇÃO DE ECF/LOJA
    {&E::CheckDaylightSaving, &E::ApplyDaylightSaving, &E::RenderDaylightSaving, kAsRcvd, 0x1842B8, C|A|R|W},  //  18 ATIVA/DESATIVA HORÁRIO DE VERÃO
    {kGeneral, kDone  , kDone, kAsRcvd, 0       , G      },  //  19 RETORNO DO STATUS DA IMPRESSORA
    {&E::CheckOneCommandReport, &E::ApplyOneCommandReport, &E::RenderOneCommandReport, kAsRcvd, 0x08523A, C|A|R|W},  //  20 RELATÓRIO GERENCIAL
    {&E::CheckLinkedEnd, &E::ApplyLinkedEnd, &E::RenderLinkedEnd, kAsRcvd, 0x08523A, C|A|R|W},  //  21 FIM DE RELATÓRIO
    {kAccept , kDone  , kDone, kAsRcvd, 0       , K      },  //  22 ACIONAMENTO DA GAVETA
    {kAccept , kDone  , kDone, kAsRcvd, 0       , K      },  //  23 LEITURA DO SENSOR DA GAVETA
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  24
    {&E::CheckOneCommandReceipt, &E::ApplyOneCommandReceipt, &E::RenderOneCommandReceipt, kAsRcvd, 0x085E7A, C|A|R|W},  //  25 COMPROVANTE NÃO-FISCAL
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  //  26 RETORNO DAS ALÍQUOTAS PROGRAMADAS
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  //  27 RETORNO DOS TOTALIZADORES PARCIAIS
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  28
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  //  29 RETORNO DO SUBTOTAL
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  //  30 RETORNO DO NÚMERO DO CUPOM FISCAL
    {&E::CheckCancelItem, &E::ApplyCancelItem, &E::RenderCancelItem, kAsRcvd, 0x085676, C|A|R|W},  //  31 ITEM CANCELADO
    {&E::CheckStartClosing, kDone, kDone, kAsRcvd, 0x085676, C|W    },  //  32 INICIA FECHAMENTO DO CUPOM FISCAL
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  33
    {&E::CheckEndCoupon, &E::ApplyEndCoupon, &E::RenderEndCoupon, kAsRcvd, 0x004672, C|A|R|W},  //  34 FIM DO CUPOM FISCAL
    {kQuery  , kAnswer, kDone, kAsRcvd, 0       , C|A    },  //  35 RETORNO DE VARIÁVEIS
    {&E::CheckRateTable, &E::ApplyRateTable, kDone, kAsRcvd, 0x0842B9, C|A|W  },  //  36 TROCA DE SITUAÇÃO TRIBUTÁRIA
    {&E::CheckTicket, &E::ApplyTicket, &E::RenderTicket, kAsRcvd, 0x084E7A, C|A|R|W},  //  37 BILHETE DE PASSAGEM
    {&E::CheckIssBinding, &E::ApplyIssBinding, &E::RenderIssBinding, kAsRcvd, 0x0842B9, C|A|R|W},  //  38 VINCULAÇÃO AO ISSQN
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  39
    {&E::CheckNonFiscalName, &E::ApplyNonFiscalName, &E::RenderNonFiscalName, kAsRcvd, 0x1842F8, C|A|R|W},  //  40 PROGRAMA TOTALIZADOR NÃO-FISCAL
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  41
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  42
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  43
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  44
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  45
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  46
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  47
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  48
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  49
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  50
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  51
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  52
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  53
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  54
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  55
    {&E::CheckSellItem, kDone, kDone, kAsRcvd, 0x085676, C      },  //  56 VENDA DE ITEM COM 3 CASAS
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  57 IMPRESSÃO DE CHEQUE
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  58 PROG. NOME DA MOEDA NO SINGULAR
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  59 PROG. NOME DA MOEDA NO PLURAL
    {&E::CheckLineSpacing, &E::ApplyLineSpacing, &E::RenderLineSpacing, kAsRcvd, 0x18DA38, C|A|R|W},  //  60 PROG. ESPAÇAMENTO ENTRE LINHAS
    {&E::CheckCouponSpacing, &E::ApplyCouponSpacing, &E::RenderCouponSpacing, kAsRcvd, 0x18DA38, C|A|R|W},  //  61 PROG. ESPAÇAMENTO ENTRE CUPONS
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  62
    {&E::CheckSellDetailedItem, kDone, kDone, kAsRcvd, 0x085676, C|W    },  //  63 VENDA DE ITEM DISCRIMINADA
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  64 PROG. CARACTER DE AUTENTICAÇÃO
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  65
    {&E::CheckCcdCommand, kDone, kDone, kAsRcvd, 0x085E7A, C      },  //  66 COMPROVANTE DE CRÉDITO OU DÉBITO
    {&E::CheckLinkedText, &E::ApplyLinkedText, &E::RenderLinkedText, kAsRcvd, 0x08567A, C|A|R|W},  //  67 TEXTO DE DOCUMENTO
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  68
    {&E::CheckSerialReadingX, kDone, kDone, kAsRcvd, 0x008210, C      },  //  69 LEITURA X PELA SERIAL
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  70
    {&E::CheckPaymentMethod, &E::ApplyPaymentMethod, kDone, kAsRcvd, 0x004250, C|A|W  },  //  71 PROGRAMA FORMA DE PAGAMENTO
    {&E::CheckPaymentCommand, kDone, kDone, kAsRcvd, 0       , C|W    },  //  72 EFETUA FORMA DE PAGAMENTO
    {&E::CheckPaymentMethodList, &E::ApplyPaymentMethodList, kDone, kAsRcvd, 0x004290, C|A|W  },  //  73 DESCRIÇÃO DA FORMA DE PAGAMENTO
    {&E::CheckMethodReversal, &E::ApplyMethodReversal, &E::RenderMethodReversal, kAsRcvd, 0x085E7A, C|A|R|W},  //  74 ESTORNO MEIO DE PAGAMENTO
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  75
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  76 LEITURA DE CHEQUE
    {&E::CheckOpenReceipt, &E::ApplyOpenReceipt, &E::RenderOpenReceipt, kAsRcvd, 0x085E7A, C|A|R|W},  //  77 COMPROVANTE NÃO-FISCAL
    {&E::CheckReceiptItem, &E::ApplyReceiptItem, &E::RenderReceiptItem, kAsRcvd, 0x04567A, C|A|R|W},  //  78 RECEBIMENTO NÃO-FISCAL
    {&E::CheckStartReceiptClosing, kDone, kDone, kAsRcvd, 0x04567A, C      },  //  79 INICIA FECHAMENTO COMP.NÃO-FISCAL
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  80
    {&E::CheckCancelReceipt, &E::ApplyCancelReceipt, &E::RenderCancelReceipt, kAsRcvd, 0x004E7A, C|A|R|W},  //  81 COMPROVANTE NÃO-FISCAL CANCELAMENTO
    {&E::CheckReportName, &E::ApplyReportName, &E::RenderReportName, kAsRcvd, 0x1842F8, C|A|R|W},  //  82 PROGRAMAÇÃO DE RELATÓRIO GERENCIAL
    {&E::CheckReport, &E::ApplyReport, &E::RenderReport, kAsRcvd, 0x085E7A, C|A|R|W},  //  83 RELATÓRIO GERENCIAL
    {&E::CheckOption, &E::ApplyAutoZ, &E::RenderAutoZ, kAsRcvd, 0x085A39, C|A|R|W},  //  84 (DES)HABILITA REDUÇÃO Z AUTOMÁTICA
    {&E::CheckAdditionalCoupon, &E::ApplyAdditionalCoupon, &E::RenderAdditionalCoupon, kAsRcvd, 0x08463A, C|A|R|W},  //  85 CUPOM ADICIONAL
    {&E::CheckMfdInitialisation, kDone, &E::RenderMfdInitialisation, kAsRcvd, 0x03A320, C|R  },  //  86 INICIALIZAÇÃO DA MFD
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  //  87 RETORNO DOS TOTALIZADORES PARCIAIS
    {kAccept , kDone  , kDone, kAsRcvd, 0       , K      },  //  88 LEITURA DA ÚLTIMA REDUÇÃO Z
    {&E::CheckBarCode, &E::ApplyBarCode, &E::RenderBarCode, kAsRcvd, 0       , C|A|R  },  //  89 CÓDIGO DE BARRAS CUSTOMIZADO
    {&E::CheckPaymentCommand, kDone, kDone, kAsRcvd, 0       , C|W    },  //  90 EFETUA FORMA DE PAGAMENTO (NOVO)
    {&E::CheckCcdCopy, &E::ApplyCcdCopy, &E::RenderCcdCopy, kAsRcvd, 0x085E7A, C|A|R|W},  //  91 COMPROVANTE NÃO-FISCAL ADICIONAL
    {&E::CheckCcdCopy, &E::ApplyCcdCopy, &E::RenderCcdCopy, kAsRcvd, 0x085E7A, C|A|R|W},  //  92 RE-IMPRESSÃO DE COMP.NÃO-FISCAL
    {&E::CheckItemAdjust, &E::ApplyItemAdjust, &E::RenderItemAdjust, kAsRcvd, 0x085676, C|A|R|W},  //  93 ACRÉSCIMO/DESCONTO ITEM POSTERIOR
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  94 CHEQUE COM MENSAGEM PARAMETRIZADA
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  //  95
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  //  96
    {&E::CheckMfdDownload, kDone, kDone, kAsRcvd, 0       , C      },  //  97 DOWNLOAD DE CONTEÚDO DA MFD
    {kAccept , kDone  , kDone, kAsRcvd, 0       , K      },  //  98 DOWNLOAD DA MEMÓRIA FISCAL
    {&E::CheckTapePrint, &E::ApplyTapePrint, &E::RenderTapePrint, kAsRcvd, 0x089B79, C|A|R|W},  //  99 IMPRESSÃO DE FITA-DETALHE
    {kAccept , kDone  , kDone, kAsRcvd, 0       , K      },  // 100 DOWNLOAD DO SOFTWARE BÁSICO
    {kGeneral, &E::ApplyConfigurationReset, &E::RenderConfigurationReset, kAsRcvd, 0x0053B9, G|A|R|W},  // 101 CONFIGURAÇÕES ZERADAS
    {&E::CheckCcdReversal, kDone, kDone, kAsRcvd, 0x085E7A, C      },  // 102 ESTORNO COMPROVANTE CRÉDITO/DÉBITO
    {&E::CheckSubtotal, &E::ApplySubtotal, &E::RenderSubtotal, kAsRcvd, 0x085676, C|A|R|W},  // 103
    {&E::CheckSubtotalAdjust, &E::ApplySubtotalAdjust, &E::RenderSubtotalAdjust, kAsRcvd, 0x085676, C|A|R|W},  // 104
    {&E::CheckCancelSubtotalAdjust, &E::ApplyCancelSubtotalAdjust, &E::RenderCancelSubtotalAdjust, kAsRcvd, 0x085676, C|A|R|W},  // 105
    {&E::CheckTotalling, &E::ApplyTotalling, &E::RenderTotalling, kAsRcvd, 0x085676, C|A|R|W},  // 106
    {&E::CheckReceiptSubtotal, &E::ApplyReceiptSubtotal, &E::RenderReceiptSubtotal, kAsRcvd, 0x04567A, C|A|R|W},  // 107
    {&E::CheckReceiptSubtotalAdjust, &E::ApplyReceiptSubtotalAdjust, &E::RenderSubtotalAdjust, kAsRcvd, 0x04567A, C|A|R|W},  // 108
    {&E::CheckCancelReceiptSubtotalAdjust, &E::ApplyCancelSubtotalAdjust, &E::RenderCancelSubtotalAdjust, kAsRcvd, 0x04567A, C|A|R|W},  // 109
    {&E::CheckReceiptTotalling, &E::ApplyReceiptTotalling, &E::RenderReceiptTotalling, kAsRcvd, 0x04567A, C|A|R|W},  // 110
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 111 APAGAMENTO DA MFD (temporário)
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 112
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 113
    {&E::CheckCancelItemAdjust, &E::ApplyCancelItemAdjust, &E::RenderCancelItemAdjust, kAsRcvd, 0x085676, C|A|R|W},  // 114
    {kAccept , kDone  , kDone, kAsRcvd, 0       , K      },  // 115
    {&E::CheckCancelReceiptItem, &E::ApplyCancelReceiptItem, &E::RenderCancelReceiptItem, kAsRcvd, 0x04567A, C|A|R|W},  // 116
    {&E::CheckReceiptItemAdjust, &E::ApplyReceiptItemAdjust, &E::RenderReceiptItemAdjust, kAsRcvd, 0x04567A, C|A|R|W},  // 117
    {&E::CheckCancelReceiptItemAdjust, &E::ApplyCancelReceiptItemAdjust, &E::RenderCancelReceiptItemAdjust, kAsRcvd, 0x04567A, C|A|R|W},  // 118
    {&E::CheckHeaderInAdvance, &E::ApplyHeaderInAdvance, &E::RenderHeaderInAdvance, kAsRcvd, 0x084E7A, C|A|R  },  // 119
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 120
    {&E::CheckOption, &E::ApplyPartialCut, &E::RenderPartialCut, kAsRcvd, 0x1842B8, C|A|R|W},  // 121
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 122
    {&E::CheckOption, &E::ApplyIssDiscount, &E::RenderIssDiscount, kAsRcvd, 0x085A39, C|A|R|W},  // 123 (DES)HABILITA DESCONTO EM ISSQN
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 124
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 125 CMOS ZERADA
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  // 126
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 127 GRAVAÇÃO DO NÚMERO DE SÉRIE DO ECF
    {kAccept , kDone  , kDone, kAsRcvd, 0       , K      },  // 128 STATUS DA IMPRESSÃO DO CHEQUE
    {kAccept , kDone  , kDone, kAsRcvd, 0       , K      },  // 129 CANCELA IMPRESSÃO DO CHEQUE
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 130
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 131
    {kGeneral, &E::ApplyItemText, kDone, kAsRcvd, 0       , G|A    },  // 132 AUMENTA DESCRIÇÃO DO ITEM
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 133
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  // 134
    {kAccept , kAnswer, kDone, kAsRcvd, 0       , K|A    },  // 135
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 136
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 137
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 138
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 139
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 140
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 141
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 142
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 143
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 144
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 145
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 146
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 147
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 148
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 149
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 150
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 151
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 152
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 153
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 154
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 155
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 156
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 157
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 158
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 159
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 160
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 161
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 162
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 163
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 164
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 165
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 166
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 167
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 168
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 169
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 170
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 171
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 172
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 173
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 174
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 175
    {&E::CheckItem, &E::ApplyItem, &E::RenderItem, &E::ReRecordItem, 0x085676, C|A|R|W},  // 176 VENDA DE ITEM - COMANDO INTERNO
    {&E::CheckClosing, &E::ApplyClosing, &E::RenderClosing, &E::ReRecordClosing, 0x085676, C|A|R|W},  // 177 INICIA FECHA DE CF - CMD.INTERNO
    {&E::CheckPayment, &E::ApplyPayment, &E::RenderPayment, &E::ReRecordPayment, 0x004672, C|A|R|W},  // 178 EFETUA FORMA DE PGTO. - CMD.INTERNO
    {&E::CheckCcd, &E::ApplyCcd, &E::RenderCcd, kAsRcvd, 0x085E7A, C|A|R|W},  // 179 COMPROVANTE DE CRÉDITO OU DÉBITO
    {kGeneral, &E::ApplyUnlockZ, kDone, kAsRcvd, 0x004210, G|A|W  },  // 180 DESBLOQUEIO DE REDUÇÃO Z
    {&E::CheckInterventionEntry, &E::ApplyInterventionEntry, &E::RenderInterventionEntry, kAsRcvd, 0x00C860, C|A|R|W},  // 181 ENTRADA EM INTERVENÇÃO TÉCNICA
    {kGeneral, &E::ApplyInterventionExit, &E::RenderInterventionExit, &E::ReRecordWithMfStatus, 0x00C060, G|A|R|W},  // 182 SAÍDA DE INTERVENÇÃO TÉCNICA
    {&E::CheckSoftwareUpdate, &E::ApplySoftwareUpdate, &E::RenderSoftwareUpdate, &E::ReRecordWithMfStatus, 0x08DA58, C|A|R|W},  // 183 ATUALIZAÇÃO DE SOFTWARE BÁSICO
    {kGeneral, &E::ApplyWaitForZ, &E::RenderWaitForZ, kAsRcvd, 0x004210, G|A|R|W},  // 184 ESPERA POR REDUÇÃO Z
    {&E::CheckReceiptClosing, &E::ApplyReceiptClosing, &E::RenderReceiptClosing, kAsRcvd, 0x04567A, C|A|R|W},  // 185 INICIA FECHA DE CNF - CMD.INTERNO
    {&E::CheckClockSet, &E::ApplyClock, &E::RenderClock, kAsRcvd, 0       , C|A|R  },  // 186
    {kAccept , &E::ApplyTapeEvent, kDone, kAsRcvd, 0       , K|A|W  },  // 187
    {&E::CheckInterventionEntry, &E::ApplyEntryWithoutReading, &E::RenderEntryWithoutReading, kAsRcvd, 0       , C|A|R  },  // 188
    {kAccept , &E::ApplyExitWithoutReading, &E::RenderExitWithoutReading, kAsRcvd, 0       , K|A|R  },  // 189
    {kAccept , &E::ApplyTapeEvent, kDone, kAsRcvd, 0       , K|A    },  // 190
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 191
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 192
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 193
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 194
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 195
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 196
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 197
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 198
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 199
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 200
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 201
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 202
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 203
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 204
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 205
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 206
    {kRefuse , kDone  , kDone, kAsRcvd, 0       , 0      },  // 207
}}};

}  // namespace tv
