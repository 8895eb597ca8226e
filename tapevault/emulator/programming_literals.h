// The texts the printer prints for its programming and service events, in code page 850 as the
// printer prints them. Each escape stands for the accented letter named in its comment; a test
// converts every text back and compares it with the readable form in kProgrammingLiterals.
#pragma once

#include <string_view>

#include "emulator/coupon_literals.h"

namespace tv::lit {

inline constexpr char kCurrencyChanged[] = "ALTERA\x80\xC7O DA MOEDA %c%c$\n\n";  // ALTERAÇÃO
inline constexpr char kClockSet[] = "Data e Hora: %s%c\n\n\n\n";
inline constexpr char kClicheTitle[] = "Clich\x88:\n";  // Clichê
inline constexpr char kUserChanged[] = "ALTERA\x80\xC7O DE USU\xB5RIO\n";  // ALTERAÇÃO DE USUÁRIO
inline constexpr char kUserChangeCnpj[] = "CNPJ:%.20s\n";
inline constexpr char kUserChangeIe[] = "IE:  %.20s\n";
inline constexpr char kUserChangeIm[] = "IM:  %.20s\n";
inline constexpr char kUserChangeUf[] = "UF:  %.2s\n";
inline constexpr char kUserChangeGtCode[] = "Codifica\x87\xC6o GT:%.10s\n";  // Codificação
inline constexpr char kIssuesTickets[] = "Emite BILHETE DE PASSAGEM\n";
inline constexpr char kIssuesCoupons[] = "Emite CUPOM FISCAL\n";
inline constexpr char kRateProgrammedIcms[] = "PROGRAMADO TOTALIZADOR T%c%c,%c%c%%\n\n";
inline constexpr char kRateProgrammedIss[] = "PROGRAMADO TOTALIZADOR S%c%c,%c%c%%\n\n";
inline constexpr char kIcmsRateEntry[] = "T%.2d,%.2d%% ";
inline constexpr char kIssRateEntry[] = "S%.2d,%.2d%% ";
inline constexpr char kNonFiscalProgrammed[] = "PROGRAMADO TOTALIZADOR %c%c - %.19s\n\n";
inline constexpr char kReportProgrammed[] = "PROGRAMADO RELAT\xE0RIO %c%c - %.17s\n\n";  // RELATÓRIO
inline constexpr char kEcfStoreProgrammed[] = "Programado ECF:%.3d e LOJA:%.4d\n";
// ENTRADA NO HORÁRIO DE VERÃO / SAÍDA DO HORÁRIO DE VERÃO
inline constexpr char kSummerTimeIn[] = "ENTRADA NO HOR\xB5RIO DE VER\xC7O\n%s%c\n\n";
inline constexpr char kSummerTimeOut[] = "SA\xD6" "DA DO HOR\xB5RIO DE VER\xC7O\n%s%c\n\n";
inline constexpr char kLineSpacingSet[] = "ESPA\x80" "AMENTO ENTRE LINHAS %.2d dots\n\n";  // ESPAÇAMENTO
inline constexpr char kCouponSpacingSet[] = "ESPA\x80" "AMENTO ENTRE CUPONS %.2d linhas\n\n";
// Redução Z Automática ...
inline constexpr char kAutoZOff[] = "Redu\x87\xC6o Z Autom\xA0tica Desabilitada\n";
inline constexpr char kAutoZOn[] = "Redu\x87\xC6o Z Autom\xA0tica Habilitada\n";
inline constexpr char kPartialCutOn[] = "Corte Parcial Habilitado\n";
inline constexpr char kPartialCutOff[] = "Corte Parcial Desabilitado\n";
inline constexpr char kIssDiscountOff[] = "DESCONTO EM ISS N\xC7O PERMITIDO\n\n";  // NÃO
inline constexpr char kIssDiscountOn[] = "DESCONTO EM ISS PERMITIDO\n\n";
inline constexpr char kConfigurationReset[] = "Configura\x87\xE4" "es Zeradas";  // Configurações
inline constexpr char kWaitingForZ[] = "ECF Aguardando Redu\x87\xC6o Z\n";  // Redução
inline constexpr char kReadingXTitle[] = "LEITURA X";
inline constexpr char kInterventionIn[] = "ENTRADA EM INTERVEN\x80\xC7O";  // INTERVENÇÃO
inline constexpr char kInterventionOut[] = "SA\xD6" "DA DE INTERVEN\x80\xC7O";  // SAÍDA DE INTERVENÇÃO
inline constexpr char kEventTime[] = "%s%c\n\n\n";
inline constexpr char kTapePrinted[] = "Impress\xC6o da Fita Detalhe\n";  // Impressão
inline constexpr char kTapePrintByDate[] = "Comandada de %c%c/%c%c/20%c%c at\x82 %c%c/%c%c/20%c%c\n";  // até
inline constexpr char kTapePrintByCoo[] = "Comandada do COO %.6lu at\x82 COO %.6lu\n";            // até
inline constexpr char kMfdInitialised[] = "MFD Inicializada com sucesso\n%s\n";
// Versão do Software Básico Gravado na MF =
inline constexpr char kVersionWritten[] = "Vers\xC6o do Software B\xA0sico Gravado na MF =\nVER:%.2s%.2s%.2s\n";
inline constexpr char kMfWriteError[] = "Erro durante a escrita na M.F.";
inline constexpr char kMfWriteErrorAdvice[] = "Informar Credenciado.";

// Each code page 850 text above with letters beyond ASCII, and its readable form.
inline constexpr LiteralPair kProgrammingLiterals[] = {
    {kCurrencyChanged, "ALTERAÇÃO DA MOEDA %c%c$\n\n"},
    {kClicheTitle, "Clichê:\n"},
    {kUserChanged, "ALTERAÇÃO DE USUÁRIO\n"},
    {kUserChangeGtCode, "Codificação GT:%.10s\n"},
    {kReportProgrammed, "PROGRAMADO RELATÓRIO %c%c - %.17s\n\n"},
    {kSummerTimeIn, "ENTRADA NO HORÁRIO DE VERÃO\n%s%c\n\n"},
    {kSummerTimeOut, "SAÍDA DO HORÁRIO DE VERÃO\n%s%c\n\n"},
    {kLineSpacingSet, "ESPAÇAMENTO ENTRE LINHAS %.2d dots\n\n"},
    {kCouponSpacingSet, "ESPAÇAMENTO ENTRE CUPONS %.2d linhas\n\n"},
    {kAutoZOff, "Redução Z Automática Desabilitada\n"},
    {kAutoZOn, "Redução Z Automática Habilitada\n"},
    {kIssDiscountOff, "DESCONTO EM ISS NÃO PERMITIDO\n\n"},
    {kConfigurationReset, "Configurações Zeradas"},
    {kWaitingForZ, "ECF Aguardando Redução Z\n"},
    {kInterventionIn, "ENTRADA EM INTERVENÇÃO"},
    {kInterventionOut, "SAÍDA DE INTERVENÇÃO"},
    {kTapePrinted, "Impressão da Fita Detalhe\n"},
    {kTapePrintByDate, "Comandada de %c%c/%c%c/20%c%c até %c%c/%c%c/20%c%c\n"},
    {kTapePrintByCoo, "Comandada do COO %.6lu até COO %.6lu\n"},
    {kVersionWritten, "Versão do Software Básico Gravado na MF =\nVER:%.2s%.2s%.2s\n"},
};

}  // namespace tv::lit
