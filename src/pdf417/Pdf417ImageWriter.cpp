#include "pdf417/Pdf417ImageWriter.h"

#include "emulation/ParentLogger.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "platform/MessageBox.h"

namespace {

constexpr u32 kLoggerMode = 2;

void ShowError(const std::string& text) {
  platform::MessageBox(text, "Erro", platform::MB_OK | platform::MB_ICONERROR);
}

void ShowWarning(const std::string& text) {
  platform::MessageBox(text, "Erro", platform::MB_OK | platform::MB_ICONWARNING);
}

// Puts the module's dump, its access and the image size back on every exit.
class DumpSelection {
 public:
  DumpSelection(const std::string& path, u32 imageSize)
      : path_(g_DumpPath), readOnly_(g_DumpOpenReadOnly), imageSize_(GetMfImageSize()) {
    g_DumpPath = path;
    g_DumpOpenReadOnly = 0;
    SetMfImageSize(imageSize);
  }
  ~DumpSelection() {
    g_DumpPath = path_;
    g_DumpOpenReadOnly = readOnly_;
    SetMfImageSize(imageSize_);
  }
  DumpSelection(const DumpSelection&) = delete;
  DumpSelection& operator=(const DumpSelection&) = delete;

 private:
  std::string path_;
  u32 readOnly_;
  u32 imageSize_;
};

// Writes the two sector pages into the 1,536 bytes after the fiscal-memory
// area of the new image, through the detail-tape memory's sector writers.
// False when the temporary cannot be opened and mapped or a sector cannot
// be written: an image without its sector pages is no image.
bool WriteSectorPages(const std::string& tempPath) {
  DumpSelection selection(tempPath, kSymbolImageMfSize);
  Logger logger;
  logger.mfdMemory.GetWorkingWriter().SetMemory(&logger.mfdMemory);
  const u32 status = logger.mfdMemory.CreateImage(kLoggerMode);
  bool written = status != 0;
  if (written) {
    const u8* serial = reinterpret_cast<const u8*>(kSymbolImageSerial);
    if (logger.mfdMemory.WriteSerialSector(serial, kSymbolImageSerialLength) != 0) {
      ShowWarning("Erro ao inicializar setor de n\xC3\xBAmero de s\xC3\xA9rie da MFD.");
      written = false;
    } else if (logger.mfdMemory.WriteEquipmentSector(serial, kSymbolImageSerialLength) != 0) {
      ShowWarning("Erro ao inicializar informa\xC3\xA7\xC3\xB5" "es do equipamento na MFD.");
      written = false;
    }
  }
  logger.Close();
  return written;
}

}  // namespace

bool SymbolImageWriter::Begin(const std::string& imagePath, const std::vector<std::string>& inputs) {
  imagePath_ = imagePath;
  std::string error;
  if (!writer_.Begin(imagePath_, inputs, &error)) {
    ShowError(error + "\nArquivo: " + imagePath_);
    return false;
  }
  // The fiscal-memory area erased, and room for the six sector pages.
  const std::vector<u8> erased(kSymbolImageMfSize, 0xFF);
  const std::vector<u8> sectors(kSymbolImageSectorBytes, 0);
  if (!writer_.Write(erased.data(), erased.size()) || !writer_.Write(sectors.data(), sectors.size())) {
    writer_.Abort();
    ShowError("Erro ao gravar o arquivo.\nArquivo: " + imagePath_);
    return false;
  }
  if (!WriteSectorPages(writer_.TemporaryPath())) {
    writer_.Abort();
    ShowError("As p\xC3\xA1ginas de setor da imagem n\xC3\xA3o puderam ser gravadas.\nArquivo: " + imagePath_);
    return false;
  }
  return true;
}

bool SymbolImageWriter::Finish(std::vector<SymbolPiece> pieces, ClosingPage closing) {
  if (!writer_.IsActive()) return false;
  SortSymbolPieces(pieces);
  bool data = false;
  for (const SymbolPiece& p : pieces) {
    if (p.bytes.size() <= kSymbolHeadBytes) continue;
    writer_.Write(p.bytes.data() + kSymbolHeadBytes, p.bytes.size() - kSymbolHeadBytes);
    data = true;
  }
  if (data || closing == ClosingPage::kAlways) {
    const std::vector<u8> page(kSymbolImageClosingPage, 0xFF);
    writer_.Write(page.data(), page.size());
  }
  std::string error;
  if (!writer_.Commit(&error)) {
    ShowError(error + "\nArquivo: " + imagePath_);
    return false;
  }
  return true;
}
