// The stored image of the state: the positions that the snapshot readers,
// the loggers and the register writers read, checked through the raw bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "EmulationTestSupport.h"
#include "state/EcfState.h"

namespace {

// One row of the layout table: where a field must lie in the image, how many bytes it takes, and a
// function that fills that field and nothing else.
struct Position {
  const char* name;
  std::size_t offset;
  std::size_t size;
  std::function<void(EcfState&)> set;  // stores 0xA5 bytes (or 'A5' texts) in the field
};

// Fills one field of a zeroed state at a time and then looks at the whole image. A field that
// moved, changed size or overlaps another shows up as a wrong byte inside or outside its range.
TEST(EcfStateLayoutTest, FieldsSitAtTheirImagePositions) {
  // A change of total size stops the build. The last position listed ends exactly there: 19412 + 4
  // = 19416.
  static_assert(sizeof(EcfState) == 19416);
  // The array entries also fix where their array starts: with two-byte elements, index 7 at 18 and
  // index 10 at 24 both put index 0 at 4, right after the checksum. The list has gaps, so bytes
  // between listed fields are checked for staying zero but not for what they hold.
  const Position positions[] = {
      {"checksum", 0, 4, [](EcfState& s) { s.checksum = 0xA5A5A5A5u; }},
      {"first free Z slot", 18, 2, [](EcfState& s) { s.identification.mfCounterHead[7] = 0xA5A5; }},
      {"user number", 24, 2, [](EcfState& s) { s.identification.mfCounterHead[10] = 0xA5A5; }},
      {"CNPJ", 26, 20, [](EcfState& s) { std::memset(s.identification.cnpj, 0xA5, 20); }},
      {"IE", 46, 20, [](EcfState& s) { std::memset(s.identification.ie, 0xA5, 20); }},
      {"IM", 66, 20, [](EcfState& s) { std::memset(s.identification.im, 0xA5, 20); }},
      {"serial", 101, 20, [](EcfState& s) { std::memset(s.identification.serialNumber, 0xA5, 20); }},
      {"brand", 121, 15, [](EcfState& s) { std::memset(s.identification.brand, 0xA5, 15); }},
      {"model", 136, 20, [](EcfState& s) { std::memset(s.identification.model, 0xA5, 20); }},
      {"type", 156, 7, [](EcfState& s) { std::memset(s.identification.ecfType, 0xA5, 7); }},
      {"MFD serial", 163, 20, [](EcfState& s) { std::memset(s.identification.mfdSerialNumber, 0xA5, 20); }},
      {"code word", 183, 10, [](EcfState& s) { std::memset(s.identification.codeWord, 0xA5, 10); }},
      {"printer kind", 193, 1, [](EcfState& s) { s.identification.printerKind = 0xA5; }},
      {"UF", 194, 2, [](EcfState& s) { std::memset(s.identification.taxpayerUf, 0xA5, 2); }},
      {"serial suffix", 196, 1, [](EcfState& s) { s.identification.serialNumberSuffix = 0xA5; }},
      {"currency", 197, 2, [](EcfState& s) { std::memset(s.identification.currencySymbol, 0xA5, 2); }},
      {"replay word", 710, 2, [](EcfState& s) { s.replayMode = 0xA5A5; }},
      {"firmware", 712, 6, [](EcfState& s) { std::memset(s.firmwareVersion, 0xA5, 6); }},
      {"grand total", 720, 12, [](EcfState& s) { std::memset(s.grandTotal.w, 0xA5, 12); }},
      {"CRO", 732, 2, [](EcfState& s) { s.cro = 0xA5A5; }},
      {"CRZ", 734, 2, [](EcfState& s) { s.crz = 0xA5A5; }},
      {"COO", 736, 4, [](EcfState& s) { s.coo = 0xA5A5A5A5u; }},
      {"GNF", 740, 4, [](EcfState& s) { s.gnf = 0xA5A5A5A5u; }},
      {"CCF", 744, 4, [](EcfState& s) { s.ccf = 0xA5A5A5A5u; }},
      {"GRG", 748, 4, [](EcfState& s) { s.grg = 0xA5A5A5A5u; }},
      {"CFD", 752, 4, [](EcfState& s) { s.cfd = 0xA5A5A5A5u; }},
      {"clock", 760, 4, [](EcfState& s) { s.clock = EcfTime(0xA5A5A5A5u); }},
      {"movement date", 764, 4, [](EcfState& s) { s.dayStart = EcfTime(0xA5A5A5A5u); }},
      {"last Z", 768, 4, [](EcfState& s) { s.lastZTime = EcfTime(0xA5A5A5A5u); }},
      {"daylight saving", 772, 1, [](EcfState& s) { s.daylightSaving = 0xA5; }},
      {"cliche", 2222, 186, [](EcfState& s) { std::memset(s.clicheText, 0xA5, 186); }},
      {"ECF number", 2408, 2, [](EcfState& s) { s.ecfNumber = 0xA5A5; }},
      {"operation start", 11664, 4, [](EcfState& s) { s.operationStart = EcfTime(0xA5A5A5A5u); }},
      {"fiscal receipt open", 11668, 1, [](EcfState& s) { s.fiscalReceiptOpen = 0xA5; }},
      {"voucher open", 11670, 1, [](EcfState& s) { s.ccdOpen = 0xA5; }},
      {"non-fiscal open", 11671, 1, [](EcfState& s) { s.nonFiscalReceiptOpen = 0xA5; }},
      {"report open", 11672, 1, [](EcfState& s) { s.managementReportOpen = 0xA5; }},
      {"taxpayer data printed", 15340, 1, [](EcfState& s) { s.taxpayerDataPrinted = 0xA5; }},
      {"receipt totalizers used", 15462, 22,
       [](EcfState& s) { std::memset(s.receiptTotalizerUsed, 0xA5, 22); }},
      {"header text position", 19412, 4, [](EcfState& s) { s.headerTextPosition = 0xA5A5A5A5u; }},
  };
  for (const Position& p : positions) {
    // A new zeroed state for each position, or the bytes set for earlier fields would count as
    // stray ones.
    auto s = emutest::NewState();
    p.set(*s);
    const u8* bytes = emutest::Bytes(*s);
    for (std::size_t i = 0; i < sizeof(EcfState); ++i) {
      // The range is half open: for offset 732 and size 2 it covers bytes 732 and 733.
      const bool inside = i >= p.offset && i < p.offset + p.size;
      // Stops at the first wrong byte, because one shifted field would otherwise report a failure
      // for many bytes.
      ASSERT_EQ(bytes[i], inside ? 0xA5 : 0x00) << p.name << " at byte " << i;
    }
  }
}

TEST(EcfStateLayoutTest, AnImageRestoresByteForByte) {
  auto image = std::make_unique<u8[]>(sizeof(EcfState));
  // Since 31 is odd, the low byte runs through all 256 values before it repeats. Neighbouring
  // bytes therefore differ, and data shifted by a few bytes does not compare equal.
  for (std::size_t i = 0; i < sizeof(EcfState); ++i) image[i] = static_cast<u8>(i * 31 + 7);
  auto s = emutest::NewState();
  // The cast to void* states that raw bytes are meant to overwrite a class object.
  std::memcpy(static_cast<void*>(s.get()), image.get(), sizeof(EcfState));
  EcfState copy = *s;  // trivially copyable: the copy is the image again
  EXPECT_EQ(std::memcmp(&copy, image.get(), sizeof(EcfState)), 0);
  u32 coo;
  // Copied out rather than read through a cast pointer, which avoids alignment and aliasing
  // trouble. Bytes 736 to 739 hold 0x27, 0x46, 0x65 and 0x84, so a little-endian machine reads
  // 0x84654627.
  std::memcpy(&coo, image.get() + 736, 4);
  EXPECT_EQ(copy.GetCoo(), coo);
}

// In this code page an accented letter is one byte, so the letter at index 5 must be a single
// value. Text stored as UTF-8 would have a lead byte there. The casts to u8 matter because plain
// char may be signed, and 0xA2 would then compare as a negative number.
TEST(EcfStateLayoutTest, DefaultTextsAreCodePage850Bytes) {
  auto s = emutest::NewState();
  s->Initialize();
  // "Relatório Geral" with ó as byte 0xA2; the cliché's Ê as byte 0xD2.
  EXPECT_EQ(static_cast<u8>(s->managementReportNames[0][5]), 0xA2);
  EXPECT_EQ(static_cast<u8>(s->clicheText[5]), 0xD2);
}

}  // namespace
