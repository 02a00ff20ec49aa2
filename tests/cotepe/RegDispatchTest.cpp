// The dispatch of the register loggers: the buyer's CPF or CNPJ read from a
// receipt's closing, and a receipt that waits for its trailing payments.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cotepe/RegDispatch.h"
#include "format/CommandRecord.h"

namespace {

std::unique_ptr<CommandRecord> Closing(const std::string& text) {
  std::unique_ptr<CommandRecord> r(new CommandRecord());
  const std::string bytes = std::string("\x1B\x22", 2) + text;
  std::memcpy(r->command, bytes.data(), bytes.size());
  r->length = static_cast<u16>(bytes.size());
  return r;
}

TEST(RegBuyerScan, TheNumberAfterTheLabelWithoutItsSeparators) {
  struct Case {
    const char* text;
    BuyerScan scan;
    const char* expected;
  } cases[] = {
      {"CPF: 123.456.789-09 OBRIGADO", BuyerScan::kLenient, "12345678909"},
      {"cnpj:12.345.678/0001-95", BuyerScan::kLenient, "12345678000195"},
      {"Cliente CNPJ:   12.345.678/0001-95\n", BuyerScan::kLenient, "12345678000195"},
      {"CCPF:1", BuyerScan::kLenient, ""},               // the byte that breaks a label is used up with it
      {"CPF 123", BuyerScan::kLenient, ""},              // no colon after the label
      {"CPF:", BuyerScan::kLenient, ""},
      {"NO LABEL 123", BuyerScan::kLenient, ""},
      {"cnpj:12.345.678/0001-95", BuyerScan::kStrict, ""},  // upper case only
      {"CNPJ: 12.345.678/0001-95", BuyerScan::kStrict, "12345678000195"},
      {"CNPJ: X12.3", BuyerScan::kStrict, "X123"},        // the first character whatever it is
      {"CPF:123", BuyerScan::kStrict, ""},
      {"CPF:123", BuyerScan::kNone, ""},
      // Digits beyond the field's 30 are dropped.
      {"CPF:1234567890123456789012345678901234567890", BuyerScan::kLenient, "123456789012345678901234567890"},
  };
  for (const Case& c : cases) {
    char out[kBuyerIdWidth + 1];
    std::memset(out, 'x', sizeof out);
    ScanBuyerId(Closing(c.text).get(), c.scan, out);
    EXPECT_EQ(std::string(out), c.expected) << c.text;
  }
}

TEST(RegBuyerScan, TheScanStopsAtTheCommandsLength) {
  std::unique_ptr<CommandRecord> r = Closing("CPF:12345");
  r->length = 2 + 6;  // "CPF:12"
  char out[kBuyerIdWidth + 1];
  ScanBuyerId(r.get(), BuyerScan::kLenient, out);
  EXPECT_EQ(std::string(out), "12");
  r->length = 0xFFFF;  // a length beyond the record reads no further than its bytes
  ScanBuyerId(r.get(), BuyerScan::kLenient, out);
  EXPECT_EQ(std::string(out), "12345");
}

}  // namespace
