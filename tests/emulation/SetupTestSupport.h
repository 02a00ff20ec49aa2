// Small helpers of the set-up command tests: printed text with LF line
// ends, blank-padded fields and the centred lines of the documents, written
// from the document rules (48 columns, 24 in double width, the odd fill on
// the right).
#pragma once

#include <functional>
#include <string>

#include "fixtures/LiveEmulation.h"

namespace setuptest {

inline std::string Lf(const testsupport::LiveStep& step) {
  return testsupport::LiveEmulation::ToLf(step.printed);
}

inline std::string Padded(const std::string& text, std::size_t width) {
  std::string out = text;
  out.resize(width, ' ');
  return out;
}

inline std::string CenteredIn(std::size_t width, const std::string& text, char fill) {
  const std::size_t left = (width - text.size()) / 2;
  return std::string(left, fill) + text + std::string(width - text.size() - left, fill) + "\n";
}

// A printer with a fiscal memory that holds identification, user, Z and
// software-basic records (FiscalMemoryImageBuilder::PutTypicalMemory): its
// counter head leaves room in every area. more runs after the typical
// records are laid.
inline testsupport::LivePrinterProfile WithTypicalFiscalMemory(
    std::function<void(testsupport::FiscalMemoryImageBuilder&)> more = {}) {
  testsupport::LivePrinterProfile profile;
  profile.fiscalMemory = testsupport::LiveFiscalMemory::kErased;
  profile.prepareFiscalMemory = [more](testsupport::FiscalMemoryImageBuilder& b) {
    b.PutTypicalMemory();
    if (more) more(b);
  };
  return profile;
}

// A line centred in 24 double-width columns.
inline std::string Expanded(const std::string& text, char fill) { return CenteredIn(24, text, fill); }
// A line centred in 48 columns.
inline std::string Centered48(const std::string& text, char fill) { return CenteredIn(48, text, fill); }

}  // namespace setuptest
