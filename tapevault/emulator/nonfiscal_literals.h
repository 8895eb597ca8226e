// The texts of the non-fiscal receipt (its items, withdrawal and float entry, closing, corrections
// and cancellation) and of the reversal of a payment method, in code page 850 as the printer prints
// them. Each escape stands for the accented letter named in its comment; a test converts every
// text back and compares it with the readable form in kNonFiscalLiterals. The subtotal, total and
// cancelled-CCD lines are the coupon's own (closing_literals.h).
#pragma once

#include <string_view>

namespace tv::lit {

inline constexpr char kReceiptTitle[] = "COMPROVANTE N\xC7O-FISCAL";  // NÃO
inline constexpr char kReceiptItem[] = "%.3d  %.19s %.4d %s\n";
inline constexpr char kWithdrawalItem[] = "%.3d  SANGRIA             %.4d %s\n";
inline constexpr char kFloatEntryItem[] = "%.3d  SUPRIMENTO          %.4d %s\n";

// Surcharge or discount on a receipt item, and their cancellation.
inline constexpr char kReceiptItemDiscountByPercent[] = "Desconto item %.3d  %s  %s\n";
inline constexpr char kReceiptItemSurchargeByValue[] = "Acr\x82scimo item %.3d       %s";  // Acréscimo
inline constexpr char kReceiptItemDiscountByValue[] = "Desconto item %.3d        %s\n";
inline constexpr char kReceiptCancelItemSurcharge[] = "Cancelamento Acr\x82scimo item %.3d%s\n";  // Acréscimo
inline constexpr char kReceiptCancelItemDiscount[] = "Cancelamento Desconto item %.3d %s\n";

// Cancellation of a receipt: the line of a receipt still open, the document of a closed one.
inline constexpr char kReceiptCancelledTitle[] = "COMPROVANTE N\xC7O-FISCAL CANCELADO";  // NÃO
inline constexpr char kReceiptCancellationTitle[] = "COMPROVANTE N\xC7O-FISCAL CANCELAMENTO";  // NÃO
inline constexpr char kCancelledReceiptGnf[] = "GNF do Comprovante Cancelado:             %06lu\n";
inline constexpr char kCancelledReceiptCoo[] = "COO do Comprovante Cancelado:             %06lu\n";
inline constexpr char kReceiptOperationValue[] = "Valor da Opera\x87\xC6o %c%c$ %s\n";  // Operação
inline constexpr char kCancelledReceiptDiscount[] = "Valor do desconto cancelado %c%c$%s\n";

// Reversal of a payment method.
inline constexpr char kMethodReversalTitle[] = "ESTORNO MEIO DE PAGAMENTO";
inline constexpr char kMethodReversed[] = "%.16s estornado  %s\n";
inline constexpr char kMethodTakingOver[] = "%.16s efetivado  %s\n";
inline constexpr char kReversedDocumentCoo[] = "COO do documento:                         %.6lu\n";

// The texts above with an accented letter, each with its readable form.
struct NonFiscalLiteral {
  std::string_view cp850;
  std::string_view utf8;
};
inline constexpr NonFiscalLiteral kNonFiscalLiterals[] = {
    {kReceiptTitle, "COMPROVANTE NÃO-FISCAL"},
    {kReceiptItemSurchargeByValue, "Acréscimo item %.3d       %s"},
    {kReceiptCancelItemSurcharge, "Cancelamento Acréscimo item %.3d%s\n"},
    {kReceiptCancelledTitle, "COMPROVANTE NÃO-FISCAL CANCELADO"},
    {kReceiptCancellationTitle, "COMPROVANTE NÃO-FISCAL CANCELAMENTO"},
    {kReceiptOperationValue, "Valor da Operação %c%c$ %s\n"},
};

}  // namespace tv::lit
