/*
 * Turns database failures into log text, and memory or file failures into message boxes. The catch
 * blocks of GuardDaoWork enter through ReportDaoError or ReportOutOfMemory, and ReportDaoError has
 * FormatDaoError look the exception's codes up in two constant tables. No state is kept between
 * calls.
 */
#include "mdb/DaoErrorReport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/MessageBox.h"
#include "reports/LogFiles.h"

namespace {

struct ScodeText {
  std::uint32_t scode;
  const char* text;
};
constexpr ScodeText kScodeTexts[] = {
    {0x80004001u, "A rotina não possui implementação OLE.\n\n"},
    {0x80004002u, "A interface OLE não é suportada.\n\n"},
    {0x80004003u, "Ponteiro inválido.\n\n"},
    {0x80004004u, "Operação abortada.\n\n"},
    {0x80004005u, "Uma falha não especificada ocorreu em módulo OLE.\n\n"},
    {0x8000FFFFu, "Erro irrecuperável ocorreu em módulo OLE.\n\n"},
    {0x80070006u, "Handle inválido.\n\n"},
    {0x8007000Eu, "Erro de alocação de memória.\n\n"},
    {0x80070057u, "Um ou mais argumentos inválidos.\n\n"},
};

struct DaoCodeText {
  int code;
  const char* text;
};
constexpr DaoCodeText kDaoCodeTexts[] = {
    {NO_AFX_DAO_ERROR, "Não há erros.\n\n"},
    {AFX_DAO_ERROR_ENGINE_INITIALIZATION, "Insucesso ao inicializar DAOEngine.\n\n"},
    {AFX_DAO_ERROR_DFX_BIND, "Erro na transferência de valores para campos no DAO.\n\n"},
    {AFX_DAO_ERROR_OBJECT_NOT_OPEN, "Objeto DAO não está aberto.\n\n"},
};

constexpr const char* kUnknownError =
    "Exceção desconhecida ao tentar executar operação no banco de dados.\n"
    "Verifique sua instalação e as bibliotecas DAO presentes no sistema.\n\n";

}  // namespace

std::string FormatDaoError(const CDaoException* e) {
  std::string ole = "Status OLE/COM:\n";
  std::string dao = "Status DAO/MFC:\n";
  // A null e skips the whole block below, so the result is both headings with nothing under them,
  // followed by this fallback.
  std::string detail = kUnknownError;
  if (e != nullptr) {
    const char* oleText = nullptr;
    for (const ScodeText& s : kScodeTexts) {
      // The cast lets a negative signed status match its unsigned entry: -2147467259 equals
      // 0x80004005.
      if (s.scode == static_cast<std::uint32_t>(e->m_scode)) oleText = s.text;
    }
    // Without a match the heading goes too, so the log never shows a bare "Status OLE/COM:" for a
    // real exception.
    ole = oleText != nullptr ? ole + oleText : std::string();
    const char* daoText = nullptr;
    for (const DaoCodeText& d : kDaoCodeTexts) {
      if (d.code == e->m_nAfxDaoError) daoText = d.text;
    }
    dao = daoText != nullptr ? dao + daoText : std::string();
    if (e->m_pErrorInfo) {
      detail = "Erro: " + std::to_string(e->m_pErrorInfo->m_lErrorCode) +
               "\nOrigem: " + e->m_pErrorInfo->m_strSource + "\n";
    }
  }
  return ole + dao + detail + "\n";
}

bool ReportDaoError(const CDaoException* e) {
  AppendLogMessage(FormatDaoError(e));
  return false;
}

void ReportOutOfMemory(const char* sourceFile, int line) {
  const char* unit = sourceFile != nullptr ? sourceFile : "";
  // "src/mdb/MdbReport.cpp" becomes "MdbReport.cpp"; a path without a slash stays whole. The null
  // check above is needed because strrchr must not get a null pointer.
  if (const char* slash = std::strrchr(unit, '/')) unit = slash + 1;
  char text[512];
  // snprintf cuts a longer text to 511 characters and still terminates it.
  std::snprintf(text, sizeof text, "Out of memory\n\nFile: %s\nLine: %d", unit, line);
  platform::MessageBox(text, "Error", platform::MB_OK | platform::MB_ICONERROR);
}

void ReportFileError(const std::string& message, const std::string& path) {
  // Only the message is shortened; the path is shown in full.
  platform::MessageBox(message.substr(0, 1024) + "\nArquivo: " + path, "Erro",
                       platform::MB_OK | platform::MB_ICONERROR);
}
