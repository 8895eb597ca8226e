// User-visible texts of the replay, exactly as the user sees them (UTF-8). The %ld values are the
// state's COO and the read cursor's sector.
#pragma once

namespace tv::text {

inline constexpr char kTitleReplayWarning[] = "Aviso";
inline constexpr char kTitleReplayAttention[] = "Atenção";
inline constexpr char kTitleFiscalMemoryBack[] = "Memória Fiscal Restaurada";
inline constexpr char kTitleTapedesk[] = "Tapedesk";

inline constexpr char kSectorCrcError[] =
    "Erro de CRC no setor (setor defeituoso).\nSetor de leitura = %ld\n\n"
    "Os dados serão recuperados de uma próxima seção.";
inline constexpr char kSnapshotCrcError[] =
    "Erro de CRC nos dados iniciais da seção.\nSetor de leitura = %ld\n\n"
    "Os dados serão recuperados de uma próxima seção.";
inline constexpr char kCommandRefused[] =
    "Erro na recuperação do documento.\nCOO atual = %ld\nSetor de leitura = %ld\n\n"
    "Os dados serão recuperados de uma próxima seção.";
inline constexpr char kSinkRefused[] =
    "Erro na reprodução do documento.\nCOO atual = %ld\nSetor de leitura = %ld\n\n"
    "Os dados serão recuperados de uma próxima seção.";
inline constexpr char kBadToken[] =
    "Sinalizador (token) inválido para descompressão.\nSetor de leitura = %ld\n\n"
    "Os dados serão recuperados de uma próxima seção.";
inline constexpr char kCompressionError[] =
    "Erro de compressão dos dados da MFD.\nSetor de leitura = %ld\n\n"
    "Os dados serão recuperados de uma próxima seção.";
inline constexpr char kUnknownError[] =
    "Erro não identificado! Setor de leitura = %ld\n"
    "Os dados serão recuperados de uma próxima seção.";
inline constexpr char kFiscalMemoryForeign[] =
    "A memória fiscal, para essa seção de dados, não está presente ou não é a original do "
    "equipamento, o que invalida a reprodução do seguinte documento: \"Leitura da Memória "
    "Fiscal\".";
inline constexpr char kFiscalMemoryBack[] =
    "A memória fiscal original está novamente disponível para emissão de todos os documentos "
    "armazenados na MFD a partir deste ponto.";
inline constexpr char kConfigurationFailed[] = "Erro ao obter configuração inicial da impressora.";
inline constexpr char kMissingTimes[] =
    "Os seguintes campos do próximo documento não serão\nrecuperados corretamente:\n"
    "    1. Data e Hora\n    2. Tempo Operacional\n\nDeseja gerar o documento mesmo assim?";

}  // namespace tv::text
