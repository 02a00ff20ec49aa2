// The document head and foot of a small state, captured by printing into the
// report text file opened on a temporary path.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "state/EcfState.h"
#include "emulation/ModuleObjects.h"
#include "format/TextFile.h"
#include "format/VirtualPrinter.h"
#include "format/CommandRecord.h"
#include "platform/Clock.h"
#include "platform/ModuleState.h"
#include "fixtures/TempDir.h"
#include "support/Calendar.h"


namespace {

// Seconds of a UTC calendar time, from the C library (the printer's clock
// has no time zone, and the tests run with TZ=UTC).
u32 At(int day, int month, int year, int hour, int minute, int second) {
  // Day, month and year are turned round here, because CalendarSeconds takes the year first:
  // At(15, 6, 2009, 14, 30, 5) gives the time that the heads below print as 15/06/2009 14:30:05.
  return testsupport::CalendarSeconds(year, month, day, hour, minute, second);
}

// Fills the whole field with blanks and lays the text over its start, without a terminating zero.
// The text must not be longer than size, which nothing checks. An empty text gives an all-blank
// field.
void SetField(char* field, std::size_t size, const char* text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text, std::strlen(text));
}

// As wide as the printer's line of 48 columns at normal width. A double-width line has 24.
const std::string kRule(48, '-');
const std::string kEnd = "\r\n";

// Each test prints through state_ and record_ into g_TextFile and then calls Output once, which
// closes the file. A test that prints a second document to compare has to open the file again
// first.
class DocumentHeadFootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text file and the header text block are module-wide objects that outlive a test, so both
    // ends of the fixture reset them.
    platform::ResetModuleState();
    state_ = std::make_unique<EcfState>();
    EcfState& s = *state_;
    s.lineSpacing = 10;
    s.cutFeedLines = 2;
    // This character is printed directly after the time, so a blank here leaves a space where 'V'
    // would show.
    s.daylightSaving = ' ';
    s.coo = 123;
    std::strcpy(s.clicheText, "LOJA EXEMPLO\nRUA A, 1\n");
    SetField(s.identification.cnpj, 20, "12.345.678/0001-90");
    SetField(s.identification.ie, 20, "111.222.333.444");
    SetField(s.identification.im, 20, "");
    SetField(s.identification.brand, 15, "MARCA X");
    SetField(s.identification.model, 20, "MODELO Y");
    SetField(s.identification.ecfType, 7, "ECF-IF");
    SetField(s.identification.serialNumber, 20, "BE0123456789");
    // One letter for each digit from 0 to 9. The foot writes the grand total with them, so 0
    // prints as A, 1 as B and 6 as G.
    std::memcpy(s.identification.codeWord, "ABCDEFGHIJ", 10);
    std::memcpy(s.firmwareVersion, "010002", 6);
    s.ecfNumber = 1;
    s.storeNumber = 2;
    record_ = std::make_unique<CommandRecord>();
    // The second byte is the command code. The heads read it to decide on the non-fiscal notice,
    // so some tests replace it before they print.
    record_->command[0] = 0x1B;
    record_->command[1] = 0x00;
    record_->length = 2;
    // The head's date line prints this time; the foot prints documentTime, which stays unset here.
    record_->time = EcfTime(At(15, 6, 2009, 14, 30, 5));
    // FALSE gives a plain text file; LongTitlesPrintInBoldAtNormalWidth passes TRUE to get RTF
    // with its font codes.
    ASSERT_TRUE(g_TextFile.Open(dir_.File("doc.txt").c_str(), FALSE));
  }
  void TearDown() override {
    platform::SetNowHook({});
    platform::ResetModuleState();
  }
  std::string Output() {
    // The file must be closed before it is read back, or text still held in a buffer could be
    // absent from the bytes compared.
    EXPECT_TRUE(g_TextFile.Close());
    return testsupport::ReadFileBytes(dir_.File("doc.txt"));
  }

  testsupport::TempDir dir_;
  std::unique_ptr<EcfState> state_;
  std::unique_ptr<CommandRecord> record_;
};

}  // namespace

TEST_F(DocumentHeadFootTest, FiscalReceiptHead) {
  // The numbers are the COO and then the CCF, and the three null pointers are the consumer's
  // identification, name and address. The title has 12 characters, so it gets 6 blanks on either
  // side to fill the 24 double-width columns.
  state_->PrintHeaderCcf(record_.get(), "CUPOM FISCAL", 123, 45, nullptr, nullptr, nullptr);
  EXPECT_EQ(Output(), "LOJA EXEMPLO" + kEnd + "RUA A, 1" + kEnd +
                          "CNPJ:12.345.678/0001-90  " + kEnd +
                          "IE:111.222.333.444     " + kEnd +  // no IM line: the IM is blank
                          kRule + kEnd +
                          "15/06/2009 14:30:05   CCF:000045      COO:000123" + kEnd +
                          "      CUPOM FISCAL      " + kEnd);
}

TEST_F(DocumentHeadFootTest, HeadAfterTheTaxpayerDataStartsAtTheDateLine) {
  // With this flag set the head leaves out the cliche, the CNPJ, IE and IM lines and the rule. The
  // IM is filled in below to show that even a non-blank one stays out.
  state_->taxpayerDataPrinted = 1;
  state_->daylightSaving = 'V';
  SetField(state_->identification.im, 20, "98765");
  // A counter passed as -1 is not printed. The COO still ends at column 48 when it is the only
  // counter on the line.
  state_->PrintHeader(record_.get(), "LEITURA X", 124, -1, -1, -1, -1, -1, nullptr, nullptr,
                      nullptr);
  EXPECT_EQ(Output(), "15/06/2009 14:30:05V                  COO:000124" + kEnd +
                          "       LEITURA X        " + kEnd);
}

TEST_F(DocumentHeadFootTest, HeadPrintsTheImWhenItIsNotBlank) {
  SetField(state_->identification.im, 20, "98765");
  state_->PrintHeader(record_.get(), "X", 1, -1, -1, -1, -1, -1, nullptr, nullptr, nullptr);
  const std::string out = Output();
  // Searching for both lines as one string also pins their order: the IM comes directly after the
  // IE, each with its 20-character field printed in full, trailing blanks included.
  EXPECT_NE(out.find("IE:111.222.333.444     " + kEnd + "IM:98765               " + kEnd), std::string::npos);
}

TEST_F(DocumentHeadFootTest, HeadPrintsAValidHeaderTextBlockInsteadOfTheCliche) {
  HeaderTextBlock& block = GetHeaderTextBlock();
  block.Clear();
  const char text[] = "CASA NOVA\nAV. B\n";
  std::memcpy(block.text, text, sizeof text - 1);
  block.length = sizeof text - 1;
  // The CRC comes last, since it has to match the text and the length set above. The length leaves
  // out the terminating zero: 16 bytes here.
  block.crc = block.ComputeCrc();
  ASSERT_TRUE(block.IsValid());
  state_->PrintHeaderCcf(record_.get(), "CUPOM FISCAL", 123, 45, nullptr, nullptr, nullptr);
  const std::string out = Output();
  // 9 characters and a line end, then 5 and a line end, make the 18 bytes.
  EXPECT_EQ(out.substr(0, 18), "CASA NOVA" + kEnd + "AV. B" + kEnd);
  EXPECT_EQ(out.find("LOJA"), std::string::npos);
}

// The head remembers whether the block holds its CRC; every write through
// GetHeaderTextBlock (a new text, a damaged one, a cleared one) is seen by
// the next head, and so is the reset of the module.
TEST_F(DocumentHeadFootTest, HeadFollowsEveryWriteOfTheHeaderTextBlock) {
  // Without withCrc the crc stays as Clear left it, which does not match the text, so the head
  // must fall back to the cliche.
  auto write = [](const char* text, bool withCrc) {
    HeaderTextBlock& block = GetHeaderTextBlock();
    block.Clear();
    block.length = static_cast<u16>(std::strlen(text));
    std::memcpy(block.text, text, block.length);
    if (withCrc) block.crc = block.ComputeCrc();
  };
  // Output closes the file, so each call opens it anew on the same path and reads only its own
  // head. Twelve bytes are enough to tell the texts apart: "CASA VELHA" with its line end and
  // "LOJA EXEMPLO" are both exactly 12 long.
  auto head = [&]() {
    EXPECT_TRUE(g_TextFile.Open(dir_.File("doc.txt").c_str(), FALSE));
    state_->PrintHeaderCcf(record_.get(), "CUPOM FISCAL", 123, 45, nullptr, nullptr, nullptr);
    return Output().substr(0, 12);
  };
  write("CASA NOVA\nAV. B\n", true);
  EXPECT_EQ(head(), "CASA NOVA" + kEnd + "A");
  // The block is untouched since the last head, so a remembered check must give the same answer as
  // a fresh one.
  EXPECT_EQ(head(), "CASA NOVA" + kEnd + "A");
  write("CASA VELHA\nAV. C\n", true);
  EXPECT_EQ(head(), "CASA VELHA" + kEnd);
  // The text is only 17 bytes long, yet a byte at 12289 breaks the CRC: it covers the text area
  // well beyond length.
  GetHeaderTextBlock().text[12289] = 1;  // damaged in place: the cliche instead
  EXPECT_EQ(head(), "LOJA EXEMPLO");
  write("CASA NOVA\nAV. B\n", false);  // no CRC
  EXPECT_EQ(head(), "LOJA EXEMPLO");
  write("CASA NOVA\nAV. B\n", true);
  EXPECT_EQ(head(), "CASA NOVA" + kEnd + "A");
  platform::ResetModuleState();  // clears the block
  std::strcpy(state_->clicheText, "LOJA EXEMPLO\n");
  EXPECT_EQ(head(), "LOJA EXEMPLO");
}

TEST_F(DocumentHeadFootTest, ConsumerLinesNeedAnIdentification) {
  struct Case {
    u8 printerKind;
    const char* id;
    const char* name;
    const char* address;
    std::string lines;
  };
  // The lines depend on each other in order: no identification prints nothing, and without a name
  // the address is dropped too, as the second case shows. Printer kind 'B' labels the
  // identification as RG.
  const Case cases[] = {
      {0, "123.456.789-00", "FULANO", "RUA C", "CNPJ/CPF consumidor:123.456.789-00" + kEnd +
                                               "NOME:FULANO" + kEnd + "END:RUA C" + kEnd},
      {0, "123.456.789-00", nullptr, "RUA C", "CNPJ/CPF consumidor:123.456.789-00" + kEnd},
      {0, "", "FULANO", "RUA C", ""},  // a name without an identification prints nothing
      {0, nullptr, "FULANO", nullptr, ""},
      {'B', "RG123", "FULANO", nullptr, "RG usu\xE1rio: RG123" + kEnd + "NOME:FULANO" + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Output closed the file in the pass before, so each case resets the module and opens the file
    // again, in the order SetUp uses.
    platform::ResetModuleState();
    ASSERT_TRUE(g_TextFile.Open(dir_.File("doc.txt").c_str(), FALSE));
    state_->taxpayerDataPrinted = 1;
    state_->identification.printerKind = c.printerKind;
    state_->PrintHeaderCcf(record_.get(), "T", 123, 45, c.id, c.name, c.address);
    const std::string dateLine = "15/06/2009 14:30:05   CCF:000045      COO:000123" + kEnd;
    const std::string title = "           T            " + kEnd;
    // The consumer lines belong between the date line and the title. The one-letter title leaves
    // 23 blanks, of which the odd one goes to the right.
    EXPECT_EQ(Output(), dateLine + c.lines + title);
  }
}

TEST_F(DocumentHeadFootTest, ManagementReportHeadShowsGrgCerAndTheNonFiscalNotice) {
  state_->taxpayerDataPrinted = 1;
  record_->command[1] = 'S';
  // The numbers are COO 200, GNF 7, GRG 3 and CER 2. CER prints with four digits, the others with
  // six.
  state_->PrintHeaderGrg(record_.get(), "RELATORIO GERENCIAL", 200, 7, 3, 2);
  EXPECT_EQ(Output(), "15/06/2009 14:30:05   GNF:000007      COO:000200" + kEnd +
                          "GRG:000003  CER:0002" + kEnd +
                          std::string(13, ' ') + "N\xC3O \xC9 DOCUMENTO FISCAL" +
                          std::string(13, ' ') + kEnd +
                          "  RELATORIO GERENCIAL   " + kEnd);
}

TEST_F(DocumentHeadFootTest, NonFiscalHeadWithCdcAndTheCodesWithoutTheNotice) {
  state_->taxpayerDataPrinted = 1;
  struct Case {
    u8 code;
    u16 cdc;
    bool notice;
    bool cdcLine;
  };
  // The notice follows the command code in the record, not the method called: 'M' gets it, 0x08
  // and 'Q' do not. The CDC line depends only on the number, and 0 leaves it out.
  const Case cases[] = {{'M', 5, true, true}, {'M', 0, true, false}, {0x08, 5, false, true},
                        {'Q', 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    platform::ResetModuleState();
    ASSERT_TRUE(g_TextFile.Open(dir_.File("doc.txt").c_str(), FALSE));
    record_->command[1] = c.code;
    state_->PrintHeaderGnf(record_.get(), "T", 300, 9, c.cdc, nullptr, nullptr, nullptr);
    const std::string out = Output();
    // The date line fills 48 columns and its line end adds 2 bytes.
    EXPECT_EQ(out.substr(0, 50), "15/06/2009 14:30:05   GNF:000009      COO:000300" + kEnd);
    EXPECT_EQ(out.find("CDC:0005" + kEnd) != std::string::npos, c.cdcLine);
    EXPECT_EQ(out.find("DOCUMENTO FISCAL") != std::string::npos, c.notice);
  }
}

TEST_F(DocumentHeadFootTest, LongTitlesPrintInBoldAtNormalWidth) {
  // SetUp has already opened doc.txt, and this test needs an RTF file in its place.
  g_TextFile.Close();
  const std::string t24(24, 'T');
  const std::string t25(25, 'U');
  for (const std::string& title : {t24, t25}) {
    platform::ResetModuleState();
    ASSERT_TRUE(g_TextFile.Open(dir_.File("doc.rtf").c_str(), TRUE));
    state_->taxpayerDataPrinted = 1;
    state_->PrintHeaderCcf(record_.get(), title.c_str(), 1, 1, nullptr, nullptr, nullptr);
    ASSERT_TRUE(g_TextFile.Close());
    const std::string rtf = testsupport::ReadFileBytes(dir_.File("doc.rtf"));
    // 24 characters at double width just fill the 48 columns. 25 would need 50, so that title
    // falls back to normal width and bold. RTF counts fonts in half points: fs40 is 20 points and
    // fs20 is 10.
    if (title.size() == 24) {
      // Double width (the large font) and not bold.
      EXPECT_NE(rtf.find("\\plain\\f3\\fs40 " + title), std::string::npos) << rtf;
    } else {
      // Normal width, bold, centred over 48 columns.
      EXPECT_NE(rtf.find("\\plain\\f3\\fs20\\b " + std::string(11, ' ') + title + std::string(12, ' ')),
                std::string::npos)
          << rtf;
    }
  }
}

TEST_F(DocumentHeadFootTest, FooterWithLogo) {
  record_->documentTime = EcfTime(At(15, 6, 2009, 14, 35, 0));
  state_->grandTotal = Int96(12345678);  // 1,234.5678
  state_->taxpayerDataPrinted = 1;
  state_->cutSuppressed = 1;
  // The second argument adds the BR at the end of the FAB line. The two empty lines at the end
  // come from cutFeedLines, which SetUp sets to 2.
  state_->PrintFooter(record_.get(), true);
  EXPECT_EQ(Output(), kRule + kEnd +
                          "MARCA X  MODELO Y      ECF-IF" + kEnd +
                          "VERS\xC3O:01.00.02 ECF:001 LJ:0002" + kEnd +
                          // 00000000000012345678: the first 18 digits, coded
                          "AAAAAAAAAAAABCDEFG 15/06/2009 14:35:00 " + kEnd +
                          "FAB:BE0123456789        " + std::string(20, ' ') + "BR" + kEnd +
                          kEnd + kEnd);  // two feed lines
  // The foot clears both flags, so the next head prints the taxpayer data again.
  EXPECT_EQ(state_->taxpayerDataPrinted, 0);
  EXPECT_EQ(state_->cutSuppressed, 0);
  EXPECT_EQ(record_->documentTime.value, At(15, 6, 2009, 14, 35, 0));
}

TEST_F(DocumentHeadFootTest, FooterStampsAnUnsetEndTimeWithNow) {
  const u32 now = At(20, 7, 2010, 9, 8, 7);
  // The hook copies now instead of referring to it, so it stays valid until TearDown removes it.
  platform::SetNowHook([now] { return static_cast<std::int64_t>(now); });
  state_->identification.serialNumberSuffix = 'A';
  state_->PrintFooter(record_.get(), false);
  EXPECT_EQ(record_->documentTime.value, now);
  const std::string out = Output();
  EXPECT_NE(out.find(" 20/07/2010 09:08:07 " + kEnd), std::string::npos) << out;
  // The suffix follows the serial number's full 20-character field, hence the 8 blanks before the
  // A.
  EXPECT_NE(out.find("FAB:BE0123456789        A" + std::string(20, ' ') + kEnd), std::string::npos)
      << out;
}

TEST_F(DocumentHeadFootTest, FooterAddsTheDocumentTimeAndKeepsTheVoucherEndTime) {
  const u32 end = At(15, 6, 2009, 14, 35, 0);
  record_->documentTime = EcfTime(end);
  // The document began 300 seconds before its end, so the 10 seconds already counted grow to 310.
  state_->fiscalDocumentStart = EcfTime(end - 300);
  state_->fiscalDocumentSeconds = 10;
  state_->coo = 55;
  // The same COO as the state's marks this document as the last voucher, which makes the foot
  // store its end time.
  g_LastCcdCoo = 55;
  state_->PrintFooter(record_.get(), false);
  EXPECT_EQ(state_->fiscalDocumentSeconds, 310u);
  EXPECT_EQ(state_->fiscalDocumentStart.value, 0u);
  EXPECT_EQ(g_LastCcdEndTime.value, end);
  // A later foot keeps the stored end time; a foot of another COO leaves it.
  record_->documentTime = EcfTime(end + 60);
  state_->PrintFooter(record_.get(), false);
  EXPECT_EQ(g_LastCcdEndTime.value, end);
  // Zeroed so that a wrong store would show. COO 56 no longer matches g_LastCcdCoo, so the foot
  // must leave the zero alone.
  g_LastCcdEndTime = EcfTime(0u);
  state_->coo = 56;
  state_->PrintFooter(record_.get(), false);
  EXPECT_EQ(g_LastCcdEndTime.value, 0u);
}

