// What a CWinLogger itself writes: the rendered commands of a text or RTF
// report, and the DAV listing.
//
// DAV listing (the report text file, plain, one line per DAV, LF ends):
//
//   field  format          content
//   1      "%06d"          COO of the state when the heading was read
//   2      "%-13s"         DAV number: the text after "mero DAV: ", at most
//                          14 characters, ending before a zero, LF or CR
//   3      "%04d%02d%02d"  year, month, day of the heading's first time
//   4      "%-30s"         title: the command text from record byte 44, at
//                          most 24 characters, up to the first LF
//   5      "%06d"          CCF of the state
//   6      "%14s"          the total: the text from 34 characters after the
//                          start of "TOTAL  R$" up to the next LF;
//                          "00000000000000" when the DAV ends without one
//
//   000012;0000000123   ;20240102;ORCAMENTO               ;000007;      1.234,50
#include <cstdio>
#include <cstring>
#include <string>

#include "format/CommandRecord.h"
#include "format/TextFile.h"
#include "format/VirtualPrinter.h"
#include "reports/WinLogger.h"
#include "state/EcfState.h"

namespace {

constexpr u8 kMfReadingCode = 0x08;
constexpr char kRule[] = "------------------------------------------------\n";
constexpr char kDavHeading[] = "DOCUMENTO AUXILIAR VENDA";
constexpr char kDavNumberLabel[] = "mero DAV: ";
constexpr char kTotalLabel[] = "TOTAL  R$";
constexpr char kNoTotal[] = "00000000000000";
constexpr std::size_t kHeadingOffset = 6;   // record byte 18
constexpr std::size_t kTitleOffset = 32;    // record byte 44
constexpr std::size_t kTitleMax = 24;
constexpr std::size_t kDavNumberMax = 14;
constexpr std::size_t kTotalSkip = 34;

// The command bytes up to the first zero.
std::string CommandText(const CommandRecord& record) {
  const char* text = reinterpret_cast<const char*>(record.command);
  return std::string(text, strnlen(text, CommandRecord::kCommandCapacity));
}

bool IsEsc15(const CommandRecord& record) { return record.command[0] == 0x1B && record.command[1] == 0x15; }

// The text of `at` up to (not including) the first byte of stops, at most max.
std::string TakeUntil(const std::string& text, std::size_t at, std::size_t max, const char* stops) {
  std::string out;
  for (std::size_t i = at; i < text.size() && out.size() < max; ++i) {
    if (std::strchr(stops, text[i]) != nullptr) break;
    out.push_back(text[i]);
  }
  return out;
}

std::string TotalText(const std::string& text, std::size_t label) {
  const std::size_t at = label + kTotalSkip;
  if (at >= text.size()) return std::string();
  const std::size_t lf = text.find('\n', at);
  return text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
}

void WriteListing(const char* line) {
  g_TextFile.AppendText(line);
  g_TextFile.Flush();
}

}  // namespace

bool CWinLogger::ProcessCommand(CommandRecord* record, EcfState* state) {
  if (scannerImage != 0 && record->command[1] == kMfReadingCode) {
    PrintMfReadingHeader(record, state);
    return true;
  }
  return state->RenderCommand(record);
}

void CWinLogger::PrintMfReadingHeader(const CommandRecord* record, const EcfState* state) {
  char when[32];
  PackedDateTime(record->documentTime).Format(when);
  PrintToDocument("%s", kRule);
  PrintToDocument("           LEITURA DA MEMORIA FISCAL\n");
  PrintToDocument("%s", kRule);
  PrintToDocument("COO: %06u                  %s\n", state->GetCoo(), when);
  PrintToDocument("GNF: %06u\n", state->GetGnf());
  PrintToDocument("------------------------------------------------\n\n");
}

bool CWinLogger::ListDav(const CommandRecord* record, const EcfState* state, EcfTime start, EcfTime end) {
  // A total runs to its line end inside the 1,024 command bytes.
  char line[1400];
  // 1. Outside the dates.
  if (record->time < start || record->documentTime > end) {
    if (davOpen && IsEsc15(*record)) {
      std::snprintf(line, sizeof line, "%s\n", kNoTotal);
      WriteListing(line);
      davOpen = 0;
      return true;
    }
    return false;
  }
  const std::string text = CommandText(*record);
  // 2. Not a DAV heading: perhaps the total of an open line.
  if (std::memcmp(record->command + kHeadingOffset, kDavHeading, sizeof kDavHeading - 1) != 0) {
    const std::size_t label = text.find(kTotalLabel);
    if (davOpen && label != std::string::npos) {
      std::snprintf(line, sizeof line, "%14s\n", TotalText(text, label).c_str());
      WriteListing(line);
      davOpen = 0;
      return true;
    }
    return false;
  }
  // 3. A heading.
  if (davOpen && IsEsc15(*record)) {
    std::snprintf(line, sizeof line, "%s\n", kNoTotal);
    WriteListing(line);
    davOpen = 0;
    return true;
  }
  const std::string title = TakeUntil(text, kTitleOffset, kTitleMax, "\n");
  const std::size_t numberLabel = text.find(kDavNumberLabel);
  if (numberLabel == std::string::npos) return false;
  const std::string number = TakeUntil(text, numberLabel + sizeof kDavNumberLabel - 1, kDavNumberMax, "\r\n");
  const PackedDateTime day(record->time);
  const std::size_t totalLabel = text.find(kTotalLabel);
  if (totalLabel != std::string::npos) {
    std::snprintf(line, sizeof line, "%06u;%-13s;%04d%02d%02d;%-30s;%06u;%14s\n", state->GetCoo(),
                  number.c_str(), day.year, day.month, day.day, title.c_str(), state->GetCcf(),
                  TotalText(text, totalLabel).c_str());
    WriteListing(line);
    return true;
  }
  std::snprintf(line, sizeof line, "%06u;%-13s;%04d%02d%02d;%-30s;%06u;", state->GetCoo(), number.c_str(),
                day.year, day.month, day.day, title.c_str(), state->GetCcf());
  WriteListing(line);
  davOpen = 1;
  return true;
}
