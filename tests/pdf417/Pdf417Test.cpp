#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SymbolBitmaps.h"
#include "fixtures/TempDir.h"
#include "format/Checksums.h"
#include "format/DumpGeometry.h"
#include "pdf417/Pdf417Batch.h"
#include "pdf417/Pdf417Doc.h"
#include "pdf417/Pdf417Image.h"
#include "platform/ModuleState.h"
#include "platform/Pdf417Decoder.h"
#include "platform/PosixFile.h"
#include "signing/SignatureTrailer.h"
#include "support/RecordingMessageSink.h"
#include "tavidrel.h"

namespace {

using testsupport::BmpOptions;
using testsupport::EncodeBmp;
using testsupport::Raster;
using testsupport::ReadFileBytes;
using testsupport::RecordingMessageSink;
using testsupport::RenderPdf417;
using testsupport::SplitIntoSymbols;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

std::vector<u8> Bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

std::string LiteralSectorPage(u8 type) {
  std::string page(256, '\0');
  page[0] = static_cast<char>(type);
  std::memcpy(&page[1], "PDF-417", 7);
  const u16 crc = Crc16Kermit(page.data(), 254);
  page[254] = static_cast<char>(crc & 0xFF);
  page[255] = static_cast<char>(crc >> 8);
  return page;
}

// The expected image: erased fiscal memory, the six sector pages, the data,
// the closing page when there is data.
std::string ExpectedImage(const std::vector<u8>& data) {
  std::string image(524288, '\xFF');
  for (int i = 0; i < 3; ++i) image += LiteralSectorPage(0);
  for (int i = 0; i < 3; ++i) image += LiteralSectorPage(1);
  if (!data.empty()) {
    image.append(data.begin(), data.end());
    image.append(256, '\xFF');
  }
  return image;
}

class Pdf417Test : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }

  std::string WriteBitmap(const std::string& name, const Raster& r, const BmpOptions& o = {}) {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, EncodeBmp(r, o));
    return path;
  }

  // The first section of a sample day, as the pages of a dump hold it
  // (whole: every section of the day).
  std::vector<u8> SampleSection(bool firstOnly = true) {
    std::vector<u8> section = testsupport::SampleDaySection(dir_.File("day.mfd"), firstOnly);
    EXPECT_FALSE(section.empty());
    return section;
  }

  TempDir dir_;
};

// ---- the symbol content and the image layout ------------------------------

TEST_F(Pdf417Test, SymbolCountsAndSectorPages) {
  for (auto [total, count] : {std::pair<u32, u32>{1336, 2}, {1337, 3}, {1000, 2}, {668, 1}, {1, 1}, {0, 0}})
    EXPECT_EQ(SymbolCountForTotal(total), count) << total;
  const auto serial = SymbolImageSectorPage(0);
  const auto equipment = SymbolImageSectorPage(1);
  EXPECT_EQ(std::string(serial.begin(), serial.end()), LiteralSectorPage(0));
  EXPECT_EQ(serial[254], 0x42);
  EXPECT_EQ(serial[255], 0x55);
  EXPECT_EQ(equipment[254], 0x3C);
  EXPECT_EQ(equipment[255], 0x40);
}

TEST_F(Pdf417Test, PiecesSortByOffsetWithEmptySlotsLastAndEqualOffsetsInTheirOrder) {
  auto piece = [](u32 offset, u8 tag) {
    SymbolPiece p;
    p.bytes.assign(9, tag);
    std::memcpy(p.bytes.data() + 4, &offset, 4);
    return p;
  };
  std::vector<SymbolPiece> pieces = {piece(1336, 1), SymbolPiece{}, piece(0, 2), piece(668, 3), piece(0, 4)};
  SortSymbolPieces(pieces);
  std::vector<int> tags;
  for (const SymbolPiece& p : pieces) tags.push_back(p.IsEmpty() ? 0 : p.bytes[8]);
  EXPECT_EQ(tags, (std::vector<int>{2, 4, 3, 1, 0}));

  const SymbolPiece a = piece(0, 1), b = piece(668, 1), empty;
  EXPECT_EQ(CompareSymbolPieces(&a, &b), -1);
  EXPECT_EQ(CompareSymbolPieces(&b, &a), 1);
  EXPECT_EQ(CompareSymbolPieces(&a, &a), 1);      // equal offsets never compare equal
  EXPECT_EQ(CompareSymbolPieces(&empty, &a), 1);
  EXPECT_EQ(CompareSymbolPieces(&a, &empty), -1);
  EXPECT_EQ(CompareSymbolPieces(&empty, &empty), 0);
}

// ---- the bitmap reader ------------------------------------------------------

TEST_F(Pdf417Test, BitmapsThatTheReaderRefusesEachGetTheirMessage) {
  Raster small;
  small.width = 100;
  small.height = 3;
  small.dark.assign(300, false);
  const std::string good = EncodeBmp(small, {8, false, true});
  auto withU16 = [](std::string s, std::size_t at, u16 v) { s[at] = char(v & 0xFF); s[at + 1] = char(v >> 8); return s; };
  auto withU32 = [](std::string s, std::size_t at, u32 v) { for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i)); return s; };
  const char* header = "Estrutura de informa\xC3\xA7\xC3\xA3o da imagem incorreta.\nARQUIVO INV\xC3\x81LIDO.";
  const char* colours = "Padr\xC3\xA3o de cores n\xC3\xA3o suportado nesta aplica\xC3\xA7\xC3\xA3o.";
  struct Case { const char* name; std::string bytes; std::string message; };
  const std::vector<Case> cases = {
      {"mb.bmp", "MB" + good.substr(2), dir_.File("mb.bmp") + " n\xC3\xA3o \xC3\xA9 um arquivo de bitmap (DIB)."},
      {"header20.bmp", withU32(good, 14, 20), header},
      {"compressed.bmp", withU32(good, 30, 1), "Imagem no arquivo est\xC3\xA1 comprimida.\nARQUIVO INV\xC3\x81LIDO."},
      {"bits16.bmp", withU16(good, 28, 16), colours},
      {"bits32.bmp", withU16(good, 28, 32), colours},
      {"bits2.bmp", withU16(good, 28, 2), colours},
      {"short-pixels.bmp", good.substr(0, good.size() - 1), header},
      {"pixels-past-end.bmp", withU32(good, 10, static_cast<u32>(good.size())), header},
      {"palette-cut.bmp", good.substr(0, 14 + 40 + 100), header},
      {"tiny.bmp", "BM", header},
  };
  for (const Case& c : cases) {
    RecordingMessageSink sink;
    WriteFileBytes(dir_.File(c.name), c.bytes);
    CPDF417Doc doc;
    EXPECT_EQ(doc.LoadBitmap(dir_.File(c.name).c_str()), 0) << c.name;
    ASSERT_EQ(sink.Shown().size(), 1u) << c.name;
    EXPECT_EQ(sink.Shown()[0].text, c.message) << c.name;
    EXPECT_EQ(sink.Shown()[0].caption, "Erro");
  }
}

TEST_F(Pdf417Test, TheDescriptorTakesSizesRowLengthsAndThePaletteFlagFromTheBitmap) {
  Raster r;
  r.width = 100;
  r.height = 7;
  r.dark.assign(700, false);
  struct Case { BmpOptions options; u32 rowBytes; u8 reversed; };
  const Case cases[] = {
      {{1, false, true}, 16, 0},
      {{1, true, false}, 16, 1},
      {{4, false, true}, 52, 1},
      {{8, true, true}, 100, 1},
      {{24, false, true}, 300, 1},
  };
  for (const Case& c : cases) {
    const std::string path = WriteBitmap("d.bmp", r, c.options);
    CPDF417Doc doc;
    ASSERT_EQ(doc.LoadBitmap(path.c_str()), 1);
    const platform::Pdf417ImageDescriptor& d = doc.Descriptor();
    EXPECT_EQ(d.width, 100u);
    EXPECT_EQ(d.height, 7u);       // absolute, also for top-down rows
    EXPECT_EQ(d.lines, 7u);
    EXPECT_EQ(d.rowBytes, c.rowBytes) << c.options.bitsPerPixel;
    EXPECT_EQ(d.bitsPerPixel, c.options.bitsPerPixel);
    EXPECT_EQ(d.planes, 1);
    EXPECT_EQ(d.resolution, 200u);
    EXPECT_EQ(d.descriptorSize, 48u);
    EXPECT_EQ(d.reversed, c.reversed) << c.options.bitsPerPixel;
    EXPECT_NE(d.pixels, 0u);
  }
}

TEST_F(Pdf417Test, TheOlderTwelveByteHeaderIsRead) {
  // 2 x 2 pixels at 1 bit, palette of 3-byte entries (white, black),
  // bottom row: dark, light; top row: light, dark.
  std::string s = "BM";
  auto put = [&](u32 v, int n) { for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i))); };
  put(14 + 12 + 6 + 8, 4); put(0, 4); put(14 + 12 + 6, 4);
  put(12, 4); put(2, 2); put(2, 2); put(1, 2); put(1, 2);
  s += std::string("\xFF\xFF\xFF\x00\x00\x00", 6);
  put(0x80, 4);   // stored first = bottom row: dark, light
  put(0x40, 4);   // top row: light, dark
  WriteFileBytes(dir_.File("core.bmp"), s);
  CPDF417Doc doc;
  ASSERT_EQ(doc.LoadBitmap(dir_.File("core.bmp").c_str()), 1);
  EXPECT_EQ(doc.Descriptor().width, 2u);
  EXPECT_EQ(doc.Descriptor().reversed, 0);
  const std::vector<u8> lum = platform::Pdf417ImageToLuminance(doc.Descriptor(), doc.BitmapInfo());
  EXPECT_EQ(lum, (std::vector<u8>{255, 0, 0, 255}));
}

TEST_F(Pdf417Test, ThePixelConverterKeepsTheRowOrderOfTheFile) {
  // A mirrored image still decodes, so the row order is checked here:
  // the top-left pixel is dark, the others light.
  Raster r;
  r.width = 3;
  r.height = 2;
  r.dark = {true, false, false, false, false, false};
  const std::vector<u8> want = {0, 255, 255, 255, 255, 255};
  for (u16 bits : {1, 4, 8, 24}) {
    for (bool topDown : {false, true}) {
      const std::string path = WriteBitmap("p.bmp", r, {bits, topDown, bits != 4});
      CPDF417Doc doc;
      ASSERT_EQ(doc.LoadBitmap(path.c_str()), 1);
      EXPECT_EQ(platform::Pdf417ImageToLuminance(doc.Descriptor(), doc.BitmapInfo()), want)
          << bits << " bits, top-down " << topDown;
    }
  }
}

TEST_F(Pdf417Test, ADecodeThatFindsNoSymbolShowsTheLibrarysCodeAndText) {
  Raster blank;
  blank.width = 200;
  blank.height = 80;
  blank.dark.assign(200 * 80, false);
  const std::string path = WriteBitmap("blank.bmp", blank);
  RecordingMessageSink sink;
  CPDF417Doc doc;
  ASSERT_EQ(doc.LoadBitmap(path.c_str()), 1);
  std::vector<SymbolPiece> out = {SymbolPiece{{1, 2, 3}}};
  EXPECT_EQ(doc.DecodeSymbols(&out), 0);
  EXPECT_EQ(out.size(), 1u);   // left as it was
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].text,
            "Erro de leitura do s\xC3\xADmbolo PDF417.\nC\xC3\xB3" "digo de erro: 48.\n"
            "Nenhum s\xC3\xADmbolo PDF417 foi encontrado na \xC3\xA1rea do bitmap.");
  EXPECT_STREQ(CPDF417Doc::GetErrorText(99), "Erro n\xC3\xA3o especificado pela DLL Axtel.");
  EXPECT_STREQ(CPDF417Doc::GetErrorText(0), "Sucesso na leitura.");
}

// Two symbols in one bitmap, both returned as their raw bytes. The library's
// records are padded by the length mod 4: lengths of 41 and 43 bytes (1 and
// 3 over a multiple of 4) are walked to and copied whole as well.
TEST_F(Pdf417Test, TheDecoderReturnsTheRawBytesOfEverySymbolOfABitmap) {
  for (const auto& [small, large] : {std::pair<std::size_t, std::size_t>{40, 300}, {41, 43}}) {
    SCOPED_TRACE(std::to_string(small) + " and " + std::to_string(large));
    std::vector<u8> a(large), b(small);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<u8>(i * 7 + 3);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<u8>(255 - i);
    const std::string path = WriteBitmap("two.bmp", testsupport::Stack({RenderPdf417(a), RenderPdf417(b)}), {8, false, true});
    CPDF417Doc doc;
    ASSERT_EQ(doc.LoadBitmap(path.c_str()), 1);
    std::vector<SymbolPiece> out;
    ASSERT_EQ(doc.DecodeSymbols(&out), 2);
    std::vector<std::vector<u8>> got = {out[0].bytes, out[1].bytes};
    std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) { return x.size() < y.size(); });
    EXPECT_EQ(got[0], b);
    EXPECT_EQ(got[1], a);
  }
}

// ---- the decoding library's records ------------------------------------------

// A bitmap of one symbol, loaded: its descriptor and bitmap info are those
// the reader hands to the library.
class LoadedSymbol {
 public:
  LoadedSymbol(const std::string& path) { loaded_ = doc_.LoadBitmap(path.c_str()) == 1; }
  bool Loaded() const { return loaded_; }
  platform::Pdf417ImageDescriptor Descriptor() const { return doc_.Descriptor(); }
  const u8* Info() const { return doc_.BitmapInfo(); }

 private:
  CPDF417Doc doc_;
  bool loaded_ = false;
};

platform::Pdf417ReadOptions FreshOptions() {
  platform::Pdf417ReadOptions o{};
  o.word[0] = platform::kPdf417OptionsSize;
  o.word[8] = 24;
  return o;
}

// Each descriptor check answers its own code; the good descriptor reads.
TEST_F(Pdf417Test, EachDescriptorCheckGivesItsOwnCode) {
  LoadedSymbol symbol(WriteBitmap("one.bmp", RenderPdf417({1, 2, 3, 4, 5, 6, 7, 8, 9}), {8, false, true}));
  ASSERT_TRUE(symbol.Loaded());
  const platform::Pdf417ImageDescriptor good = symbol.Descriptor();
  // A pixel block one byte short of rowBytes x height.
  std::vector<u8> shortRows(static_cast<std::size_t>(good.rowBytes) * good.height - 1, 0xFF);
  const u32 shortBlock = platform::RegisterPdf417Block(shortRows.data(), shortRows.size());
  struct Case {
    const char* name;
    std::function<void(platform::Pdf417ImageDescriptor&, platform::Pdf417ReadOptions&)> spoil;
    int code;
  };
  const std::vector<Case> cases = {
      {"good", [](auto&, auto&) {}, platform::kPdf417Ok},
      {"options size", [](auto&, auto& o) { o.word[0] = 52; }, platform::kPdf417BadOptionsSize},
      {"width 0", [](auto& d, auto&) { d.width = 0; }, platform::kPdf417BadWidth},
      {"height 0", [](auto& d, auto&) { d.height = 0; }, platform::kPdf417BadHeight},
      {"16 bits", [](auto& d, auto&) { d.bitsPerPixel = 16; }, platform::kPdf417BadBitsPerPixel},
      {"planes 0", [](auto& d, auto&) { d.planes = 0; }, platform::kPdf417BadPlanes},
      {"planes 2", [](auto& d, auto&) { d.planes = 2; }, platform::kPdf417BadPlanes},
      {"row bytes", [](auto& d, auto&) { d.rowBytes = d.width - 1; }, platform::kPdf417BadRowBytes},
      {"no pixels", [](auto& d, auto&) { d.pixels = 0; }, platform::kPdf417BadPixelPointer},
      {"short pixels", [shortBlock](auto& d, auto&) { d.pixels = shortBlock; }, platform::kPdf417BadPixelPointer},
  };
  for (const Case& c : cases) {
    platform::Pdf417ImageDescriptor d = good;
    platform::Pdf417ReadOptions o = FreshOptions();
    c.spoil(d, o);
    EXPECT_EQ(platform::AxPdf417ReadDIB(&d, &o, symbol.Info()), c.code) << c.name;
    if (c.code == platform::kPdf417Ok) {
      platform::AxPdf417ReadFreeMemory(o.word[platform::kPdf417OptionMemory], o.word[platform::kPdf417OptionFirstRecord]);
    }
  }
  platform::Pdf417ImageDescriptor d = good;
  EXPECT_EQ(platform::AxPdf417ReadDIB(&d, nullptr, symbol.Info()), platform::kPdf417BadOptionsPointer);
  platform::ReleasePdf417Block(shortBlock);
}

// After the free-memory call neither handle of the read names anything.
TEST_F(Pdf417Test, TheFreeMemoryCallReleasesBothHandles) {
  LoadedSymbol symbol(WriteBitmap("one.bmp", RenderPdf417({9, 8, 7, 6, 5, 4, 3, 2, 1}), {8, false, true}));
  ASSERT_TRUE(symbol.Loaded());
  platform::Pdf417ImageDescriptor d = symbol.Descriptor();
  platform::Pdf417ReadOptions o = FreshOptions();
  ASSERT_EQ(platform::AxPdf417ReadDIB(&d, &o, symbol.Info()), platform::kPdf417Ok);
  const u32 memory = o.word[platform::kPdf417OptionMemory];
  const u32 first = o.word[platform::kPdf417OptionFirstRecord];
  const u8* start = nullptr;
  std::size_t size = 0;
  ASSERT_TRUE(platform::ResolvePdf417Block(memory, &start, &size));
  ASSERT_TRUE(platform::ResolvePdf417Block(first, &start, &size));
  platform::AxPdf417ReadFreeMemory(memory, first);
  EXPECT_FALSE(platform::ResolvePdf417Block(memory, &start, &size));
  EXPECT_FALSE(platform::ResolvePdf417Block(first, &start, &size));
}

// The palette is read colour by colour: a light entry of pure red and a
// dark one of pure blue (red weighs more than blue in the luminance) still
// decode; a reader of one channel or of swapped weights sees the symbol
// inverted.
TEST_F(Pdf417Test, AnEightBitBitmapWithRedLightAndBlueDarkDecodes) {
  const std::vector<u8> data = {11, 22, 33, 44, 55, 66, 77, 88};
  std::string bmp = testsupport::EncodeBmp(RenderPdf417(data), {8, false, true});
  const std::size_t palette = 14 + 40;
  const u8 red[4] = {0, 0, 0xFF, 0}, blue[4] = {0xFF, 0, 0, 0};  // blue, green, red, 0
  std::memcpy(&bmp[palette + 0], red, 4);   // entry 0: the light pixels
  std::memcpy(&bmp[palette + 4], blue, 4);  // entry 1: the dark pixels
  WriteFileBytes(dir_.File("colour.bmp"), bmp);
  CPDF417Doc doc;
  ASSERT_EQ(doc.LoadBitmap(dir_.File("colour.bmp").c_str()), 1);
  std::vector<SymbolPiece> out;
  ASSERT_EQ(doc.DecodeSymbols(&out), 1);
  EXPECT_EQ(out[0].bytes, data);
}

// The older 12-byte header with a symbol wider than it is tall: width and
// height each from their own field.
TEST_F(Pdf417Test, ATwelveByteHeaderBitmapWiderThanTallDecodes) {
  const std::vector<u8> data = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  const Raster r = RenderPdf417(data);
  ASSERT_NE(r.width, r.height);
  const u32 rowBytes = ((r.width + 31) / 32) * 4;
  std::string s = "BM";
  auto put = [&](u32 v, int n) { for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i))); };
  const u32 pixelsAt = 14 + 12 + 6;
  put(pixelsAt + rowBytes * r.height, 4); put(0, 4); put(pixelsAt, 4);
  put(12, 4); put(r.width, 2); put(r.height, 2); put(1, 2); put(1, 2);
  s += std::string("\xFF\xFF\xFF\x00\x00\x00", 6);  // white, black (3-byte entries)
  for (u32 row = 0; row < r.height; ++row) {
    const u32 y = r.height - 1 - row;  // bottom row first
    std::string line(rowBytes, '\0');
    for (u32 x = 0; x < r.width; ++x) {
      if (r.At(x, y)) line[x / 8] = static_cast<char>(static_cast<u8>(line[x / 8]) | (0x80u >> (x % 8)));
    }
    s += line;
  }
  WriteFileBytes(dir_.File("core.bmp"), s);
  CPDF417Doc doc;
  ASSERT_EQ(doc.LoadBitmap(dir_.File("core.bmp").c_str()), 1);
  EXPECT_EQ(doc.Descriptor().width, r.width);
  EXPECT_EQ(doc.Descriptor().height, r.height);
  std::vector<SymbolPiece> out;
  ASSERT_EQ(doc.DecodeSymbols(&out), 1);
  EXPECT_EQ(out[0].bytes, data);
}

// ---- the batch ---------------------------------------------------------------

TEST_F(Pdf417Test, TheBatchAnswers7WithoutAnOpenBatch) {
  EXPECT_EQ(TaviAddBmpFile("x.bmp"), 7);
  EXPECT_EQ(TaviClosePdf417ToMfd(), 7);
  EXPECT_EQ(TaviOpenPdf417ToMfd(dir_.File("i.mfd").c_str()), 0);
  EXPECT_EQ(TaviClosePdf417ToMfd(), 0);
  EXPECT_EQ(TaviClosePdf417ToMfd(), 7);
  EXPECT_EQ(TaviAddBmpFile("x.bmp"), 7);
  EXPECT_EQ(TaviOpenPdf417ToMfd(nullptr), 7);
}

TEST_F(Pdf417Test, ABatchWithoutBitmapsWritesTheErasedAreaAndTheSectorPages) {
  const std::string image = dir_.File("empty.mfd");
  ASSERT_EQ(TaviOpenPdf417ToMfd(image.c_str()), 0);
  ASSERT_EQ(TaviClosePdf417ToMfd(), 0);
  const std::string bytes = ReadFileBytes(image);
  ASSERT_EQ(bytes.size(), 525824u);
  EXPECT_EQ(bytes, ExpectedImage({}));
  EXPECT_EQ(bytes.substr(524288, 8), std::string("\x00PDF-417", 8));
  EXPECT_EQ(bytes.substr(525056, 8), std::string("\x01PDF-417", 8));
}

TEST_F(Pdf417Test, ASectionSplitIntoBitmapsOfEveryKindComesBackAsTheImageOfThatSection) {
  const std::vector<u8> section = SampleSection();
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(section);
  ASSERT_GE(symbols.size(), 3u) << "the sample section should take several symbols";

  // Bitmaps in reverse order of the offsets: the last symbols alone (24 and
  // 1 bits, one turned), the first ones together in one 8-bit bitmap; a file
  // that is no bitmap in between.
  std::vector<std::string> bitmaps;
  const std::size_t n = symbols.size();
  bitmaps.push_back(WriteBitmap("last.bmp", RenderPdf417(symbols[n - 1]), {24, false, true}));
  bitmaps.push_back(WriteBitmap("turned.bmp", testsupport::Rotate(RenderPdf417(symbols[n - 2])), {1, true, true}));
  WriteFileBytes(dir_.File("notes.txt"), "not a bitmap");
  bitmaps.push_back(dir_.File("notes.txt"));
  std::vector<Raster> firsts;
  for (std::size_t i = 0; i + 2 < n; ++i) firsts.push_back(RenderPdf417(symbols[i]));
  bitmaps.push_back(WriteBitmap("firsts.bmp", testsupport::Stack(firsts), {8, false, true}));
  bitmaps.push_back(bitmaps[0]);   // the same bitmap twice: its symbol is kept once

  const std::string image = dir_.File("section.mfd");
  RecordingMessageSink sink;
  ASSERT_EQ(TaviOpenPdf417ToMfd(image.c_str()), 0);
  for (const std::string& b : bitmaps) ASSERT_EQ(TaviAddBmpFile(b.c_str()), 0);
  ASSERT_EQ(TaviClosePdf417ToMfd(), 0);

  ASSERT_EQ(sink.Shown().size(), 1u);   // only the file that is not a bitmap
  EXPECT_NE(sink.Shown()[0].text.find("notes.txt"), std::string::npos);
  const std::string bytes = ReadFileBytes(image);
  EXPECT_EQ(bytes.size(), 524288u + 1536u + section.size() + 256u);
  EXPECT_EQ(bytes, ExpectedImage(section));

  // The payload that the scanned-image check validates is the section.
  const std::string payload = dir_.File("payload.bin");
  ASSERT_EQ(ExtractScannedPayload(image.c_str(), payload.c_str()), 0);
  EXPECT_EQ(Bytes(ReadFileBytes(payload)), section);
}

TEST_F(Pdf417Test, SymbolsThatDoNotFitTheSectionAreSkippedWithAMessage) {
  std::vector<u8> section(1000);
  for (std::size_t i = 0; i < section.size(); ++i) section[i] = static_cast<u8>(i % 251);
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(section);   // 2 symbols
  std::vector<u8> otherSection = symbols[1];
  otherSection[0] = 0x99;                            // another total
  std::vector<u8> pastTheEnd = symbols[1];
  const u32 offset = 1336;
  std::memcpy(pastTheEnd.data() + 4, &offset, 4);    // index 2 of a 2-symbol section
  std::vector<u8> noTotal(20, 0);                    // total 0, before any good symbol
  const std::vector<u8> tooShort = {1, 2, 3};

  std::vector<std::string> bitmaps = {
      WriteBitmap("a.bmp", RenderPdf417(noTotal)), WriteBitmap("b.bmp", RenderPdf417(tooShort)),
      WriteBitmap("c.bmp", RenderPdf417(symbols[1])), WriteBitmap("d.bmp", RenderPdf417(otherSection)),
      WriteBitmap("e.bmp", RenderPdf417(pastTheEnd)), WriteBitmap("f.bmp", RenderPdf417(symbols[0]))};
  const std::string image = dir_.File("s.mfd");
  RecordingMessageSink sink;
  ASSERT_EQ(TaviOpenPdf417ToMfd(image.c_str()), 0);
  for (const std::string& b : bitmaps) ASSERT_EQ(TaviAddBmpFile(b.c_str()), 0);
  ASSERT_EQ(TaviClosePdf417ToMfd(), 0);
  EXPECT_EQ(sink.Shown().size(), 4u);
  EXPECT_EQ(ReadFileBytes(image), ExpectedImage(section));

  // The symbol just past the section's last one does not belong to it, and
  // with the last one missing the batch still says that symbols are missing.
  sink.Clear();
  ASSERT_EQ(TaviOpenPdf417ToMfd(image.c_str()), 0);
  ASSERT_EQ(TaviAddBmpFile(bitmaps[5].c_str()), 0);  // symbol 1 of 2
  ASSERT_EQ(TaviAddBmpFile(bitmaps[4].c_str()), 0);  // offset 1,336: the third of two
  ASSERT_EQ(TaviClosePdf417ToMfd(), 0);
  ASSERT_EQ(sink.Shown().size(), 2u);
  EXPECT_NE(sink.Shown()[0].text.find("S\xC3\xADmbolo PDF417 3 n\xC3\xA3o pertence \xC3\xA0 se\xC3\xA7\xC3\xA3o lida"),
            std::string::npos);
  EXPECT_NE(sink.Shown()[1].text.find("Faltam s\xC3\xADmbolos PDF417 da se\xC3\xA7\xC3\xA3o: 1 lidos de 2"),
            std::string::npos);
}

TEST_F(Pdf417Test, AnImageThatCannotBeWrittenLeavesNoFileAndTheBatchEnds) {
  const std::string image = dir_.File("missing-folder/i.mfd");
  RecordingMessageSink sink;
  ASSERT_EQ(TaviOpenPdf417ToMfd(image.c_str()), 0);
  // No image was made: a failure, not a success.
  ASSERT_EQ(TaviClosePdf417ToMfd(), 7);
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_NE(sink.Shown()[0].text.find("\nArquivo: " + image), std::string::npos);
  EXPECT_EQ(TaviClosePdf417ToMfd(), 7);
  EXPECT_TRUE(testsupport::ListDirectory(dir_.Path()).empty());

  // The image's temporary cannot be opened again for its sector pages (no
  // descriptor is left for it): no image without its sector pages, and the
  // failure code. (Not under the sanitizers: their runtime takes descriptors
  // of its own, which the limit leaves it without.)
#ifndef __SANITIZE_ADDRESS__
  sink.Clear();
  const std::string image2 = dir_.File("i.mfd");
  ASSERT_EQ(TaviOpenPdf417ToMfd(image2.c_str()), 0);
  {
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest) + 1;  // room for the temporary only
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int closed = TaviClosePdf417ToMfd();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(closed, 7);
  }
  EXPECT_FALSE(platform::FileExists(image2));
  EXPECT_TRUE(testsupport::ListDirectory(dir_.Path()).empty());
#endif

  // An image path that names one of the bitmaps is refused: the bitmap stays.
  const std::string bitmap = WriteBitmap("keep.bmp", RenderPdf417({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  const std::string before = ReadFileBytes(bitmap);
  ASSERT_EQ(TaviOpenPdf417ToMfd(bitmap.c_str()), 0);
  ASSERT_EQ(TaviAddBmpFile(bitmap.c_str()), 0);
  ASSERT_EQ(TaviClosePdf417ToMfd(), 7);
  EXPECT_EQ(ReadFileBytes(bitmap), before);
}

TEST_F(Pdf417Test, TheTextReportOfAnImageShowsTheDocumentsOfTheDumpItCameFrom) {
  const std::vector<u8> tape = SampleSection(/*firstOnly=*/false);
  std::vector<std::string> bitmaps;
  const std::vector<std::vector<u8>> symbols = SplitIntoSymbols(tape);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    bitmaps.push_back(WriteBitmap("s" + std::to_string(i) + ".bmp", RenderPdf417(symbols[i])));
  }
  const std::string image = dir_.File("image.mfd");
  ASSERT_EQ(TaviOpenPdf417ToMfd(image.c_str()), 0);
  for (const std::string& b : bitmaps) ASSERT_EQ(TaviAddBmpFile(b.c_str()), 0);
  ASSERT_EQ(TaviClosePdf417ToMfd(), 0);

  const std::string fromDump = dir_.File("dump.txt");
  const std::string fromImage = dir_.File("image.txt");
  ASSERT_EQ(TaviGeraTxtTotal(dir_.File("day.mfd").c_str(), fromDump.c_str()), 0);
  ASSERT_EQ(TaviGeraTxtTotal(image.c_str(), fromImage.c_str()), 0);
  const std::string want = ReadFileBytes(fromDump);
  ASSERT_NE(want.find("CUPOM FISCAL"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(fromImage), want);
}

}  // namespace
