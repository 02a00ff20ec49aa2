/*
 * Gathers bitmap paths while a batch is open and leaves all decoding to Close. Close runs
 * WriteImage, which starts the image first, then decodes one bitmap after another, passes the
 * symbols through Collect into section_ and hands the kept pieces to the image writer. section_ is
 * filled only during that run and emptied after it, so the count for SymbolsKept is saved before.
 */
#include "pdf417/Pdf417Batch.h"

#include <cstdio>
#include <string>

#include "pdf417/Pdf417Doc.h"
#include "pdf417/Pdf417ImageWriter.h"
#include "platform/MessageBox.h"
#include "platform/ModuleState.h"

Pdf417Batch g_Pdf417Batch;

namespace {

void ResetBatch() { g_Pdf417Batch.Reset(); }
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetBatch);

void ShowWarning(const std::string& text) {
  platform::MessageBox(text, "Erro", platform::MB_OK | platform::MB_ICONWARNING);
}

// The format must hold exactly one %u. Only that part goes through the fixed buffer, where it
// would be cut at 159 characters; b is appended afterwards, so a long path is shown whole.
std::string Format(const char* format, u32 a, const std::string& b) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(a));
  return text + b + ".";
}

}  // namespace

void Pdf417Batch::Reset() {
  imagePath_.clear();
  bitmaps_.clear();
  open_ = false;
  section_.Clear();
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
    // Counted from 1 for the messages: index 0 is shown as symbol 1.
    const u32 number = SymbolIndex(s) + 1;
    switch (section_.Add(s)) {
      case PieceVerdict::kKept:
      case PieceVerdict::kAlreadyKept:   // a symbol read twice is kept once
        break;
      case PieceVerdict::kTooShort:
        ShowWarning("S\xC3\xADmbolo PDF417 com menos de 8 bytes ignorado: " + bitmap + ".");
        break;
      case PieceVerdict::kNoSectionData:
        ShowWarning("S\xC3\xADmbolo PDF417 sem dados da se\xC3\xA7\xC3\xA3o ignorado: " + bitmap + ".");
        break;
      case PieceVerdict::kOtherSection:
        ShowWarning(Format("S\xC3\xADmbolo PDF417 %u n\xC3\xA3o pertence \xC3\xA0 se\xC3\xA7\xC3\xA3o lida e foi ignorado: ",
                           number, bitmap));
        break;
      case PieceVerdict::kWrongSize:
        ShowWarning(Format("S\xC3\xADmbolo PDF417 %u com tamanho incorreto ignorado: ", number, bitmap));
        break;
      case PieceVerdict::kAlreadyKeptDiffers:
        ShowWarning(Format("S\xC3\xADmbolo PDF417 %u lido com outro conte\xC3\xBA" "do e ignorado: ", number, bitmap));
        break;
    }
  }
}

bool Pdf417Batch::WriteImage() {
  SymbolImageWriter writer;
  if (!writer.Begin(imagePath_, bitmaps_)) return false;
  for (const std::string& bitmap : bitmaps_) {
    CPDF417Doc doc;
    // A bitmap that fails to load or to decode does not end the batch; the remaining ones still
    // add their symbols.
    if (doc.LoadBitmap(bitmap.c_str()) == 0) continue;
    std::vector<SymbolPiece> symbols;
    if (doc.DecodeSymbols(&symbols) > 0) Collect(symbols, bitmap);
  }
  // Missing symbols bring a warning only, and the image is still written from those kept. When
  // none was kept, this warning is left out.
  if (section_.Count() != 0 && !section_.Complete()) {
    ShowWarning(Format("Faltam s\xC3\xADmbolos PDF417 da se\xC3\xA7\xC3\xA3o: %u lidos de ",
                       static_cast<u32>(section_.Count()), std::to_string(section_.Expected())));
  }
  return writer.Finish(section_.Pieces(), SymbolImageWriter::ClosingPage::kAfterData);
}

bool Pdf417Batch::Close() {
  if (!open_) return false;
  const bool written = WriteImage();
  // Must come before section_.Clear(), which would make the count 0. bitmaps_ is not cleared here,
  // so BitmapCount still answers until the next Open or Reset.
  symbolsKept_ = written ? section_.Count() : 0;
  section_.Clear();
  open_ = false;
  return written;
}
