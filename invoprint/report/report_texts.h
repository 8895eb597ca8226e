// The DANFE report's own texts, in one place (UTF-8): the script's prefixes and masks, and the
// messages of the preview and designer modes.
#pragma once

#include <cstddef>
#include <utility>

namespace inv::report::texts {

// Script prefixes.
inline constexpr char kNumberPrefix[] = "Nº ";
inline constexpr char kSeriesPrefix[] = "SÉRIE ";
inline constexpr char kPageCounterFirst[] = "PÁGINA ";
inline constexpr char kPageCounterNext[] = "PÁGINA: ";
inline constexpr char kPageCounterSeparator[] = " / ";
inline constexpr char kCityStateSeparator[] = "-";

// Texts of the national-layout template's events.
inline constexpr char kStubReceived[] = "RECEBEMOS DE ";
inline constexpr char kStubGoods[] =
    " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO";
inline constexpr char kStubIssued[] = "\nEMISSÃO: ";
inline constexpr char kStubTotal[] = "   VALOR TOTAL: R$ ";
inline constexpr char kStubRecipient[] = "   DESTINATÁRIO: ";
inline constexpr char kPhonePrefix[] = "Fone: ";
inline constexpr char kNoFiscalValue[] = "SEM VALOR FISCAL";
inline constexpr char kFreightSeparator[] = " - ";
inline constexpr std::pair<const char*, const char*> kFreightModes[] = {
    {"0", "Emitente"},
    {"1", "Destinatário"},
    {"2", "Terceiros"},
    {"3", "Próprio por conta do remetente"},
    {"4", "Próprio por conta do destinatário"},
    {"9", "Sem frete"},
};
inline constexpr size_t kInstalmentCellChars = 34;
inline constexpr size_t kDescriptionRowChars = 40;  // the loader's description rows
inline constexpr int kInstalmentsPerLine = 4;

// Marks of the note's status, drawn across every page, and their lines.
inline constexpr char kMarkCancelled[] = "CANCELADA";
inline constexpr char kMarkDenied[] = "USO DENEGADO";
inline constexpr char kLineHomologation[] = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO";
inline constexpr char kLineNotAuthorised[] = "NF-E NÃO AUTORIZADA: SEM PROTOCOLO DE AUTORIZAÇÃO DE USO";
inline constexpr char kLineCancellation[] = "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO: ";
inline constexpr char kLineDenial[] = "PROTOCOLO DE DENEGAÇÃO DE USO: ";
// Contingency texts, by emission kind.
inline constexpr char kContingencyPaper[] = "DANFE EM CONTINGÊNCIA - IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS";
inline constexpr char kContingencyEpec[] =
    "DANFE IMPRESSO EM CONTINGÊNCIA - EPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL";
inline constexpr char kContingencyScan[] = "NF-E EMITIDA EM CONTINGÊNCIA - SCAN";
inline constexpr char kContingencySvcAn[] = "NF-E EMITIDA EM CONTINGÊNCIA - SVC-AN";
inline constexpr char kContingencySvcRs[] = "NF-E EMITIDA EM CONTINGÊNCIA - SVC-RS";
inline constexpr char kContingencyOffline[] = "EMITIDA EM CONTINGÊNCIA";
inline constexpr char kContingencySince[] = "ENTRADA EM CONTINGÊNCIA: ";
inline constexpr char kContingencyReason[] = "JUSTIFICATIVA: ";
// The field that holds the contingency data in place of the authorisation protocol.
inline constexpr char kContingencyDataLabel[] = "DADOS DA NF-E";
inline constexpr char kAuthorisationLabel[] = "PROTOCOLO DE AUTORIZAÇÃO DE USO";

// Edit masks of the script.
inline constexpr char kMaskCnpj[] = "00\\.000\\.000\\/0000\\-00;0;_";
inline constexpr char kMaskCpf[] = "000.000.000.00;0;_";
inline constexpr char kMaskIeLong[] = "000.000.000.000;0;_";
inline constexpr char kMaskIeShort[] = "00.000.000-00;0;_";
inline constexpr char kMaskCep[] = "00000-000;0;_";
inline constexpr char kMaskPhone[] = "(00) 0000-0000;0;_";
inline constexpr char kMaskKey[] = "00000000000000000000000000000000000000000000;0;_";

// Messages of the preview and designer modes.
inline constexpr char kTitleError[] = "Erro";
inline constexpr char kViewerMissing[] =
    "Não foi possível abrir o visualizador de PDF (%s).\nO DANFE foi gravado em %s";
inline constexpr char kPreviewNotWritten[] = "Não foi possível gravar o DANFE em %s";

}  // namespace inv::report::texts
