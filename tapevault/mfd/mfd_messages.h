// User-visible texts of the .mfd reader, exactly as the user sees them (UTF-8).
#pragma once

namespace tv::text {

// Opening and mapping the file: the body is the system's error text.
inline constexpr char kTitleOpenFile[] = "Erro ao abrir arquivo";
inline constexpr char kTitleMapFile[] = "Erro ao mapear arquivo";
// The second step of mapping on systems that create a mapping and then a view of it; mmap does
// both at once, so a failure of mmap is reported under kTitleMapFile.
inline constexpr char kTitleMapView[] = "Erro ao referenciar mapa de memória do arquivo";

inline constexpr char kTitleMfdError[] = "Erro";
inline constexpr char kEmptyFile[] = "Arquivo com tamanho nulo";
// A file shorter than the fiscal-memory image, or one that ends with it (no MFD at all). The
// file's name follows on a second line.
inline constexpr char kFileTooShort[] = "Arquivo menor que a imagem da memória fiscal.";
inline constexpr char kNoMfdData[] = "Arquivo não contém dados da MFD.";

}  // namespace tv::text
