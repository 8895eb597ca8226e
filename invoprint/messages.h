// Every user-visible text of the DANFE library, in one place (UTF-8), so tests compare them byte
// for byte.
#pragma once

#include <string_view>

namespace inv {

// Loader sections: the message is the section's text, CR, "ERRO: " and the error's own message.
inline constexpr std::string_view kMsgSectionHeader = "Erro ao carregar dados do Cabeçalho!";
inline constexpr std::string_view kMsgSectionIssuer = "Erro ao carregar dados do Emitente!";
inline constexpr std::string_view kMsgSectionRecipient = "Erro ao carregar dados do Destinatario!";
inline constexpr std::string_view kMsgSectionCarrier = "Erro ao carregar dados da Transportadora!";
inline constexpr std::string_view kMsgSectionItems = "Erro ao carregar Itens!";
inline constexpr std::string_view kMsgSectionInstalments = "Erro ao carregar dados da Fatura!";
inline constexpr std::string_view kMsgErrorPrefix = "ERRO: ";
// The loader's message boxes: title and style (MB_OK with the error icon).
inline constexpr std::string_view kTitleError = "Erro";

// Reading the NF-e XML (followed by the file's name).
inline constexpr std::string_view kMsgXmlNotFound = "Arquivo XML não encontrado: ";
inline constexpr std::string_view kMsgXmlUnreadable = "Não foi possível ler o arquivo XML: ";
inline constexpr std::string_view kMsgXmlTooLarge = "Arquivo XML grande demais para uma NF-e: ";
inline constexpr std::string_view kMsgXmlMalformed = "XML mal formado: ";
inline constexpr std::string_view kMsgXmlNotNfe = "O arquivo não contém uma NF-e (infNFe): ";
inline constexpr std::string_view kMsgXmlTooManyRows = "NF-e com linhas demais (itens, volumes, duplicatas ou lotes)";

// Amount in words.
inline constexpr std::string_view kMsgExtensoParams = "Parâmetros Incorretos.";
inline constexpr std::string_view kMsgExtensoTooLarge = "Valor muito extenso. Contate o responsável pelo sistema.";
inline constexpr std::string_view kMsgExtensoNotPositive = "Valor nulo ou negativo não pode ser convertido para extenso.";

// Conversions (followed by nothing; the value is quoted in front).
inline constexpr std::string_view kMsgNotAFloat = "' is not a valid floating point value";
inline constexpr std::string_view kMsgNotADateTime = "' is not a valid date and time";

}  // namespace inv
