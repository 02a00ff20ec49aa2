// Records E14 to E21: exact lines in both layouts from work files written by
// the manager, the numbering of items and entries, the gates of the model
// and the placeholders.
#include <gtest/gtest.h>

#include "RegFileFixture.h"

namespace cotepetest {
namespace {

// Builds work-file records field by field, has the manager turn them into register lines and
// compares those lines character by character. Receipt and Item supply the usual records; the
// fixture creates the work files, Write appends raw records to them, and Close ends the writing
// before m.Lines runs one writer. The non-fiscal totals are the exception, since they come from a
// list in memory. Mode, model index, version and the CAT52 switch live in m and hold until a test
// changes them, so the order of statements inside a test matters.
CotepeDocumentRecord Receipt(const char* user, int ccf, int coo) {
  CotepeDocumentRecord d;
  // Reset has to come before the fields are filled: Put copies only the characters of its text, so
  // whatever it does not cover keeps the value from here.
  d.Reset();
  Put(d.userNumber, user);
  // The same field carries the CCF when the record goes to the receipts file and the GNF when it
  // goes to the file behind E19, whatever the parameter is called.
  PutCounter(d.counter, ccf);
  PutCounter(d.coo, coo);
  Put(d.date, "20240301");
  // Amounts are digits in cents, and the three agree: 1500 less the discount of 100 gives the net
  // 1400.
  Put(d.subtotal, "00000000001500");
  Put(d.discount, "0000000000100");
  Put(d.surcharge, "0000000000000");
  Put(d.netTotal, "00000000001400");
  d.cancelled = 'N';
  d.adjustmentOrder = 'D';
  Put(d.buyerName, "JOS\x90 DA SILVA");  // 0x90 is É in code page 850
  Put(d.buyerId, "00012345678901");
  return d;
}

// All items share COO 120, so only the user, the CCF and the order of writing can change their
// numbers.
CotepeItemRecord Item(const char* user, int ccf, const char* code, const char* description,
                      const char* unitPrice9 = "000002500") {
  CotepeItemRecord item;
  PutCounter(item.coo, 120);
  PutCounter(item.ccf, ccf);
  Put(item.description, description);
  Put(item.userNumber, user);
  Put(item.code, code);
  Put(item.quantity, "0001000");
  Put(item.unit, "UN");
  // Copies exactly nine characters without looking at the text's length, so a caller must pass at
  // least nine digits. E15 prints the first eight: "000002500" becomes "00000250".
  std::memcpy(item.unitPrice, unitPrice9, 9);
  Put(item.discount, "00000000");
  Put(item.surcharge, "00000000");
  Put(item.netTotal, "00000000000250");
  Put(item.totalizer, "01T1800");
  item.cancelled = 'N';
  return item;
}

// Each test gets its own manager, with model index 10 and the data-read flag set by the base
// class, so the gates tied to those two start open.
class E14E21Test : public RegFileTest {
 protected:
  void SetUp() override {
    // The base must run first: it enters the fresh directory and fills the identification before
    // the work files are made. TearDown undoes this in reverse.
    RegFileTest::SetUp();
    ASSERT_TRUE(m.CreateWorkFiles());
  }
  void TearDown() override {
    m.DeleteWorkFiles();
    RegFileTest::TearDown();
  }
  template <typename Record>
  void Write(CotepeWorkFileId id, const std::vector<Record>& records) {
    // The size is in bytes, since the file holds plain images of the records. A failed assertion
    // leaves only this helper, so the test is marked failed but runs on.
    ASSERT_TRUE(m.WriteWork(id, records.data(), records.size() * sizeof(Record)));
  }
  void Close() { ASSERT_TRUE(m.CloseWorkFiles()); }
};

TEST_F(E14E21Test, E14ReceiptsInBothLayouts) {
  Write(kCotepeFileCF, std::vector<CotepeDocumentRecord>{Receipt("00", 45, 120)});
  Close();
  m.generationMode_ = kCotepeModeDetailTape;
  // One work file serves both passes, so a writer must read it from the start each time and leave
  // it unchanged.
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    // The buyer's name also changes encoding: 0x90 comes out as 0xC9, the Latin-1 code of the same
    // letter, and is then padded to 40.
    EXPECT_EQ(m.Lines(&CRegManager::WriteE14),
              std::vector<std::string>{Head(14) +
                                       "01" +  // 5: user number 00, so the identification's
                                       (version == 2 ? "000000045" "000000120" : "000045" "000120") +
                                       "20240301"             // 8
                                       "00000000001500"       // 9: subtotal
                                       "0000000000100" "V"    // 10, 11: discount, by value
                                       "0000000000000" "V"    // 12, 13: surcharge
                                       "00000000001400"       // 14: net total
                                       "N"                    // 15
                                       "0000000000000"        // 16: cancelled surcharge
                                       "D" +                  // 17: discount first
                                       Pad("JOS\xC9 DA SILVA", 40) + "00012345678901"})
        << "version " << version;
  }
}

TEST_F(E14E21Test, E15ItemsNumberedPerReceiptAndUser) {
  // The numbers expected are 001, 002, 001, 002. Were the count kept by CCF alone, the third item
  // would get 003, as all four have CCF 45.
  Write(kCotepeFileVI, std::vector<CotepeItemRecord>{
                           Item("01", 45, "7891234567890", "CAF\x82 200G"),
                           Item("01", 45, "123", "PAO"),
                           Item("02", 45, "456", "LEITE"),  // same CCF, another user
                           Item("02", 45, "", "", "000012345"),
                       });
  Close();
  m.generationMode_ = kCotepeModeDetailTape;
  // None of these fields is a counter, so the same tail fits both layouts.
  const std::string tail = "00000000" "00000000"         // 14, 15: discount, surcharge
                           "00000000000250" "01T1800" "N"  // 16 to 18
                           "0000000" "0000000000000"       // 19, 20
                           "0000000000000" "T" "3" "2";    // 21 to 24
  m.SetFileVersion(1);
  std::vector<std::string> lines = m.Lines(&CRegManager::WriteE15);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Head(15) + "01" "000120" "000045" "001" + Pad("7891234567890", 14) +
                          Pad("CAF\xE9 200G", 100) + "0001000" "UN " "00000250" + tail);
  // Offset 58 is the 44 characters of Head, 2 for the user and two counters of 6. In version 2 the
  // item number would start at 64.
  EXPECT_EQ(lines[1].substr(58, 3), "002");
  EXPECT_EQ(lines[2].substr(58, 3), "001");
  // No code and no description: the model, every blank a '?', over 20
  // characters. A price in ten-thousandths keeps its first eight digits.
  EXPECT_EQ(lines[3].substr(24, 20), "RQ-8300?LN?KZ???????");
  EXPECT_EQ(lines[3].substr(58, 3), "002");
  // Offset 185 is 58 plus number 3, code 14, description 100, quantity 7 and unit 3.
  EXPECT_EQ(lines[3].substr(185, 8), "00001234");

  // Version 2: counters of nine digits, the unit before the quantity.
  m.SetFileVersion(2);
  lines = m.Lines(&CRegManager::WriteE15);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Head(15) + "01" "000000120" "000000045" "001" + Pad("7891234567890", 14) +
                          Pad("CAF\xE9 200G", 100) + "UN " "0001000" "00000250" + tail);
}

TEST_F(E14E21Test, E16OtherDocumentsAndTheCat52Time) {
  // There is no Reset here: the record's own initial values supply the fields this test leaves
  // out.
  CotepeOtherDocumentRecord d;
  Put(d.userNumber, "01");
  PutCounter(d.coo, 130);
  PutCounter(d.gnf, 8);
  Put(d.kind, "RG");
  Put(d.date, "20240301");
  Put(d.time, "000000");
  Write(kCotepeFileOD, std::vector<CotepeOtherDocumentRecord>{d});
  Close();
  m.generationMode_ = kCotepeModeDetailTape;
  // The counters never set keep their fill "0000000".
  const std::string head = Head(16) + "01" "000130" "000008" "000000" "0000" "000000" "RG" "20240301";
  EXPECT_EQ(m.Lines(&CRegManager::WriteE16), std::vector<std::string>{head + "000000"});
  // Only a time of all zeros is tried: it moves to "000001", while the rest of the line stays the
  // same. A real record is still written under CAT52, unlike a placeholder.
  m.SetCat52(true);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE16), std::vector<std::string>{head + "000001"});
  m.SetFileVersion(2);
  // The version 1 line has 84 characters of head and 6 of time. Three counters grow by 3 digits
  // each, giving 99; the other "000000" and the "0000" keep their widths.
  EXPECT_EQ(m.Lines(&CRegManager::WriteE16).at(0).size(), 90u + 3 * 3);
}

TEST_F(E14E21Test, E17AndE18NamedTotals) {
  Close();
  CotepeNamedTotalRecord total;
  Put(total.userNumber, "01");
  PutCounter(total.crz, 11);
  Put(total.name, "ALMO\x80O");  // 0x80 is Ç in code page 850
  Put(total.amount, "0000000005000");
  // Goes straight into the manager's list, so the work files closed above play no part in this
  // line.
  m.nonFiscalTotals_.push_back(total);
  // The CRZ stays at six digits in version 2 as well, which is why one expected line can serve
  // both layouts. The helper leaves the version at 1.
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE17),
            std::vector<std::string>{Head(17) + "01" "000011" + Pad("ALMO\xC7O", 15) + "0000000005000"});
  // They look at neither the data-read flag nor the model.
  m.dataRead_ = 0;
  m.modelIndex_ = 0xFFFFFFFFu;
  EXPECT_EQ(m.LinesOfBothLayouts(&CRegManager::WriteE18),
            std::vector<std::string>{Head(18) + "00" "000000" + std::string(15, ' ') + "0000000000000"});
  // With an empty list the only line E18 had was its placeholder, and CAT52 suppresses it.
  m.SetCat52(true);
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE18).empty());
}

TEST_F(E14E21Test, E19E20AndE21) {
  CotepeDocumentRecord document = Receipt("03", 9, 131);
  Write(kCotepeFileCNF, std::vector<CotepeDocumentRecord>{document});
  CotepeNonFiscalItemRecord entry;
  Put(entry.userNumber, "03");
  PutCounter(entry.coo, 131);
  PutCounter(entry.gnf, 9);
  Put(entry.totalizerName, "CONTA CLIENTE");
  Put(entry.discount, "0000000000000");
  Put(entry.surcharge, "0000000000000");
  Put(entry.value, "0000000001500");
  Put(entry.netValue, "0000000001500");
  entry.cancelled = 'N';
  // The same entry twice: the two lines can differ only in the number the writer counts, 001 and
  // then 002.
  Write(kCotepeFileVINF, std::vector<CotepeNonFiscalItemRecord>{entry, entry});
  CotepePaymentRecord payment;
  Put(payment.userNumber, "03");
  PutCounter(payment.coo, 131);
  Put(payment.ccf, "000000");
  PutCounter(payment.gnf, 9);
  Put(payment.methodName, "DINHEIRO");
  Put(payment.amount, "0000000001500");
  payment.reversed = 'N';
  Put(payment.reversedAmount, "0000000000000");
  Write(kCotepeFileMP, std::vector<CotepePaymentRecord>{payment});
  Close();
  m.generationMode_ = kCotepeModeDetailTape;

  // E19: the COO in field 6, the GNF in field 7, then E14's fields.
  const std::string e19 = m.Lines(&CRegManager::WriteE19).at(0);
  EXPECT_EQ(e19.substr(0, 58), Head(19) + "03" "000131" "000009");
  // This is 44 for the head, 2 for the user, 12 for the counters and 133 for the remaining fields,
  // the same length as an E14 line.
  EXPECT_EQ(e19.size(), 191u);
  const std::vector<std::string> e20 = m.Lines(&CRegManager::WriteE20);
  ASSERT_EQ(e20.size(), 2u);
  EXPECT_EQ(e20[0], Head(20) + "03" "000131" "000009" "001" + Pad("CONTA CLIENTE", 15) +
                        "0000000001500" "0000000000000" "0000000000000" "0000000001500" "N" "0000000000000");
  EXPECT_EQ(e20[1].substr(58, 3), "002");
  m.SetFileVersion(2);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE19).at(0).substr(0, 64), Head(19) + "03" "000000131" "000000009");
  EXPECT_EQ(m.Lines(&CRegManager::WriteE20).at(0).substr(44, 23), "03" "000000131" "000000009" "001");
  // Still version 2, so all three counters have nine digits. Their order is COO, CCF, GNF, with
  // the CCF zero for this payment.
  EXPECT_EQ(m.Lines(&CRegManager::WriteE21),
            std::vector<std::string>{Head(21) + "03" "000000131" "000000000" "000000009" +
                                     Pad("DINHEIRO", 15) + "0000000001500" "N" "0000000000000"});
}

TEST_F(E14E21Test, ModelsWithoutDetailTapeMemory) {
  // The files exist but are empty, so an open gate shows as one placeholder line and a closed one
  // as none.
  Close();  // empty work files
  m.modelIndex_ = 0;  // RQ-31 KZ VV
  for (u32 mode : {1u, 2u, 3u}) {
    m.generationMode_ = mode;
    EXPECT_TRUE(m.Lines(&CRegManager::WriteE14).empty()) << mode;
    EXPECT_TRUE(m.Lines(&CRegManager::WriteE21).empty()) << mode;
    EXPECT_TRUE(m.Lines(&CRegManager::WriteE19).empty()) << mode;
  }
  // Mode 4 writes E14 to E16 and E21 (here their placeholders), never E19
  // or E20.
  m.generationMode_ = kCotepeModeRfd;
  EXPECT_EQ(m.Lines(&CRegManager::WriteE14).size(), 1u);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE15).size(), 1u);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE16).size(), 1u);
  EXPECT_EQ(m.Lines(&CRegManager::WriteE21).size(), 1u);
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE19).empty());
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE20).empty());
  // No model, or no data read: nothing.
  m.modelIndex_ = 0xFFFFFFFFu;
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE14).empty());
  // A valid index again, so the empty result below cannot be put down to the model.
  m.modelIndex_ = 10;
  m.dataRead_ = 0;
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE15).empty());
}

TEST_F(E14E21Test, PlaceholdersOfEmptyWorkFilesInBothLayouts) {
  Close();
  m.generationMode_ = kCotepeModeDetailTape;
  for (u32 version : {1u, 2u}) {
    m.SetFileVersion(version);
    // Every counter in these placeholders is zeros of the layout's width; numbers and amounts are
    // zeros too, while dates, texts and most flags are blanks.
    const std::string c = version == 2 ? "000000000" : "000000";
    EXPECT_EQ(m.Lines(&CRegManager::WriteE14),
              std::vector<std::string>{Head(14) + "00" + c + c + std::string(8, ' ') + "00000000000000" +
                                       "0000000000000" " " "0000000000000" " " "00000000000000" " " +
                                       "0000000000000" " " + std::string(40, ' ') + "00000000000000"});
    // The layouts differ here in more than counter width: the blank unit and the zero quantity
    // also change places, as in a real item.
    EXPECT_EQ(m.Lines(&CRegManager::WriteE15),
              std::vector<std::string>{Head(15) + "00" + c + c + "000" + std::string(14, ' ') +
                                       std::string(100, ' ') + (version == 2 ? "   " "0000000" : "0000000" "   ") + "00000000" "00000000" "00000000" +
                                       "00000000000000" + std::string(7, ' ') + " " "0000000" "0000000000000" +
                                       "0000000000000" " " "0" "0"});
    EXPECT_EQ(m.Lines(&CRegManager::WriteE16),
              std::vector<std::string>{Head(16) + "00" + c + c + c + "0000" "000000" "  " + std::string(14, ' ')});
    EXPECT_EQ(m.Lines(&CRegManager::WriteE20),
              std::vector<std::string>{Head(20) + "00" + c + c + "000" + std::string(15, ' ') +
                                       "0000000000000" "0000000000000" "0000000000000" "0000000000000" " " +
                                       "0000000000000"});
    EXPECT_EQ(m.Lines(&CRegManager::WriteE21),
              std::vector<std::string>{Head(21) + "00" + c + c + c + std::string(15, ' ') + "0000000000000" " " +
                                       "0000000000000"});
  }
  m.SetCat52(true);
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE14).empty());
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE19).empty());
}

TEST_F(E14E21Test, AMissingWorkFileGivesNoLineAndATruncatedRecordIsDropped) {
  Write(kCotepeFileCF, std::vector<CotepeDocumentRecord>{Receipt("01", 1, 2)});
  const char half[50] = {};
  // Follows the complete receipt in the same file. Fifty bytes are less than a record, so the
  // reader must stop after the first one; accepting the rest would give a second line.
  ASSERT_TRUE(m.WriteWork(kCotepeFileCF, half, sizeof half));
  Close();
  m.generationMode_ = kCotepeModeDetailTape;
  EXPECT_EQ(m.Lines(&CRegManager::WriteE14).size(), 1u);
  // TearDown deletes the work files again, so DeleteWorkFiles has to cope with files that are
  // already gone.
  m.DeleteWorkFiles();
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE14).empty());  // not even the placeholder
  EXPECT_TRUE(m.Lines(&CRegManager::WriteE21).empty());
}

}  // namespace
}  // namespace cotepetest
