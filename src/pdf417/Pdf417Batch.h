// The PDF417 bitmap batch: a front end names a detail-tape image, adds the
// bitmap files that show the symbols of one section, and closes the batch,
// which decodes every bitmap and writes the image (layout in Pdf417Image.h).
//
// The batch state is module-wide (one batch at a time). Close always ends
// the batch; its problems are shown in message boxes. The image is written
// through a temporary beside it and renamed into place only when complete
// (its sector pages included): an image that cannot be written leaves no
// partial file and an older file of that name untouched, and Close answers
// false for it.
//
// Symbols are kept only when they fit the section of the first symbol that
// the batch kept (the check of pdf417/Pdf417Section.h): every symbol that
// does not fit is skipped with a message, and a second copy of a symbol
// already kept is skipped silently (with a message when its bytes differ).
#pragma once

#include <string>
#include <vector>

#include "format/Types.h"
#include "pdf417/Pdf417Image.h"
#include "pdf417/Pdf417Section.h"

class Pdf417Batch {
 public:
  // Starts a new batch for the image at path (any earlier batch is dropped).
  void Open(const char* imagePath);
  // Adds one bitmap; false when no batch is open.
  bool AddBitmap(const char* bitmapPath);
  // Decodes the bitmaps, writes the image, ends the batch; false when no
  // batch was open or the image could not be written whole.
  bool Close();

  bool IsOpen() const { return open_; }
  // The symbols that the last Close kept (0: nothing was decoded into the
  // image).
  std::size_t SymbolsKept() const { return symbolsKept_; }
  std::size_t BitmapCount() const { return bitmaps_.size(); }
  void Reset();

 private:
  // Keeps the symbols that fit the section (see the file head).
  void Collect(const std::vector<SymbolPiece>& symbols, const std::string& bitmap);
  bool WriteImage();

  std::string imagePath_;
  std::vector<std::string> bitmaps_;
  bool open_ = false;
  SymbolSection section_;  // while Close runs: the symbols kept
  std::size_t symbolsKept_ = 0;
};

extern Pdf417Batch g_Pdf417Batch;
