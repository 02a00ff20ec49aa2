// The dispatch of the register loggers: the buyer's CPF or CNPJ read from a
// receipt's closing, and a receipt that waits for its trailing payments.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cotepe/RegDispatch.h"
#include "cotepe/RegManager.h"
#include "format/Int96.h"
#include "state/EcfState.h"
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

// A receipt closed by its closing command (34) with no start of closing
// before it: only the linear form's rules take the closing amounts from
// the 34 (subtotal and total the receipt's net sale); the detail-tape and
// ".rfd" rules leave them to the start of closing. After a start of closing
// with a discount the 34 changes nothing.
TEST(RegDispatch, OnlyTheLinearFormTakesTheClosingAmountsFromTheClosing) {
  const struct Row {
    const char* rules;
    const RegDispatchRules* dispatch;
    bool startOfClosing;  // 177 with a discount of 1.00 before the 34
    std::string subtotal, total;
  } rows[] = {
      {"detail tape", &kDetailTapeRules, false, "", ""},
      {"linear form", &kLinearFormRules, false, "00000000001600", "00000000001600"},
      {".rfd", &kRfdRules, false, "", ""},
      {"linear form after a start of closing", &kLinearFormRules, true, "00000000001700", "00000000001600"},
  };
  for (const Row& row : rows) {
    auto state = std::make_unique<EcfState>();
    std::memset(static_cast<void*>(state.get()), 0, sizeof(EcfState));
    g_RegManager.Reset();
    g_RegManager.SetCollecting();
    RegPending pending;
    const std::unique_ptr<CommandRecord> open = Closing("");
    open->command[1] = 0x00;
    DispatchRegisterCommand(g_RegManager, *row.dispatch, pending, open.get(), state.get(), false);
    Int96 net(0);
    net.ParseText("160000");  // 16.00
    state->receiptTotals.gross = net;
    if (row.startOfClosing) {
      std::unique_ptr<CommandRecord> start(new CommandRecord());
      start->command[0] = 0x1B;
      start->command[1] = 0xB1;
      Int96 discount(0);
      discount.ParseText("10000");  // 1.00
      std::memcpy(start->command + 16, &discount, sizeof discount);
      start->length = 52;
      DispatchRegisterCommand(g_RegManager, *row.dispatch, pending, start.get(), state.get(), false);
    }
    DispatchRegisterCommand(g_RegManager, *row.dispatch, pending, Closing("").get(), state.get(), false);
    const CotepeDocumentRecord& d = g_RegManager.FiscalDocument();
    EXPECT_EQ(std::string(d.subtotal, strnlen(d.subtotal, 14)), row.subtotal) << row.rules;
    EXPECT_EQ(std::string(d.netTotal, strnlen(d.netTotal, 14)), row.total) << row.rules;
    g_RegManager.Reset();
  }
}

}  // namespace
