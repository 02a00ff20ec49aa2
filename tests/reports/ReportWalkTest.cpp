// The detail-tape walk and the report exports on dumps made by the dump
// builder: the commands handed on against a straight read of the same
// sections, the ranges, the date searches, the log, and every return code
// of the report exports (damaged, repaired and signed inputs included).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulation/ModuleObjects.h"
#include "LiveDump.h"
#include "fixtures/DumpBuilder.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/TempDir.h"
#include "support/ScopedCurrentDir.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "format/TextFile.h"
#include "mfd/MfdMemory.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "platform/ModuleState.h"
#include "reports/DumpIdentification.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/WinLogger.h"
#include "samples/DumpImageWriter.h"
#include "signing/DumpRepair.h"
#include "samples/SampleCommands.h"
#include "signing/SignatureTrailer.h"
#include "state/EcfState.h"
#include "tavidrel.h"

namespace {

constexpr u32 kStart = 1704164645;  // 2024-01-02 03:04:05
constexpr u32 kImage = 524288;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

struct Seen {
  u8 code;
  u32 time;
  u32 coo;  // the state's COO when the command was handed on
};

// A logger that notes what the walk hands on instead of rendering it.
class RecordingLogger : public CWinLogger {
 public:
  bool ProcessCommand(CommandRecord* record, EcfState* state) override {
    seen.push_back({record->command[1], record->time.value, state->GetCoo()});
    return true;
  }
  bool ProcessHeader(EcfState* state) override {
    ++headers;
    return CWinLogger::ProcessHeader(state);
  }
  std::vector<Seen> seen;
  int headers = 0;
};

class ReportWalk : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    platform::ResetModuleState();
    InTempDirTest::SetUp();
  }
  void TearDown() override {
    InTempDirTest::TearDown();
    platform::ResetModuleState();
  }

  // A shop day run live (every command accepted) and recorded: its
  // receipts, then the reduction that opens the second section.
  std::string Build(const std::string& name = "dump.mfd", u32 receipts = 12) {
    live_ = reporttest::MakeLiveDump(dir_.File(name), receipts);
    sections_ = live_.sections;
    SetMfImageSize(kImage);
    return live_.path;
  }

  // Every command of every section, read straight with the section reader
  // (no walk), with the section's header COO.
  std::vector<Seen> StraightRead(const std::string& path) {
    std::vector<Seen> out;
    g_ItemThirdAmount = 1;  // as the walk sets it for this model
    g_DumpPath = path;
    g_DumpOpenReadOnly = 1;
    MfdMemory memory;
    EXPECT_GE(memory.Open(2), kMfdStatusReady);
    std::unique_ptr<MfdSectionReader> reader(new MfdSectionReader());
    std::unique_ptr<EcfState> state(new EcfState());
    memory.SetSectionReader(reader.get());
    if (memory.SeekSection(kMfdFirstDataPage, nullptr, nullptr) != kMfdReadSectionStart) return out;
    for (;;) {
      u32 coo = 0;
      EcfTime t{0u};
      u8 user = 0;
      EXPECT_EQ(ReadMfdSectionHeader(memory, &coo, &t, &user), 0u);
      reader->Init(&memory, state.get());
      EXPECT_EQ(memory.RestoreSnapshot(state.get()), 0u);
      u32 r = 0;
      u8 last = 0;
      do {
        CommandRecord rec;
        r = reader->ReadNextCommand(&rec);
        if (r != kStreamCommand && r != kStreamCommandNewSection) break;
        // The walk reads a second amounts entry in a row over.
        if (!(last == 0xB1 && rec.command[1] == 0xB1)) out.push_back({rec.command[1], rec.time.value, coo});
        last = rec.command[1];
      } while (r == kStreamCommand);
      reader->EndRead();
      if (r == kStreamCommandNewSection) continue;
      if (r == kStreamEndMarker && memory.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart) continue;
      break;
    }
    memory.Close();
    return out;
  }

  // Opens the logger over the dump as the driver does.
  void Open(CWinLogger& logger, const std::string& path) {
    g_ExportContext.IdentifyDumpModel(path.c_str());
    g_DumpPath = path;
    g_DumpOpenReadOnly = 1;
    ASSERT_GE(logger.OpenMfd(), kMfdStatusReady);
    g_MfEmulationContext.logger.mfdMemory.CopyHeadFrom(logger.mfdMemory);
  }

  reporttest::LiveDump live_;
  std::vector<testsupport::BuiltSection> sections_;
};

bool SameCommands(const std::vector<Seen>& a, const std::vector<Seen>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].code != b[i].code || a[i].time != b[i].time) return false;
  }
  return true;
}

TEST_F(ReportWalk, TheWholeTapeHandsOnEveryRecordedCommandOnce) {
  const std::string path = Build();
  const std::vector<Seen> straight = StraightRead(path);
  ASSERT_GT(straight.size(), 40u);
  ASSERT_GE(sections_.size(), 2u);

  RecordingLogger logger;
  Open(logger, path);
  logger.ProcessAll();
  logger.Close();
  EXPECT_TRUE(SameCommands(logger.seen, straight)) << logger.seen.size() << " vs " << straight.size();
  EXPECT_EQ(logger.ReplayedCommands(), straight.size());
  // The erased fiscal memory does not belong to the sections (said once);
  // the identity header is asked for once, for the first serial number.
  EXPECT_EQ(logger.headers, 1);
  EXPECT_EQ(g_MfUnavailable, 1);
  // The identity fields follow the state of the last section.
  char user[8];
  std::snprintf(user, sizeof user, "%02u", live_.user);
  EXPECT_EQ(std::string(logger.identity.userNumberText, 2), user);
  EXPECT_EQ(std::string(logger.identity.letters, 2), "22");
  EXPECT_EQ(std::string(logger.identity.model, 10), "TV-1000 FI");

  // The log: the walk's heading, then the end of the data, in code page 1252.
  EXPECT_EQ(ReadFile(dir_.File("Tavidrel.log")),
            "Recupera\xE7\xE3o dos dados da MFD\r\n\r\n"
            "A mem\xF3ria fiscal, para essa se\xE7\xE3o de dados, n\xE3o est\xE1 presente ou n\xE3o \xE9 a "
            "original do equipamento, o que invalida a reprodu\xE7\xE3o do seguinte documento: \"Leitura da "
            "Mem\xF3ria Fiscal\".\r\n\r\n\r\n"
            "Fim dos dados contidos na regi\xE3o selecionada da MFD.\r\n\r\n\r\n\r\n\r\n");
}

TEST_F(ReportWalk, ADateRangeHandsOnTheCommandsFromItsStartToItsEnd) {
  const std::string path = Build();
  const std::vector<Seen> straight = StraightRead(path);
  // From the second receipt's opening to the third one's end.
  const EcfTime start(live_.times[1]);
  const EcfTime end(live_.times[2] + 30);
  std::size_t i = 0;
  while (i < straight.size() && straight[i].time < start.value) ++i;
  std::size_t j = i;
  while (j < straight.size() && straight[j].time <= end.value) ++j;
  ASSERT_LT(i, j);
  const std::vector<Seen> expected(straight.begin() + static_cast<long>(i), straight.begin() + static_cast<long>(j));

  RecordingLogger logger;
  Open(logger, path);
  logger.ProcessByDate(start, end);
  logger.Close();
  EXPECT_TRUE(SameCommands(logger.seen, expected)) << logger.seen.size() << " vs " << expected.size();
  for (const Seen& s : logger.seen) EXPECT_TRUE(s.time == 0 || (s.time >= start.value && s.time <= end.value));
}

TEST_F(ReportWalk, TheTextExportsWriteTheirFilesAndAnswerZero) {
  const std::string path = Build();
  EXPECT_EQ(TaviGeraTxtTotal(path.c_str(), dir_.File("whole.txt").c_str()), 0);
  EXPECT_TRUE(Exists(dir_.File("whole.txt")));
  EXPECT_EQ(TaviGeraTxtTotalPrintFlash(path.c_str(), dir_.File("flash.txt").c_str()), 0);
  EXPECT_EQ(ReadFile(dir_.File("flash.txt")), ReadFile(dir_.File("whole.txt")));
  EXPECT_EQ(g_ExportContext.printFlash, 0);
  EXPECT_EQ(TaviGeraTxtPorCOO(path.c_str(), dir_.File("coo.txt").c_str(), 1, 1, 3), 0);
  EXPECT_EQ(TaviGeraTxtPorData(path.c_str(), dir_.File("date.txt").c_str(), "03/01/24", "03012024"), 0);
  EXPECT_EQ(TaviGeraRtfTotal(path.c_str(), dir_.File("whole.rtf").c_str()), 0);
  EXPECT_EQ(TaviGeraRtfPorCOO(path.c_str(), dir_.File("coo.rtf").c_str(), 1, 1, 3), 0);
  EXPECT_EQ(TaviGeraRtfPorData(path.c_str(), dir_.File("date.rtf").c_str(), "020124", "040124"), 0);
  const std::string rtf = ReadFile(dir_.File("whole.rtf"));
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_EQ(rtf.substr(rtf.size() - 7), "\\par }\n");
  EXPECT_EQ(g_MfdStatus, kMfdStatusReady);
}

TEST_F(ReportWalk, EveryReturnCodeOfTheReportExportsIsReached) {
  const std::string path = Build();
  const std::string out = dir_.File("out.txt");
  // 1: a missing input, an ".rfd" file that does not read, an output that
  //    cannot be written, a report file that names the input.
  EXPECT_EQ(TaviGeraTxtTotal(dir_.File("missing.mfd").c_str(), out.c_str()), 1);
  EXPECT_EQ(TaviGeraTxtTotal(nullptr, out.c_str()), 1);
  WriteFile(dir_.File("x.rfd"), "no header");
  EXPECT_EQ(TaviGeraTxtTotal(dir_.File("x.rfd").c_str(), out.c_str()), 1);
  EXPECT_EQ(TaviGeraTxtTotal(path.c_str(), dir_.File("no/such/dir/out.txt").c_str()), 1);
  const std::string before = ReadFile(path);
  EXPECT_EQ(TaviGeraTxtTotal(path.c_str(), path.c_str()), 1);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_FALSE(Exists(out));

  // 1: a dump whose header pages are all erased: its linear form has no
  //    state to start from.
  std::string erased = before;
  std::memset(&erased[kImage + 1536], 0xFF, erased.size() - kImage - 1536);
  WriteFile(dir_.File("erased.mfd"), erased);
  EXPECT_EQ(TaviGeraTxtTotal(dir_.File("erased.mfd").c_str(), out.c_str()), 1);
  EXPECT_NE(ReadFile(dir_.File("Tavidrel.log")).find("cabe\xE7" "alhos"), std::string::npos);

  // 2: no copy of the serial-number sector reads (the three pages are left
  //    open, so the dump check leaves them alone).
  std::string noSerial = before;
  for (int page = 0; page < 3; ++page) std::memset(&noSerial[kImage + page * 256 + 248], 0xFF, 8);
  WriteFile(dir_.File("noserial.mfd"), noSerial);
  EXPECT_EQ(TaviGeraTxtTotal(dir_.File("noserial.mfd").c_str(), out.c_str()), 2);
  EXPECT_EQ(g_MfdStatus, kMfdStatusNoSerialSector);

  // 3: dates that do not convert, an impossible day among them.
  EXPECT_EQ(TaviGeraTxtPorData(path.c_str(), out.c_str(), "0101", "020124"), 3);
  EXPECT_EQ(TaviGeraRtfPorData(path.c_str(), out.c_str(), "020124", "310424"), 3);
  EXPECT_EQ(TaviGeraDAVsEmitidos(path.c_str(), "020124", "x"), 3);

  // 7: no date for documents that are not in the tape; buffers untouched.
  char first[11] = "unchanged";
  char last[11] = "unchanged";
  EXPECT_EQ(TaviFindDateDownloadCOO(path.c_str(), 1, 900000, 900001, first, last), 7);
  EXPECT_STREQ(first, "unchanged");
  EXPECT_EQ(TaviFindDateDownloadCRZ(path.c_str(), 1, 900, 901, first, last), 7);
  EXPECT_STREQ(last, "unchanged");
  EXPECT_EQ(TaviFindDateDownloadCOO(dir_.File("missing.mfd").c_str(), 1, 1, 2, first, last), 1);
}

TEST_F(ReportWalk, ADamagedDumpIsRepairedReportedAndTheCopyRemoved) {
  const std::string path = Build();
  EXPECT_EQ(TaviGeraTxtTotal(path.c_str(), dir_.File("clean.txt").c_str()), 0);
  std::string bytes = ReadFile(path);
  bytes[kImage + 7 * 256 + 40] = static_cast<char>(bytes[kImage + 7 * 256 + 40] ^ 0x04);  // one bit of page 7
  WriteFile(path, bytes);
  EXPECT_EQ(TaviGeraTxtTotal(path.c_str(), dir_.File("repaired.txt").c_str()), 0);
  EXPECT_EQ(ReadFile(dir_.File("repaired.txt")), ReadFile(dir_.File("clean.txt")));
  EXPECT_EQ(ReadFile(path), bytes);  // the input is only read
  EXPECT_FALSE(Exists(path + ".tvmrkfix"));

  // The DAV listing is named after the input, not after the repaired copy.
  EXPECT_EQ(TaviGeraDAVsEmitidos(path.c_str(), "010124", "311224"), 0);
  EXPECT_TRUE(Exists(path + ".paf"));
  EXPECT_FALSE(Exists(path + ".tvmrkfix.paf"));
  EXPECT_FALSE(Exists(path + ".tvmrkfix"));
}

// The header blocks are pages 6, 7 and 8 of the tape. Two valid blocks
// keep the section reader, which checks (and repairs) the dump first; with
// exactly one the tape is read in its linear form, under the model name of
// that form, and never checked: a page repair would cut the form apart.
TEST_F(ReportWalk, ExactlyOneValidHeaderBlockSendsTheDumpToTheLinearReaderUnchecked) {
  const std::string path = Build();
  std::string bytes = ReadFile(path);
  int checkPasses = 0;
  SetDumpCheckPassHook([&](int) { ++checkPasses; });
  struct Case {
    std::vector<u32> damagedPages;
    bool checked;
  };
  const Case cases[] = {{{7}, true}, {{7, 8}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damagedPages.size());
    std::string damaged = bytes;
    for (u32 page : c.damagedPages) damaged[kImage + page * 256 + 40] ^= 0x04;
    WriteFile(path, damaged);
    checkPasses = 0;
    std::memset(g_CurrentDumpModel, ' ', 20);
    TaviGeraTxtTotal(path.c_str(), dir_.File("out.txt").c_str());
    EXPECT_EQ(checkPasses > 0, c.checked);
    if (!c.checked) {
      EXPECT_EQ(std::string(g_CurrentDumpModel, 20), kBlockHeaderModel);
    }
    EXPECT_FALSE(Exists(path + ".tvmrkfix"));
    EXPECT_EQ(ReadFile(path), damaged);
  }
  SetDumpCheckPassHook({});
}

// A management report without text ends the tape, the day after the
// receipt: its opening (0x53) is handed on at the COO before its own, and
// its close (0x15), the only command at the report's COO, carries no date
// (only the document time). A COO date search of that COO takes the date
// of the COO before it: the report's day, not the receipt's.
TEST_F(ReportWalk, ADateSearchWhoseCooHasNoDatedCommandTakesTheDateOfTheCooBefore) {
  u32 reportTime = 0;
  const reporttest::LiveDump day = reporttest::MakeLiveDump(
      dir_.File("report.mfd"), 1,
      [&reportTime](receipttest::RecordingRun& run) {
        const u32 t = run.Printer().Now().value + 86400;  // the next day
        reportTime = t;
        run.Printer().SetClock(EcfTime(t));
        EXPECT_EQ(run.Run(testsupport::LiveCommand::Code('S', "02")).reply, 0u);
        EXPECT_EQ(run.Run(testsupport::LiveCommand::Code(0x15), t + 60).reply, 0u);
      },
      /*reduction=*/false);
  const u32 report = day.coos[0] + 1;
  char first[11] = {};
  char last[11] = {};
  ASSERT_EQ(TaviFindDateDownloadCOO(day.path.c_str(), day.user, report, report, first, last), 0);
  const PackedDateTime when{EcfTime(reportTime)};  // not the receipt's day
  char want[16];
  std::snprintf(want, sizeof want, "%02u/%02u/%04u", static_cast<unsigned>(when.day),
                static_cast<unsigned>(when.month), static_cast<unsigned>(when.year));
  EXPECT_STREQ(first, want);
  EXPECT_STREQ(last, want);
}

TEST_F(ReportWalk, ASignedDumpIsUnpackedFirstAndItsWorkingCopiesRemoved) {
  const std::string path = Build();
  EXPECT_EQ(TaviGeraTxtTotal(path.c_str(), dir_.File("plain.txt").c_str()), 0);
  // The signed form: the dump run-length packed (0xFE doubled), then the
  // trailer.
  const std::string plain = ReadFile(path);
  std::string packed;
  for (char c : plain) {
    packed.push_back(c);
    if (static_cast<u8>(c) == 0xFE) packed.push_back(c);
  }
  const std::string signedPath = dir_.File("signed.mfd");
  WriteFile(signedPath, packed);
  ASSERT_EQ(AppendSignatureTrailer(signedPath.c_str(), "ABCDEF", nullptr), 0);
  ASSERT_TRUE(IsSignedFile(signedPath.c_str()));

  EXPECT_EQ(TaviGeraTxtTotal(signedPath.c_str(), dir_.File("signed.txt").c_str()), 0);
  EXPECT_EQ(ReadFile(dir_.File("signed.txt")), ReadFile(dir_.File("plain.txt")));
  EXPECT_FALSE(Exists(signedPath + "temp"));
  EXPECT_FALSE(Exists(signedPath + "TEMPRSA"));
  EXPECT_FALSE(Exists(dir_.File("signed_temp.mfd")));

  // A signed file whose data are no dump gives 1 (the dump check cannot read
  // them), and its working copies are removed all the same.
  const std::string broken = dir_.File("broken.mfd");
  WriteFile(broken, std::string("\xFE", 1));
  ASSERT_EQ(AppendSignatureTrailer(broken.c_str(), "ABCDEF", nullptr), 0);
  EXPECT_EQ(TaviGeraTxtTotal(broken.c_str(), dir_.File("broken.txt").c_str()), 1);
  EXPECT_FALSE(Exists(broken + "temp"));
}

TEST_F(ReportWalk, AnExportCalledFromAWindowMessageIsRefused) {
  const std::string path = Build();
  int nested = -1;
  const std::string inner = dir_.File("inner.txt");
  // The progress writer lets messages through once its file is written.
  ASSERT_EQ(::mkdir(dir_.File("Arquivos de Trabalho").c_str(), 0755), 0);
  SetMessagePump([&] {
    if (nested == -1) nested = TaviGeraTxtTotal(path.c_str(), inner.c_str());
  });
  EXPECT_EQ(TaviGeraTxtTotal(path.c_str(), dir_.File("outer.txt").c_str()), 0);
  SetMessagePump(nullptr);
  EXPECT_EQ(nested, 1);
  EXPECT_FALSE(Exists(inner));
  // The progress line names the COO of the state, six digits.
  const std::string progress = ReadFile(dir_.File("Arquivos de Trabalho/progresso.txt"));
  EXPECT_EQ(progress.size(), 11u);
  EXPECT_EQ(progress.rfind("COO: 0000", 0), 0u) << progress;
}

TEST_F(ReportWalk, ThePrinterInfoExportReplaysTheTape) {
  const std::string path = Build();
  char model[21] = {};
  char serial[21] = {};
  ASSERT_EQ(TaviDLLGetPrinterInfoFromPDFMFDFile(path.c_str(), model, serial), 0);
  EXPECT_STREQ(model, "TV-1000 FI          ");
  EXPECT_STREQ(serial, "TV000000000000000001");
  EXPECT_EQ(TaviDLLGetPrinterInfoFromPDFMFDFile(dir_.File("missing.mfd").c_str(), model, serial), 1);

  // 2: no copy of the serial-number sector reads.
  std::string noSerial = ReadFile(path);
  for (int page = 0; page < 3; ++page) std::memset(&noSerial[kImage + page * 256 + 248], 0xFF, 8);
  WriteFile(dir_.File("noserial.mfd"), noSerial);
  std::strcpy(model, "kept");
  EXPECT_EQ(TaviDLLGetPrinterInfoFromPDFMFDFile(dir_.File("noserial.mfd").c_str(), model, serial), 2);
  EXPECT_STREQ(model, "kept");

  // The identity export of a signed file whose data cannot be unpacked (a
  // directory stands at the working name): 1, and the directory stays.
  const std::string signedPath = dir_.File("signed.mfd");
  WriteFile(signedPath, "DATA");
  ASSERT_EQ(AppendSignatureTrailer(signedPath.c_str(), "ABCDEF", nullptr), 0);
  ASSERT_EQ(::mkdir((signedPath + "temp").c_str(), 0755), 0);
  EXPECT_EQ(TaviDLLGetPrinterModelAndSerialNumber(signedPath.c_str(), model, serial), 1);
  EXPECT_STREQ(model, "kept");
  EXPECT_TRUE(Exists(signedPath + "temp"));
  EXPECT_EQ(TaviGeraTxtTotal(signedPath.c_str(), dir_.File("s.txt").c_str()), 1);
  EXPECT_TRUE(Exists(signedPath + "temp"));
}

}  // namespace

namespace {

// Re-seals a page after its bytes were changed, so that the page layer
// takes it and the damage reaches the section decoder.
void Reseal(std::string& dump, std::size_t page) {
  u8* p = reinterpret_cast<u8*>(&dump[kImage + page * 256]);
  const u16 crc = testsupport::TestCrc16Kermit(p, 254);
  p[254] = static_cast<u8>(crc);
  p[255] = static_cast<u8>(crc >> 8);
}

TEST_F(ReportWalk, DamagedSectionsAreRetriedABoundedNumberOfTimesAndSkipped) {
  const std::string path = Build();
  const std::string clean = ReadFile(path);
  // Pages of the first section after its first one (its snapshot's).
  const std::size_t firstDataPage = sections_[0].page + 1;
  const std::size_t span = sections_[1].page - firstDataPage;
  ASSERT_GE(span, 1u);
  std::srand(11);
  int logged = 0;
  for (int round = 0; round < 40; ++round) {
    std::string dump = clean;
    // A few bytes of one page inside the second section's data, re-sealed.
    const std::size_t page = firstDataPage + static_cast<std::size_t>(std::rand()) % span;
    for (int k = 0; k < 1 + round % 4; ++k) {
      const std::size_t at = kImage + page * 256 + 8 + static_cast<std::size_t>(std::rand() % 240);
      dump[at] = static_cast<char>(dump[at] ^ (1 << (std::rand() % 7)));
    }
    Reseal(dump, page);
    const std::string damaged = dir_.File("damaged.mfd");
    WriteFile(damaged, dump);
    RecordingLogger logger;
    Open(logger, damaged);
    logger.ProcessAll();  // must come back
    logger.Close();
    // Each section is tried at most the allowed number of times.
    EXPECT_LE(logger.SectionsWalked(), (sections_.size() + 2) * kMaxSectionAttempts) << round;
    const std::string log = ReadFile(dir_.File("Tavidrel.log"));
    EXPECT_EQ(log.rfind("Recupera\xE7\xE3o dos dados da MFD\r\n\r\n", 0), 0u);
    if (log.find("Setor de leitura") != std::string::npos) ++logged;
  }
  EXPECT_GT(logged, 0);
}

TEST_F(ReportWalk, ACommandThatKeepsFailingIsTriedSixtyTimesThenSkippedWithItsText) {
  const std::string path = Build();
  std::string dump = ReadFile(path);
  // Garbage over the whole command stream of the second section's first
  // continuation page.
  // The last page of the first section: past its snapshot, inside its
  // command stream.
  const std::size_t page = sections_[1].page - 1;
  ASSERT_GT(page, sections_[0].page + 1);
  for (std::size_t i = 1; i < 254; ++i) dump[kImage + page * 256 + i] = static_cast<char>(0x55);
  Reseal(dump, page);
  const std::string damaged = dir_.File("garbage.mfd");
  WriteFile(damaged, dump);
  RecordingLogger logger;
  Open(logger, damaged);
  logger.ProcessAll();
  logger.Close();
  const std::string log = ReadFile(dir_.File("Tavidrel.log"));
  const bool skipped = log.find("Erro de compress\xE3o dos dados da MFD") != std::string::npos ||
                       log.find("Sinalizador (token) inv\xE1lido") != std::string::npos ||
                       log.find("Erro de CRC no setor") != std::string::npos ||
                       log.find("Erro n\xE3o identificado") != std::string::npos;
  EXPECT_TRUE(skipped) << log;
  // The damaged section is started 60 times: 59 retries, then its text.
  EXPECT_EQ(logger.SectionsWalked(), sections_.size() + kMaxSectionAttempts - 1);
}

}  // namespace

namespace {

TEST_F(ReportWalk, TheShopHeaderRecordedInTheTapeIsReadBackWithItsCrc) {
  const std::string path = dir_.File("header.mfd");
  std::unique_ptr<EcfState> state(new EcfState(testsupport::MakeBuilderState(EcfTime(kStart))));
  // The block as the printer keeps it, and the command that carries its
  // length (command byte 8) and CRC-32 (command byte 12).
  std::unique_ptr<HeaderTextBlock> block(new HeaderTextBlock());
  block->Clear();
  const std::string text = "PADARIA DO TESTE LTDA\nAV. BRASIL, 500\nRIO DE JANEIRO - RJ\n";
  std::memcpy(block->text, text.data(), text.size());
  block->length = static_cast<u16>(text.size());
  block->crc = block->ComputeCrc();
  std::vector<u8> params(14, 0);
  params[6] = static_cast<u8>(text.size());
  std::memcpy(&params[10], &block->crc, 4);
  const CommandRecord headerCommand = MakeSampleCommand(0xC2, params, EcfTime(kStart + 10));

  DumpImageWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Create(path, MakeErasedMfImage(kImage), 64, MakeSectorRecord("MFD1"), MakeSectorRecord("EQ1"),
                            &error))
      << error;
  CommandRecord opening = MakeSampleCommand(0x00, {}, EcfTime(kStart));
  ASSERT_EQ(writer.StartSection(state.get(), &opening), 0u);
  ASSERT_TRUE(writer.AddCommand(MakeSampleCommand(0x00, {}, EcfTime(kStart + 5)), state.get()));
  ASSERT_TRUE(writer.AddPlainCommand(headerCommand, state.get(), std::vector<u8>(text.begin(), text.end())));
  const u32 position = state->headerTextPosition;
  ASSERT_NE(position, 0u);
  ASSERT_TRUE(writer.AddCommand(MakeSampleCommand(0x00, {}, EcfTime(kStart + 20)), state.get()));
  ASSERT_TRUE(writer.Finish(state.get()));

  CWinLogger logger;
  g_DumpPath = path;
  g_DumpOpenReadOnly = 1;
  ASSERT_GE(logger.OpenMfd(), kMfdStatusReady);
  const u32 writerAddress = logger.mfdMemory.GetWriterAddress();
  ASSERT_GT(writerAddress, position);
  std::unique_ptr<HeaderTextBlock> read(new HeaderTextBlock());
  ASSERT_TRUE(logger.ReadHeaderText(writerAddress - position, read.get()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read->text), read->length), text);
  EXPECT_TRUE(read->IsValid());
  // A distance of 0, or one past the start of the memory, is refused.
  EXPECT_FALSE(logger.ReadHeaderText(0, read.get()));
  EXPECT_FALSE(logger.ReadHeaderText(writerAddress + 1, read.get()));
  // A distance that does not lead to the entry finds no matching CRC.
  EXPECT_FALSE(logger.ReadHeaderText(writerAddress - position - 8, read.get()));
  logger.Close();
}

}  // namespace
