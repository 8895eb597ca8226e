// User-visible texts of the library front, exactly as the user sees them (UTF-8 here; the
// message hook receives UTF-8).
#pragma once

namespace tv::text {

inline constexpr char kTitleError[] = "Erro";
inline constexpr char kTitleWarning[] = "Aviso";
inline constexpr char kNoValidLogs[] =
    "Arquivo não contém um conjunto de logs válidos para emissão.\nOperação cancelada.";

}  // namespace tv::text
