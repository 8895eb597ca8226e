// User-visible texts of the Sintegra report, exactly as the user sees them (UTF-8; the message hook
// receives UTF-8).
#pragma once

namespace tv::sintegra::text {

inline constexpr char kTitleError[] = "Erro";
// Source module name shown in the database error reports.
inline constexpr char kModule[] = "SintegraR60";

// An amount whose digits do not fit its field: the register and field, then the value as printed.
inline constexpr char kFieldOverflowFormat[] =
    "Valor grande demais para o campo %s: %s\nO arquivo Sintegra não foi gerado.";
// A month outside 1..12 or a year the file cannot hold.
inline constexpr char kBadPeriodFormat[] =
    "Período de referência inválido: %02d/%04d.\nO arquivo Sintegra não foi gerado.";
// The database could not be read through (missing tables, a damaged file): the report stops.
inline constexpr char kReportStopped[] =
    "O arquivo Sintegra não foi gerado.";

}  // namespace tv::sintegra::text
