// What a CWinLogger writes itself: the DAV listing lines, the heading of a
// fiscal-memory reading of a scanner-made image, and the identity fields
// taken from the printer state.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fixtures/TempDir.h"
#include "format/CommandRecord.h"
#include "format/EcfTime.h"
#include "format/TextFile.h"
#include "platform/ModuleState.h"
#include "reports/WinLogger.h"
#include "state/EcfState.h"

namespace {

// Feeds hand-built command records and printer states to a CWinLogger and compares what comes out
// with exact strings. Written output goes through the global g_TextFile: a test opens it on a
// temporary path, lets the logger write, and closes it before reading the file back. The DAV tests
// call ListDav once per command, and the logger's davOpen carries an unfinished line from one call
// to the next. The identity test needs no file; it fills an EcfState, calls CopyIdentity and reads
// the fixed-width fields.
constexpr u32 kDay = 1704164645;  // 2024-01-02 03:04:05

std::string ReadFile(const std::string& path) {
  // Binary mode keeps \r\n as it was written; the expected strings spell out their line ends, and
  // text mode would change them on Windows.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A command whose bytes from record byte 12 are ESC, code and text.
std::unique_ptr<CommandRecord> TextCommand(u8 code, const std::string& text, u32 time = kDay) {
  std::unique_ptr<CommandRecord> r(new CommandRecord());
  r->command[0] = 0x1B;
  r->command[1] = code;
  // The copy has no bound check, so the text must fit in the command array after its first two
  // bytes.
  std::memcpy(r->command + 2, text.data(), text.size());
  // The length counts ESC and the code as well: "ITEM 1" gives 8, and an empty text gives 2.
  r->length = static_cast<u16>(2 + text.size());
  r->time = EcfTime(time);
  r->documentTime = EcfTime(time);
  return r;
}

// A DAV heading: "DOCUMENTO AUXILIAR VENDA" from record byte 18 (command
// byte 6), the title from record byte 44 (command byte 32).
std::string Heading(const std::string& title, const std::string& rest) {
  std::string t = "1234";                        // command bytes 2..5
  t += "DOCUMENTO AUXILIAR VENDA";               // 6..29
  t += "\n\n";                                   // 30..31
  return t + title + "\n" + rest;                // 32..
}

class DavListing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module state is reset before g_TextFile is opened, so the reset cannot disturb the file
    // that this test writes to.
    platform::ResetModuleState();
    state_.reset(new EcfState());
    state_->coo = 12;
    state_->ccf = 7;
    path_ = dir_.File("x.paf");
    ASSERT_TRUE(g_TextFile.Open(path_.c_str(), FALSE));
    logger_.davListing = 1;
  }
  std::string Listing() {
    // The file is closed first so that the whole listing can be read back; a test therefore calls
    // this last, after its final ListDav.
    g_TextFile.Close();
    return ReadFile(path_);
  }
  testsupport::TempDir dir_;
  std::string path_;
  std::unique_ptr<EcfState> state_;
  CWinLogger logger_;
  // The listed period is one hour either side of kDay. Commands at the default time fall inside
  // it, and those moved by 7200 seconds fall outside.
  const EcfTime start_{kDay - 3600};
  const EcfTime end_{kDay + 3600};
};

TEST_F(DavListing, AHeadingWithItsTotalGivesOneWholeLine) {
  // The amount stands behind 25 blanks in the command but comes out right-aligned in 14
  // characters: six blanks and "1.234,50". The title is padded to 30 characters, and the text
  // after the total's line end is left out.
  const auto r = TextCommand(0x43, Heading("ORCAMENTO", "Numero DAV: 0000000123\nTOTAL  R$" +
                                                            std::string(25, ' ') + "1.234,50\nOBRIGADO"));
  EXPECT_TRUE(logger_.ListDav(r.get(), state_.get(), start_, end_));
  EXPECT_EQ(Listing(), "000012;0000000123   ;20240102;ORCAMENTO                     ;000007;      1.234,50\n");
}

TEST_F(DavListing, ATotalInALaterCommandEndsTheLineInASecondWrite) {
  const auto heading = TextCommand(0x43, Heading("PEDIDO 9", "Numero DAV: 12345678901234567\n"));
  EXPECT_TRUE(logger_.ListDav(heading.get(), state_.get(), start_, end_));
  // The heading alone has already started the line; davOpen stays 1 until a total or the end of
  // the document completes it.
  EXPECT_EQ(logger_.davOpen, 1);
  // An unrelated command writes nothing.
  const auto other = TextCommand(0x43, "ITEM 1");
  EXPECT_FALSE(logger_.ListDav(other.get(), state_.get(), start_, end_));
  const auto total = TextCommand(0x43, "TOTAL  R$" + std::string(25, ' ') + "10,00\n");
  EXPECT_TRUE(logger_.ListDav(total.get(), state_.get(), start_, end_));
  EXPECT_EQ(logger_.davOpen, 0);
  // The DAV number is cut to 14 characters.
  EXPECT_EQ(Listing(), "000012;12345678901234;20240102;PEDIDO 9                      ;000007;         10,00\n");
}

TEST_F(DavListing, TheEndOfTheDocumentWithoutATotalGivesZeros) {
  // The number ends at the \r, so neither character of the line end gets into the listing.
  const auto heading = TextCommand(0x43, Heading("PEDIDO", "Numero DAV: 7\r\n"));
  EXPECT_TRUE(logger_.ListDav(heading.get(), state_.get(), start_, end_));
  // This command is an hour past end_, yet it must still complete the line: the period decides
  // which headings open a line, not whether an open one is finished.
  const auto end = TextCommand(0x15, "", kDay + 7200);  // after the dates
  EXPECT_TRUE(logger_.ListDav(end.get(), state_.get(), start_, end_));
  EXPECT_EQ(Listing(), "000012;7            ;20240102;PEDIDO                        ;000007;00000000000000\n");
}

TEST_F(DavListing, NothingIsWrittenWithoutTheLabelsOrOutsideAnOpenLine) {
  // The total is present here, so the missing "Numero DAV: " label alone is what keeps the heading
  // out.
  const auto noNumber = TextCommand(0x43, Heading("PEDIDO", "sem numero\nTOTAL  R$ 1,00\n"));
  EXPECT_FALSE(logger_.ListDav(noNumber.get(), state_.get(), start_, end_));
  // This is the form of total that completes a line in the test above; with no heading accepted
  // before it, there is nothing to complete.
  const auto total = TextCommand(0x43, "TOTAL  R$" + std::string(25, ' ') + "1,00\n");
  EXPECT_FALSE(logger_.ListDav(total.get(), state_.get(), start_, end_));
  // Label and title are good, but the time is an hour before start_, so no line is opened.
  const auto early = TextCommand(0x43, Heading("PEDIDO", "Numero DAV: 1\n"), kDay - 7200);
  EXPECT_FALSE(logger_.ListDav(early.get(), state_.get(), start_, end_));
  EXPECT_EQ(Listing(), "");
}

TEST(WinLoggerOutput, AScannerImageGetsOnlyTheHeadingOfAFiscalMemoryReading) {
  platform::ResetModuleState();
  testsupport::TempDir dir;
  std::unique_ptr<EcfState> state(new EcfState());
  state->coo = 41;
  state->gnf = 5;
  CWinLogger logger;
  logger.scannerImage = 1;
  const auto reading = TextCommand(0x08, "D");
  reading->documentTime = EcfTime(kDay);
  const std::string path = dir.File("mf.txt");
  ASSERT_TRUE(g_TextFile.Open(path.c_str(), FALSE));
  EXPECT_TRUE(logger.ProcessCommand(reading.get(), state.get()));
  ASSERT_TRUE(g_TextFile.Close());
  const std::string rule(48, '-');
  // The date and time end at the right edge of the 48-character rule: 11 characters of COO, 18
  // blanks and 19 of date and time. Nothing else of the reading may follow the heading, since the
  // whole file is compared.
  EXPECT_EQ(ReadFile(path), rule + "\r\n           LEITURA DA MEMORIA FISCAL\r\n" + rule +
                                "\r\nCOO: 000041                  02/01/2024 03:04:05\r\nGNF: 000005\r\n" + rule +
                                "\r\n\r\n");
}

TEST(WinLoggerIdentity, TheFieldsFollowTheStateAndTheHeaderText) {
  std::unique_ptr<EcfState> state(new EcfState());
  state->identification.mfCounterHead[10] = 5;  // user number
  std::memcpy(state->identification.serialNumber, "TQ000000000000000042", 20);
  std::memcpy(state->identification.brand, "TAVIMARK       ", 15);
  std::memcpy(state->firmwareVersion, "010203", 6);
  // Seven digits tell cutting at the end from keeping the low digits: "123456" is expected, not
  // "234567".
  state->coo = 1234567;  // more than six digits: the first six
  state->crz = 12;
  state->ecfNumber = 7;
  const std::string name45 = "SUPERMERCADO COM UM NOME DE QUARENTA E CINCO!";
  ASSERT_EQ(name45.size(), 45u);
  // Four lines: the first becomes the name, the second and third the address, and the fourth must
  // not show up in either.
  const std::string cliche = name45 + "\nRUA A, 1\nCENTRO\nIGNORADA";
  std::memcpy(state->clicheText, cliche.data(), cliche.size());
  CWinLogger logger;
  logger.CopyIdentity(*state);
  const WinLoggerIdentity& id = logger.identity;
  // Lengths are given explicitly so that the fixed widths are compared with their blank padding,
  // without counting on a terminator.
  EXPECT_EQ(std::string(id.userNumberText, 2), "05");
  EXPECT_EQ(std::string(id.letters, 2), "22");
  EXPECT_EQ(logger.userNumber, 5u);
  EXPECT_EQ(std::string(id.serialNumber, 20), "TQ000000000000000042");
  // The state holds 15 characters of brand and the identity 20, so five more blanks are added; the
  // firmware likewise grows from 6 to 10.
  EXPECT_EQ(std::string(id.brand, 20), "TAVIMARK            ");
  EXPECT_EQ(std::string(id.firmware, 10), "010203    ");
  EXPECT_EQ(std::string(id.coo), "123456");
  EXPECT_EQ(std::string(id.crz, 6), "000012");
  EXPECT_EQ(std::string(id.ecfNumberText, 3), "007");
  EXPECT_EQ(std::string(id.taxpayerName, 40), name45.substr(0, 40));
  // The two address lines are joined without a separator, 8 + 6 = 14 characters, and blanks fill
  // the remaining 106 of the 120.
  EXPECT_EQ(std::string(id.taxpayerAddress, 14), "RUA A, 1CENTRO");
  EXPECT_EQ(std::string(id.taxpayerAddress + 14, 106), std::string(106, ' '));
  // The test sets no grand total, so the field must still hold printable zeros.
  EXPECT_EQ(std::string(id.grandTotal, 18), std::string(18, '0'));
  EXPECT_EQ(std::string(id.field8, 8), std::string(8, ' '));
}

}  // namespace
