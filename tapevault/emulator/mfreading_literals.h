// The texts of the fiscal-memory reading, in code page 850 as the printer prints them. Each escape
// stands for the accented letter named in its comment (a hex escape takes every hex digit after
// it, so a literal is split where a letter a-f follows one); a test converts every text back and
// compares it with its readable form in kMfReadingLiterals.
#pragma once

#include <string_view>

#include "emulator/coupon_literals.h"

namespace tv::lit {

inline constexpr char kMfReadingTitle[] = "LEITURA MEM\xE0RIA FISCAL";  // MEMÓRIA
inline constexpr char kMfSimplified[] = "SIMPLIFICADA";

// A fiscal memory that is not the printer's own (or none at all).
inline constexpr char kMfWarning[] = "Aviso";
inline constexpr char kMfSerialAtIssue[] = "N.S. na emiss\xC6o: %.20s\n";  // emissão
inline constexpr char kMfSerialOfMemory[] = "N.S. da MF:      %.20s\n";
inline constexpr char kMfCannotRebuild[] = "N\xC7O \x90 POSSIVEL RECONSTITUIR ESTE DOCUMENTO.\n";  // NÃO É

inline constexpr char kMfCounters[] =
    "Contador de Redu\x87\xE4" "es Z:                     %04d\n"  // Reduções
    "Contador de Rein\xA1" "cio de Opera\x87\xC6o:            %03d\n"  // Reinício, Operação
    "Contador de Fita Detalhe:                 %06lu\n";

inline constexpr char kMfRestartTitle[] = "REIN\xD6" "CIO OPERA\x80\xC7O";  // REINÍCIO OPERAÇÃO
inline constexpr char kMfRestartColumns[] = "CRO                       Data       Hora     MT\n";
inline constexpr char kMfRestartLine[] = "%.4d                    %s%c\n";
inline constexpr char kMfRestartLineMarked[] = "%.4d                    %s%c  # \n";

inline constexpr char kMfPrintingTitle[] = "IMPRESS\xC7O FITA DETALHE";  // IMPRESSÃO
inline constexpr char kMfPrintingColumns[] = "   DATA      HORA            COOi          COOf\n";
inline constexpr char kMfPrintingLine[] = "%s%c        %.6lu        %.6lu\n";

inline constexpr char kMfUsersTitle[] = "USU\xB5RIOS";  // USUÁRIOS
inline constexpr char kMfUserLine[] = "Usu\xA0rio:%.4d    CRO:%.4d    %s%c\n";  // Usuário
inline constexpr char kMfUserCnpj[] = "CNPJ: %.20s\n";
inline constexpr char kMfUserIe[] = "IE: %.20s\n";
inline constexpr char kMfUserIm[] = "IM: %.20s\n";
inline constexpr char kMfGrandTotal[] = "GT:                     %s\n";

inline constexpr char kMfReductionsTitle[] = "REDU\x80\xE4" "ES DI\xB5RIAS";  // REDUÇõES DIÁRIAS
inline constexpr char kMfReductionsUser[] = "                  Usu\xA0rio:%.4d\n";  // Usuário
inline constexpr char kMfReductionColumns[] = "CRZ   CRO   COO                 DATA     HORA\n";
inline constexpr char kMfDailyGrossColumn[] = "VENDA BRUTA DI\xB5RIA %c%c$\n";  // DIÁRIA
inline constexpr char kMfLegendDiscounts[] = "DT=desconto ICMS           DS= desconto ISSQN\n";
inline constexpr char kMfLegendCancellations[] = "CT=cancelamento ICMS       CS=cancelamento ISSQN\n";
inline constexpr char kMfLegendNonFiscal[] = "ON=opera\x87\xC6o n\xC6o fiscal\n";  // operação não

inline constexpr char kMfReductionLine[] = "%.4d  %.4d  %06lu          %s%c\n";
inline constexpr char kMfReductionGross[] = "%c%c$                            %s\n";
// The detail line: each figure only when it is not zero, in this order, then "\n".
inline constexpr char kMfDetailDt[] = "DT=%s ";
inline constexpr char kMfDetailDs[] = "DS=%s ";
inline constexpr char kMfDetailCt[] = "CT=%s ";
inline constexpr char kMfDetailCs[] = "CS=%s ";
inline constexpr char kMfDetailIcmsRate[] = "T%s=%s ";
inline constexpr char kMfDetailIssqnRate[] = "S%s=%s ";
inline constexpr const char* kMfDetailSpecial[6] = {"F=%s ", "I=%s ", "N=%s ", "FS=%s ", "IS=%s ", "NS=%s "};
inline constexpr char kMfDetailOn[] = "ON=%s ";

inline constexpr char kMfMonthTotal[] = "Total do m\x88s %02d de %04d\n";  // mês
inline constexpr char kMfPeriodTotal[] = "Total do per\xA1odo:\n";         // período
inline constexpr char kMfTableGross[] = "Venda Bruta (%c%c$)              %s\n";

inline constexpr char kMfReductionsLeft[] =
    "N\xA3mero de Redu\x87\xE4" "es Restantes:               %.4d\n";  // Número, Reduções
inline constexpr char kMfFirstVersion[] =
    "Vers\xC6o Software B\xA0sico inicial:         %.2d.%.2d.%.2d\n";  // Versão, Básico
inline constexpr char kMfVersionChanges[] = "Altera\x87\xC6o Vers\xC6o Software B\xA0sico:\n";  // Alteração
inline constexpr char kMfVersionColumns[] = "Vers\xC6o                         Data      Hora\n";
inline constexpr char kMfVersionLine[] = "%.2d.%.2d.%.2d                    %s%c\n";
inline constexpr char kMfMfdColumns[] = "MFD:                           Data      Hora\n";
inline constexpr char kMfMfdLine[] = "%.20s        %s%c\n";
inline constexpr char kMfGtCodingSince[] = "Codifica\x87\xC6o GT a partir de: %s%c\n";  // Codificação
inline constexpr char kMfGtDigit[] = "%.1d=%c, ";
inline constexpr char kMfGtLastDigit[] = "%.1d=%c\n";

inline constexpr char kMfInvalidCell[] = "<C\x90LULA INV\xB5LIDA>";  // CÉLULA INVÁLIDA

inline constexpr LiteralPair kMfReadingLiterals[] = {
    {kMfReadingTitle, "LEITURA MEMÓRIA FISCAL"},
    {kMfSerialAtIssue, "N.S. na emissão: %.20s\n"},
    {kMfCannotRebuild, "NÃO É POSSIVEL RECONSTITUIR ESTE DOCUMENTO.\n"},
    {kMfCounters,
     "Contador de Reduções Z:                     %04d\n"
     "Contador de Reinício de Operação:            %03d\n"
     "Contador de Fita Detalhe:                 %06lu\n"},
    {kMfRestartTitle, "REINÍCIO OPERAÇÃO"},
    {kMfPrintingTitle, "IMPRESSÃO FITA DETALHE"},
    {kMfUsersTitle, "USUÁRIOS"},
    {kMfUserLine, "Usuário:%.4d    CRO:%.4d    %s%c\n"},
    {kMfReductionsTitle, "REDUÇõES DIÁRIAS"},
    {kMfReductionsUser, "                  Usuário:%.4d\n"},
    {kMfDailyGrossColumn, "VENDA BRUTA DIÁRIA %c%c$\n"},
    {kMfLegendNonFiscal, "ON=operação não fiscal\n"},
    {kMfMonthTotal, "Total do mês %02d de %04d\n"},
    {kMfPeriodTotal, "Total do período:\n"},
    {kMfReductionsLeft, "Número de Reduções Restantes:               %.4d\n"},
    {kMfFirstVersion, "Versão Software Básico inicial:         %.2d.%.2d.%.2d\n"},
    {kMfVersionChanges, "Alteração Versão Software Básico:\n"},
    {kMfVersionColumns, "Versão                         Data      Hora\n"},
    {kMfGtCodingSince, "Codificação GT a partir de: %s%c\n"},
    {kMfInvalidCell, "<CÉLULA INVÁLIDA>"},
};

}  // namespace tv::lit
