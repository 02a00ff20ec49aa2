// A register manager whose lists the tests fill by hand, and builders of
// the records, one field per argument.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cotepe/RegManager.h"
#include "support/ScopedCurrentDir.h"

namespace cotepetest {

// Copies a text into a record field of width bytes: its characters, no
// terminator added (the records come zero-filled).
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  std::memcpy(field, text, std::min(std::strlen(text), N));
}
// "%06d" and a zero.
template <std::size_t N>
void PutCounter(char (&field)[N], int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", value);
  std::memcpy(field, text, std::min<std::size_t>(7, N));
}

inline std::string Pad(const std::string& text, std::size_t width, char fill = ' ') {
  std::string out = text;
  out.resize(width, fill);
  return out;
}

class TestRegManager : public CRegManager {
 public:
  using CRegManager::counterWidth_;
  using CRegManager::currentTaxpayer_;
  using CRegManager::dataRead_;
  using CRegManager::devices_;
  using CRegManager::e03Requested_;
  using CRegManager::fileTexts_;
  using CRegManager::firstCrz_;
  using CRegManager::generationMode_;
  using CRegManager::interventions_;
  using CRegManager::lastCrz_;
  using CRegManager::mfIdentification_;
  using CRegManager::modelIndex_;
  using CRegManager::nonFiscalTotals_;
  using CRegManager::paymentTotals_;
  using CRegManager::periodEnd_;
  using CRegManager::periodStart_;
  using CRegManager::prints_;
  using CRegManager::reducaoZ_;
  using CRegManager::replayIdentification_;
  using CRegManager::totalizers_;
  using CRegManager::users_;
  using CRegManager::versions_;
  using CRegManager::WriteWork;

  // The lines that one writer writes (CR LF removed), in the file version
  // and mode set before; the counter width follows the version.
  std::vector<std::string> Lines(u32 (CRegManager::*writer)(), const std::string& path = "lines.txt") {
    counterWidth_ = FileVersion() == 2 ? 9 : 6;
    std::string error;
    if (!output_.Begin(path, {}, &error)) return {"cannot write " + path + ": " + error};
    outputOpen_ = 1;
    (this->*writer)();
    outputOpen_ = 0;
    if (!output_.Commit(&error)) return {"cannot commit: " + error};
    return SplitLines(ReadAll(path));
  }

  // The lines of a writer whose records have no counter field: the same
  // in both layouts (checked); the version is 1 again afterwards.
  std::vector<std::string> LinesOfBothLayouts(u32 (CRegManager::*writer)()) {
    SetFileVersion(2);
    const std::vector<std::string> appended = Lines(writer);
    SetFileVersion(1);
    const std::vector<std::string> fixed = Lines(writer);
    EXPECT_EQ(fixed, appended) << "the layouts differ";
    return fixed;
  }

  static std::string ReadAll(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  }

  // The lines of a file; every line must end with CR LF (a line without it
  // comes back with a "<no CR LF>" mark).
  static std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) {
        lines.push_back(text.substr(at) + "<no CR LF>");
        break;
      }
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
};

// Builders: the record with the given texts in their fields.
inline CotepeReducaoZRecord MakeZ(int crz, int cro, int coo, const char* movementDate, const char* date,
                                  const char* time, const char* grossSale14, const char* grandTotal14,
                                  const char* user = "01", char issqn = 'N') {
  CotepeReducaoZRecord z;
  PutCounter(z.crz, crz);
  PutCounter(z.cro, cro);
  PutCounter(z.coo, coo);
  Put(z.movementDate, movementDate);
  Put(z.date, date);
  Put(z.time, time);
  std::memcpy(z.grossSale, grossSale14, 14);  // byte 60 keeps its '0'
  std::memcpy(z.grandTotal, grandTotal14, 14);
  std::memcpy(z.userNumber, user, 2);
  z.userNumber[2] = '\0';
  z.issqnDiscounts = issqn;
  return z;
}

inline CotepeUserRecord MakeUser(const char* cnpj, const char* ie, int cro, const char* date, const char* time,
                                 const char* grandTotal18, const char* codeWord, const char* user,
                                 const char* currency2, const char* recordDate, const char* recordTime) {
  CotepeUserRecord u;
  std::memset(u.cnpj, 0, sizeof u.cnpj);
  Put(u.cnpj, cnpj);
  Put(u.ie, ie);
  PutCounter(u.cro, cro);
  Put(u.date, date);
  Put(u.time, time);
  Put(u.grandTotal, grandTotal18);
  Put(u.codeWord, codeWord);
  Put(u.userNumber, user);
  std::memcpy(u.currency, currency2, 2);
  std::memcpy(u.blanks, "  ", 2);
  Put(u.recordDate, recordDate);
  Put(u.recordTime, recordTime);
  return u;
}

// Runs in a fresh directory (the log and the output files go there) with a
// manager that holds a known identification.
class RegFileTest : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    testsupport::InTempDirTest::SetUp();
    CotepeIdentificationRecord& id = m.mfIdentification_;
    Put(id.serialNumber, "TV1000012345");
    id.memoryLetter = 'A';
    Put(id.ecfType, "ECF-IF");
    Put(id.brand, "TAVIMARK");
    Put(id.model, "RQ-8300 LN KZ");
    Put(id.softwareVersion, "01.00.03  ");
    Put(id.versionDate, "20230115");
    Put(id.versionTime, "101500");
    Put(id.cnpj, "12345678000195");
    Put(id.grandTotal, "000000000012345600");
    Put(id.userNumber, "01");
    Put(id.firstCrz, "000010");
    Put(id.lastCrz, "000014");
    Put(id.firstDate, "20240301");
    Put(id.lastDate, "20240331");
    m.modelIndex_ = 10;
    m.dataRead_ = 1;
    Put(m.fileTexts_.ecfNumber, "001");
  }

  // Fields 1 to 4 of E03 to E21.
  static std::string Head(int record) {
    char name[4];
    std::snprintf(name, sizeof name, "E%02d", record);
    return std::string(name) + Pad("TV1000012345", 20) + "A" + Pad("RQ-8300 LN KZ", 20);
  }

  void Period(const char* start, const char* end) {
    std::memcpy(m.periodStart_, start, 8);
    std::memcpy(m.periodEnd_, end, 8);
  }

  TestRegManager m;
};

}  // namespace cotepetest
