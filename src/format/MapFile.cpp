/*
 * Maps a whole file into memory and holds the module-wide dump mapping. Open acquires the file,
 * its size and the mapping in turn, undoing earlier steps when a later one fails. The view pointer
 * is set only after all succeed, and it alone decides whether the object counts as open. Both
 * closing methods release the mapping before the file.
 */
#include "format/MapFile.h"

#include <cerrno>

#include "platform/MessageBox.h"
#include "platform/ModuleState.h"

CMapFile g_DumpFile;
std::string g_DumpPath;
u32 g_DumpOpenReadOnly = 0;
u8* g_MfdData = nullptr;

namespace {
void ResetDumpGlobals() {
  g_DumpFile.Close();
  g_DumpPath.clear();
  g_DumpOpenReadOnly = 0;
  g_MfdData = nullptr;
}
// The bool exists so that its initializer registers the reset during static initialization.
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetDumpGlobals);
}  // namespace

CMapFile::CMapFile() = default;

CMapFile::~CMapFile() {
  if (IsOpen()) Close();
}

BOOL CMapFile::Open(const char* path, BOOL readOnly) {
  if (IsOpen()) return FALSE;
  int error = 0;
  if (!file_.Open(path, readOnly != FALSE, &error)) {
    ShowLastError("Erro ao abrir arquivo", error);
    return FALSE;
  }
  std::int64_t size = file_.Size();
  if (size < 0) size = 0;
  // 5 GiB (0x140000000) splits into high 1 and low 0x40000000.
  sizeHigh_ = static_cast<u32>(static_cast<u64>(size) >> 32);
  sizeLow_ = static_cast<u32>(static_cast<u64>(size) & 0xFFFFFFFFu);
  // Empty by the whole size: a file of exactly 4 GiB has a zero low word.
  if (size == 0) {
    platform::MessageBox("Arquivo com tamanho nulo", "Erro", platform::MB_OK | platform::MB_ICONERROR);
    file_.Close();
    sizeHigh_ = sizeLow_ = 0;
    return FALSE;
  }
  // Matters where size_t is narrower than 64 bits: the cast below would otherwise map only part of
  // the file.
  if (static_cast<u64>(size) > static_cast<u64>(SIZE_MAX)) {
    ShowLastError("Erro ao mapear arquivo", EFBIG);
    file_.Close();
    sizeHigh_ = sizeLow_ = 0;
    return FALSE;
  }
  if (!mapping_.Map(file_, static_cast<std::size_t>(size), readOnly != FALSE, &error)) {
    ShowLastError("Erro ao referenciar mapa de memória do arquivo", error);
    file_.Close();
    sizeHigh_ = sizeLow_ = 0;
    return FALSE;
  }
  view_ = mapping_.View();
  readOnly_ = readOnly != FALSE;
  static u64 nextSerial = 0;
  // Close clears the field but not the counter, so a reopened file gets a new number even at the
  // same address.
  openSerial_ = ++nextSerial;
  return TRUE;
}

void CMapFile::Close() {
  if (!IsOpen()) return;
  mapping_.Unmap();
  file_.Close();
  view_ = nullptr;
  sizeHigh_ = sizeLow_ = 0;
  readOnly_ = true;
  openSerial_ = 0;
}

bool CMapFile::FlushAndClose(std::string* error) {
  if (!IsOpen()) return true;
  int flushError = 0, unmapError = 0, closeError = 0;
  const bool flushed = !IsWritable() || mapping_.Flush(&flushError);
  const bool unmapped = mapping_.Unmap(&unmapError);
  const bool closed = file_.Close(&closeError);
  // view_ is still set here, so Close does not return early.
  Close();  // the remaining fields
  if (flushed && unmapped && closed) return true;
  if (error != nullptr) {
    // The earliest failed step supplies both the code and the wording.
    const int code = !flushed ? flushError : !unmapped ? unmapError : closeError;
    *error = std::string(!flushed ? "write-back" : !unmapped ? "unmap" : "close") +
             " of the dump failed: " + platform::ErrorText(code);
  }
  return false;
}

void CMapFile::ShowLastError(const char* caption, int errorCode) {
  platform::MessageBox(platform::ErrorText(errorCode), caption, platform::MB_OK | platform::MB_ICONERROR);
}
