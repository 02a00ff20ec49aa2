// The one writer of a detail-tape image made from symbols (layout in
// Pdf417Image.h), used by the bitmap batch and by the scanner reading
// dialog.
//
// Begin makes a temporary beside the image with the erased fiscal-memory
// area and the two sector pages, written through the detail-tape memory's
// sector writers; Finish appends the data of the pieces in the order of
// their offsets and the closing erased page, and renames the temporary over
// the image. Until Finish succeeds an older file of that name is untouched,
// and a writer that fails or is dropped leaves no partial file. Every
// failure is shown in a message box (caption "Erro") whose text ends with
// "\nArquivo: " and the image path.
#pragma once

#include <string>
#include <vector>

#include "pdf417/Pdf417Image.h"
#include "platform/SafeFile.h"

class SymbolImageWriter {
 public:
  // The closing page: the batch writes it only after data, the scanner
  // dialog always.
  enum class ClosingPage { kAfterData, kAlways };

  // inputs: files that the image must not replace (the batch's bitmaps).
  bool Begin(const std::string& imagePath, const std::vector<std::string>& inputs);
  // pieces: filled symbols (empty slots are passed over); they are sorted
  // here. False when a write or the rename failed.
  bool Finish(std::vector<SymbolPiece> pieces, ClosingPage closing);

 private:
  platform::SafeFileWriter writer_;
  std::string imagePath_;
};
