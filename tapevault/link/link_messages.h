// User-visible texts of the serial link and the download, exactly as the user sees them (UTF-8
// here; the message hook receives UTF-8). Texts with %-fields are formats for FormatText.
#pragma once

namespace tv::link_text {

// Port errors: the system's text for the error under the title "Erro na porta " + port name.
inline constexpr char kPortErrorTitlePrefix[] = "Erro na porta ";
inline constexpr char kWriteTimeout[] = "Time-out na transmissão do buffer.";
inline constexpr char kReadTimeout[] = "Time-out na recepção do buffer.";

// The retry questions around opening and closing a port (title kTitleAttention, Retry/Cancel).
inline constexpr char kTitleAttention[] = "Atenção";
inline constexpr char kPortPrefix[] = "Porta serial ";
inline constexpr char kOpenQuestionSuffix[] = " pode não ter\nsido corretamente inicializada.";
inline constexpr char kCloseQuestionSuffix[] = " pode não ter\nsido corretamente liberada para o sistema.";

// The exchange with the printer (title kTitleError).
inline constexpr char kTitleError[] = "Erro";
inline constexpr char kPrinterNak[] = "Impressora não entendeu ou recebeu o comando com erro.";
inline constexpr char kNotExecutedFormat[] = "Comando não executado.\nST1=%Xh; ST2=%Xh; ST3=%Xh; ST4=%Xh";
inline constexpr char kOutOfSequenceFormat[] = "Bloco recebido fora de seqüência.\n(Recebido: %d; Esperado: %d)";
inline constexpr char kReceiveTimeout[] = "Tempo expirado para recepção.";

// Composed for the caller's progress display; the library itself never shows them.
inline constexpr char kDoneFormat[] = "Fim da recepção.\nArquivo %s criado com sucesso.";
inline constexpr char kProgressFormat[] = "%ld bytes (%d%%)";

// Failures the printer's own protocol leaves unreported: a printer that never answers the
// request, COO arguments that cannot be written in six digits, an output file that cannot be
// written (the system's text follows the prefix).
inline constexpr char kPrinterSilent[] = "Impressora não respondeu ao comando.";
inline constexpr char kCooOutOfRange[] =
    "Faixa de COO inválida: os valores devem estar entre 0 e 999999.\nOperação cancelada.";
inline constexpr char kFileWriteFailedPrefix[] = "Erro ao gravar o arquivo.\n";

}  // namespace tv::link_text
