// tavidrel sintegra: the Sintegra file of one month of a dump
// (TaviGeraSintegra).
//
// The month is given as MM/YYYY or MMYYYY; the taxpayer's name, address and
// contact of records 10 and 11 as options; --records chooses the record
// types (default all). While the detail tape is walked a progress bar goes
// to standard error when it is a terminal.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "ReportSelection.h"
#include "tavidrel.h"

namespace {

// The sintegra command turns its arguments into the values of one TaviGeraSintegra call and then
// interprets the outcome. Month, record types, street number and texts are parsed before the dump
// and the output path are checked, so a typing mistake is reported before any file is looked at.
// While the texts are converted, the options left without a value are gathered in one list. After
// a good export that list becomes a note on standard error, unless the file came out empty, which
// is reported instead.
std::string SintegraExplanation(int code) {
  switch (code) {
    case 1: return "the walk of the dump failed, or it has no detail-tape sections (a dump in the linear form); see "
                   "Tavidrel.log";
    case 3: return "the month is outside 1 to 12 or the year outside 1970 to 2099";
    case 4: return "the file could not be written whole";
    default: return "unexpected result";
  }
}

// The record types of --records, as the export's register flags.
struct RecordType {
  const char* name;
  // One bit for each type, so that types combine with OR and naming one twice changes nothing.
  uint8_t flag;
};
// The six flags add up to 63, the value RunSintegra uses when --records is absent. A new type
// needs its bit there too, and its name in the message of ParseRecords.
constexpr RecordType kRecordTypes[] = {{"60M", 1}, {"60A", 2}, {"60D", 4}, {"60I", 8}, {"60R", 16}, {"75", 32}};

// Splits the list at its commas and gathers the flags: "60M,75" gives 1 | 32 = 33. On an unknown
// word the flags gathered so far stay in *flags, so the caller must use them only when the result
// is zero.
int ParseRecords(const cli::Call& call, const std::string& list, uint8_t* flags) {
  *flags = 0;
  std::size_t at = 0;
  // The comparison is <= so that an empty last word is still looked at: "60M," has size 4 and
  // leaves at = 4, the word is empty and the list is refused. An empty list is refused the same
  // way.
  while (at <= list.size()) {
    const std::size_t comma = list.find(',', at);
    const std::string word = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    bool known = false;
    for (const RecordType& type : kRecordTypes) {
      if (word == type.name) {
        *flags = static_cast<uint8_t>(*flags | type.flag);
        known = true;
      }
    }
    if (!known) {
      return cli::UsageError(call, "'" + word + "' is no record type of --records (60M, 60A, 60D, 60I, 60R, 75)");
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return cli::kExitOk;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text,
// as ", --" contains ", ", is not replaced again without end. The searched text must not be empty,
// since it would then be found at every position.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// MM/YYYY or MMYYYY.
int ParseMonth(const cli::Call& call, const std::string& text, int* year, int* month) {
  std::string digits = text;
  // Only a slash at index 2 of a seven-character text is removed: "03/2024" becomes "032024",
  // which gives month 3 and year 2024. "3/2024" has six characters but keeps its slash and fails
  // the digit test, so the month needs its leading zero.
  if (digits.size() == 7 && digits[2] == '/') digits.erase(2, 1);
  bool ok = digits.size() == 6;
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  // Leaving here on a wrong length or a non-digit keeps std::stoi below from throwing.
  if (!ok) return cli::UsageError(call, "'" + text + "' is not a month (MM/YYYY or MMYYYY)");
  *month = std::stoi(digits.substr(0, 2));
  *year = std::stoi(digits.substr(2));
  // There is no upper limit for the year here: 2100 passes and is left to the export, whose code 3
  // stands for a year after 2099.
  if (*month < 1 || *month > 12 || *year < 1970) {
    return cli::UsageError(call, "'" + text + "' is not a month from 01/1970 on");
  }
  return cli::kExitOk;
}

int RunSintegra(const cli::Call& call) {
  int year = 0, month = 0;
  if (const int rc = ParseMonth(call, call.positional(2), &year, &month)) return rc;
  uint8_t flags = 63;
  if (call.Has("records")) {
    if (const int rc = ParseRecords(call, call.Value("records"), &flags)) return rc;
  }
  unsigned long number = 0;
  if (call.Has("number")) {
    // The limit is the largest 32-bit value, so the cast to uint32_t in the export call loses
    // nothing.
    if (const int rc = cli::ParseNumber(call, "--number", call.Value("number"), 0xFFFFFFFFul, &number)) return rc;
  }
  // The texts of records 10 and 11, in the file's code page.
  static const char* const kTexts[] = {"name",     "street",    "complement", "district",
                                       "cep",      "municipality", "telephone", "fax", "contact"};
  std::map<std::string, std::string> text;
  std::string left;
  for (const char* option : kTexts) {
    // Each option gets its entry in the map even when its text is empty, so the lookups in the
    // export call find all nine texts already converted.
    if (const int rc = cli::ToCodePage1252(call, std::string("--") + option, call.Value(option), &text[option])) return rc;
    // An option given with an empty text counts as not given. The names are joined by ", " without
    // dashes, which the note at the end adds.
    if (text[option].empty()) left += std::string(left.empty() ? "" : ", ") + option;
  }
  if (!call.Has("number")) left += std::string(left.empty() ? "" : ", ") + "number";
  const std::string& dump = call.positional(0);
  const std::string& out = call.positional(1);
  if (const int rc = cli::CheckDump(call, dump, false)) return rc;
  if (const int rc = cli::CheckOutput(call, "Sintegra file", out, {dump})) return rc;

  cli::ProgressBar bar = cli::ReportBar(0, 0, false);
  const int code = TaviGeraSintegra(dump.c_str(), out.c_str(), year, month, text["name"].c_str(),
                                    text["street"].c_str(), static_cast<uint32_t>(number),
                                    text["complement"].c_str(), text["district"].c_str(), text["cep"].c_str(),
                                    text["municipality"].c_str(), text["telephone"].c_str(), text["fax"].c_str(),
                                    text["contact"].c_str(), flags);
  bar.End();
  // Codes 1 and 4 concern the dump and the output file, so they are reported with both paths;
  // other failures go through SintegraExplanation.
  if (code == 1 || code == 4) return cli::ExportFailed(call, code, "Sintegra file", out, dump);
  if (code != 0) return cli::Result(call, code, 0, "'" + dump + "': " + SintegraExplanation(code));
  struct stat st {};
  // A month without a Z reduction still returns code 0, so the file's size tells the cases apart.
  // If stat fails, the file is not taken for empty and the command goes on.
  if (::stat(out.c_str(), &st) == 0 && st.st_size == 0) {
    return cli::Nothing(call, "no Z reduction of " + call.positional(2) + " in '" + dump + "': '" + out + "' is empty");
  }
  // The message supplies the first "--" and ReplaceAll the others: "fax, number" is shown as
  // "--fax, --number".
  if (!left.empty()) {
    cli::Note(call, "'" + out + "': records 10 and 11 hold blanks or zeros for the fields not given (--" +
                        ReplaceAll(left, ", ", ", --") + ")");
  }
  return cli::kExitOk;
}

}  // namespace

// RunSintegra looks the options up by these same names, nine of them through kTexts, so a name
// must be changed in both places.
TAVI_CLI_COMMAND({"sintegra", "<dump> <out> <month>", 3, 3, "the Sintegra file of one month",
                  {{"name", 1, "TEXT", "company name (record 10)"},
                   {"municipality", 1, "TEXT", "municipality (record 10)"},
                   {"fax", 1, "NUMBER", "fax (record 10)"},
                   {"street", 1, "TEXT", "street (record 11)"},
                   {"number", 1, "N", "street number (record 11)"},
                   {"complement", 1, "TEXT", "complement of the address (record 11)"},
                   {"district", 1, "TEXT", "district (record 11)"},
                   {"cep", 1, "NUMBER", "postal code (record 11)"},
                   {"telephone", 1, "NUMBER", "telephone (record 11)"},
                   {"contact", 1, "TEXT", "contact person (record 11)"},
                   {"records", 1, "LIST", "record types, comma-separated: 60M,60A,60D,60I,60R,75 (default all)"}},
                  "  <dump>   a detail-tape dump (.mfd or a signed dump) with its sections\n"
                  "  <out>    the Sintegra file (records of 126 characters and CR LF), replaced\n"
                  "           whole; a failure leaves no file\n"
                  "  <month>  MM/YYYY or MMYYYY, from 01/1970\n"
                  "For the state tax authority (Sintegra, the sales of the month by the ECF).\n"
                  "Records 10, 11 and 90 are always written; a field of 10 or 11 not given is\n"
                  "blank (texts) or zero (numbers), and the command names those fields on\n"
                  "standard error. A month without a Z reduction gives an empty file and\n"
                  "status 3. Texts are typed in the terminal's encoding and written in code\n"
                  "page 1252; a character that code page cannot hold is refused.\n",
                  &RunSintegra});
