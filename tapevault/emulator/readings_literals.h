// The texts of the Reading X and the Reduction Z (their header lines and the body that both share
// with the intervention documents), in code page 850 as the printer prints them. Each escape stands
// for the accented letter named in its comment; a test converts every text back and compares it
// with the readable form in kReadingLiterals.
#pragma once

#include "emulator/coupon_literals.h"

namespace tv::lit::reading {

inline constexpr char kReadingXTitle[] = "LEITURA X";
inline constexpr char kReductionTitle[] = "REDU\x80\xC7O Z";  // REDUÇÃO
inline constexpr char kClockChanged[] = "Alterado Data e Hora: %s%c\n\n";
inline constexpr char kMovementDay[] = "MOVIMENTO DO DIA: %.10s\n";
inline constexpr char kCountersTitle[] = "CONTADORES";
inline constexpr char kCrzLine[] = "Contador de Redu\x87\xE4" "es Z:                     %04u\n";  // Reduções
inline constexpr char kCroLine[] = "Contador de Rein\xA1" "cio de Opera\x87\xC6o:            %03u\n";  // Reinício Operação:
inline constexpr char kGnfLine[] = "Geral de Opera\x87\xC6o N\xC6o Fiscal:             %06lu\n";  // Operação Não
inline constexpr char kCdcLine[] = "Comprovante de Cr\x82" "dito ou D\x82" "bito:           %04u\n";  // Crédito Débito:
inline constexpr char kNfcLine[] = "Geral de Opera\x87\xC6o N\xC6o-Fiscal Cancelada:     %04u\n";  // Operação Não-Fiscal
inline constexpr char kGrgLine[] = "Geral de Relat\xA2rio Gerencial:             %06lu\n";  // Relatório
inline constexpr char kCcfLine[] = "Contador de Cupom Fiscal:                 %06lu\n";
inline constexpr char kCfcLine[] = "Cupom Fiscal Cancelado:                     %04u\n";
inline constexpr char kCfdLine[] = "Contador de Fita Detalhe:                 %06lu\n";
inline constexpr char kFiscalTitle[] = "TOTALIZADORES FISCAIS";
inline constexpr char kGrandTotalLine[] = "TOTALIZADOR GERAL:      %s\n";
inline constexpr char kDailyGrossLine[] = "VENDA BRUTA DI\xB5RIA:           %s\n";  // DIÁRIA:
inline constexpr char kCancelIcmsLine[] = "CANCELAMENTO ICMS:             %s\n";
inline constexpr char kDiscountIcmsLine[] = "DESCONTO ICMS:                 %s\n";
inline constexpr char kTotalIssLine[] = "Total de ISSQN:               %s\n";
inline constexpr char kCancelIssLine[] = "CANCELAMENTO ISSQN:            %s\n";
inline constexpr char kDiscountIssLine[] = "DESCONTO ISSQN:                %s\n";
inline constexpr char kSumRule[] = "                              ------------------\n";
inline constexpr char kNetSaleLine[] = "VENDA L\xD6QUIDA:                %s\n";  // LÍQUIDA:
inline constexpr char kSurchargeIcmsLine[] = "ACR\x90SCIMO ICMS:                %s\n";  // ACRÉSCIMO
inline constexpr char kSurchargeIssLine[] = "ACR\x90SCIMO ISS:                 %s\n";  // ACRÉSCIMO
inline constexpr char kIcmsTitle[] = "ICMS";
inline constexpr char kIssTitle[] = "ISSQN";
inline constexpr char kRateColumns[] = "Totalizador Base C\xA0lculo(%c%c$)       Imposto(%c%c$)\n";  // Cálculo
inline constexpr char kRateLabel[] = "%c%s    ";
inline constexpr char kRateBase[] = "%s   ";
inline constexpr char kRateTax[] = "%s\n";
inline constexpr char kTotalIcms[] = "Total ICMS: %s  ";
inline constexpr char kTotalIss[] = "Total ISSQN:%s  ";
inline constexpr char kTotalTax[] = "%s\n";
inline constexpr char kUntaxedTitle[] = "N\xC6o Tributados";  // Não
inline constexpr char kUntaxedColumns[] = "Totalizador                 Valor Acumulado(%c%c$)\n";
inline constexpr char kIcmsSubstitution[] = "Substitui\x87\xC6o Tribut\xA0ria ICMS:  %s\n";  // Substituição Tributária
inline constexpr char kIcmsExempt[] = "Isento ICMS:                   %s\n";
inline constexpr char kIcmsNonIncidence[] = "N\xC6o Incid\x88ncia ICMS:           %s\n";  // Não Incidência
inline constexpr char kIssSubstitution[] = "Substitui\x87\xC6o Tribut\xA0ria ISSQN: %s\n";  // Substituição Tributária
inline constexpr char kIssExempt[] = "Isento ISSQN:                  %s\n";
inline constexpr char kIssNonIncidence[] = "N\xC6o Incid\x88ncia ISSQN:          %s\n";  // Não Incidência
inline constexpr char kNonFiscalTitle[] = "TOTALIZADORES N\xC7O FISCAIS";  // NÃO
inline constexpr char kNonFiscalCancel[] = "CANC N\xC7O-FISC:                 %s\n";  // NÃO-FISC:
inline constexpr char kNonFiscalDiscount[] = "DESC N\xC7O-FISC:                 %s\n";  // NÃO-FISC:
inline constexpr char kNonFiscalSurcharge[] = "ACRE N\xC7O-FISC:                 %s\n";  // NÃO-FISC:
inline constexpr char kOperationColumns[] = "N\xA7 Opera\x87\xC6o             CON Valor Acumulado(%c%c$)\n";  // Nº Operação
inline constexpr char kOperationLine[] = "%.2d %.19s: %.4d   %s\n";
inline constexpr char kSangriaLine[] = "29 Sangria            : %.4d   %s\n";
inline constexpr char kSuprimentoLine[] = "30 Suprimento         : %.4d   %s\n";
inline constexpr char kOperationsTotal[] = "Total Opera\x87\xE4" "es N\xC6o-Fiscais %c%c$%s\n";  // Operações Não-Fiscais
inline constexpr char kReportsTitle[] = "RELAT\xE0RIO GERENCIAL";  // RELATÓRIO
inline constexpr char kReportColumns[] = "N\xA7 Relat\xA2rio                                CER\n";  // Nº Relatório
inline constexpr char kReportLine[] = "%.2d %.17s                       %.4d\n";
inline constexpr char kPaymentsTitle[] = "MEIOS DE PAGAMENTO";
inline constexpr char kPaymentColumns[] = "No.  Meio Pagamento    TEF Valor Acumulado (%c%c$)\n";
inline constexpr char kPaymentTefLine[] = "%.2d   %.16s   S%s\n";
inline constexpr char kPaymentLine[] = "%.2d   %.16s   N%s\n";
inline constexpr char kChangeLine[] = "TROCO     %s\n";
inline constexpr char kNotIssuedLine[] = "Comprovante N\xC6o Emitido:                    %.4d\n";  // Não
inline constexpr char kFiscalTime[] = "Tempo Emitindo Doc. Fiscal:     ";
inline constexpr char kOperatingTime[] = "Tempo Operacional:              ";
inline constexpr char kMfdLine[] = "MFD:                        %.20s\n";
inline constexpr char kReductionsLeft[] = "N\xA3mero de Redu\x87\xE4" "es Restantes:               %.4d\n";  // Número Reduções
inline constexpr char kMemoryRunningOut[] = "MEM\xE0RIA EM ESGOTAMENTO - INFORMAR AO CREDENCIADO\n";  // MEMÓRIA
inline constexpr char kOneDay[] = "dia  ";
inline constexpr char kDays[] = "dias ";

// Each code page 850 text above that holds an accented letter, and its readable form.
inline constexpr LiteralPair kReadingLiterals[] = {
{kReductionTitle, "REDUÇÃO Z"},
    {kCrzLine, "Contador de Reduções Z:                     %04u\n"},
    {kCroLine, "Contador de Reinício de Operação:            %03u\n"},
    {kGnfLine, "Geral de Operação Não Fiscal:             %06lu\n"},
    {kCdcLine, "Comprovante de Crédito ou Débito:           %04u\n"},
    {kNfcLine, "Geral de Operação Não-Fiscal Cancelada:     %04u\n"},
    {kGrgLine, "Geral de Relatório Gerencial:             %06lu\n"},
    {kDailyGrossLine, "VENDA BRUTA DIÁRIA:           %s\n"},
    {kNetSaleLine, "VENDA LÍQUIDA:                %s\n"},
    {kSurchargeIcmsLine, "ACRÉSCIMO ICMS:                %s\n"},
    {kSurchargeIssLine, "ACRÉSCIMO ISS:                 %s\n"},
    {kRateColumns, "Totalizador Base Cálculo(%c%c$)       Imposto(%c%c$)\n"},
    {kUntaxedTitle, "Não Tributados"},
    {kIcmsSubstitution, "Substituição Tributária ICMS:  %s\n"},
    {kIcmsNonIncidence, "Não Incidência ICMS:           %s\n"},
    {kIssSubstitution, "Substituição Tributária ISSQN: %s\n"},
    {kIssNonIncidence, "Não Incidência ISSQN:          %s\n"},
    {kNonFiscalTitle, "TOTALIZADORES NÃO FISCAIS"},
    {kNonFiscalCancel, "CANC NÃO-FISC:                 %s\n"},
    {kNonFiscalDiscount, "DESC NÃO-FISC:                 %s\n"},
    {kNonFiscalSurcharge, "ACRE NÃO-FISC:                 %s\n"},
    {kOperationColumns, "Nº Operação             CON Valor Acumulado(%c%c$)\n"},
    {kOperationsTotal, "Total Operações Não-Fiscais %c%c$%s\n"},
    {kReportsTitle, "RELATÓRIO GERENCIAL"},
    {kReportColumns, "Nº Relatório                                CER\n"},
    {kNotIssuedLine, "Comprovante Não Emitido:                    %.4d\n"},
    {kReductionsLeft, "Número de Reduções Restantes:               %.4d\n"},
    {kMemoryRunningOut, "MEMÓRIA EM ESGOTAMENTO - INFORMAR AO CREDENCIADO\n"},
};

}  // namespace tv::lit::reading
