// The exports under bad inputs and outputs, through the C boundary: an input
// that changes while it is walked, outputs that name one of the call's own
// files or something other than a regular file, working copies whose names
// are taken, inputs that are not regular files or cannot be read. Each case
// makes its fault in the test's own directory and checks the code, that
// what the user had is still there, and that nothing of the call is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cotepe/RegManager.h"
#include "fixtures/SimulatedPrinter.h"
#include "format/MapFile.h"
#include "platform/MappingFaults.h"
#include "platform/ModuleState.h"
#include "reports/ExportContext.h"
#include "reports/LiveDump.h"
#include "signing/SignatureTrailer.h"
#include "support/ScopedCurrentDir.h"
#include "tavidrel.h"

namespace {

using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

constexpr char kUserBytes[] = "a file of the user's";

class ExportBoundary : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
  }
  void TearDown() override {
    platform::SetMappedObserverForTests({});
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }

  // A dump of a short live day (made once per test).
  const std::string& Dump() {
    if (day_.path.empty()) day_ = reporttest::MakeLiveDump(dir_.File("d.mfd"), 3);
    return day_.path;
  }
  // The same day as a signed download stores it: packed, then the trailer.
  std::string SignedDump() {
    const std::string bytes = ReadFileBytes(Dump());
    const std::vector<u8> packed = testsupport::RleEncodeForPrinter(std::vector<u8>(bytes.begin(), bytes.end()));
    std::string trailer;
    EXPECT_TRUE(ComposeSignatureTrailer("ABCDEF0123", "", &trailer));
    const std::string path = dir_.File("s.mfd");
    WriteFileBytes(path, std::string(packed.begin(), packed.end()) + trailer);
    return path;
  }
  // No temporary of a writer, working copy or repaired copy is left.
  void ExpectNoLeftovers() {
    for (const std::string& name : ListDirectory(dir_.Path())) {
      EXPECT_EQ(name.find(".tavi-"), std::string::npos) << name;
      EXPECT_EQ(name.find("tvmrkfix"), std::string::npos) << name;
      EXPECT_EQ(name.find("TEMPRSA"), std::string::npos) << name;
      EXPECT_EQ(name.find("temp"), std::string::npos) << name;
    }
  }

  // A FIFO and an empty directory, named as outputs.
  std::vector<std::string> NonRegularOutputs() {
    const std::string fifo = dir_.File("pipe.txt");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_.File("folder.txt");
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    return {fifo, folder};
  }
  // Both are still what they were: the FIFO a FIFO, the directory empty.
  void ExpectNonRegularOutputsKept() {
    struct stat st {};
    ASSERT_EQ(::lstat(dir_.File("pipe.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(dir_.File("folder.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(ListDirectory(dir_.File("folder.txt")).empty());
  }
  // The files of a call over the signed dump that no output may name.
  std::vector<std::string> CallFiles(const std::string& signedDump) const {
    return {
        signedDump,                    // the input itself
        "./s.mfd",                     // the same, named otherwise
        signedDump + "temp",           // the unpacked data
        dir_.File("s_temp.mfd"),       // the data part
        signedDump + "TEMPRSA",        // the signature text
        signedDump + "temp.tvmrkfix",  // the repaired copy of the data
        signedDump + "temp.tvmrkfixb", // the repair's copy of its gaps
    };
  }
  // Each export writes a good output from the signed dump, then refuses
  // every one of outputs with its own code, the input intact and nothing
  // of the call left.
  template <class Export>
  void ExpectEveryExportRefuses(const std::vector<Export>& exports, const std::string& signedDump,
                                const std::vector<std::string>& outputs) {
    const std::string signedBytes = ReadFileBytes(signedDump);
    for (const Export& e : exports) {
      const std::string good = dir_.File("good.txt");
      ASSERT_EQ(e.run(signedDump.c_str(), good.c_str()), 0) << e.name;
      std::remove(good.c_str());
      for (const std::string& out : outputs) {
        SCOPED_TRACE(std::string(e.name) + " into " + out);
        EXPECT_EQ(e.run(signedDump.c_str(), out.c_str()), e.refused);
        EXPECT_EQ(ReadFileBytes(signedDump), signedBytes);
        ExpectNoLeftovers();
      }
    }
  }

  reporttest::LiveDump day_;
};

// ---- An input that changes while it is walked -------------------------------

// The database export takes its name in a buffer of the caller's.
int MdbTotal(const char* dump, const char* out) {
  std::vector<char> name(out, out + std::strlen(out) + 1);
  return TaviGeraMdbTotal(dump, name.data());
}

struct WalkExport {
  const char* name;
  std::function<int(const char* dump, const char* out)> run;
};

std::vector<WalkExport> WalkExports(const reporttest::LiveDump& day) {
  return {
      {"txt", [](const char* d, const char* o) { return TaviGeraTxtTotal(d, o); }},
      {"xml", [](const char* d, const char* o) { return TaviGeraXmlTotal(d, o); }},
      {"mdb", [](const char* d, const char* o) { return MdbTotal(d, o); }},
      {"printer-info",
       [](const char* d, const char*) {
         char model[21] = {}, serial[21] = {};
         return TaviDLLGetPrinterInfoFromPDFMFDFile(d, model, serial);
       }},
      {"CRZ date search",
       [](const char* d, const char*) {
         char first[11] = {}, last[11] = {};
         return TaviFindDateDownloadCRZ(d, 0, 1, 1, first, last);
       }},
      {"date search",
       [&day](const char* d, const char*) {
         char first[11] = {}, last[11] = {};
         return TaviFindDateDownloadCOO(d, day.user, day.coos.front(), day.coos.back(), first, last);
       }},
  };
}

// Changes the dump right after it is first mapped, that is before the walk
// reads its pages through the mapping.
void ChangeDumpDuringTheWalk(const std::string& dump, std::function<void(const std::string&)> change) {
  auto done = std::make_shared<bool>(false);
  platform::SetMappedObserverForTests([dump, change, done] {
    if (*done) return;
    *done = true;
    change(dump);
  });
}

void Shrink(const std::string& dump) {
  struct stat st {};
  ASSERT_EQ(::stat(dump.c_str(), &st), 0);
  ASSERT_EQ(::truncate(dump.c_str(), st.st_size / 2), 0);
}

void ZeroInPlace(const std::string& dump) {
  struct stat st {};
  ASSERT_EQ(::stat(dump.c_str(), &st), 0);
  const int fd = ::open(dump.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string zeros(static_cast<std::size_t>(st.st_size) / 2, '\0');
  EXPECT_EQ(::pwrite(fd, zeros.data(), zeros.size(), st.st_size / 2), static_cast<ssize_t>(zeros.size()));
  ::close(fd);
}

// Each export over the dump, untouched (0: the failure after it is the
// change's), then shrunk and zeroed in place under its walk: 1, no output,
// nothing of the call left (expectNoLeftovers).
void ExpectEveryWalkFailsOnAChangedDump(const std::string& dump, const std::string& out,
                                        const std::vector<WalkExport>& exports,
                                        const std::function<void()>& expectNoLeftovers) {
  const std::string pristine = ReadFileBytes(dump);
  const std::vector<std::pair<const char*, void (*)(const std::string&)>> changes = {
      {"shrunk", &Shrink}, {"zeroed in place", &ZeroInPlace}};
  for (const WalkExport& e : exports) {
    WriteFileBytes(dump, pristine);
    ASSERT_EQ(e.run(dump.c_str(), out.c_str()), 0) << e.name;
    std::remove(out.c_str());
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(std::string(e.name) + ", " + what);
      WriteFileBytes(dump, pristine);
      ChangeDumpDuringTheWalk(dump, change);
      EXPECT_EQ(e.run(dump.c_str(), out.c_str()), 1);
      platform::SetMappedObserverForTests({});
      EXPECT_FALSE(platform::FileExists(out));
      expectNoLeftovers();
    }
  }
}

TEST_F(ExportBoundary, AWalkWhoseDumpShrinksOrIsRewrittenFailsAndLeavesNoOutput) {
  const std::string dump = Dump();
  ExpectEveryWalkFailsOnAChangedDump(dump, dir_.File("out.txt"), WalkExports(day_), [this] { ExpectNoLeftovers(); });
}

// ---- Outputs that name one of the call's own files --------------------------

struct ReportExport {
  const char* name;
  std::function<int(const char* dump, const char* out)> run;
  int refused;  // the export's code for an output it may not write
};

const std::vector<ReportExport>& OutputExports() {
  static const std::vector<ReportExport> exports = {
      {"txt", [](const char* d, const char* o) { return TaviGeraTxtTotal(d, o); }, 1},
      {"rtf by date", [](const char* d, const char* o) { return TaviGeraRtfPorData(d, o, "01012020", "31122030"); }, 1},
      {"lmf", [](const char* d, const char* o) { return TaviRelatorioMFTxt(d, o, "Z", "000001", "000009"); }, 1},
      {"xml", [](const char* d, const char* o) { return TaviGeraXmlTotal(d, o); }, 1},
      {"mdb", [](const char* d, const char* o) { return MdbTotal(d, o); }, 5},
  };
  return exports;
}

TEST_F(ExportBoundary, AnOutputThatNamesTheInputOrAWorkingCopyIsRefused) {
  const std::string signedDump = SignedDump();
  ExpectEveryExportRefuses(OutputExports(), signedDump, CallFiles(signedDump));
}

// ---- Working copies whose names are taken -----------------------------------

TEST_F(ExportBoundary, AWorkingCopyNeverReplacesAUsersFileOfItsName) {
  const std::string signedDump = SignedDump();
  const std::string plain = Dump();
  struct Case {
    std::string input;
    std::string taken;
  };
  const std::vector<Case> cases = {
      {signedDump, dir_.File("s_temp.mfd")},
      {signedDump, signedDump + "temp"},
      {signedDump, signedDump + "TEMPRSA"},
      {plain, plain + ".tvmrkfix"},
      {plain, plain + ".tvmrkfixb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    WriteFileBytes(c.taken, kUserBytes);
    const std::string out = dir_.File("out.txt");
    EXPECT_EQ(TaviGeraTxtTotal(c.input.c_str(), out.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(c.taken), kUserBytes);
    EXPECT_FALSE(platform::FileExists(out));
    std::remove(c.taken.c_str());
  }
  // The name free again, the same call succeeds.
  EXPECT_EQ(TaviGeraTxtTotal(signedDump.c_str(), dir_.File("out.txt").c_str()), 0);
  ExpectNoLeftovers();
}

// ---- Inputs and outputs that are not regular files --------------------------

TEST_F(ExportBoundary, AnInputThatIsNotARegularFileIsRefusedWithoutBlocking) {
  const std::string fifo = dir_.File("pipe.mfd");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir_.File("folder.mfd").c_str(), 0700), 0);
  char model[21] = "keep", serial[21] = "keep";
  const std::string out = dir_.File("out.txt");
  for (const std::string& input : {fifo, dir_.File("folder.mfd"), std::string("/dev/null")}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(TaviGeraTxtTotal(input.c_str(), out.c_str()), 1);
    EXPECT_EQ(TaviRelatorioMFTxt(input.c_str(), out.c_str(), "Z", "000001", "000009"), 1);
    EXPECT_EQ(TaviDLLGetPrinterModelAndSerialNumber(input.c_str(), model, serial), 1);
    EXPECT_EQ(TaviDLLGetPrinterInfoFromPDFMFDFile(input.c_str(), model, serial), 1);
    EXPECT_EQ(TaviDLLVerifyMFFileIntegrity(input.c_str(), out.c_str(), 0), 17);
    EXPECT_STREQ(model, "keep");
    EXPECT_FALSE(platform::FileExists(out));
  }
}

TEST_F(ExportBoundary, AnOutputThatIsNotARegularFileStaysAsItIs) {
  const std::string dump = Dump();
  for (const std::string& out : NonRegularOutputs()) {
    SCOPED_TRACE(out);
    EXPECT_EQ(TaviGeraTxtTotal(dump.c_str(), out.c_str()), 1);
    EXPECT_EQ(TaviRelatorioMFRtf(dump.c_str(), out.c_str(), "Z", "000001", "000009"), 1);
    EXPECT_EQ(TaviDLLVerifyMFFileIntegrity(dump.c_str(), out.c_str(), 1), 17);
    // Refused before any port is opened (the port does not exist).
    EXPECT_EQ(TaviDownloadMF("/nonexistent-port", out.c_str()), -8);
    EXPECT_EQ(TaviDownloadMFK("/nonexistent-port", out.c_str()), -8);
    EXPECT_EQ(TaviOpenPdf417ToMfd(out.c_str()), 0);
    EXPECT_NE(TaviClosePdf417ToMfd(), 0);
  }
  ExpectNonRegularOutputsKept();
  ExpectNoLeftovers();
}

// ---- Inputs that cannot be read ---------------------------------------------

// /proc/self/mem is a regular file whose read at offset 0 fails (EIO): a read
// error that no permission bit can make for root.
constexpr char kFailingRead[] = "/proc/self/mem";

TEST_F(ExportBoundary, AnInputWhoseReadFailsIsAFailureNotAnUnsignedFile) {
  EXPECT_EQ(CheckSignedFile(kFailingRead), SignedCheck::kUnreadable);
  EXPECT_EQ(CheckSignedFile(dir_.File("missing.mfd").c_str()), SignedCheck::kUnsigned);
  EXPECT_EQ(CheckSignedFile(SignedDump().c_str()), SignedCheck::kSigned);
  const std::string out = dir_.File("out.txt");
  EXPECT_EQ(TaviRelatorioMFTxt(kFailingRead, out.c_str(), "Z", "000001", "000009"), 1);
  EXPECT_EQ(TaviGeraTxtTotal(kFailingRead, out.c_str()), 1);
  EXPECT_FALSE(platform::FileExists(out));
}

TEST_F(ExportBoundary, TheIdentityExportInventsNoModelForAFileItCannotRead) {
  WriteFileBytes(dir_.File("empty.mfd"), "");
  WriteFileBytes(dir_.File("one.mfd"), "x");
  WriteFileBytes(dir_.File("short.mfd"), std::string(63, '\0'));
  for (const std::string& path : {dir_.File("empty.mfd"), dir_.File("one.mfd"), dir_.File("short.mfd"),
                                  dir_.Path(), std::string(kFailingRead)}) {
    SCOPED_TRACE(path);
    char model[21] = "keep model", serial[21] = "keep serial";
    EXPECT_EQ(TaviDLLGetPrinterModelAndSerialNumber(path.c_str(), model, serial), 1);
    EXPECT_STREQ(model, "keep model");
    EXPECT_STREQ(serial, "keep serial");
  }
  // 64 bytes hold the fields: an identity is read (erased bytes give blanks).
  WriteFileBytes(dir_.File("fields.mfd"), std::string(64, '\xFF'));
  char model[21] = "keep model", serial[21] = "keep serial";
  EXPECT_EQ(TaviDLLGetPrinterModelAndSerialNumber(dir_.File("fields.mfd").c_str(), model, serial), 0);
  EXPECT_STRNE(model, "keep model");
}

// ---- The tax-file exports ---------------------------------------------------

using TipoEExport = int (*)(const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*, const char*, const char*, const char*,
                            const char*, const char*, const char*);

// The register file of group 2 over one day (ddmmyy), no identification texts.
int TipoE(TipoEExport fn, const char* d, const char* o, const std::string& day) {
  return fn(d, o, day.c_str(), day.c_str(), "", "", "", "2", "", "", "", "", "", "", "", "", "", "", "", "", "");
}

// Every export of a tax file over the live day, with its code for an
// output it may not write (a dump changed under the walk is 1 for all).
std::vector<ReportExport> TaxExports(const reporttest::LiveDump& live) {
  const EcfTime first(live.times.front());
  char ymd[9] = {};
  CRegManager::FormatDate(&first, ymd);
  const std::string day = std::string(ymd + 6, 2) + std::string(ymd + 4, 2) + std::string(ymd + 2, 2);
  const int year = std::atoi(std::string(ymd, 4).c_str());
  const int month = std::atoi(std::string(ymd + 4, 2).c_str());
  return {
      {"tipo E", [day](const char* d, const char* o) { return TipoE(TaviGeraRegistrosTipoE, d, o, day); }, 1},
      {"tipo E CAT52", [day](const char* d, const char* o) { return TipoE(TaviGeraRegistrosTipoE_CAT52, d, o, day); }, 1},
      {"tipo E v2", [day](const char* d, const char* o) { return TipoE(TaviGeraRegistrosTipoE_V2, d, o, day); }, 1},
      {"tipo E CAT52 v2",
       [day](const char* d, const char* o) { return TipoE(TaviGeraRegistrosTipoE_CAT52_V2, d, o, day); }, 1},
      {"partial tipo E",
       [day](const char* d, const char* o) {
         return TaviGeraRegistrosParciaisTipoE(d, o, "0", day.c_str(), day.c_str(), "", "", "", "1", "", "", "", "",
                                               "", "", "", "", "", "", "", "", "");
       },
       1},
      {"fiscal situation", [day](const char* d, const char* o) { return TaviRecuperaSituacaoFiscal(d, o, day.c_str()); }, 1},
      {"Sintegra",
       [year, month](const char* d, const char* o) {
         return TaviGeraSintegra(d, o, year, month, "LOJA", "RUA", 1, "", "CENTRO", "01234-567", "SAO PAULO", "", "",
                                 "JOSE", 63);
       },
       4},
      {"SPED ECF",
       [day](const char* d, const char* o) {
         return TaviGeraSpedFiscalECF(d, o, day.c_str(), day.c_str(), 'T', "5102", "", "65", "300");
       },
       1},
      {"SPED complete",
       [day](const char* d, const char* o) {
         return TaviGeraSpedFiscalCompleto(d, o, day.c_str(), day.c_str(), 'T', "5102", "", "65", "300", "LOJA",
                                           "3550308");
       },
       1},
  };
}

TEST_F(ExportBoundary, ATaxFileIsNeverWrittenOverACallFileOrSomethingNotARegularFile) {
  const std::string signedDump = SignedDump();
  std::vector<std::string> refused = CallFiles(signedDump);
  for (const std::string& out : NonRegularOutputs()) refused.push_back(out);
  ExpectEveryExportRefuses(TaxExports(day_), signedDump, refused);
  ExpectNonRegularOutputsKept();
}

TEST_F(ExportBoundary, ATaxFileWhoseDumpShrinksOrIsRewrittenUnderTheWalkIsNotWritten) {
  const std::string dump = Dump();
  std::vector<WalkExport> exports;
  for (const ReportExport& e : TaxExports(day_)) exports.push_back({e.name, e.run});
  ExpectEveryWalkFailsOnAChangedDump(dump, dir_.File("out.txt"), exports, [this] { ExpectNoLeftovers(); });
}

}  // namespace
