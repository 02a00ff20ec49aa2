// The XML export under one failed file call at a time
// (support/ExportFaultTable.h): it fails with its code, leaves no file and
// keeps an older one as it was, or answers 0 with the whole file; the dump
// stays as it was; no temporary outlives the call; the output's directory
// renamed during the walk keeps no temporary.
#include <gtest/gtest.h>

#include <string>

#include "support/ExportFaultTable.h"
#include "tavidrel.h"

namespace {

class XmlFaultTable : public faulttable::FaultTableTest {};

TEST_F(XmlFaultTable, TheWholeTape) {
  const std::string dump = CopyDump(TAVI_SAMPLES_BUILT, "one-day.mfd");
  faulttable::RunFaultTable(Case("whole tape", dump, "all.xml", [&](const std::string& out) {
    return TaviGeraXmlTotal(dump.c_str(), out.c_str());
  }));
}

}  // namespace
