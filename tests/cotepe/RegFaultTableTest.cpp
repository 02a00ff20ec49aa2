// The register-file exports (whole, fiscal-memory, partial, linear tape) and
// the fiscal situation
// under one failed file call at a time (support/ExportFaultTable.h): each
// fails with its code, leaves no file and keeps an older one as it was, or
// answers 0 with the whole file; the dump stays as it was; no work file,
// work directory or temporary outlives the call, and one that cannot be
// removed is named in the log; the output's directory renamed during the
// walk keeps no temporary.
#include <gtest/gtest.h>

#include <string>

#include "api/ExportInput.h"
#include "reports/ExportContext.h"
#include "support/ExportFaultTable.h"
#include "tavidrel.h"

namespace {

class RegFaultTable : public faulttable::FaultTableTest {
 protected:
  void SetUp() override {
    FaultTableTest::SetUp();
    dump_ = CopyDump(TAVI_SAMPLES_BUILT, "one-day.mfd");
  }
  std::string dump_;
};

int WholeFile(const std::string& dump, const std::string& out, const char* group) {
  return TaviGeraRegistrosTipoE(dump.c_str(), out.c_str(), "150324", "150324", "", "", "", group, "", "", "", "", "",
                                "", "", "", "", "", "", "", "B");
}

TEST_F(RegFaultTable, TheWholeFileOfTheDetailTapeAndTheFiscalMemory) {
  faulttable::RunFaultTable(Case("group 2", dump_, "e.txt", [this](const std::string& out) {
    return WholeFile(dump_, out, "2");
  }));
}

TEST_F(RegFaultTable, TheFiscalMemoryFile) {
  faulttable::RunFaultTable(Case("group 0", dump_, "e.txt", [this](const std::string& out) {
    return WholeFile(dump_, out, "0");
  }));
}

TEST_F(RegFaultTable, ThePartialFile) {
  faulttable::RunFaultTable(Case("partial", dump_, "p.txt", [this](const std::string& out) {
    return TaviGeraRegistrosParciaisTipoE(dump_.c_str(), out.c_str(), "0", "150324", "150324", "", "", "", "1", "",
                                          "", "", "", "", "", "", "", "", "", "", "", "");
  }));
}

TEST_F(RegFaultTable, TheFiscalSituation) {
  faulttable::RunFaultTable(Case("fiscal situation", dump_, "x.txt", [this](const std::string& out) {
    return TaviRecuperaSituacaoFiscal(dump_.c_str(), out.c_str(), "150324");
  }));
}

}  // namespace

namespace {

// The linear form of the tape (a dump whose header blocks are damaged) is
// walked by a generator of its own.
TEST_F(RegFaultTable, TheWholeFileOfALinearTape) {
  const std::string linear = CopyDump(TAVI_SAMPLES_BUILT, "linear-day.mfd");
  faulttable::RunFaultTable(Case("linear group 2", linear, "e.txt", [&](const std::string& out) {
    return TaviGeraRegistrosTipoE(linear.c_str(), out.c_str(), "180324", "180324", "", "", "", "2", "", "", "", "", "",
                                  "", "", "", "", "", "", "", "B");
  }));
}

}  // namespace

namespace {

// Every read of the dump's identification failed in turn: the
// identification says so, and the export's start refuses the dump as
// unreadable instead of walking it with a layout it may not have.
TEST_F(RegFaultTable, AReadErrorWhileTheDumpIsIdentifiedRefusesTheDump) {
  int identifyReads = 0;
  int prepareReads = 0;
  {
    faults::Scope counting(dump_);
    ASSERT_TRUE(g_ExportContext.IdentifyDumpModel(dump_.c_str()));
    identifyReads = counting.Calls(faults::Op::Read);
  }
  {
    faults::Scope counting(dump_);
    ExportInput input;
    ASSERT_EQ(input.Prepare(dump_.c_str()), kReportDone);
    prepareReads = counting.Calls(faults::Op::Read);
  }
  ASSERT_GE(identifyReads, 2);
  ASSERT_GT(prepareReads, identifyReads);
  for (int nth = 1; nth <= identifyReads; ++nth) {
    SCOPED_TRACE("identification read #" + std::to_string(nth));
    faults::Scope fault({faults::Op::Read, nth, EIO, dump_});
    EXPECT_FALSE(g_ExportContext.IdentifyDumpModel(dump_.c_str()));
    EXPECT_TRUE(fault.Fired());
  }
  for (int nth = 1; nth <= prepareReads; ++nth) {
    SCOPED_TRACE("start read #" + std::to_string(nth));
    faults::Scope fault({faults::Op::Read, nth, EIO, dump_});
    ExportInput input;
    EXPECT_EQ(input.Prepare(dump_.c_str()), kReportNotOpened);
    EXPECT_TRUE(fault.Fired());
  }
}

}  // namespace
