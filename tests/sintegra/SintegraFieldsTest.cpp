// The fixed-width fields of the Sintegra records: the text helpers, the
// value rules with the worked examples of the layouts, the layout tables
// against the published record layouts, and the field filler.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "format/EcfTime.h"
#include "format/Int96.h"
#include "support/TaxFilesTestSupport.h"
#include "sintegra/SintegraLayout.h"
#include "sintegra/SintegraManager.h"
#include "sintegra/TaxFieldHelpers.h"

namespace {

using taxtest::Amount;

std::string Stripped(std::string text, const char* set) {
  StripCharacters(text.data(), set);
  return text;
}

std::string ZeroFilled(std::string text) {
  RightAlignZeroFill(text.data());
  return text;
}

using SintegraFieldsTest = taxtest::TaxFilesTest;

}  // namespace

TEST(TaxFieldHelpersTest, StripAndZeroFillKeepTheTextLength) {
  struct Case {
    const char* text;
    const char* set;
    const char* stripped;
    const char* filled;  // RightAlignZeroFill of the stripped text
  };
  const Case cases[] = {
      {"12.345/67", ".-,/ ()", "1234567  ", "001234567"},
      {"12.345-6  ", ".-,/ ()", "123456    ", "0000123456"},  // the 10-character example
      {"12.345.678/0001-90", "./ -,", "12345678000190    ", "000012345678000190"},
      {"123456", ".-,/ ()", "123456", "123456"},                // nothing listed: unchanged
      {"().- ", ".-,/ ()", "     ", "00000"},                   // only listed characters: blanks
      {"", ".-,/ ()", "", ""},
      {"A B", "", "A B", "A B"},                                // empty set keeps everything
  };
  for (const Case& c : cases) {
    const std::string stripped = Stripped(c.text, c.set);
    EXPECT_EQ(stripped, c.stripped) << c.text;
    EXPECT_EQ(ZeroFilled(stripped), c.filled) << c.text;
  }
  // Blanks inside the text are no trailing blanks.
  EXPECT_EQ(ZeroFilled("1 2  "), "001 2");
  StripCharacters(nullptr, ".");
  RightAlignZeroFill(nullptr);
}

TEST_F(SintegraFieldsTest, AmountsAndQuantitiesAreCutNeverRounded) {
  struct Case {
    const char* value;
    bool quantity;
    unsigned width;
    const char* text;
  };
  const Case cases[] = {
      {"1234.5678", false, 16, "0000000000123456"},
      {"0.0099", false, 16, "0000000000000000"},
      {"0.0099", false, 12, "000000000000"},
      {"9.9999", false, 13, "0000000000999"},
      {"0", false, 12, "000000000000"},
      {"2.5", true, 13, "0000000002500"},
      {"1.5", true, 13, "0000000001500"},
      {"0.0009", true, 13, "0000000000000"},
      {"3.1419", true, 13, "0000000003141"},
  };
  for (const Case& c : cases) {
    const Int96 v = Amount(c.value);
    EXPECT_EQ(c.quantity ? SintegraQuantityText(v, c.width) : SintegraAmountText(v, c.width), c.text)
        << c.value;
  }
  EXPECT_EQ(LogText(), "");
  // Values that do not fit are logged: too many digits, or a negative amount
  // (the numeric fields have no sign; the digits of the magnitude stand).
  EXPECT_EQ(SintegraAmountText(Amount("123456789012.34"), 12).size(), 12u);
  EXPECT_NE(LogText().find("1234567890123400"), std::string::npos);
  EXPECT_EQ(SintegraAmountText(-Amount("1.50"), 12), "000000000150");
  EXPECT_NE(LogText().find("-15000"), std::string::npos);
}

TEST_F(SintegraFieldsTest, CountsAndCallerNumbersFillTheirWidth) {
  EXPECT_EQ(SintegraCountText(42, 5), "00042");
  EXPECT_EQ(SintegraCountText(7, 3), "007");
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(SintegraCountText(123456, 5), "12345");  // a six-digit street number keeps its first five
  EXPECT_NE(LogText().find("123456"), std::string::npos);

  struct Case {
    const char* text;
    unsigned width;
    const char* field;
  };
  const Case cases[] = {
      {"(11) 5555-1234", 10, "1155551234"},    // fax: 14 characters, 4 separators
      {"5555-1234", 10, "0055551234"},         // fax: one zero fill, one padding
      {"(011) 5555-1234", 12, "001155551234"}, // telephone: eleven digits behind one zero
      {"12345-678", 8, "12345678"},            // CEP with its hyphen
      {"1234567", 8, "01234567"},              // CEP of seven digits, zero-filled on the left
      {"", 8, "00000000"},
  };
  const std::string logBefore = LogText();
  for (const Case& c : cases) EXPECT_EQ(SintegraNumberText(c.text, c.width), c.field) << c.text;
  EXPECT_EQ(LogText(), logBefore);
  // A digit that the field cannot hold is logged.
  EXPECT_EQ(SintegraNumberText("123456789", 8), "23456789");
  EXPECT_NE(LogText().find("123456789"), std::string::npos);
}

TEST_F(SintegraFieldsTest, RatesDatesAndCurrencies) {
  char rate[5];
  SintegraRateText(1800, rate);
  EXPECT_STREQ(rate, "1800");
  SintegraRateText(700, rate);
  EXPECT_STREQ(rate, "0700");
  SintegraRateText(5, rate);
  EXPECT_STREQ(rate, "0005");
  EXPECT_EQ(LogText(), "");
  SintegraRateText(12000, rate);  // 120.00 %: no four-digit text; logged
  EXPECT_STREQ(rate, "1200");
  EXPECT_NE(LogText().find("12000"), std::string::npos);

  char day[9];
  const EcfTime t(1245076205u);  // 15/06/2009 14:30:05
  EcfTimeToDateText(&t, day);
  EXPECT_STREQ(day, "20090615");
  EXPECT_EQ(SintegraDateText(COleDateTime(2024, 3, 7, 10, 0, 0)), "20240307");
  EXPECT_EQ(SintegraDateText(COleDateTime(2024, 3, 7, 10, 0, 0), "%m%Y"), "032024");
  COleDateTime invalid;
  invalid.SetStatus(COleDateTime::invalid);
  EXPECT_EQ(SintegraDateText(invalid), "");

  // A negative count of ten-thousandths stays negative.
  for (std::int64_t count : {std::int64_t{0}, std::int64_t{123456}, std::int64_t{-25000},
                             std::int64_t{INT64_MAX}}) {
    COleCurrency c;
    c.m_cur.int64 = count;
    EXPECT_EQ(OleCurrencyToInt96(&c), Int96(static_cast<long long>(count))) << count;
  }
  EXPECT_EQ(OleCurrencyToInt96(nullptr), Int96(0));
}

TEST(SintegraPeriodTest, TheMonthRunsFromItsFirstToItsLastDay) {
  struct Case {
    int year, month;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {2024, 2, "20240201", "20240229"},  // leap year
      {2023, 2, "20230201", "20230228"},
      {2023, 12, "20231201", "20231231"},  // the end is in the next year
      {2024, 4, "20240401", "20240430"},
      {1970, 1, "19700101", "19700131"},
  };
  for (const Case& c : cases) {
    CSintegraManager m;
    COleDateTime start, end;
    ASSERT_TRUE(MakeSintegraPeriod(c.year, c.month, &start, &end));
    EXPECT_EQ(end.GetDay(), 1);
    EXPECT_EQ(end.GetHour(), 0);
    m.SetStartDate(start);
    m.SetEndDate(end);
    char first[9], last[9];
    m.GetPeriodTexts(first, last);
    EXPECT_STREQ(first, c.first);
    EXPECT_STREQ(last, c.last);
  }
  COleDateTime start, end;
  for (auto [year, month] : {std::pair{2024, 0}, std::pair{2024, 13}, std::pair{1969, 5}}) {
    EXPECT_FALSE(MakeSintegraPeriod(year, month, &start, &end)) << year << "-" << month;
  }
}

// The tables as the published layouts give them: every field of every
// record, in order, with its offset, width and kind.
TEST(SintegraLayoutTest, TablesFollowThePublishedLayouts) {
  // Widths and offsets in field order, and the kind of each field.
  struct Row {
    u32 layout;
    const char* record;
    std::vector<u32> widths;
    std::vector<u32> offsets;
    const char* kinds;
  };
  const Row rows[] = {
      {kLayout60M, "60M", {2, 1, 8, 20, 3, 2, 6, 6, 6, 3, 16, 16}, {0, 2, 3, 11, 31, 34, 36, 42, 48, 54, 57, 73},
       "NXNXNXNNNNNN"},
      {kLayout60A, "60A", {2, 1, 8, 20, 4, 12}, {0, 2, 3, 11, 31, 35}, "NXNXXN"},
      {kLayout60D, "60D", {2, 1, 8, 20, 14, 13, 16, 16, 4, 13}, {0, 2, 3, 11, 31, 45, 58, 74, 90, 94},
       "NXNXXNNNXN"},
      {kLayout60I, "60I", {2, 1, 8, 20, 2, 6, 3, 14, 13, 13, 12, 4, 12},
       {0, 2, 3, 11, 31, 33, 39, 42, 56, 69, 82, 94, 98}, "NXNXXNNXNNNXN"},
      {kLayout60R, "60R", {2, 1, 6, 14, 13, 16, 16, 4}, {0, 2, 3, 9, 23, 36, 52, 68}, "NXNXNNNX"},
      {kLayout75, "75", {2, 8, 8, 14, 8, 53, 6, 5, 4, 5, 13}, {0, 2, 10, 18, 32, 40, 93, 99, 104, 108, 113},
       "NNNXXXXNNNN"},
      {kLayout90, "90", {2, 14, 14, 2, 8, 1}, {0, 2, 16, 30, 32, 125}, "NNXNNN"},
      {kLayout10, "10", {2, 14, 14, 35, 30, 2, 10, 8, 8, 1, 1, 1},
       {0, 2, 16, 30, 65, 95, 97, 107, 115, 123, 124, 125}, "NNXXXXNNNXXX"},
      {kLayout11, "11", {2, 34, 5, 22, 15, 8, 28, 12}, {0, 2, 36, 41, 63, 78, 86, 114}, "NXNXXNXN"},
  };
  for (const Row& row : rows) {
    const SintegraLayout& layout = SintegraLayoutTable[row.layout];
    EXPECT_STREQ(layout.record, row.record);
    ASSERT_EQ(layout.count, row.widths.size()) << row.record;
    for (u32 i = 0; i < layout.count; ++i) {
      const SintegraLayoutField& f = layout.fields[i];
      EXPECT_EQ(f.field, i) << row.record;
      EXPECT_EQ(f.width, row.widths[i]) << row.record << " field " << i;
      EXPECT_EQ(f.offset, row.offsets[i]) << row.record << " field " << i;
      EXPECT_EQ(f.kind, row.kinds[i] == 'N' ? kSintegraNumeric : kSintegraText) << row.record << " field " << i;
    }
  }
}

TEST(SintegraLayoutTest, EachRecordCoversItsPositionsAndLeavesTheRestBlank) {
  // The last covered position and the blank tail of each record; record 90
  // also leaves 40..124 blank between its pair and its count of records 90.
  struct Span {
    u32 layout;
    u32 coveredEnd;  // one past the last position of the contiguous fields
  };
  const Span spans[] = {{kLayout60M, 89}, {kLayout60A, 47}, {kLayout60D, 107}, {kLayout60I, 110},
                        {kLayout60R, 72}, {kLayout75, 126}, {kLayout90, 40},   {kLayout10, 126},
                        {kLayout11, 126}};
  for (const Span& s : spans) {
    const SintegraLayout& layout = SintegraLayoutTable[s.layout];
    u32 next = 0;
    for (u32 i = 0; i < layout.count; ++i) {
      if (layout.fields[i].offset != next) break;  // a gap: only record 90's last field
      next += layout.fields[i].width;
    }
    EXPECT_EQ(next, s.coveredEnd) << layout.record;
  }
  const SintegraLayoutField& last90 = SintegraLayoutTable[kLayout90].fields[5];
  EXPECT_EQ(last90.offset + last90.width, kSintegraRecordLength);
}

TEST_F(SintegraFieldsTest, FieldsAreFilledWholeTextLeftNumbersRight) {
  SintegraRecordBuffer r;
  CSintegraManager::NewRecord(&r);
  EXPECT_EQ(std::string(r.text, 126), std::string(126, ' '));
  EXPECT_EQ(r.lineEnd[0], '\r');
  EXPECT_EQ(r.lineEnd[1], '\n');

  // Record 11: texts left-aligned with blanks after them, numbers
  // right-aligned behind zeros (the CEP included).
  CSintegraManager::SetRecordField(&r, kLayout11, 0, "11");
  CSintegraManager::SetRecordField(&r, kLayout11, 1, "Rua das Flores");
  CSintegraManager::SetRecordField(&r, kLayout11, 2, SintegraCountText(42, 5));
  CSintegraManager::SetRecordField(&r, kLayout11, 5, "1234567");
  CSintegraManager::SetRecordField(&r, kLayout11, 7, SintegraNumberText("(011) 5555-1234", 12));
  const std::string text(r.text, 126);
  EXPECT_EQ(text.substr(0, 2), "11");
  EXPECT_EQ(text.substr(2, 34), "Rua das Flores" + std::string(20, ' '));
  EXPECT_EQ(text.substr(36, 5), "00042");
  EXPECT_EQ(text.substr(78, 8), "01234567");
  EXPECT_EQ(text.substr(114, 12), "001155551234");
  EXPECT_EQ(text.substr(41, 37), std::string(37, ' '));  // fields not set stay blank
  EXPECT_EQ(LogText(), "");

  // Record 10's CNPJ is numeric: a CPF of 11 digits stands behind zeros,
  // and the blanks left by the stripped separators are no digits.
  char cnpj[21] = "123.456.789-01";
  StripCharacters(cnpj, "./ -,");
  CSintegraManager::SetRecordField(&r, kLayout10, 1, cnpj);
  EXPECT_EQ(std::string(r.text + 2, 14), "00012345678901");

  // A reused buffer keeps nothing of a field's longer old text.
  CSintegraManager::SetRecordField(&r, kLayout11, 1, "Av. B");
  EXPECT_EQ(std::string(r.text + 2, 34), "Av. B" + std::string(29, ' '));

  // A text longer than its field is cut from the left and logged.
  const std::string name40 = "Comercio de Alimentos Boa Esperanca Ltda";
  ASSERT_EQ(name40.size(), 40u);
  CSintegraManager::SetRecordField(&r, kLayout10, 3, name40);
  EXPECT_EQ(std::string(r.text + 30, 35), name40.substr(0, 35));
  EXPECT_NE(LogText().find("campo 3 do registro 10"), std::string::npos);

  // Layout indexes above 8 and fields outside the layout change nothing.
  const SintegraRecordBuffer before = r;
  CSintegraManager::SetRecordField(&r, 9, 0, "99");
  CSintegraManager::SetRecordField(&r, kLayout90, 6, "99");
  EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
  EXPECT_NE(LogText().find("n\xE3o tem o campo 6"), std::string::npos);
}
