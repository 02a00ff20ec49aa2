// The checks of the command line's own values that several commands share:
// dates in every form the commands take, the texts typed on the terminal
// turned into the files' code page, and the dump and output checks made
// before the library is called.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "CliCommand.h"
#include "api/DumpOutline.h"

namespace cli {

namespace {

// An empty text fails too. The test has to come before std::stoi, which throws on a text without
// digits but accepts a sign or leading blanks.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The characters must already have passed AllDigits. With n at most 4 here, std::stoi can neither
// throw nor overflow.
int Number(const std::string& text, std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); }

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month indexes the table, so it must be 1 to 12. ParseDate tests the month earlier in the same
// condition, and its || stops before this call when that test fails. February 2024 gives 29,
// February 2023 gives 28.
int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The day, month and year of text in one of the forms, or false.
bool SplitDate(const std::string& text, int* day, int* month, int* year) {
  std::string digits;
  const std::size_t n = text.size();
  // The length is tested before any character is indexed, here and in the next form, so a short
  // text is never read past its end.
  if (n == 10 && text[4] == '-' && text[7] == '-') {  // YYYY-MM-DD
    const std::string y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d)) return false;
    *year = std::stoi(y);
    *month = std::stoi(m);
    *day = std::stoi(d);
    return true;
  }
  // Both separators must be the same character: 15/09/10 becomes 150910, while 15/09-10 drops to
  // the branch for bare digits and fails the digit test there.
  if ((n == 8 || n == 10) && (text[2] == '/' || text[2] == '-') && text[5] == text[2]) {
    digits = text.substr(0, 2) + text.substr(3, 2) + text.substr(6);  // DD/MM/YY(YY), DD-MM-YY(YY)
  } else if (n == 6 || n == 8) {
    digits = text;  // DDMMYY, DDMMYYYY
  } else {
    return false;
  }
  // Only the shape is settled here; ParseDate rejects impossible days and months. Six digits carry
  // a two-digit year counted from 2000, so 150910 gives 15, 9 and 2010.
  if (!AllDigits(digits)) return false;
  *day = Number(digits, 0, 2);
  *month = Number(digits, 2, 2);
  *year = digits.size() == 6 ? 2000 + Number(digits, 4, 2) : Number(digits, 4, 4);
  return true;
}

// The charset of the user's locale (LC_ALL, LC_CTYPE, LANG), without
// changing the process's own locale.
std::string LocaleCharset() {
  const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  // When the environment names a locale that cannot be loaded, the fallback is glibc's name for
  // plain ASCII, so text with accents is then refused rather than read in a guessed encoding.
  if (user == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  // The returned text belongs to the locale object, so it is copied before freelocale.
  const std::string charset = ::nl_langinfo_l(CODESET, user);
  ::freelocale(user);
  return charset;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Compares device and inode, so links and different spellings of one path count as the same file.
// If either path cannot be examined, such as an output that does not exist yet, the answer is
// false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can always be handed to
// a file call.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// A const at namespace scope is normally local to its file; the extern declaration in the included
// header is what lets the other commands link to it.
const char* const kDateForms = "DDMMYY, DD/MM/YY, DD-MM-YY, DDMMYYYY, DD/MM/YYYY or YYYY-MM-DD";

// Writes to out only after the whole date has passed, so a failed call leaves the caller's Date as
// it was.
bool ParseDate(const std::string& text, Date* out) {
  int day = 0, month = 0, year = 0;
  if (!SplitDate(text, &day, &month, &year)) return false;
  if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return false;
  char buffer[32];
  // The range check already holds each value within its width, so the remainders change nothing.
  std::snprintf(buffer, sizeof buffer, "%02d%02d%04d", day % 100, month % 100, year % 10000);
  out->day = day;
  out->month = month;
  out->year = year;
  out->ddmmyyyy = buffer;
  // Drops the century: 15092010 becomes 150910. This loses nothing because the years are limited
  // to 2000 to 2099.
  out->ddmmyy = out->ddmmyyyy.substr(0, 4) + out->ddmmyyyy.substr(6, 2);
  return true;
}

int CheckDate(const Call& call, const std::string& text, Date* out) {
  if (ParseDate(text, out)) return kExitOk;
  return UsageError(call, "'" + text + "' is not a date (" + kDateForms + ", 2000 to 2099)");
}

int CheckDateRange(const Call& call, const std::string& start, const std::string& end, Date* first, Date* last) {
  Date a, b;
  if (const int rc = CheckDate(call, start, &a)) return rc;
  if (const int rc = CheckDate(call, end, &b)) return rc;
  // Ordinal puts the year first, so plain numbers sort as dates: 5 March 2024 is 20240305. Equal
  // dates pass, which allows a range of one day.
  if (a.Ordinal() > b.Ordinal())
    return UsageError(call, "the date range is reversed: " + start + " comes after " + end);
  // Both results are stored only after every check, and either pointer may be null.
  if (first != nullptr) *first = a;
  if (last != nullptr) *last = b;
  return kExitOk;
}

int ToCodePage1252(const Call& call, const std::string& what, const std::string& text, std::string* out) {
  bool plain = true;
  for (const char c : text) plain = plain && static_cast<unsigned char>(c) < 0x80;
  // Bytes below 0x80 mean the same in code page 1252, so such a text, an empty one included, needs
  // neither the locale nor iconv.
  if (plain) {
    *out = text;
    return kExitOk;
  }
  const std::string charset = LocaleCharset();
  const iconv_t cd = ::iconv_open("CP1252", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return UsageError(call, what + ": the terminal's encoding " + charset + " cannot be converted to code page 1252");
  // Code page 1252 takes one byte per character, so this buffer cannot run full and a failed
  // conversion is due to the input.
  std::string converted(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* to = converted.data();
  std::size_t toLeft = converted.size();
  const std::size_t done = ::iconv(cd, &in, &inLeft, &to, &toLeft);
  // Saved at once, because iconv_close may change errno.
  const int error = errno;
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0) {
    // iconv lowers inLeft as it consumes input, so this is the offset of the first byte not
    // converted. In UTF-8 "AΩB" (4 bytes) it stops with 3 left, at is 1, and the loop below
    // extends the length to 2 over the continuation byte.
    const std::size_t at = text.size() - inLeft;
    if (error == EILSEQ && charset == "UTF-8" && at < text.size()) {
      // The character that stopped the conversion, as typed.
      std::size_t length = 1;
      while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
      return UsageError(call, what + " holds '" + text.substr(at, length) +
                                  "', a character that code page 1252 cannot hold");
    }
    return UsageError(call, what + " is not text in the terminal's encoding " + charset +
                                " or holds a character that code page 1252 cannot hold");
  }
  converted.resize(converted.size() - toLeft);
  *out = converted;
  return kExitOk;
}

int CheckDump(const Call& call, const std::string& path, bool rfdAllowed) {
  if (const int rc = CheckInputFile(call, "dump", path)) return rc;
  struct stat st;
  // Answers for an empty or one-byte file before OutlineDump is asked to read it.
  if (::stat(path.c_str(), &st) == 0 && st.st_size < 2) {
    return Nothing(call, Quoted(path) + " is not a dump: it holds " + std::to_string(st.st_size) +
                             (st.st_size == 1 ? " byte" : " bytes"));
  }
  const DumpOutline outline = OutlineDump(path);
  // Tested before identified, so that an .rfd file is settled by rfdAllowed alone.
  if (outline.reading == DumpReading::kRfd) {
    if (rfdAllowed) return kExitOk;
    return Failed(call, Quoted(path) + " is an .rfd file: this command reads the sections of a dump only");
  }
  if (outline.identified) return kExitOk;
  if (outline.reading == DumpReading::kUnreadable) {
    // Consulted only once reading has failed, to choose the message that fits; an unwritable
    // directory does not by itself reject a dump.
    if (::access(DirectoryOf(path).c_str(), W_OK | X_OK) != 0) {
      return Failed(call, "cannot read dump " + Quoted(path) + ": its directory is not writable, and a signed dump "
                          "is unpacked beside itself");
    }
    return Failed(call, "cannot read dump " + Quoted(path) + ": it cannot be mapped, or its signed data does not "
                        "unpack; see Tavidrel.log");
  }
  return Nothing(call, Quoted(path) + " is not a dump: no printer identification, no detail-tape pages");
}

int CheckOutputNamesNoInput(const Call& call, const char* what, const std::string& out,
                            const std::vector<std::string>& inputs) {
  for (const std::string& in : inputs) {
    // Compares the files themselves, so an output that reaches an input through a link is refused
    // as well.
    if (SameFile(out, in))
      return Failed(call, std::string("cannot write ") + what + " " + Quoted(out) + ": it is the input " + Quoted(in));
  }
  // The log of the walk is in the current directory.
  if (BaseName(out) == "Tavidrel.log" && (DirectoryOf(out) == "." || SameFile(DirectoryOf(out), ".")))
    return Failed(call, std::string("cannot write ") + what + " " + Quoted(out) + ": it is the library's log");
  return kExitOk;
}

int CheckOutput(const Call& call, const char* what, const std::string& out, const std::vector<std::string>& inputs) {
  // The general check of the path comes first; its status is returned unchanged and the comparison
  // with the inputs is then skipped.
  if (const int rc = CheckOutputFile(call, what, out)) return rc;
  return CheckOutputNamesNoInput(call, what, out, inputs);
}

}  // namespace cli
