// CPDF417Doc: reads one bitmap file that shows printed PDF417 symbols, checks
// that it is a kind of bitmap the decoding library takes, and returns the
// decoded symbols as copies.
//
// Bitmaps taken: an uncompressed device-independent bitmap ("BM", a 40-byte
// information header with 1, 4, 8 or 24 bits per pixel, rows bottom-up or
// top-down; or a 12-byte header with 1, 2, 4, 8 or 24 bits). The pixel rows,
// the palette and the headers must lie inside the file. Every refusal shows
// one message box (caption "Erro") and leaves the reader with its file
// closed.
#pragma once

#include <vector>

#include "format/MapFile.h"
#include "format/Types.h"
#include "pdf417/Pdf417Image.h"
#include "platform/Pdf417Decoder.h"

class CPDF417Doc {
 public:
  CPDF417Doc();
  virtual ~CPDF417Doc();
  CPDF417Doc(const CPDF417Doc&) = delete;
  CPDF417Doc& operator=(const CPDF417Doc&) = delete;

  // 1 when the bitmap is usable, 0 after a failure (its message shown).
  int LoadBitmap(const char* path);

  // Decodes the loaded bitmap: the number of symbols, with *out holding a
  // copy of each. After a failed read its message is shown, 0 is returned
  // and *out is left as it was.
  int DecodeSymbols(std::vector<SymbolPiece>* out);

  // The text of a result code of the decoding library.
  static const char* GetErrorText(int code);

  // What LoadBitmap prepared (for tests and the decoder).
  const platform::Pdf417ImageDescriptor& Descriptor() const { return descriptor_; }
  const u8* BitmapInfo() const { return bitmapInfo_; }

 private:
  void Unload();
  int Refuse(const char* text);

  platform::Pdf417ImageDescriptor descriptor_;
  u8 bitmapInfo_[platform::kBitmapInfoSize];
  u32 pixelHandle_ = 0;        // the pixel rows in the mapped file
  platform::Pdf417ReadOptions options_;
  CMapFile file_;
};
