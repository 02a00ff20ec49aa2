// Helpers of the tax-file tests: a fixture that runs in a fresh directory
// with the module state reset, the log read back, a zeroed printer state,
// and the rows of a file read through the SQLite library as any user of the
// file would read them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "format/CommandRecord.h"
#include "format/EcfTime.h"
#include "format/Int96.h"
#include "format/InternalCommands.h"
#include "format/OleConversions.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "state/EcfState.h"
#include "support/ScopedCurrentDir.h"
#include "support/SqliteQuery.h"

namespace taxtest {

// "12.34" -> 123,400 (four implied decimals); a leading '-' negates.
inline Int96 Amount(const char* text) {
  const bool negative = *text == '-';
  if (negative) ++text;
  const char* point = std::strchr(text, '.');
  std::string digits(text, point != nullptr ? static_cast<std::size_t>(point - text) : std::strlen(text));
  std::string decimals = point != nullptr ? std::string(point + 1) : std::string();
  decimals.resize(4, '0');
  Int96 v(0);
  v.ParseText((digits + decimals).c_str());
  return negative ? -v : v;
}

// A fixed-width text field of the state or of a command, without its
// trailing blanks (at most limit bytes, to the first zero).
inline std::string Trimmed(const char* text, std::size_t limit) {
  std::size_t n = strnlen(text, limit);
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, n);
}

// A printer time of the calendar (UTC under the tests' pinned zone).
inline EcfTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  return OleDateTimeToEcfTime(COleDateTime(year, month, day, hour, minute, 0));
}

inline CommandRecord Command(u8 code, EcfTime time, const char* parameters = "") {
  CommandRecord r;
  r.command[0] = 0x1B;
  r.command[1] = code;
  std::memcpy(r.command + 2, parameters, std::strlen(parameters));
  r.length = static_cast<u16>(2 + std::strlen(parameters));
  r.time = time;
  return r;
}

// An item-sale command (176) built field by field.
struct Sale {
  const char* code;
  const char* description;
  u8 totalizer;
  const char* unitPrice;
  const char* quantity;
  const char* unit;  // two characters, or "" for none
  const char* surcharge = "0";
  const char* discount = "0";
};

inline CommandRecord SaleCommand(const Sale& s) {
  ItemSaleCommand c = MakeInternalCommand<ItemSaleCommand>(0x1B, kItemSaleCommandCode);
  std::memcpy(c.itemCode, s.code, std::strlen(s.code));
  std::memcpy(c.description, s.description, std::strlen(s.description));
  c.totalizer = s.totalizer;
  c.unitPrice = Amount(s.unitPrice);
  c.quantity = Amount(s.quantity);
  std::memcpy(c.unit, s.unit, std::strlen(s.unit));
  c.surcharge = Amount(s.surcharge);
  c.discount = Amount(s.discount);
  CommandRecord r;
  StoreInternalCommand(r, c);
  return r;
}

using Rows = testsupport::SqlRows;

// Every cell as text ("NULL" for a null cell).
inline Rows Query(const std::string& path, const std::string& sql) { return testsupport::QueryDatabase(path, sql); }

class TaxFilesTest : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    platform::ResetModuleState();
    state_ = std::make_unique<EcfState>();
    std::memset(static_cast<void*>(state_.get()), 0, sizeof(EcfState));
  }
  void TearDown() override {
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
  // The log file, "" while there is none.
  std::string LogText() const {
    return platform::FileExists(dir_.File("Tavidrel.log")) ? Log() : std::string();
  }
  std::string File(const char* name) const { return dir_.File(name); }
  bool Exists(const char* name) const { return platform::FileExists(dir_.File(name)); }

  std::unique_ptr<EcfState> state_;
};

// The fields of a SPED line ("|C405|...|"), the empty one before the first
// bar left out.
inline std::vector<std::string> BarFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 1;
  while (at < line.size()) {
    const std::size_t bar = line.find('|', at);
    if (bar == std::string::npos) break;
    fields.push_back(line.substr(at, bar - at));
    at = bar + 1;
  }
  return fields;
}

}  // namespace taxtest
