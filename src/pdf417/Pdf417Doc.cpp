/*
 * Loads a bitmap file, checks its headers against the file size and describes it to the decoding
 * library. LoadBitmap maps the file, normalises either header form into bitmapInfo_, registers the
 * pixel rows as a block and fills descriptor_; DecodeSymbols then passes both to the library and
 * copies the symbols out of the block it returns. The mapping and the pixel handle last until the
 * next LoadBitmap, a refusal or the destructor, so decoding has to come after a successful load on
 * the same object.
 */
#include "pdf417/Pdf417Doc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/MessageBox.h"

namespace {

constexpr u32 kFileHeaderBytes = 14;
constexpr u32 kInfoHeaderBytes = 40;
constexpr u32 kCoreHeaderBytes = 12;
constexpr u32 kDescriptorResolution = 200;

const char kHeaderText[] = "Estrutura de informa\xC3\xA7\xC3\xA3o da imagem incorreta.\nARQUIVO INV\xC3\x81LIDO.";
const char kCompressedText[] = "Imagem no arquivo est\xC3\xA1 comprimida.\nARQUIVO INV\xC3\x81LIDO.";
const char kColoursText[] = "Padr\xC3\xA3o de cores n\xC3\xA3o suportado nesta aplica\xC3\xA7\xC3\xA3o.";

struct ErrorText {
  int code;
  const char* text;
};

// Result codes of the decoding library and their texts.
constexpr ErrorText kErrorTexts[] = {
    {0, "Sucesso na leitura."},
    {10, "Ponteiro para estrutura de op\xC3\xA7\xC3\xB5" "es \xC3\xA9 inv\xC3\xA1lido."},
    {11, "Unidade especificada na estrutura de op\xC3\xA7\xC3\xB5" "es \xC3\xA9 inv\xC3\xA1lida."},
    {12, "O tamanho da estrutura de op\xC3\xA7\xC3\xB5" "es \xC3\xA9 inv\xC3\xA1lido."},
    {20, "Ponteiro para estrutura de imagem \xC3\xA9 inv\xC3\xA1lido."},
    {21, "A largura especificada para a imagem \xC3\xA9 inv\xC3\xA1lida."},
    {22, "A altura especificada para a imagem \xC3\xA9 inv\xC3\xA1lida."},
    {23, "O membro BuffWidth da estrutura de imagem \xC3\xA9 inv\xC3\xA1lido."},
    {24, "Ponteiro para os bits da imagem \xC3\xA9 inv\xC3\xA1lido."},
    {25, "O n\xC3\xBAmero de bits por pixel especificado para a imagem \xC3\xA9 inv\xC3\xA1lido."},
    {26, "O n\xC3\xBAmero de \"planes\" especificado para a imagem \xC3\xA9 inv\xC3\xA1lido."},
    {27, "A resolu\xC3\xA7\xC3\xA3o especificada para a imagem \xC3\xA9 inv\xC3\xA1lida."},
    {28, "A indica\xC3\xA7\xC3\xA3o de ordem dos bits especificada para a imagem \xC3\xA9 inv\xC3\xA1lida."},
    {29, "A indica\xC3\xA7\xC3\xA3o de imagem reversa \xC3\xA9 inv\xC3\xA1lida."},
    {30, "O tamanho especificado para a imagem \xC3\xA9 inv\xC3\xA1lido."},
    {31, "O membro BuffNumLines da estrutura de imagem \xC3\xA9 inv\xC3\xA1lido."},
    {32, "O handle para o bitmap \xC3\xA9 inv\xC3\xA1lido."},
    {40, "O modo indicado para leitura \xC3\xA9 inv\xC3\xA1lido."},
    {41, "O tipo indicado para leitura \xC3\xA9 inv\xC3\xA1lido."},
    {44, "A largura do s\xC3\xADmbolo PDF417 \xC3\xA9 muito estreita para acomodar os dados."},
    {45, "A altura do s\xC3\xADmbolo PDF417 \xC3\xA9 muito baixa para acomodar os dados."},
    {46, "O tamanho especificado para escrita no PDF417 \xC3\xA9 muito pequeno."},
    {47, "Os caracteres n\xC3\xA3o s\xC3\xA3o v\xC3\xA1lidos para o s\xC3\xADmbolo PDF417."},
    {48, "Nenhum s\xC3\xADmbolo PDF417 foi encontrado na \xC3\xA1rea do bitmap."},
    {49, "A unidade de leitura \xC3\xA9 inv\xC3\xA1lida."},
    {53, "As informa\xC3\xA7\xC3\xB5" "es de grupo s\xC3\xA3o inv\xC3\xA1lidas para o s\xC3\xADmbolo."},
    {92, "Erro de aloca\xC3\xA7\xC3\xA3o para opera\xC3\xA7\xC3\xB5" "es com o s\xC3\xADmbolo PDF417."},
};
const char kUnknownErrorText[] = "Erro n\xC3\xA3o especificado pela DLL Axtel.";

u16 ReadU16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
// Each byte is widened to u32 before its shift, since a byte of 0x80 or more shifted by 24 would
// not fit a signed int. Reading byte by byte also works at any alignment.
u32 ReadU32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}

void ShowError(const std::string& text) {
  platform::MessageBox(text, "Erro", platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

// With everything zeroed, Descriptor and BitmapInfo give zeros rather than indeterminate bytes
// before the first load.
CPDF417Doc::CPDF417Doc() {
  std::memset(&descriptor_, 0, sizeof descriptor_);
  std::memset(bitmapInfo_, 0, sizeof bitmapInfo_);
  std::memset(&options_, 0, sizeof options_);
}

CPDF417Doc::~CPDF417Doc() { Unload(); }

// The pixel handle stands for bytes inside the mapped file, so it is released before the file is
// closed. Setting it to 0 keeps a repeated call, such as a refusal followed by the destructor,
// from releasing it twice.
void CPDF417Doc::Unload() {
  if (pixelHandle_ != 0) platform::ReleasePdf417Block(pixelHandle_);
  pixelHandle_ = 0;
  descriptor_.pixels = 0;
  file_.Close();
}

// Gives 0 so that LoadBitmap can show the message, drop the file and return its failure value in
// one statement.
int CPDF417Doc::Refuse(const char* text) {
  ShowError(text);
  Unload();
  return 0;
}

int CPDF417Doc::LoadBitmap(const char* path) {
  // Dropping the earlier file first lets one object load several bitmaps in turn; a failed load
  // therefore also loses the bitmap loaded before.
  Unload();
  std::memset(&descriptor_, 0, sizeof descriptor_);
  std::memset(bitmapInfo_, 0, sizeof bitmapInfo_);
  if (path == nullptr || !file_.Open(path, TRUE)) return 0;

  const u8* file = static_cast<const u8*>(file_.GetView());
  const u64 fileSize = file_.GetSize64();
  if (fileSize < 2 || file[0] != 'B' || file[1] != 'M') {
    return Refuse((std::string(path) + " n\xC3\xA3o \xC3\xA9 um arquivo de bitmap (DIB).").c_str());
  }
  // The header's own size field takes bytes 14-17, so at least 18 bytes are needed before it can
  // be read. The full header is checked once its size is known.
  if (fileSize < kFileHeaderBytes + 4) return Refuse(kHeaderText);
  const u32 headerSize = ReadU32(file + kFileHeaderBytes);
  if (headerSize != kInfoHeaderBytes && headerSize != kCoreHeaderBytes) return Refuse(kHeaderText);
  if (fileSize < kFileHeaderBytes + headerSize) return Refuse(kHeaderText);
  const u8* header = file + kFileHeaderBytes;

  platform::BitmapInfoHeader info{};
  u32 paletteEntries = 0;
  u32 paletteEntryBytes = 4;
  if (headerSize == kInfoHeaderBytes) {
    // The header starts at offset 14, which is no multiple of 4, so it is copied out instead of
    // being read through a cast pointer.
    std::memcpy(&info, header, sizeof info);
    if (info.compression != 0) return Refuse(kCompressedText);
    switch (info.bitCount) {
      case 1: paletteEntries = 2; break;
      case 4: paletteEntries = 16; break;
      case 8: paletteEntries = 256; break;
      case 24: paletteEntries = 0; break;
      default: return Refuse(kColoursText);
    }
  } else {
    // The older 12-byte header: unsigned 16-bit width and height, rows
    // bottom-up, palette entries of 3 bytes.
    info.size = kInfoHeaderBytes;
    info.width = ReadU16(header + 4);
    info.height = ReadU16(header + 6);
    info.planes = ReadU16(header + 8);
    info.bitCount = ReadU16(header + 10);
    info.compression = 0;
    paletteEntryBytes = 3;
    switch (info.bitCount) {
      case 1: paletteEntries = 2; break;
      case 2:
      case 4: paletteEntries = 16; break;
      case 8: paletteEntries = 256; break;
      case 24: paletteEntries = 0; break;
      default: return Refuse(kColoursText);
    }
  }

  // The palette, the pixel rows and the headers must lie inside the file.
  const u64 paletteAt = kFileHeaderBytes + headerSize;
  // For 8 bits per pixel and the 40-byte header, the palette starts at 54 and takes 256 * 4 =
  // 1,024 bytes, so the file must have at least 1,078.
  if (paletteAt + static_cast<u64>(paletteEntries) * paletteEntryBytes > fileSize) {
    return Refuse(kHeaderText);
  }
  std::memcpy(bitmapInfo_, &info, sizeof info);
  // Entries are spread to 4-byte slots whatever their size in the file. With 3-byte entries, entry
  // 2 is read at palette offset 6 and stored at 8; its fourth byte stays 0 from the memset at the
  // start of the load.
  for (u32 i = 0; i < paletteEntries; ++i) {
    std::memcpy(bitmapInfo_ + kInfoHeaderBytes + 4 * i, file + paletteAt + i * paletteEntryBytes,
                paletteEntryBytes);
  }

  // Widened before the sign is dropped, because the most negative 32-bit value has no positive
  // counterpart in 32 bits. A negative height marks rows stored top-down.
  const u64 width = static_cast<u64>(std::llabs(static_cast<long long>(info.width)));
  const u64 height = static_cast<u64>(std::llabs(static_cast<long long>(info.height)));
  // Rows are padded to whole 4-byte units: 100 pixels of 1 bit give (100 + 31) / 32 = 4 units, or
  // 16 bytes; 10 pixels of 24 bits give 271 / 32 = 8 units, or 32 bytes.
  const u64 rowBytes = ((static_cast<u64>(info.bitCount) * width + 31) / 32) * 4;
  const u64 pixelsAt = ReadU32(file + 10);
  // The order of the tests matters. Once height and rowBytes are known to fit 32 bits, their
  // product cannot overflow 64 bits, and once pixelsAt is within the file, the subtraction cannot
  // wrap.
  if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || rowBytes > 0xFFFFFFFFu ||
      pixelsAt > fileSize || rowBytes * height > fileSize - pixelsAt) {
    return Refuse(kHeaderText);
  }

  // The block runs from the first pixel row to the end of the file, so it can be longer than
  // rowBytes * height.
  pixelHandle_ = platform::RegisterPdf417Block(file + pixelsAt, static_cast<std::size_t>(fileSize - pixelsAt));
  descriptor_.width = static_cast<u32>(width);
  descriptor_.height = static_cast<u32>(height);
  descriptor_.rowBytes = static_cast<u32>(rowBytes);
  descriptor_.planes = info.planes;
  descriptor_.bitsPerPixel = info.bitCount;
  descriptor_.pixels = pixelHandle_;
  descriptor_.lines = static_cast<u32>(height);
  descriptor_.resolution = kDescriptorResolution;
  descriptor_.descriptorSize = sizeof descriptor_;
  const u8* firstColour = bitmapInfo_ + kInfoHeaderBytes;
  // Looks at palette entry 0. Only a 1-bit image whose entry 0 is white gets reversed = 0; every
  // other image gets 1, including 24-bit ones, which have no palette.
  const bool whiteFirst = firstColour[0] == 0xFF && firstColour[1] == 0xFF && firstColour[2] == 0xFF;
  descriptor_.reversed = (info.bitCount == 1 && whiteFirst) ? 0 : 1;
  return 1;
}

int CPDF417Doc::DecodeSymbols(std::vector<SymbolPiece>* out) {
  // The library writes its results into the same options, so they are cleared before each read to
  // keep nothing from an earlier one.
  std::memset(&options_, 0, sizeof options_);
  options_.word[0] = platform::kPdf417OptionsSize;
  options_.word[8] = 24;
  const int code = platform::AxPdf417ReadDIB(&descriptor_, &options_, bitmapInfo_);
  // Both values are taken before the result code is looked at, because the failure path and the
  // normal path each hand them to AxPdf417ReadFreeMemory.
  const u32 memory = options_.word[platform::kPdf417OptionMemory];
  const u32 first = options_.word[platform::kPdf417OptionFirstRecord];
  if (code != platform::kPdf417Ok) {
    char text[512];
    std::snprintf(text, sizeof text, "Erro de leitura do s\xC3\xADmbolo PDF417.\nC\xC3\xB3" "digo de erro: %d.\n%s",
                  code, GetErrorText(code));
    ShowError(text);
    platform::AxPdf417ReadFreeMemory(memory, first);
    return 0;
  }

  // The records are walked inside the block that the library returned.
  std::vector<SymbolPiece> symbols;
  const u8* start = nullptr;
  std::size_t size = 0;
  // If the block cannot be resolved, no symbol is collected: *out becomes empty and 0 is returned
  // without a message.
  if (platform::ResolvePdf417Block(first, &start, &size)) {
    const u32 count = options_.word[platform::kPdf417OptionSymbolCount];
    std::size_t at = 0;
    for (u32 i = 0; i < count; ++i) {
      // at never exceeds size, so size - at cannot wrap. The length is likewise compared with what
      // is left instead of being added to at, where a huge value could overflow. A record that
      // does not fit ends the walk, and the symbols before it are kept.
      if (size - at < platform::kSymbolRecordDataAt) break;
      const u32 length = ReadU32(start + at + platform::kSymbolRecordLengthAt);
      if (length > size - at - platform::kSymbolRecordDataAt) break;
      const u8* data = start + at + platform::kSymbolRecordDataAt;
      symbols.push_back(SymbolPiece{std::vector<u8>(data, data + length)});
      // The remainder itself is added to the length, then 8 more bytes: 102 data bytes put the
      // next record 102 + 2 + 8 = 112 bytes after the start of this data.
      const std::size_t next = platform::kSymbolRecordDataAt + length + length % 4 + 8;
      // Checked after the symbol was stored, so a last record whose trailing bytes run past the
      // block still counts.
      if (next > size - at) break;
      at += next;
    }
  }
  // The pieces hold their own copies by now; no pointer into the block may be used after this
  // call.
  platform::AxPdf417ReadFreeMemory(memory, first);
  // The count is read before the move, which leaves symbols without a dependable size.
  const int n = static_cast<int>(symbols.size());
  *out = std::move(symbols);
  return n;
}

// The texts are static, so the pointer stays valid and must not be freed. A code not in the table
// gets the general text, never null.
const char* CPDF417Doc::GetErrorText(int code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return kUnknownErrorText;
}
