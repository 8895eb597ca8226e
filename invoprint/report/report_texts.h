// The DANFE report's own texts, in one place (UTF-8): the script's prefixes and masks, and the
// messages of the preview and designer modes.
#pragma once

namespace inv::report::texts {

// Script prefixes.
inline constexpr char kNumberPrefix[] = "Nº ";
inline constexpr char kSeriesPrefix[] = "SÉRIE ";
inline constexpr char kPageCounterFirst[] = "PÁGINA ";
inline constexpr char kPageCounterNext[] = "PÁGINA: ";
inline constexpr char kPageCounterSeparator[] = " / ";
inline constexpr char kCityStateSeparator[] = "-";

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
