// The texts of a coupon's second half (totalling, payments, end and cancellation), in code page
// 850 as the printer prints them. Each escape stands for the accented letter named in its comment;
// a test converts every text back and compares it with the readable form in kClosingLiterals.
#pragma once

#include <string_view>

namespace tv::lit {

inline constexpr char kSubtotalRule[] = "                              ------------------\n";
inline constexpr char kSubtotalLine[] = "Subtotal %c%c$                 %s\n";
inline constexpr char kSubtotalSurchargeByPercent[] = "acr\x82scimo %s           %s";  // acréscimo
inline constexpr char kSubtotalSurchargeByValue[] = "acr\x82scimo                    %s";  // acréscimo
inline constexpr char kSubtotalDiscountByPercent[] = "desconto %s            %s\n";
inline constexpr char kSubtotalDiscountByValue[] = "desconto                     %s\n";
inline constexpr char kTotalLine[] = "TOTAL %c%c$                    %s";
inline constexpr char kCancelSubtotalSurcharge[] = "cancelamento de acr\x82scimo  %s\n";  // acréscimo
inline constexpr char kCancelSubtotalDiscount[] = "cancelamento de desconto   %s\n";

inline constexpr char kPaymentLine[] = "%.16s               %s\n";
inline constexpr char kInstalments[] = "Parcelamento em %.2d vezes\n";
inline constexpr char kPaymentSum[] = "SOMA%s\n";
inline constexpr char kChangeLine[] = "TROCO %c%c$ %s\n";
// O PASSAGEIRO  MANTERÁ  EM  SEU  PODER ESTE CUPOMPARA FINS DE FISCALIZAÇÃO EM VIAGEM
inline constexpr char kTicketKeep[] =
    "O PASSAGEIRO  MANTER\xB5  EM  SEU  PODER ESTE CUPOMPARA FINS DE FISCALIZA\x80\xC7O EM VIAGEM\n";
// The frame around a closing message: GS F 0xFF '0' with 8 before it and 0 after it.
inline constexpr std::string_view kMessageOpen = std::string_view("\x1D" "F\xFF" "0\x08", 5);
inline constexpr std::string_view kMessageClose = std::string_view("\x1D" "F\xFF" "0\x00", 5);

inline constexpr char kCouponCancelledTitle[] = "CUPOM FISCAL CANCELADO";
inline constexpr char kCancellationTitle[] = "CANCELAMENTO";
inline constexpr char kCancelledCfc[] = "Cancelamento de Cupom Fiscal(CFC):          %04d\n";
inline constexpr char kCancelledCoo[] = "COO do Cupom Fiscal Cancelado:            %06lu\n";
inline constexpr char kCancelledCcds[] = "Quantidade de CCD cancelados:               %04d\n";
inline constexpr char kCancelledIcmsDiscounts[] = "Descontos ICMS Cancelado %c%c$  %s";
inline constexpr char kCancelledIssDiscounts[] = "Descontos ISS Cancelado  %c%c$  %s";

// The texts above with an accented letter, each with its readable form.
struct ClosingLiteral {
  std::string_view cp850;
  std::string_view utf8;
};
inline constexpr ClosingLiteral kClosingLiterals[] = {
    {kSubtotalSurchargeByPercent, "acréscimo %s           %s"},
    {kSubtotalSurchargeByValue, "acréscimo                    %s"},
    {kCancelSubtotalSurcharge, "cancelamento de acréscimo  %s\n"},
    {kTicketKeep, "O PASSAGEIRO  MANTERÁ  EM  SEU  PODER ESTE CUPOMPARA FINS DE FISCALIZAÇÃO EM VIAGEM\n"},
};

}  // namespace tv::lit
