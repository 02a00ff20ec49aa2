// The shop header: the cliché command, the long header loaded in pieces and
// confirmed with its CRC-16, the taxpayer header printed once, and the
// header text block read back from a detail tape whose entry and text are
// laid by hand (bits assembled in the test from the entry format).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulation/ModuleObjects.h"
#include "emulation/SetupCommon.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "format/Checksums.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "fixtures/LiveEmulation.h"
#include "fixtures/TempDir.h"
#include "mfd/MfdMemory.h"
#include "support/DumpFileBuilder.h"
#include "SetupTestSupport.h"

namespace {

using namespace setuptest;
using testsupport::DumpFileBuilder;
using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LivePrinterProfile;
using testsupport::LiveStep;
using testsupport::MakeRecord;
using testsupport::TempDir;

const std::string kRule(48, '-');

void EnterIntervention(LiveEmulation& printer) {
  printer.Edit([](EcfState& s) { s.interventionMode = 1; });
}

// 03 -------------------------------------------------------------------------

TEST(SetupHeaderTest, ClicheNeedsThreeVisibleLines) {
  struct Case {
    const char* what;
    std::string text;
    u32 reply;
  };
  const std::string line48(48, 'x');
  const std::vector<Case> cases = {
      {"three lines", "LOJA\nRUA 1\nCIDADE\n", 0},
      {"lines ended by zero bytes", std::string("LOJA\0RUA 1\0CIDADE", 18), 0},
      {"lines of 48 bytes", line48 + line48 + "c", 0},
      {"empty first line", "\nRUA 1\nCIDADE\n", 149},
      {"empty second line", "LOJA\n\nCIDADE\n", 150},
      {"blank second line", "LOJA\n    \nCIDADE\n", 150},
      {"two lines only", "LOJA\nRUA 1\n", 151},
      {"the byte after ESC is not visible", "LOJA\nRUA\n\x1b" "E\n", 151},
      {"nor the parameter of ESC '-'", "LOJA\nRUA\n\x1b-1\n", 151},
      {"text after ESC '-' n is", "LOJA\nRUA\n\x1b-1X\n", 0},
      {"too long", std::string(187, 'x'), 3},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    EnterIntervention(printer);
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x03, c.text)).reply, c.reply) << c.what;
  }
  LiveEmulation printer;
  printer.SetReplayMode(1);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x03, "\n\n")).reply, 0u);  // no check in replay
}

TEST(SetupHeaderTest, ClicheIsStoredAndPrinted) {
  LiveEmulation printer;
  EnterIntervention(printer);
  GetHeaderTextBlock().crc = 1;
  printer.Edit([](EcfState& s) { s.headerTextPosition = 99; });
  const std::string text = std::string("CASA \x90XITO\nRUA 2\nCENTRO\n\xFF" "dropped", 28);
  const LiveStep step = printer.Run(LiveCommand::Code(0x03, text));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(std::string(printer.State().clicheText), "CASA \x90XITO\nRUA 2\nCENTRO\n");
  EXPECT_EQ(printer.State().headerTextPosition, 0u);
  EXPECT_EQ(GetHeaderTextBlock().crc, 0u);
  EXPECT_EQ(Lf(step), "Clich\xEA:\nCASA \xC9XITO\nRUA 2\nCENTRO\n");

  // At most 185 text bytes, so that the terminator stays in the field.
  const std::string longText = "A\nB\n" + std::string(182, 'z');
  ASSERT_EQ(printer.Run(LiveCommand::Code(0x03, longText)).reply, 0u);
  EXPECT_EQ(std::string(printer.State().clicheText), longText.substr(0, 185));
}

// 77 -------------------------------------------------------------------------

TEST(SetupHeaderTest, ProgrammedPrinterPrintsItsTaxpayerHeaderOnce) {
  LivePrinterProfile profile;
  profile.programByCommands = true;
  LiveEmulation printer(profile);
  LiveStep step = printer.Run(LiveCommand::Code(0x77));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Lf(step),
            "SUPERMERCADO EXEMPLO LTDA\nRUA DAS FLORES, 100 - CENTRO\nSAO PAULO - SP\n"
            "CNPJ:12.345.678/0001-95  \nIE:111.222.333.444     \nIM:98.765-4            \n" +
                kRule + "\n");
  EXPECT_EQ(printer.State().taxpayerDataPrinted, 1);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x77)).reply, 188u);

  // Without an IM its line is left out.
  profile.im = "";
  LiveEmulation other(profile);
  step = other.Run(LiveCommand::Code(0x77));
  EXPECT_EQ(Lf(step).find("IM:"), std::string::npos);
}

// '>' 'A', '>' 'B' ---------------------------------------------------------------

LiveCommand Piece(u8 number, u8 last, const std::string& data) {
  return LiveCommand::Extended('A', std::string(1, static_cast<char>(number)) +
                                        std::string(1, static_cast<char>(last)) + data);
}

// The check value of '>' 'B': byte 15 + 255 x byte 16 = the CRC-16.
LiveCommand Confirm(u16 crc) {
  const u8 high = static_cast<u8>(crc / 255);
  const u8 low = static_cast<u8>(crc % 255);
  return LiveCommand::Extended('B', std::string{static_cast<char>(low), static_cast<char>(high)});
}

TEST(SetupHeaderTest, LongHeaderLoadedInPiecesAndConfirmed) {
  LiveEmulation printer;
  EnterIntervention(printer);
  const std::string first = "MERCADO CENTRAL\nAV BRASIL 500\n";
  const std::string second = "FONE 3333-4444\n";
  const std::string all = first + second;

  EXPECT_EQ(printer.Run(Piece(2, 2, second)).reply, 210u);  // out of order
  EXPECT_EQ(printer.Run(LiveCommand::Extended('A', "\x01")).reply, 3u);  // no room for the numbers
  EXPECT_EQ(printer.Run(Confirm(0)).reply, 212u);  // nothing loaded

  LiveStep step = printer.Run(Piece(1, 2, first));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(step.printed, "");  // not the last piece
  EXPECT_EQ(printer.Run(Piece(1, 2, first)).reply, 210u);
  step = printer.Run(Piece(2, 2, second));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(g_HeaderTextPieceCount, 2u);
  EXPECT_EQ(Lf(step), all + "\n\n" + kRule + "\nClich\xEA carregado\nAguardando comando de Confirma\xE7\xE3o do Clich\xEA\n" +
                          kRule + "\n" + std::string(8, '\n'));

  const u16 crc = Crc16Kermit(all.data(), static_cast<u32>(all.size()));
  ASSERT_LE(crc / 255, 255) << "the test text must have a CRC the check value can hold";
  // Low and high byte of the CRC are not the printer's form (x 255).
  const LiveCommand bytes = LiveCommand::Extended('B', std::string{static_cast<char>(crc & 0xFF),
                                                                    static_cast<char>(crc >> 8)});
  if (crc >> 8 != 0) {
    EXPECT_EQ(printer.Run(bytes).reply, 213u);
  }
  EXPECT_EQ(printer.Run(Confirm(static_cast<u16>(crc + 1))).reply, 213u);
  ASSERT_EQ(printer.Run(Confirm(crc)).reply, 0u);

  const EcfState& s = printer.State();
  EXPECT_EQ(std::string(s.clicheText, sizeof s.clicheText), all + std::string(186 - all.size(), '\0'));
  const HeaderTextBlock& block = GetHeaderTextBlock();
  EXPECT_TRUE(block.IsValid());
  EXPECT_EQ(block.length, all.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.text), all.size()), all);

  // The head of the documents now prints the block; 03 clears it again.
  printer.Edit([](EcfState& st) { st.interventionMode = 0; });  // 77 is refused in intervention
  step = printer.Run(LiveCommand::Code(0x77));
  EXPECT_EQ(Lf(step).substr(0, all.size()), all);
  EnterIntervention(printer);
  ASSERT_EQ(printer.Run(LiveCommand::Code(0x03, "A\nB\nC\n")).reply, 0u);
  EXPECT_FALSE(block.IsValid());
}

TEST(SetupHeaderTest, LoadBeyondTheBufferIsRefused) {
  LiveEmulation printer;
  EnterIntervention(printer);
  const std::string data(1019, 'h');  // the longest piece: 1,024 command bytes
  u8 number = 1;
  for (; number <= 12; ++number) ASSERT_EQ(printer.Run(Piece(number, 20, data)).reply, 0u) << int(number);
  // 12 x 1,019 loaded; another full piece passes 12,480.
  EXPECT_EQ(printer.Run(Piece(number, 20, data)).reply, 211u);
  EXPECT_EQ(printer.Run(Piece(number, 20, data.substr(0, 249))).reply, 0u);  // 12,477 loaded
  // loaded + length - 3 must stay below 12,481: two more bytes reach it.
  EXPECT_EQ(printer.Run(Piece(static_cast<u8>(number + 1), 20, "xy")).reply, 211u);
  EXPECT_EQ(printer.Run(Piece(static_cast<u8>(number + 1), 20, "x")).reply, 0u);
}

TEST(SetupHeaderTest, PieceOfADamagedRecordStaysInsideTheRecord) {
  LiveEmulation printer;
  printer.SetReplayMode(1);
  auto record = MakeRecord(Piece(1, 1, std::string(1019, 'q')).bytes, printer.Now());
  record->length = 60000;  // a length no record can hold
  EXPECT_EQ(printer.Run(*record).reply, 211u);
  // An apply that meets it anyway takes the bytes after byte 17 up to the
  // record's end, no further.
  EXPECT_TRUE(printer.State().ApplyLoadHeaderBlock(record.get()));
  EXPECT_EQ(g_HeaderTextBuffer.loaded, 1019u);
}

// 0xC2 and the stored header text block -----------------------------------------

// Bits least significant first, as the section coders write them.
class BitWriter {
 public:
  void Put(u32 value, u32 bits) {
    for (u32 i = 0; i < bits; ++i, ++position_) {
      if (position_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() = static_cast<u8>(bytes_.back() | (1u << (position_ % 8)));
    }
  }
  const std::vector<u8>& Bytes() const { return bytes_; }

 private:
  std::vector<u8> bytes_;
  u32 position_ = 0;
};

// The CRC-32 that a header text block of this text carries: the length word
// and 12,290 text bytes, zero beyond the text.
u32 BlockCrc(const std::string& text) {
  std::vector<u8> span(2 + kHeaderTextCapacity, 0);
  span[0] = static_cast<u8>(text.size() & 0xFF);
  span[1] = static_cast<u8>(text.size() >> 8);
  std::memcpy(span.data() + 2, text.data(), text.size());
  return Crc32Bytes(span.data(), static_cast<u16>(span.size()));
}

// A type-7 direct entry of command 0xC2 (length 16: command bytes 1..17
// follow the 12 head bits), carrying the text length and CRC.
std::vector<u8> HeaderEntry(u16 textLength, u32 crc) {
  u8 command[18] = {};
  command[1] = 0xC2;
  std::memcpy(command + 8, &textLength, 2);
  std::memcpy(command + 12, &crc, 4);
  BitWriter bits;
  bits.Put(1, 1);   // direct entry
  bits.Put(7, 3);   // type 7
  bits.Put(1, 2);   // length selector: 6 bits
  bits.Put(16, 6);  // length
  for (int i = 1; i <= 17; ++i) bits.Put(command[i], 8);
  return bits.Bytes();  // 148 bits: 19 bytes
}

class StoredHeaderTest : public ::testing::Test {
 protected:
  // A writable tape on the emulation context's memory: the sectors, a
  // section start, then the entry and the text right behind it.
  u32 LayTape(const std::string& text, u32 crc, u16 storedLength) {
    DumpFileBuilder dump(64);
    SetMfImageSize(0);
    const std::string path = dump.Save(dir_.File("tape.mfd"));
    g_DumpPath = path;
    g_DumpOpenReadOnly = 0;
    MfdMemory& tape = Tape();
    tape.CreateImage(2);
    const std::vector<u8> sector(20, 'S');
    EXPECT_EQ(tape.WriteSerialSector(sector.data(), 20), 0);
    EXPECT_EQ(tape.WriteEquipmentSector(sector.data(), 20), 0);
    const u8 head[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    u16 written = 0;
    EXPECT_TRUE(tape.WriteSectionStart(head, sizeof head, &written, 0, 0));
    const u32 position = tape.GetWriterAddress();
    const std::vector<u8> entry = HeaderEntry(storedLength, crc);
    EXPECT_EQ(entry.size(), 19u);
    EXPECT_EQ(tape.WriteRecord(entry.data(), static_cast<u16>(entry.size()), &written), 0u);
    EXPECT_EQ(tape.WriteRecord(reinterpret_cast<const u8*>(text.data()), static_cast<u16>(text.size()),
                               &written),
              0u);
    return position;
  }
  static MfdMemory& Tape() { return g_MfEmulationContext.logger.mfdMemory; }

  TempDir dir_;
};

TEST_F(StoredHeaderTest, ReadStoredCommandReadsTheEntryAndItsText) {
  LiveEmulation printer;  // resets the module first
  const std::string text = "PADARIA BOM PAO\nRUA DO TRIGO 7\nCAMPINAS SP\n";
  const u32 position = LayTape(text, BlockCrc(text), static_cast<u16>(text.size()));
  ASSERT_GE(position, 6u * 256u);

  HeaderTextBlock& block = GetHeaderTextBlock();
  block.Clear();
  ASSERT_TRUE(g_MfEmulationContext.logger.ReadStoredCommand(position, &block));
  EXPECT_EQ(block.length, text.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.text), text.size()), text);
  EXPECT_TRUE(block.IsValid());

  // Positions outside the written data leave the block alone.
  block.Clear();
  for (const u32 bad : {0u, 5u * 256u, Tape().GetWriterAddress() + 8}) {
    EXPECT_FALSE(g_MfEmulationContext.logger.ReadStoredCommand(bad, &block)) << bad;
    EXPECT_EQ(block.length, 0) << bad;
  }
}

TEST_F(StoredHeaderTest, ReadStoredCommandRefusesAWrongCrcOrLength) {
  LiveEmulation printer;
  const std::string text = "LOJA\nRUA\nCIDADE\n";
  HeaderTextBlock& block = GetHeaderTextBlock();
  u32 position = LayTape(text, BlockCrc(text) ^ 1, static_cast<u16>(text.size()));
  EXPECT_FALSE(g_MfEmulationContext.logger.ReadStoredCommand(position, &block));
  Tape().Close();
  position = LayTape(text, BlockCrc(text), 12289);
  EXPECT_FALSE(g_MfEmulationContext.logger.ReadStoredCommand(position, &block));
}

TEST_F(StoredHeaderTest, ClicheConfirmedReplaysTheStoredBlock) {
  LiveEmulation printer;
  const std::string text = "FARMACIA SAUDE\nAV CENTRAL 1\nSANTOS SP\n";
  const u32 position = LayTape(text, BlockCrc(text), static_cast<u16>(text.size()));
  printer.SetRoute(LiveEmulation::Route::kDispatch);

  // Live: nothing to do.
  std::string bytes(6, '\0');
  std::memcpy(&bytes[2], &position, 4);
  LiveStep step = printer.Run(LiveCommand::Code(0xC2, bytes));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_TRUE(*step.applyResult);
  EXPECT_EQ(printer.State().headerTextPosition, 0u);

  printer.SetReplayMode(1);
  step = printer.Run(LiveCommand::Code(0xC2, bytes));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_TRUE(*step.applyResult);
  const EcfState& s = printer.State();
  EXPECT_EQ(s.headerTextPosition, position);
  EXPECT_EQ(std::string(s.clicheText), text);
  EXPECT_EQ(Lf(step), Expanded("CLICHE CONFIRMADO", '*') + text + std::string(48, '*') + "\n" +
                          std::string(8, '\n'));

  // A position that names no entry: the apply fails, the block is cleared.
  const std::string zero(6, '\0');
  step = printer.Run(LiveCommand::Code(0xC2, zero));
  EXPECT_FALSE(*step.applyResult);
  EXPECT_FALSE(GetHeaderTextBlock().IsValid());
}

}  // namespace
