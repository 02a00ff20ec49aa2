// The texts that the detail-tape walk writes to the log (UTF-8 here; the
// log stores them in code page 1252). "%ld" is the reader page.
#pragma once

inline constexpr char kLogEndOfData[] = "Fim dos dados contidos na região selecionada da MFD.\n\n";
inline constexpr char kLogSectorCrc[] =
    "Erro de CRC no setor (setor defeituoso).\nSetor de leitura = %ld\n\nOs dados serão "
    "recuperados de uma próxima seção.";
