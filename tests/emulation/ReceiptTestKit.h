// Shared pieces of the fiscal receipt tests: the printer's commands built
// field by field, the document head and foot of the default shop assembled
// by hand from their formats, and the replay of recorded commands through a
// dump (section writer, section reader, emulator).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "format/CommandRecord.h"
#include "format/EcfTime.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdPageCursor.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "samples/SampleCommands.h"
#include "fixtures/DumpBuilder.h"
#include "fixtures/LiveEmulation.h"

namespace receipttest {

using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LivePrinterProfile;
using testsupport::LiveStep;

const std::string kEnd = "\r\n";
const std::string kRule(48, '-');
// ESC '~' of the subtotal and total lines: 30 blanks and 18 '-'.
const std::string kTotalRule = std::string(30, ' ') + std::string(18, '-') + kEnd;

inline std::string Pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}
inline std::string Right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
inline std::string Digits(unsigned long value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lu", width, value);
  return text;
}

// Commands ------------------------------------------------------------------

inline LiveCommand Open() { return LiveCommand::Code(0x00); }
// 0x09 of length 62: code (13), description (29), totalizer code, quantity
// (4 digits, whole units), unit price (8 digits, two decimals), discount
// percentage (4 digits, two decimals).
inline LiveCommand Sell(const std::string& code, const std::string& description, const std::string& totalizer,
                        int quantity, long priceCents, int percentHundredths = 0) {
  return LiveCommand::Code(0x09, Pad(code, 13) + Pad(description, 29) + totalizer + Digits(quantity, 4) +
                                     Digits(static_cast<unsigned long>(priceCents), 8) + Digits(percentHundredths, 4));
}
// 0x09 of length 66: the discount as an amount (8 digits, two decimals).
inline LiveCommand SellWithDiscount(const std::string& code, const std::string& description,
                                    const std::string& totalizer, int quantity, long priceCents, long discountCents) {
  return LiveCommand::Code(0x09, Pad(code, 13) + Pad(description, 29) + totalizer + Digits(quantity, 4) +
                                     Digits(static_cast<unsigned long>(priceCents), 8) +
                                     Digits(static_cast<unsigned long>(discountCents), 8));
}
// 0x20 of length 17: 'a' surcharge or 'd' discount, 14 digits.
inline LiveCommand StartClosing(char letter, long cents) {
  return LiveCommand::Code(0x20, std::string(1, letter) + Digits(static_cast<unsigned long>(cents), 14));
}
// 'H': method number, 14 digits, optional text.
inline LiveCommand Pay(int method, long cents, const std::string& text = "") {
  return LiveCommand::Code('H', Digits(method, 2) + Digits(static_cast<unsigned long>(cents), 14) + text);
}
inline LiveCommand CancelItem(int n) { return LiveCommand::Code(0x1F, Digits(n, 4)); }

// The default shop of the harness --------------------------------------------

// The date line of a head: DD/MM/YYYY hh:mm:ss, the blank of no daylight
// saving, the counters.
inline std::string DateLine(const std::string& when, u32 ccf, u32 coo) {
  return when + "   CCF:" + Digits(ccf, 6) + "      COO:" + Digits(coo, 6) + kEnd;
}

// The head of a fiscal receipt of the default profile.
inline std::string ReceiptHead(const std::string& when, u32 ccf, u32 coo) {
  return "SUPERMERCADO EXEMPLO LTDA" + kEnd + "RUA DAS FLORES, 100 - CENTRO" + kEnd + "SAO PAULO - SP" + kEnd +
         "CNPJ:12.345.678/0001-95  " + kEnd + "IE:111.222.333.444     " + kEnd + "IM:98.765-4            " + kEnd +
         kRule + kEnd + DateLine(when, ccf, coo) + "      CUPOM FISCAL      " + kEnd;
}

// The column head of the receipt: one condensed line or two lines.
inline std::string ColumnHead(bool compact) {
  if (compact) {
    return "ITEM C\xD3" "DIGO DESCRI\xC7\xC3O QTD.UN.VL UNIT( R$) ST VL ITEM( R$)" + kEnd + kRule + kEnd;
  }
  return "ITEM   C\xD3" "DIGO             DESCRI\xC7\xC3O" + kEnd + "QTD UN. VL UNIT( R$)      ST        VL ITEM( R$)" +
         kEnd + kRule + kEnd;
}

// The encoded grand total: the value in cents as 18 digits, digit d printed
// as character d of the code word "QWERTYUIOP".
inline std::string EncodedGrandTotal(unsigned long long cents) {
  const char* word = "QWERTYUIOP";
  std::string digits = std::to_string(cents);
  digits.insert(0, 18 - digits.size(), '0');
  for (char& c : digits) c = word[c - '0'];
  return digits;
}

// The foot of the default profile (brand, model, type, firmware 01.01.01,
// ECF 1, store 1, four feed lines).
inline std::string Foot(unsigned long long grandTotalCents, const std::string& endTime, const std::string& model = "TV-1000 FI") {
  return kRule + kEnd + "TAVIDREL " + Pad(model, 13) + " ECF-IF" + kEnd + "VERS\xC3O:01.01.01 ECF:001 LJ:0001" + kEnd +
         EncodedGrandTotal(grandTotalCents) + " " + endTime + " " + kEnd + "FAB:TV000000000000000001 " +
         std::string(20, ' ') + "BR" + kEnd + kEnd + kEnd + kEnd + kEnd;
}

// A receipt run live ------------------------------------------------------------

// Runs commands live and keeps every accepted record as it stands after its
// step (rewritten into the internal commands where the validators did so),
// with the COO before it: the commands of the same receipts in a dump.
class RecordingRun {
 public:
  explicit RecordingRun(const LivePrinterProfile& profile = LivePrinterProfile())
      : profile_(profile), printer_(std::make_unique<LiveEmulation>(profile)) {
    initial_ = printer_->Snapshot();
  }

  LiveEmulation& Printer() { return *printer_; }
  const LivePrinterProfile& Profile() const { return profile_; }

  // One command; documentTime, when not 0, becomes the record's end time.
  LiveStep Run(const LiveCommand& command, u32 documentTime = 0) {
    std::unique_ptr<CommandRecord> record = testsupport::MakeRecord(command.bytes, printer_->Now());
    record->documentTime = EcfTime(documentTime);
    // The dump builder sets the state's COO to this counter before the
    // command goes in (the first snapshot holds it): the COO before it.
    const u32 cooBefore = printer_->State().coo;
    LiveStep step = printer_->Run(*record);
    if (step.accepted) recorded_.push_back({*record, cooBefore});
    return step;
  }
  // Every command must be accepted.
  void RunAccepted(const std::vector<LiveCommand>& commands) {
    for (const LiveCommand& c : commands) {
      const LiveStep step = Run(c);
      EXPECT_EQ(step.reply, 0u) << "command 0x" << std::hex << int(c.bytes[1]);
      EXPECT_TRUE(step.totalsOk);
    }
  }

  const std::vector<SampleCommand>& Recorded() const { return recorded_; }
  const LiveEmulation::StateImage& Initial() const { return initial_; }
  std::string Document() const { return printer_->Document(); }
  // Ends the live printer (one harness at a time).
  void End() { printer_.reset(); }

 private:
  LivePrinterProfile profile_;
  std::unique_ptr<LiveEmulation> printer_;
  LiveEmulation::StateImage initial_;
  std::vector<SampleCommand> recorded_;
};

// The recorded commands written into a dump by the section writer (the first
// snapshot is the initial state), read back by the section reader and
// replayed (replay mode 1, or the mode given) on a printer of the same
// profile restored from the dump's snapshot: what it printed.
inline std::string ReplayThroughDump(const LivePrinterProfile& profile, const LiveEmulation::StateImage& initial,
                                     const std::vector<SampleCommand>& commands, u16 replayMode = 1) {
  LiveEmulation printer(profile);
  const std::string path = printer.Directory().File("receipts.mfd");
  testsupport::DumpBuilder builder;
  auto start = std::make_unique<EcfState>();
  std::memcpy(static_cast<void*>(start.get()), initial.data(), sizeof(EcfState));
  builder.SetInitialState(*start);
  if (!builder.Build(path, commands)) {
    ADD_FAILURE() << builder.Error();
    return {};
  }
  EXPECT_EQ(builder.Refused(), 0u);

  g_DumpPath = path;
  g_DumpOpenReadOnly = 1;
  g_ItemThirdAmount = 1;
  std::vector<CommandRecord> records;
  LiveEmulation::StateImage image;
  auto snapshot = std::make_unique<EcfState>();
  {
    MfdMemory memory;
    if (memory.Open(2) != kMfdStatusReady) {
      ADD_FAILURE() << "the dump does not open";
      return {};
    }
    MfdSectionReader reader;
    memory.SetSectionReader(&reader);
    EXPECT_EQ(memory.SeekSection(kMfdFirstDataPage, nullptr, nullptr), kMfdReadSectionStart);
    u32 coo = 0;
    EcfTime when{0u};
    u8 user = 0;
    EXPECT_EQ(ReadMfdSectionHeader(memory, &coo, &when, &user), 0u);
    reader.Init(&memory, snapshot.get());
    EXPECT_EQ(memory.RestoreSnapshot(snapshot.get()), 0u);
    // The reader keeps its clock in the state it reads with: keep the
    // snapshot as it was restored.
    EXPECT_TRUE(snapshot->IsChecksumValid());
    image.resize(sizeof(EcfState));
    std::memcpy(image.data(), static_cast<const void*>(snapshot.get()), sizeof(EcfState));
    u32 r = 0;
    do {
      CommandRecord record;
      r = reader.ReadNextCommand(&record);
      if (r == kStreamCommand) records.push_back(record);
    } while (r == kStreamCommand);
    reader.EndRead();
    memory.Close();
  }
  EXPECT_EQ(records.size(), commands.size());

  printer.SetReplayMode(replayMode);
  EXPECT_TRUE(printer.Restore(image));
  printer.ClearDocument();
  for (CommandRecord& record : records) {
    const LiveStep step = printer.Run(record);
    EXPECT_TRUE(step.accepted) << "replayed command 0x" << std::hex << int(record.command[1]) << " reply "
                               << std::dec << step.reply;
  }
  return printer.Document();
}

}  // namespace receipttest
