// The texts of the credit/debit receipt and the management report, in code page 850 as the
// printer prints them. Each escape stands for the accented letter named in its comment; a test
// converts every text back and compares it with the readable form in kLinkedLiterals.
#pragma once

#include "emulator/coupon_literals.h"

namespace tv::lit::linked {

inline constexpr char kCcdTitle[] = "COMPROVANTE DE CR\x90" "DITO OU D\x90" "BITO";  // CRÉDITO DÉBITO
inline constexpr char kReversal[] = "ESTORNO";
inline constexpr char kReprint[] = "REIMPRESS\xC7O";  // REIMPRESSÃO
inline constexpr char kFirstCopy[] = "1\xA6VIA";  // 1ªVIA
inline constexpr char kSecondCopy[] = "2\xA6VIA";  // 2ªVIA
inline constexpr char kLinkedCoo[] = "COO do documento vinculado:               %06lu\n";
inline constexpr char kReversedValue[] = "Valor estornado    %c%c$%s\n";
inline constexpr char kPurchaseValue[] = "Valor da compra %c%c$%s\n";
inline constexpr char kPaymentValue[] = "Valor do pagamento %c%c$%s\n";
inline constexpr char kInstalmentLine[] = "N\xA3mero de Parcelas %.2d/%.2d\n";  // Número
inline constexpr char kReportTitle[] = "RELAT\xE0RIO GERENCIAL";  // RELATÓRIO

// Each code page 850 text above that holds an accented letter, and its readable form.
inline constexpr LiteralPair kLinkedLiterals[] = {
    {kCcdTitle, "COMPROVANTE DE CRÉDITO OU DÉBITO"},
    {kReprint, "REIMPRESSÃO"},
    {kFirstCopy, "1ªVIA"},
    {kSecondCopy, "2ªVIA"},
    {kInstalmentLine, "Número de Parcelas %.2d/%.2d\n"},
    {kReportTitle, "RELATÓRIO GERENCIAL"},
};

}  // namespace tv::lit::linked
