// The SPED Fiscal exports (ECF registers and the complete file) under one
// failed file call at a time (support/ExportFaultTable.h): each fails with
// its code, leaves no file and keeps an older one as it was, or answers 0
// with the whole file; the dump stays as it was; no work file, work
// directory or temporary outlives the call; the output's directory renamed
// during the walk keeps no temporary.
#include <gtest/gtest.h>

#include <string>

#include "support/ExportFaultTable.h"
#include "tavidrel.h"

namespace {

class SpedFaultTable : public faulttable::FaultTableTest {
 protected:
  void SetUp() override {
    FaultTableTest::SetUp();
    dump_ = CopyDump(TAVI_SAMPLES_BUILT, "one-day.mfd");
  }
  std::string dump_;
};

TEST_F(SpedFaultTable, TheEcfRegisters) {
  faulttable::RunFaultTable(Case("ECF", dump_, "ecf.txt", [this](const std::string& out) {
    return TaviGeraSpedFiscalECF(dump_.c_str(), out.c_str(), "150324", "150324", 'A', "5102", "", "65", "300");
  }));
}

TEST_F(SpedFaultTable, TheCompleteFile) {
  faulttable::RunFaultTable(Case("complete", dump_, "all.txt", [this](const std::string& out) {
    return TaviGeraSpedFiscalCompleto(dump_.c_str(), out.c_str(), "150324", "150324", 'B', "5102", "", "65", "300",
                                      "LOJA", "3550308");
  }));
}

}  // namespace
