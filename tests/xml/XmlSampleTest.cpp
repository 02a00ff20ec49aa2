// The XML files of the sample dumps against what the live run of their
// scripts booked, read back with libxml2: every fiscal receipt the live
// printer opened is there with its COO, CCF and opening time, its items as
// the printer took them, its total and the sums of its payment; every
// cancelled receipt is named. Then every return code of the XML exports.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulation/ReceiptTestKit.h"
#include "fixtures/RfdWriter.h"
#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/InternalCommands.h"
#include "platform/ModuleState.h"
#include "signing/SignatureTrailer.h"
#include "state/EcfState.h"
#include "support/LiveBooking.h"
#include "support/SampleFiles.h"
#include "support/TaxFilesTestSupport.h"
#include "tavidrel.h"

namespace {

using testsupport::ReadFileBytes;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// An amount of the file ("-12,345") in ten-thousandths; a text that is no
// amount gives a value no booking has.
long long ParseAmount(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (text.empty() || comma == std::string::npos) return -999999999999LL;
  const bool negative = text[0] == '-';
  long long whole = 0;
  for (std::size_t i = negative ? 1 : 0; i < comma; ++i) whole = whole * 10 + (text[i] - '0');
  std::string decimals = text.substr(comma + 1);
  if (decimals.size() < 2 || decimals.size() > 4) return -999999999999LL;
  while (decimals.size() < 4) decimals += '0';
  const long long v = whole * 10000 + std::stoll(decimals);
  return negative ? -v : v;
}

struct Item {
  std::string code, description;
  long long quantity = 0, price = 0, gross = 0;
  std::string rate;  // the file's aliquota
};

struct Receipt {
  u32 coo = 0, ccf = 0;
  std::string opened;  // DD/MM/YYYY hh:mm:ss
  std::vector<Item> items;
  bool totalled = false;
  long long total = 0;
  bool paid = false;
  long long sumPaid = 0, change = 0;
  long long subtotal = 0, surcharge = 0, discount = 0, firstTotal = 0;  // of the file
  std::vector<u32> cancelledItems;                       // of the file
};

struct Booked {
  std::vector<Receipt> receipts;
  std::vector<u32> cancelled;  // COOs of the cancelled receipts
};

using taxtest::Trimmed;

// The receipts of a script as the live printer booked them, from its state
// after every accepted command.
Booked RunLive(const std::string& script, const std::string& dump, testsupport::ShopDumpForm form) {
  Booked booked;
  bool fiscalOpen = false;  // a fiscal receipt is open or closing
  testsupport::ShopRunOptions options;
  options.form = form;
  options.onRun = [&] {
    booked = Booked();
    fiscalOpen = false;
  };
  options.onAccepted = [&](const CommandRecord& r, const EcfState& s) {
    Receipt* open = booked.receipts.empty() || !fiscalOpen ? nullptr : &booked.receipts.back();
    switch (r.command[1]) {
      case 0x00: {
        Receipt receipt;
        receipt.coo = s.GetCoo();
        receipt.ccf = s.GetCcf();
        const PackedDateTime t(r.time);
        char when[32];
        std::snprintf(when, sizeof when, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                      t.second);
        receipt.opened = when;
        booked.receipts.push_back(receipt);
        fiscalOpen = true;
        break;
      }
      case 0x4D:  // a non-fiscal receipt
        fiscalOpen = false;
        break;
      case 0x0E: {
        // The cancelled receipt ends with zero totals and sums.
        booked.cancelled.push_back(s.GetLastReceiptCoo());
        if (open != nullptr) {
          open->totalled = true;
          open->total = 0;
          open->paid = true;
          open->sumPaid = 0;
          open->change = 0;
        }
        fiscalOpen = false;
        break;
      }
      case kItemSaleCommandCode: {
        const ItemSaleCommand c = LoadInternalCommand<ItemSaleCommand>(r);
        Item item;
        item.code = Trimmed(c.itemCode, sizeof c.itemCode);
        item.description = Trimmed(c.description, sizeof c.description);
        item.quantity = c.quantity.Low64();
        item.price = c.unitPrice.Low64();
        // The printer's item value: quantity x price cut to cents (the
        // samples' products stay far inside 64 bits).
        item.gross = item.quantity * item.price / 1000000 * 100 + c.surcharge.Low64();
        if (open != nullptr) open->items.push_back(item);
        break;
      }
      case kSubtotalAdjustmentCommandCode:
      case 0x6A:  // the total of a closing in steps
        if (open != nullptr) {
          open->totalled = true;
          open->total = s.GetNetSale().Low64();
        }
        break;
      case 0x22:  // the closing of the receipt
        if (open != nullptr) {
          Int96 paid, change;
          open->paid = true;
          open->sumPaid = s.GetAmountPaid(&paid)->Low64();
          open->change = s.GetChange(&change)->Low64();
        }
        break;
      default: break;
    }
  };
  testsupport::ShopRunResult result;
  testsupport::RunScriptFile(std::string(TAVI_SAMPLES_SOURCE) + "/" + script, dump, options, &result);
  return booked;
}

std::string Text(xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

std::vector<xmlNode*> Children(xmlNode* parent) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = parent->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) out.push_back(n);
  }
  return out;
}

std::string Name(xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// The file read back with a standard parser (the text as UTF-8): a file
// that does not parse fails the test.
Booked ReadXml(const std::string& path, std::string* failure) {
  Booked read;
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
  if (doc == nullptr) {
    *failure = "the file does not parse";
    return read;
  }
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> owned(doc, xmlFreeDoc);
  if (doc->encoding == nullptr || std::string(reinterpret_cast<const char*>(doc->encoding)) != "windows-1252") {
    *failure = "the encoding is not declared as windows-1252";
  }
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr || Name(root) != "documentos") {
    *failure = "the root is not documentos";
    return read;
  }
  for (xmlNode* element : Children(root)) {
    if (Name(element) == "cancelamento_de_cupom_fiscal") {
      read.cancelled.push_back(static_cast<u32>(std::stoul(Text(Children(element).at(0)))));
      continue;
    }
    if (Name(element) != "cupom_fiscal") {
      *failure = "an element outside a receipt: " + Name(element);
      continue;
    }
    Receipt r;
    std::vector<std::string> order;
    for (xmlNode* field : Children(element)) {
      const std::string name = Name(field);
      order.push_back(name);
      if (name == "hora_inicio") r.opened = Text(field);
      if (name == "coo") r.coo = static_cast<u32>(std::stoul(Text(field)));
      if (name == "ccf") r.ccf = static_cast<u32>(std::stoul(Text(field)));
      // The first totals of the receipt (a cancellation right after the
      // payment adds a second set of zeros).
      if (name == "subtotal" && !r.totalled) r.subtotal = ParseAmount(Text(field));
      if (name == "acrescimo" && !r.totalled) r.surcharge = ParseAmount(Text(field));
      if (name == "desconto" && !r.totalled) r.discount = ParseAmount(Text(field));
      if (name == "total" && !r.totalled) r.firstTotal = ParseAmount(Text(field));
      if (name == "total") {
        r.totalled = true;
        r.total = ParseAmount(Text(field));
      }
      if (name == "soma_pgto") {
        r.paid = true;
        r.sumPaid = ParseAmount(Text(field));
      }
      if (name == "troco") r.change = ParseAmount(Text(field));
      if (name == "cancelamento_de_item") {
        r.cancelledItems.push_back(static_cast<u32>(std::stoul(Text(Children(field).at(0)))));
      }
      if (name == "venda_de_item") {
        std::map<std::string, std::string> f;
        for (xmlNode* x : Children(field)) f[Name(x)] = Text(x);
        Item item;
        item.code = f["codigo"];
        item.description = f["descricao"];
        item.quantity = ParseAmount(f["quantidade"]);
        item.price = ParseAmount(f["valor_unitario"]);
        item.gross = ParseAmount(f["valor_bruto"]);
        item.rate = f["aliquota"];
        if (f["ordem"] != std::to_string(r.items.size() + 1)) *failure = "item out of order in COO " + Text(element);
        if (f["aliquota"].empty()) *failure = "an item without its rate";
        r.items.push_back(item);
      }
    }
    // The order of the receipt's elements.
    const std::vector<std::string> head = {"hora_inicio", "coo", "ccf"};
    if (order.size() < 5 || !std::equal(head.begin(), head.end(), order.begin()) ||
        order[order.size() - 2] != "soma_pgto" || order.back() != "troco") {
      *failure = "the elements of COO " + std::to_string(r.coo) + " are out of order";
    }
    read.receipts.push_back(r);
  }
  return read;
}

// linearForm: only what the linear form keeps (see the test of the linear
// sample).
void ExpectSameReceipts(const Booked& live, const Booked& file, bool linearForm) {
  ASSERT_EQ(file.receipts.size(), live.receipts.size());
  if (!linearForm) {
    EXPECT_EQ(file.cancelled, live.cancelled);
  }
  for (std::size_t i = 0; i < live.receipts.size(); ++i) {
    const Receipt& want = live.receipts[i];
    const Receipt& got = file.receipts[i];
    SCOPED_TRACE("COO " + std::to_string(want.coo) + ", CCF " + std::to_string(want.ccf));
    if (!linearForm) {
      EXPECT_EQ(got.coo, want.coo);
    }
    EXPECT_EQ(got.ccf, want.ccf);
    EXPECT_EQ(got.opened, want.opened);
    ASSERT_EQ(got.items.size(), want.items.size());
    for (std::size_t k = 0; k < want.items.size(); ++k) {
      EXPECT_EQ(got.items[k].code, linearForm ? want.items[k].code.substr(0, 15) : want.items[k].code);
      if (!linearForm) {
        EXPECT_EQ(got.items[k].description, want.items[k].description);
      }
      EXPECT_EQ(got.items[k].quantity, want.items[k].quantity);
      EXPECT_EQ(got.items[k].price, want.items[k].price);
      EXPECT_EQ(got.items[k].gross, want.items[k].gross);
    }
    if (linearForm) continue;
    EXPECT_EQ(got.totalled, want.totalled);
    EXPECT_EQ(got.total, want.total);
    if (want.paid) {
      EXPECT_EQ(got.sumPaid, want.sumPaid);
      EXPECT_EQ(got.change, want.change);
    }
  }
}

class XmlSamples : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { platform::ResetModuleState(); }
  void TearDown() override { platform::ResetModuleState(); }
  // A copy of the sample the build made: a mapped dump is locked for its
  // reader, and other tests read the same samples at the same time.
  std::string Sample(const std::string& name) {
    return testsupport::CopySampleFile(dir_, TAVI_SAMPLES_BUILT, name);
  }
  testsupport::TempDir dir_;
};

TEST_P(XmlSamples, TheFileHoldsTheReceiptsTheLiveRunBooked) {
  const std::string script = GetParam();
  const std::string base = script.substr(0, script.rfind('.'));
  const Booked live = RunLive(script, dir_.File("live.mfd"), testsupport::ShopDumpForm::kSections);
  ASSERT_FALSE(live.receipts.empty());

  const std::string dump = Sample(base + ".mfd");
  const std::string out = dir_.File(base + ".xml");
  ASSERT_EQ(TaviGeraXmlTotal(dump.c_str(), out.c_str()), 0);
  std::string failure;
  const Booked file = ReadXml(out, &failure);
  EXPECT_EQ(failure, "");
  ExpectSameReceipts(live, file, false);

  // The days of the sample's receipts by date give the same file.
  if (base != "month") {
    const std::string day = live.receipts.front().opened.substr(0, 10);
    const std::string last = live.receipts.back().opened.substr(0, 10);
    ASSERT_EQ(TaviGeraXmlPorData(dump.c_str(), dir_.File("day.xml").c_str(), day.c_str(), last.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(dir_.File("day.xml")), ReadFileBytes(out));
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, XmlSamples, ::testing::Values("one-day.tvs", "month.tvs", "varied-days.tvs"));

// The varied-days sample, figure by figure against the live run's booking:
// per receipt its COO, CCF and opening, its items (code, quantity, unit
// price, value, rate), its cancelled items, its totals and its paid sum and
// change; the cancelled receipts. The file writes no item discount; its
// item value is quantity x unit price (cut to the cent) plus the surcharge
// of the sale itself; F, I and N are named "FF", "II" and "NN".
TEST_F(XmlSamples, TheVariedDaysFileHoldsEveryFigureTheLiveRunBooked) {
  const testsupport::Booking live =
      testsupport::BookLiveRun(std::string(TAVI_SAMPLES_SOURCE) + "/varied-days.tvs", dir_.File("live.mfd"));
  ASSERT_FALSE(live.receipts.empty());
  const testsupport::BookedReduction& z = live.reductions.at(0);
  const std::string dump = Sample("varied-days.mfd");
  ASSERT_EQ(TaviGeraXmlTotal(dump.c_str(), dir_.File("v.xml").c_str()), 0);
  std::string failure;
  const Booked file = ReadXml(dir_.File("v.xml"), &failure);
  EXPECT_EQ(failure, "");
  testsupport::FigureTable table;
  std::vector<u32> cancelled;
  table.Add("receipts", static_cast<long long>(live.receipts.size()), static_cast<long long>(file.receipts.size()));
  for (std::size_t i = 0; i < live.receipts.size() && i < file.receipts.size(); ++i) {
    const testsupport::BookedReceipt& want = live.receipts[i];
    const Receipt& got = file.receipts[i];
    const std::string of = "COO " + std::to_string(want.coo) + " ";
    if (want.cancelled) cancelled.push_back(want.coo);
    table.Add(of + "COO", want.coo, got.coo);
    table.Add(of + "CCF", want.ccf, got.ccf);
    const PackedDateTime t(want.opened);
    char opened[32];
    std::snprintf(opened, sizeof opened, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                  t.second);
    table.Add(of + "opening", opened, got.opened);
    table.Add(of + "items", static_cast<long long>(want.items.size()), static_cast<long long>(got.items.size()));
    std::vector<u32> cancelledItems;
    for (std::size_t k = 0; k < want.items.size() && k < got.items.size(); ++k) {
      const testsupport::BookedItem& item = want.items[k];
      const std::string it = of + "item " + std::to_string(item.number) + " ";
      if (item.itemCancelled) cancelledItems.push_back(item.number);
      table.Add(it + "code", item.code, got.items[k].code);
      table.Add(it + "description", item.description, got.items[k].description);
      table.Add(it + "quantity", item.quantity * 10, got.items[k].quantity);
      table.Add(it + "unit price", item.unitPrice, got.items[k].price);
      table.Add(it + "value", item.value + item.saleSurcharge, got.items[k].gross);
      char rate[16];
      if (item.totalizer < 16) {
        std::snprintf(rate, sizeof rate, "%c%02u,%02u%%", z.issqn[item.totalizer] ? 'S' : 'T',
                      z.rate[item.totalizer] / 100u, z.rate[item.totalizer] % 100u);
      } else {
        std::snprintf(rate, sizeof rate, "%s", item.totalizer == 16 ? "FF" : item.totalizer == 17 ? "II" : "NN");
      }
      table.Add(it + "rate", rate, got.items[k].rate);
    }
    std::string wantCancelled, gotCancelled;
    for (u32 n : cancelledItems) wantCancelled += std::to_string(n) + ";";
    for (u32 n : got.cancelledItems) gotCancelled += std::to_string(n) + ";";
    table.Add(of + "cancelled items", wantCancelled, gotCancelled);
    // A receipt cancelled while open has only the zero totals; one cancelled
    // after its end keeps its totals, then gets the zero totals, and its paid
    // sum and change are written as zeros.
    const bool open = want.cancelledWhileOpen;
    table.Add(of + "subtotal", open ? 0 : want.total + want.discount - want.surcharge, got.subtotal);
    table.Add(of + "surcharge", open ? 0 : want.surcharge, got.surcharge);
    table.Add(of + "discount", open ? 0 : want.discount, got.discount);
    table.Add(of + "total", open ? 0 : want.total, got.firstTotal);
    table.Add(of + "paid", want.cancelled ? 0 : want.sumPaid, got.sumPaid);
    table.Add(of + "change", want.cancelled ? 0 : want.change, got.change);
  }
  std::string wantCancelled, gotCancelled;
  for (u32 coo : cancelled) wantCancelled += std::to_string(coo) + ";";
  for (u32 coo : file.cancelled) gotCancelled += std::to_string(coo) + ";";
  table.Add("cancelled receipts", wantCancelled, gotCancelled);
  table.Expect();
}

// The linear form keeps of a receipt its opening, the code (cut to 15
// characters), quantity, price and rate of its items, and its closing; not
// the descriptions, the adjustments of the closing or the payments. Its
// replay starts after the first command of the form.
TEST_F(XmlSamples, TheLinearFormGivesTheReceiptsAndItemsItKeeps) {
  const Booked live = RunLive("linear-day.tvs", dir_.File("live.mfd"), testsupport::ShopDumpForm::kLinear);
  ASSERT_FALSE(live.receipts.empty());
  const std::string dump = Sample("linear-day.mfd");
  const std::string out = dir_.File("linear.xml");
  ASSERT_EQ(TaviGeraXmlTotal(dump.c_str(), out.c_str()), 0);
  std::string failure;
  const Booked file = ReadXml(out, &failure);
  EXPECT_EQ(failure, "");
  ExpectSameReceipts(live, file, true);
  // Whatever the walk is asked for, the linear form is read whole.
  ASSERT_EQ(TaviGeraXmlPorCOO(dump.c_str(), dir_.File("range.xml").c_str(), 0, 1, 2), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("range.xml")), ReadFileBytes(out));
}

TEST_F(XmlSamples, ARangeOrADateHoldsOnlyItsReceipts) {
  const std::string dump = Sample("one-day.mfd");
  ASSERT_EQ(TaviGeraXmlTotal(dump.c_str(), dir_.File("all.xml").c_str()), 0);
  std::string failure;
  const Booked all = ReadXml(dir_.File("all.xml"), &failure);
  ASSERT_GE(all.receipts.size(), 4u);

  // The COOs of the second and third receipts (the sample printer's user
  // number is 1).
  const u32 from = all.receipts[1].coo;
  const u32 to = all.receipts[2].coo;
  ASSERT_EQ(TaviGeraXmlPorCOO(dump.c_str(), dir_.File("range.xml").c_str(), 1, from, to), 0);
  const Booked range = ReadXml(dir_.File("range.xml"), &failure);
  EXPECT_EQ(failure, "");
  ASSERT_EQ(range.receipts.size(), 2u);
  EXPECT_EQ(range.receipts[0].coo, from);
  EXPECT_EQ(range.receipts[1].coo, to);
  EXPECT_EQ(range.receipts[0].total, all.receipts[1].total);

  // Another day: the empty file.
  ASSERT_EQ(TaviGeraXmlPorData(dump.c_str(), dir_.File("other.xml").c_str(), "160324", "170324"), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("other.xml")),
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n\n\n<documentos>\n\n\n</documentos>\n\n");
}

TEST_F(XmlSamples, EveryReturnCodeAndNoFileLeftByAFailure) {
  const std::string dump = Sample("one-day.mfd");
  const std::string before = ReadFileBytes(dump);
  const std::string out = dir_.File("out.xml");
  testsupport::WriteFileBytes(out, "older file");

  // 1: no input, a missing one, a file that is no dump, an unreadable ".rfd",
  //    an output that names the input or cannot be made.
  EXPECT_EQ(TaviGeraXmlTotal(nullptr, out.c_str()), 1);
  EXPECT_EQ(TaviGeraXmlTotal(dir_.File("missing.mfd").c_str(), out.c_str()), 1);
  testsupport::WriteFileBytes(dir_.File("text.mfd"), "not a dump at all");
  const int notDump = TaviGeraXmlTotal(dir_.File("text.mfd").c_str(), out.c_str());
  EXPECT_TRUE(notDump == 1 || notDump == 2) << notDump;
  testsupport::WriteFileBytes(dir_.File("x.rfd"), "no header");
  EXPECT_EQ(TaviGeraXmlTotal(dir_.File("x.rfd").c_str(), out.c_str()), 1);
  EXPECT_EQ(TaviGeraXmlTotal(dump.c_str(), dump.c_str()), 1);
  EXPECT_EQ(ReadFileBytes(dump), before);
  EXPECT_EQ(TaviGeraXmlTotal(dump.c_str(), dir_.File("no/such/dir/out.xml").c_str()), 1);
  EXPECT_EQ(TaviGeraXmlTotal(dump.c_str(), nullptr), 1);

  // 2: no copy of the serial-number sector reads.
  std::string noSerial = before;
  for (int page = 0; page < 3; ++page) std::memset(&noSerial[kDefaultMfImageSize + page * 256 + 248], 0xFF, 8);
  testsupport::WriteFileBytes(dir_.File("noserial.mfd"), noSerial);
  EXPECT_EQ(TaviGeraXmlPorCOO(dir_.File("noserial.mfd").c_str(), out.c_str(), 0, 1, 10), 2);

  // 3: a date that does not convert, an impossible day among them.
  EXPECT_EQ(TaviGeraXmlPorData(dump.c_str(), out.c_str(), "0101", "150324"), 3);
  EXPECT_EQ(TaviGeraXmlPorData(dump.c_str(), out.c_str(), "150324", "320324"), 3);

  // No failure touched the older file or left a file of its own.
  EXPECT_EQ(ReadFileBytes(out), "older file");
  EXPECT_FALSE(Exists(dir_.File("no/such/dir/out.xml")));

  // 0: the same file from a signed copy of the dump, whose working copies
  //    are removed.
  ASSERT_EQ(TaviGeraXmlTotal(dump.c_str(), out.c_str()), 0);
  std::string packed;
  for (char c : before) {
    packed.push_back(c);
    if (static_cast<u8>(c) == 0xFE) packed.push_back(c);
  }
  const std::string signedPath = dir_.File("signed.mfd");
  testsupport::WriteFileBytes(signedPath, packed);
  ASSERT_EQ(AppendSignatureTrailer(signedPath.c_str(), "ABCDEF", nullptr), 0);
  ASSERT_EQ(TaviGeraXmlTotal(signedPath.c_str(), dir_.File("signed.xml").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("signed.xml")), ReadFileBytes(out));
  EXPECT_FALSE(Exists(signedPath + "temp"));

  // A damaged dump is read through its repaired copy, which is removed.
  std::string damaged = before;
  damaged[kDefaultMfImageSize + 7 * 256 + 40] = static_cast<char>(damaged[kDefaultMfImageSize + 7 * 256 + 40] ^ 0x04);
  testsupport::WriteFileBytes(dir_.File("damaged.mfd"), damaged);
  ASSERT_EQ(TaviGeraXmlTotal(dir_.File("damaged.mfd").c_str(), dir_.File("damaged.xml").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("damaged.xml")), ReadFileBytes(out));
  EXPECT_FALSE(Exists(dir_.File("damaged.mfd") + ".tvmrkfix"));
}

// An ".rfd" file is replayed whole into the same receipts: two receipts run
// live, their commands as the host sent them stored in the file.
TEST(XmlRfd, AnRfdFileGivesTheReceiptsOfItsCommands) {
  platform::ResetModuleState();
  using namespace receipttest;
  std::vector<CommandRecord> sent;
  std::vector<u32> coos;
  std::vector<long long> totals;
  std::unique_ptr<EcfState> initial;
  std::string dir;
  {
    testsupport::LiveEmulation printer;
    printer.Edit([](EcfState& st) {
      std::memset(st.identification.codeWord, 0, sizeof st.identification.codeWord);
      st.identification.serialNumberSuffix = 0;
    });
    initial = std::make_unique<EcfState>(printer.State());
    const testsupport::LiveCommand close = testsupport::LiveCommand::Code(0x22);
    for (const testsupport::LiveCommand& c :
         {Open(), Sell("7891000000017", "ARROZ 5KG", "01", 1, 2190), StartClosing('d', 100), Pay(1, 5000), close,
          Open(), Sell("7891000000031", "CAFE 500G", "02", 2, 1450), StartClosing('a', 10), Pay(1, 2910), close}) {
      std::unique_ptr<CommandRecord> record = testsupport::MakeRecord(c.bytes, printer.Now());
      const CommandRecord asSent = *record;
      ASSERT_TRUE(printer.Run(*record).accepted) << int(c.bytes[1]);
      sent.push_back(asSent);
      if (c.bytes[1] == 0x00) coos.push_back(printer.State().GetCoo());
      if (c.bytes[1] == 0x22) totals.push_back(printer.State().GetNetSale().Low64());
    }
  }
  testsupport::TempDir tmp;
  const std::string rfd = tmp.File("day.rfd");
  ASSERT_TRUE(testsupport::WriteRfdFile(rfd, *initial, sent));
  ASSERT_EQ(TaviGeraXmlTotal(rfd.c_str(), tmp.File("day.xml").c_str()), 0);
  std::string failure;
  const Booked file = ReadXml(tmp.File("day.xml"), &failure);
  EXPECT_EQ(failure, "");
  ASSERT_EQ(file.receipts.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(file.receipts[i].coo, coos[i]);
    EXPECT_EQ(file.receipts[i].total, totals[i]);
    EXPECT_EQ(file.receipts[i].items.size(), 1u);
  }
  EXPECT_EQ(file.receipts[1].items.at(0).description, "CAFE 500G");
  platform::ResetModuleState();
}

// A file that cannot be written whole (here the process may write no file
// past 8 KiB, and the file of the day is longer) fails the export, and
// neither a part of it nor a temporary is left; an older file stays.
TEST_F(XmlSamples, AFileThatCannotBeWrittenWholeFailsTheExportAndLeavesNothing) {
  const std::string dump = Sample("one-day.mfd");
  ASSERT_EQ(TaviGeraXmlTotal(dump.c_str(), dir_.File("whole.xml").c_str()), 0);
  ASSERT_GT(ReadFileBytes(dir_.File("whole.xml")).size(), 8192u);
  const std::string out = dir_.File("out.xml");
  testsupport::WriteFileBytes(out, "older file");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 8192;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code = TaviGeraXmlTotal(dump.c_str(), out.c_str());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  EXPECT_EQ(code, 1);
  EXPECT_EQ(ReadFileBytes(out), "older file");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".tavi-", 0), 0u) << entry.path();
  }
}

}  // namespace
