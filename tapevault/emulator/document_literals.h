// The fixed texts of the printed documents, in code page 850 (the printer's own), kept in one place
// so a test can turn each back into UTF-8 and compare it with the readable text.
//
// Every byte above 127 is written as an escape with its character in the comment of the line.
// Code page 850 bytes used so far: Ã 0xC7, É 0x90, Ç 0x80, á 0xA0. Mind that a hex escape takes
// every hex digit after it: "\xC7A" would be one (invalid) escape, so split such a literal.
//
// Format texts are printf formats for DocumentText::Format; the widths in them ("%.20s") are the
// field widths of the layout and are part of the text.
#pragma once

namespace tv::literal {

// ---- Common header ----------------------------------------------------------------------------
inline constexpr char kUserCnpj[] = "CNPJ:%.20s\n";
inline constexpr char kUserIeUf[] = "IE:%.20s                    UF:%.2s\n";
inline constexpr char kUserIm[] = "IM:%.20s\n";
// COO line: the date and time with the daylight-saving mark, then the counters. The COO itself
// follows in bold (kCooNumber) so the line fills the 48 columns.
inline constexpr char kCooLinePlain[] = "%s%c                  ";
inline constexpr char kCooLineCcf[] = "%s%c  CCF:%06lu      ";
inline constexpr char kCooLineGnf[] = "%s%c  GNF:%06lu      ";
inline constexpr char kCooNumber[] = "COO:%06lu";
inline constexpr char kCdcLine[] = "CDC:%04d\n";
inline constexpr char kGrgCerLine[] = "GRG:%06lu  CER:%04d\n";
inline constexpr char kConsumerId[] = "CNPJ/CPF consumidor:%.28s\n";
inline constexpr char kTicketUserId[] = "RG usu\xA0rio:%.29s\n";  // RG usuário:
inline constexpr char kConsumerName[] = "NOME:%.30s\n";
inline constexpr char kConsumerAddress[] = "ENDERE\x80O:%.80s\n";  // ENDEREÇO:
inline constexpr char kNotFiscalDocument[] = "N\xC7O \x90 DOCUMENTO FISCAL";  // NÃO É DOCUMENTO FISCAL

// ---- Common footer ----------------------------------------------------------------------------
inline constexpr char kMakeModelKind[] = "%.15s %.20s %.7s\n";
inline constexpr char kEcfStoreVersion[] =
    "ECF:%03u LJ:%04u                  VERS\xC7O:%c%c.%c%c.%c%c\n";  // VERSÃO
inline constexpr char kSerialNumber[] = "FAB:%.20s";  // in bold, followed by kEndTime
inline constexpr char kEndTime[] = "    %s%c\n";

}  // namespace tv::literal
