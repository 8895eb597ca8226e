// The texts of the sale coupon and the passenger ticket, in code page 850 as the printer prints
// them. Each escape stands for the accented letter named in its comment; a test converts every
// text back and compares it with the readable form in kCouponLiterals.
#pragma once

#include <string_view>

namespace tv::lit {

// ITEM   CÓDIGO             DESCRIÇÃO / QTD.UN. VL UNITÁRIO(%c%c$)  ST        VL ITEM(%c%c$)
inline constexpr char kItemColumns[] =
    "ITEM   C\xE0" "DIGO             DESCRI\x80\xC7O\n"
    "QTD.UN. VL UNIT\xB5RIO(%c%c$)  ST        VL ITEM(%c%c$)\n";
inline constexpr char kItemSurcharge[] = "acr\x82scimo %s\n                        ";  // acréscimo
inline constexpr char kItemDiscount[] = "desconto %s";
inline constexpr char kItemCancelled[] = "Item Cancelado:%.3d%s\n";
inline constexpr char kItemSurchargeByPercent[] = "Acr\x82scimo item %.3d  %s %s";  // Acréscimo
inline constexpr char kItemDiscountByPercent[] = "Desconto item %.3d  %s %s\n";
inline constexpr char kItemSurchargeByValue[] = "Acr\x82scimo item %.3d  %s";       // Acréscimo
inline constexpr char kItemDiscountByValue[] = "Desconto item %.3d  %s\n";
inline constexpr char kCancelItemSurcharge[] = "Cancelamento Acr\x82scimo item %.3d  %s\n";  // Acréscimo
inline constexpr char kCancelItemDiscount[] = "Cancelamento Desconto item %.3d  %s\n";
inline constexpr char kTicketFare[] = "TARIFA";

inline constexpr char kCouponTitle[] = "CUPOM FISCAL";
inline constexpr char kTicketTitle[] = "BILHETE DE PASSAGEM";
inline constexpr char kTicketRoute[] = "PERCURSO:%.39s\n";
inline constexpr char kTicketOrigin[] = "ORIGEM:%.36sUF:%.2s\n";
inline constexpr char kTicketDestination[] = "DESTINO:%.34s UF:%.2s\n";
inline constexpr char kTicketAgency[] = "AG\xD2NCIA:%.40s\n";  // AGÊNCIA
inline constexpr char kTicketBoarding[] = "DATA DE EMBARQUE:%.2s/%.2s/%.2s  HORA:";
inline constexpr char kTicketSeat[] = "POLTRONA:";
inline constexpr char kTicketPlatform[] = "                     PLATAFORMA:%.3s\n";
inline constexpr char kTicketSeatLine[] = "POLTRONA:%.2s\n";

// Modality digits '0' to '8' of a passenger ticket.
inline constexpr const char* kTicketModality[9] = {
    "Rodovi\xA0rio Intermunicipal",           // Rodoviário
    "Ferrovi\xA0rio Intermunicipal",          // Ferroviário
    "Aq\x81" "avi\xA0rio Intermunicipal",     // Aqüaviário
    "Rodovi\xA0rio Interestadual",
    "Ferrovi\xA0rio Interestadual",
    "Aq\x81" "avi\xA0rio Interestadual",
    "Rodovi\xA0rio Internacional",
    "Ferrovi\xA0rio Internacional",
    "Aq\x81" "avi\xA0rio Internacional",
};

inline constexpr char kAdditionalTitle[] = "CUPOM ADICIONAL";
inline constexpr char kAdditionalCnpj[] = "CNPJ: %.20s\n";
inline constexpr char kAdditionalIe[] = "IE:%.20s\n";
inline constexpr char kAdditionalIm[] = "IM:%.20s\n";
inline constexpr char kAdditionalCcf[] = "N\xA3mero do Cupom Fiscal(CCF):              %06lu\n";  // Número
inline constexpr char kAdditionalCoo[] = "COO do Cupom Fiscal(COO):                 %06lu\n";
inline constexpr char kOperationTotal[] = "Valor Total da Opera\x87\xC6o %c%c$%s\n";  // Operação

// Tax labels of the fixed cells 16 to 21 on an item line.
inline constexpr const char* kFixedCellLabel[6] = {"   F1     ", "   I1     ", "   N1     ",
                                                   "   FS1    ", "   IS1    ", "   NS1    "};

// Each code page 850 text above and its readable form, for the test that converts them back.
struct LiteralPair {
  std::string_view cp850;
  std::string_view utf8;
};
inline constexpr LiteralPair kCouponLiterals[] = {
    {kItemColumns,
     "ITEM   CÓDIGO             DESCRIÇÃO\nQTD.UN. VL UNITÁRIO(%c%c$)  ST        VL ITEM(%c%c$)\n"},
    {kItemSurcharge, "acréscimo %s\n                        "},
    {kItemSurchargeByPercent, "Acréscimo item %.3d  %s %s"},
    {kItemSurchargeByValue, "Acréscimo item %.3d  %s"},
    {kCancelItemSurcharge, "Cancelamento Acréscimo item %.3d  %s\n"},
    {kTicketAgency, "AGÊNCIA:%.40s\n"},
    {kAdditionalCcf, "Número do Cupom Fiscal(CCF):              %06lu\n"},
    {kOperationTotal, "Valor Total da Operação %c%c$%s\n"},
    {"Rodovi\xA0rio Intermunicipal", "Rodoviário Intermunicipal"},
    {"Ferrovi\xA0rio Interestadual", "Ferroviário Interestadual"},
    {"Aq\x81" "avi\xA0rio Internacional", "Aqüaviário Internacional"},
};

}  // namespace tv::lit
