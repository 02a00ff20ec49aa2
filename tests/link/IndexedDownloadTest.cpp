// Detail-tape downloads by COO and by date that foresee their size from the
// download registry: the commands that reach the simulated printer for
// registries laid out by hand, the whole download that builds a missing
// registry, and the printers and users that bypass it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "fixtures/SimulatedPrinter.h"
#include "fixtures/TempDir.h"
#include "format/EcfTime.h"
#include "link/DownloadRegistry.h"
#include "link/DwProtocol.h"
#include "link/OutputStream.h"
#include "link/WinSerialInterface.h"
#include "platform/PosixFile.h"

namespace {

constexpr const char* kSerial = "TV000000000000000001";
constexpr const char* kIndexedModel = "RQ-8300 LN KZ       ";

u32 Day(u32 day, u32 month, u32 year, u32 hour = 0) {
  PackedDateTime p{};
  p.Set(0, 0, static_cast<u8>(hour), static_cast<u8>(day), 0, static_cast<u8>(month), static_cast<u16>(2000 + year));
  return EcfTime(p).value;
}

struct Rec {
  u32 address, coo, time, user;
};

class IndexedDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TAVIDREL_DATA_DIR")) previous_ = old, hadPrevious_ = true;
    ::setenv("TAVIDREL_DATA_DIR", data_.Path().c_str(), 1);
    dump_ = linktest::MakeSampleDump(out_.File("sample.mfd"), 2, 6);
    ASSERT_FALSE(dump_.empty());
    printer_.SetDump(dump_, 524288);
    printer_.SetModelName(kIndexedModel);
    printer_.SetFirmware(0x01, 0x03, 0x02);
    printer_.SetAckTimeoutMs(250);
    std::string error;
    ASSERT_TRUE(printer_.Start(&error)) << error;
    timeouts_ = linktest::FastTimeouts();
    timeouts_.silenceLimitMs = 600;
    port_ = std::make_unique<CWinSerialInterface>(printer_.PortName().c_str(), timeouts_);
  }
  void TearDown() override {
    printer_.Stop();
    if (hadPrevious_) {
      ::setenv("TAVIDREL_DATA_DIR", previous_.c_str(), 1);
    } else {
      ::unsetenv("TAVIDREL_DATA_DIR");
    }
  }

  void MakeRegistry(const std::vector<Rec>& records) {
    CDownloadRegistry registry;
    ASSERT_TRUE(registry.Create(kSerial)) << registry.LastError();
    for (const Rec& r : records) {
      DownloadRegistryRecord record{};
      record.Set(r.address, r.coo, EcfTime(r.time), r.user);
      ASSERT_TRUE(registry.AppendRecord(record)) << registry.LastError();
    }
  }

  // The detail-tape request of one download (ESC 'a' ...), as text.
  std::string DetailTapeRequest() {
    std::string found;
    for (const auto& f : printer_.Frames()) {
      if (f.size() >= 3 && f[0] == 0x1B && f[1] == 'a') found = std::string(f.begin(), f.end());
    }
    return found;
  }

  int ByCoo(u32 first, u32 last, u16 user) {
    CWinOutputStream stream(out_.File("coo.mfd").c_str());
    CDwProtocol protocol(port_.get(), &stream, 0);
    protocol.SetTimeouts(timeouts_);
    return protocol.DownloadMfdByCooRange(first, last, user);
  }

  int ByDate(const char* first, const char* last) {
    CWinOutputStream stream(out_.File("date.mfd").c_str());
    CDwProtocol protocol(port_.get(), &stream, 0);
    protocol.SetTimeouts(timeouts_);
    return protocol.DownloadMfdByDateRange(first, last);
  }

  testsupport::TempDir data_;
  testsupport::TempDir out_;
  testsupport::SimulatedPrinter printer_;
  std::unique_ptr<CWinSerialInterface> port_;
  LinkTimeouts timeouts_;
  std::vector<u8> dump_;
  std::string previous_;
  bool hadPrevious_ = false;
};

TEST(IndexedModels, TableOfModelsAndFirmware) {
  struct Case {
    const char* firmware;
    const char* model;
    BOOL supported;
  };
  const Case cases[] = {
      {"010000", "RQ-8300 LN KZ       ", TRUE},  {"010303", "RQ-7300 LN KZ       ", TRUE},
      {"010102", "7193-QW2            ", TRUE},  {"010302", "RQ-7400 LN KZ       ", TRUE},
      {"010000", "RQ-7400 LN KZ       ", FALSE}, {"010304", "RQ-8300 LN KZ       ", FALSE},
      {"010000", "RQ-8300 LN KZ",        FALSE},  // not blank-padded to 20
      {"010000", "RQ-8300 LN KZ      X", FALSE}, {"010302", "TV-1000 FI          ", FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CDwProtocol::SupportsIndexedDownload(c.firmware, c.model), c.supported) << c.model << " " << c.firmware;
  }
  EXPECT_FALSE(CDwProtocol::SupportsIndexedDownload(nullptr, "RQ-8300 LN KZ       "));
}

TEST_F(IndexedDownload, MissingRegistryTakesTheWholeTapeAndIsBuiltFromIt) {
  EXPECT_EQ(ByCoo(3, 25, 1), 1);
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aF");
  EXPECT_EQ(testsupport::ReadFileBytes(out_.File("coo.mfd")), std::string(dump_.begin(), dump_.end()));
  CDownloadRegistry registry;
  ASSERT_TRUE(registry.Load(kSerial)) << registry.LastError();
  EXPECT_GT(registry.GetRecordCount(), 1u);
  registry.MoveFirst();
  // The first section begins right after the three header pages.
  EXPECT_EQ(registry.GetCurrentRecord().address, 1536u);
}

TEST_F(IndexedDownload, StartMovesBackWhileThePartIsAMultipleOf4096) {
  // 20..30 of user 1 spans 100 .. 12,388 (three blocks) until the start
  // reaches COO 10, whose section begins at 0.
  MakeRegistry({{0, 5, Day(2, 1, 24), 1}, {100, 10, Day(2, 1, 24, 1), 1}, {4196, 20, Day(2, 1, 24, 2), 1},
                {12388, 30, Day(2, 1, 24, 3), 1}});
  ByCoo(20, 30, 1);
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aC000010000030001");
}

TEST_F(IndexedDownload, PartThatStaysAMultipleIsDownloadedWhole) {
  MakeRegistry({{0, 10, Day(2, 1, 24), 1}, {8192, 20, Day(2, 1, 24, 1), 1}, {16384, 30, Day(2, 1, 24, 2), 1},
                {20000, 40, Day(2, 1, 24, 3), 1}});
  printer_.SetAddresses(100000, 0);  // not the date form of the whole download
  ByCoo(20, 30, 1);
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aF");
}

TEST_F(IndexedDownload, LastCooBeyondEveryRecordAsksUpTo999999) {
  MakeRegistry({{0, 10, Day(2, 1, 24), 1}, {4196, 20, Day(2, 1, 24, 1), 1}, {8000, 30, Day(2, 1, 24, 2), 1}});
  printer_.SetAddresses(20000, 0);
  ByCoo(35, 50, 1);
  // The start falls back to the key below the last record: COO 29.
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aC000029999999001");
}

TEST_F(IndexedDownload, DatesBeyondTheLastRecordStartOnItsDay) {
  MakeRegistry({{0, 10, Day(2, 1, 24, 8), 1}, {4196, 20, Day(3, 1, 24, 10), 1}});
  printer_.SetAddresses(20000, 0);
  ByDate("010324", "050324");
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aD030124311299");
}

// No record at or past the end: the end is the write address less the
// base, rounded down to 256, plus 1,536 (20,050 gives 21,504), and the start
// moves back while the part stays a multiple of 4,096 (21,504 - 13,312).
TEST_F(IndexedDownload, AnOpenEndIsTheRoundedWriteAddressAndTheStartMovesBackWithIt) {
  MakeRegistry({{0, 10, Day(2, 1, 24), 1}, {13312, 20, Day(2, 1, 24, 1), 1}, {16000, 30, Day(2, 1, 24, 2), 1}});
  printer_.SetAddresses(20050, 0);
  ByCoo(35, 50, 1);
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aC000020999999001");
}

// A section that starts during the last day of the range does not end it:
// the end is the first record after that day (8,192), so the part from the
// first record (0) is a whole multiple of 4,096 and the tape is taken whole.
TEST_F(IndexedDownload, ADateRangeEndsAtTheFirstRecordAfterItsLastDay) {
  MakeRegistry({{0, 10, Day(1, 1, 24, 8), 1}, {5000, 20, Day(3, 1, 24, 9), 1}, {8192, 30, Day(4, 1, 24, 8), 1}});
  printer_.SetAddresses(20000, 0);
  ByDate("020124", "030124");
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aF");
}

// Users up to 255 are keyed in the registry (the start moves back to COO
// 10 as for user 1); 256 and above go to the printer as they are.
TEST_F(IndexedDownload, UsersUpTo255UseTheRegistryAnd256GoesToThePrinter) {
  struct Case {
    u16 user;
    const char* request;
  };
  const Case cases[] = {{254, "\x1B" "aC000010000030254"}, {255, "\x1B" "aC000010000030255"},
                        {256, "\x1B" "aC000020000030256"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    MakeRegistry({{0, 5, Day(2, 1, 24), c.user}, {100, 10, Day(2, 1, 24, 1), c.user},
                  {4196, 20, Day(2, 1, 24, 2), c.user}, {12388, 30, Day(2, 1, 24, 3), c.user}});
    ByCoo(20, 30, c.user);
    EXPECT_EQ(DetailTapeRequest(), c.request);
  }
}

TEST_F(IndexedDownload, UsersAbove255AndOtherPrintersBypassTheRegistry) {
  ByCoo(3, 25, 300);
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aC000003000025300");
  EXPECT_FALSE(CDownloadRegistry().Exists());

  printer_.SetModelName("TV-1000 FI          ");
  ByDate("020124", "030124");
  EXPECT_EQ(DetailTapeRequest(), "\x1B" "aD020124030124");
  EXPECT_FALSE(CDownloadRegistry().Exists());
}

TEST_F(IndexedDownload, FailedQueryGivesThreeAndSendsNoDownload) {
  printer_.SetScriptedReply({0x1B, '#', '<'}, {{0x15}});
  EXPECT_EQ(ByCoo(3, 25, 1), 3);
  EXPECT_EQ(DetailTapeRequest(), "");
  EXPECT_FALSE(platform::FileExists(out_.File("coo.mfd")));
}

}  // namespace
