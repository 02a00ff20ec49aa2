#include "pdf417/Pdf417Batch.h"

#include <cstdio>
#include <string>

#include "emulation/ParentLogger.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "pdf417/Pdf417Doc.h"
#include "platform/MessageBox.h"
#include "platform/ModuleState.h"
#include "platform/SafeFile.h"

Pdf417Batch g_Pdf417Batch;

namespace {

constexpr u32 kLoggerMode = 2;

void ResetBatch() { g_Pdf417Batch.Reset(); }
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetBatch);

void ShowError(const std::string& text) {
  platform::MessageBox(text, "Erro", platform::MB_OK | platform::MB_ICONERROR);
}

void ShowWarning(const std::string& text) {
  platform::MessageBox(text, "Erro", platform::MB_OK | platform::MB_ICONWARNING);
}

std::string Format(const char* format, u32 a, const std::string& b) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(a));
  return text + b + ".";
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
// The sector pages, written through the mapped temporary. False when the
// temporary cannot be opened and mapped or a sector cannot be written: an
// image without its sector pages is no image.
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

void Pdf417Batch::Reset() {
  imagePath_.clear();
  bitmaps_.clear();
  open_ = false;
  pieces_.clear();
  total_ = 0;
  expected_ = 0;
  symbolsKept_ = 0;
}

void Pdf417Batch::Open(const char* imagePath) {
  Reset();
  imagePath_ = imagePath != nullptr ? imagePath : "";
  open_ = true;
}

bool Pdf417Batch::AddBitmap(const char* bitmapPath) {
  if (!open_ || bitmapPath == nullptr) return false;
  bitmaps_.emplace_back(bitmapPath);
  return true;
}

void Pdf417Batch::Collect(const std::vector<SymbolPiece>& symbols, const std::string& bitmap) {
  for (const SymbolPiece& s : symbols) {
    if (s.bytes.size() < kSymbolHeadBytes) {
      ShowWarning("S\xC3\xADmbolo PDF417 com menos de 8 bytes ignorado: " + bitmap + ".");
      continue;
    }
    if (expected_ == 0) {
      if (s.Total() == 0) {
        ShowWarning("S\xC3\xADmbolo PDF417 sem dados da se\xC3\xA7\xC3\xA3o ignorado: " + bitmap + ".");
        continue;
      }
      total_ = s.Total();
      expected_ = SymbolCountForTotal(total_);
      pieces_.reserve(expected_);
    }
    const u32 index = s.Offset() / kSymbolDataBytes;
    if (s.Total() != total_ || s.Offset() % kSymbolDataBytes != 0 || index >= expected_) {
      ShowWarning(Format("S\xC3\xADmbolo PDF417 %u n\xC3\xA3o pertence \xC3\xA0 se\xC3\xA7\xC3\xA3o lida e foi ignorado: ",
                         index + 1, bitmap));
      continue;
    }
    const u32 dataBytes = index + 1 < expected_ ? kSymbolDataBytes : total_ - kSymbolDataBytes * index;
    if (s.bytes.size() != kSymbolHeadBytes + dataBytes) {
      ShowWarning(Format("S\xC3\xADmbolo PDF417 %u com tamanho incorreto ignorado: ", index + 1, bitmap));
      continue;
    }
    bool kept = false;
    for (const SymbolPiece& p : pieces_) {
      if (p.Offset() != s.Offset()) continue;
      if (p.bytes != s.bytes) {
        ShowWarning(Format("S\xC3\xADmbolo PDF417 %u lido com outro conte\xC3\xBA" "do e ignorado: ", index + 1, bitmap));
      }
      kept = true;   // a symbol read twice is kept once
      break;
    }
    if (!kept) pieces_.push_back(s);
  }
}

bool Pdf417Batch::WriteImage() {
  platform::SafeFileWriter writer;
  std::string error;
  if (!writer.Begin(imagePath_, bitmaps_, &error)) {
    ShowError(error + "\nArquivo: " + imagePath_);
    return false;
  }
  // The fiscal-memory area erased, and room for the six sector pages.
  const std::vector<u8> erased(kSymbolImageMfSize, 0xFF);
  const std::vector<u8> sectors(kSymbolImageSectorBytes, 0);
  if (!writer.Write(erased.data(), erased.size()) || !writer.Write(sectors.data(), sectors.size())) {
    writer.Abort();
    ShowError("Erro ao gravar o arquivo.\nArquivo: " + imagePath_);
    return false;
  }
  if (!WriteSectorPages(writer.TemporaryPath())) {
    writer.Abort();
    ShowError("As p\xC3\xA1ginas de setor da imagem n\xC3\xA3o puderam ser gravadas.\nArquivo: " + imagePath_);
    return false;
  }

  for (const std::string& bitmap : bitmaps_) {
    CPDF417Doc doc;
    if (doc.LoadBitmap(bitmap.c_str()) == 0) continue;
    std::vector<SymbolPiece> symbols;
    if (doc.DecodeSymbols(&symbols) > 0) Collect(symbols, bitmap);
  }

  if (!pieces_.empty()) {
    if (pieces_.size() < expected_) {
      ShowWarning(Format("Faltam s\xC3\xADmbolos PDF417 da se\xC3\xA7\xC3\xA3o: %u lidos de ",
                         static_cast<u32>(pieces_.size()), std::to_string(expected_)));
    }
    SortSymbolPieces(pieces_);
    for (const SymbolPiece& p : pieces_) {
      writer.Write(p.bytes.data() + kSymbolHeadBytes, p.bytes.size() - kSymbolHeadBytes);
    }
    const std::vector<u8> closing(kSymbolImageClosingPage, 0xFF);
    writer.Write(closing.data(), closing.size());
  }
  if (!writer.Commit(&error)) {
    ShowError(error + "\nArquivo: " + imagePath_);
    return false;
  }
  return true;
}

bool Pdf417Batch::Close() {
  if (!open_) return false;
  const bool written = WriteImage();
  symbolsKept_ = written ? pieces_.size() : 0;
  pieces_.clear();
  total_ = 0;
  expected_ = 0;
  open_ = false;
  return written;
}
