// The fixed texts of the DANFE NFC-e (UTF-8), shared by the receipt's template data, the ESC/POS
// stream and the tests, so that each is written once.
#pragma once

#include <string_view>

namespace inv::nfce::texts {

inline constexpr std::string_view kTitle = "Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica";
inline constexpr std::string_view kItemHeading = "Código Descrição Qtde Un Vl.Unit Vl.Total";
inline constexpr std::string_view kItemCount = "Qtde. total de itens";
inline constexpr std::string_view kTotalValue = "Valor total R$";
inline constexpr std::string_view kDiscount = "Desconto R$";
inline constexpr std::string_view kSurcharge = "Acréscimos R$";
inline constexpr std::string_view kAmountDue = "Valor a Pagar R$";
inline constexpr std::string_view kPaymentHeading = "FORMA PAGAMENTO";
inline constexpr std::string_view kPaymentAmountHeading = "VALOR PAGO R$";
inline constexpr std::string_view kChange = "Troco R$";
inline constexpr std::string_view kTaxPrefix = "Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ ";
inline constexpr std::string_view kConsultByKey = "Consulte pela Chave de Acesso em";
inline constexpr std::string_view kNoConsumer = "CONSUMIDOR NÃO IDENTIFICADO";
inline constexpr std::string_view kConsumer = "CONSUMIDOR";
inline constexpr std::string_view kProtocol = "Protocolo de autorização: ";
inline constexpr std::string_view kAuthorisedAt = "Data de autorização: ";
inline constexpr std::string_view kQrHeading = "Consulta via leitor de QR Code";
inline constexpr std::string_view kAdditionalInfo = "Informações Adicionais de Interesse do Contribuinte";

// The marks.
inline constexpr std::string_view kHomologation = "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";
inline constexpr std::string_view kContingency = "EMITIDA EM CONTINGÊNCIA";
inline constexpr std::string_view kPending = "Pendente de autorização";
inline constexpr std::string_view kCancelled = "NFC-e CANCELADA";
inline constexpr std::string_view kDenied = "NFC-e DENEGADA";
inline constexpr std::string_view kCopyConsumer = "Via Consumidor";
inline constexpr std::string_view kCopyEstablishment = "Via Estabelecimento";

// A note without infNFeSupl: its QR code cannot be made here (it needs the taxpayer's security
// code), so the receipt says so where the QR code would be.
inline constexpr std::string_view kNoQrCode =
    "SEM QR CODE: o XML não traz o grupo infNFeSupl (qrCode). Consulte a nota pela chave de acesso.";

}  // namespace inv::nfce::texts
