// CSpedManager: the file, its line writer and the field formatters (see
// SpedManager.h); the blocks are in SpedBlock0.cpp, SpedBlockC.cpp and
// SpedBlocks.cpp.
#include "sped/SpedManager.h"

#include <cstdio>
#include <cstring>

#include "platform/ModuleState.h"
#include "reports/LogFiles.h"

CSpedManager g_SpedManager;

namespace {

void ResetSpedManager() { g_SpedManager.RestoreSpedLoadTimeState(); }
// The constant exists only so that the registration runs during static initialisation;
// g_SpedManager, defined above it in the same file, is already built by then.
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetSpedManager);

constexpr std::size_t kNameWidth = 100;
constexpr std::size_t kObservationWidth = 6;
constexpr std::size_t kMunicipalityWidth = 7;
constexpr std::size_t kCfopWidth = 4;

// The largest amount a field holds (18 digits): sums stop there instead of
// wrapping.
constexpr i64 kAmountLimit = 999999999999999999LL;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal text read as strtol would, over at most length characters (a
// zero byte ends it early): leading blanks, a sign, digits. Values beyond
// 18 digits stop growing.
i64 ReadInteger(const char* text, int length) {
  if (text == nullptr) return 0;
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  i64 v = 0;
  for (; i < length && IsDigit(text[i]); ++i) {
    const int d = text[i] - '0';
    // The limit is tested before multiplying, so the product cannot overflow. Once v reaches
    // kAmountLimit each further digit leaves it there.
    v = v <= (kAmountLimit - d) / 10 ? v * 10 + d : kAmountLimit;
  }
  return negative ? -v : v;
}

// A rate text ("65", "300", "0.65") read as a decimal number, times 10,000
// (four decimals kept, the rest cut); capped at 10,000,000,000 (a rate text
// of one million: 10,000 %).
i64 ReadRate(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  constexpr i64 kCap = 10000000000LL;
  i64 v = 0;
  for (; IsDigit(*text); ++text) {
    // Digits past the cap are read but not added. That keeps v below about 100,000,000,010, so the
    // multiplication by 10,000 below still fits in 64 bits.
    if (v <= kCap) v = v * 10 + (*text - '0');
  }
  v *= 10000;
  if (*text == '.') {
    ++text;
    i64 scale = 1000;
    // The scale runs 1000, 100, 10, 1 and then 0, which drops the fifth decimal onwards. "0.65"
    // gives 6 x 1000 + 5 x 100 = 6,500, while "65" gives 650,000.
    for (; IsDigit(*text); ++text, scale /= 10) {
      if (scale > 0) v += (*text - '0') * scale;
    }
  }
  if (v > kCap) v = kCap;
  return negative ? -v : v;
}

}  // namespace

std::string SpedDayText(const COleDateTime& date) {
  char text[16];
  // The remainders bound every number to its width, so the result is eight digits whatever the
  // date object holds.
  std::snprintf(text, sizeof text, "%02u%02u%04u", static_cast<unsigned>(date.GetDay()) % 100u,
                static_cast<unsigned>(date.GetMonth()) % 100u, static_cast<unsigned>(date.GetYear()) % 10000u);
  return text;
}

// strnlen stops at the width, so a field filled to its last byte without a zero is not read beyond
// its end.
std::string SpedField(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

CSpedManager::~CSpedManager() = default;

// Restores the base manager first, then gives this class's fields the same values as their
// initialisers in the header. A field added to the class needs a line here, or its value survives
// the module reset.
void CSpedManager::RestoreSpedLoadTimeState() {
  RestoreLoadTimeState();
  zItems_.clear();
  zDocuments_.clear();
  summary_.clear();
  profile_ = 'B';
  cfop_.clear();
  observationCode_.clear();
  name_.clear();
  municipalityCode_.clear();
  pisRate_ = 0;
  cofinsRate_ = 0;
  icmsTotal_ = 0;
  counters_.fill(0);
}

// --- formatters ----------------------------------------------------------------

int CSpedManager::TextLength(const char* text) {
  if (text == nullptr) return 0;
  int last = 0;
  for (int i = 0; text[i] != '\0'; ++i) {
    // Only the space counts as a blank. Inner and leading spaces are included in the length, and a
    // text of spaces alone gives 0.
    if (text[i] != ' ') last = i + 1;
  }
  return last;
}

int CSpedManager::TextLengthMax(const char* text, int max) {
  const int n = TextLength(text);
  return n < max ? n : max;
}

std::string CSpedManager::SanitizeField(const char* text, std::size_t max) {
  if (text == nullptr) return {};
  std::size_t first = 0;
  while (text[first] == ' ') ++first;
  const std::size_t end = first + static_cast<std::size_t>(TextLength(text + first));
  std::string out(text + first, end - first);
  for (char& c : out) {
    // A bar inside a field would be taken for a separator and shift every field after it.
    if (c == '|') c = '!';
  }
  // The cut follows the trimming, so leading blanks use up none of the max characters.
  if (out.size() > max) out.resize(max);
  return out;
}

std::string CSpedManager::FormatCents(i64 cents) {
  const char* sign = cents < 0 ? "-" : "";
  // Adding 1 before negating lets even the smallest i64 be turned positive without overflow: -1234
  // becomes 1233 + 1 = 1234. The sign is printed apart because the quotient loses it for small
  // amounts: -5 gives "-0,05".
  const u64 magnitude = cents < 0 ? static_cast<u64>(-(cents + 1)) + 1u : static_cast<u64>(cents);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu,%02llu", sign, static_cast<unsigned long long>(magnitude / 100u),
                static_cast<unsigned long long>(magnitude % 100u));
  return text;
}

std::string CSpedManager::FormatThousandths(i64 value) {
  const char* sign = value < 0 ? "-" : "";
  // Same sign handling as FormatCents, with three decimals: -1500 gives "-1,500".
  const u64 magnitude = value < 0 ? static_cast<u64>(-(value + 1)) + 1u : static_cast<u64>(value);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu,%03llu", sign, static_cast<unsigned long long>(magnitude / 1000u),
                static_cast<unsigned long long>(magnitude % 1000u));
  return text;
}

std::string CSpedManager::FormatAmount(const char* digits, int length, int scale) {
  const i64 v = ReadInteger(digits, length);
  switch (scale) {
    case 0: return std::to_string(v);
    // Integer division cuts the extra digits: "12345" at scale 3 becomes 1234 cents, "12,34", and
    // "1234567" at scale 5 gives the same text.
    case 3: return FormatCents(v / 10);
    case 5: return FormatCents(v / 1000);
    default: return FormatCents(v);
  }
}

std::string CSpedManager::FormatQuantity(const char* digits, int length) {
  return FormatThousandths(ReadInteger(digits, length));
}

std::string CSpedManager::CstForTotalizer(const char* code) {
  if (code == nullptr || code[0] == '\0') return "090";
  const bool taxed = code[0] == 'T' || (code[1] != '\0' && code[2] == 'T');
  if (code[0] == 'N') return "041";
  if (code[0] == 'I') return "040";
  if (code[0] == 'F') return "030";
  return taxed ? "000" : "090";
}

std::string CSpedManager::RateForTotalizer(const char* code) {
  char digits[5] = "0000";
  const char* from = nullptr;
  if (code != nullptr && code[0] == 'T') {
    // With the T in front, one character stands between it and the rate: "T01800" reads "1800". A
    // lone "T" has no rate and gives "0,00".
    from = code[1] != '\0' ? code + 2 : nullptr;
  } else if (code != nullptr && code[0] != '\0' && code[1] != '\0' && code[2] == 'T') {
    from = code + 3;
  }
  if (from != nullptr) {
    std::size_t n = 0;
    while (n < 4 && from[n] != '\0') {
      digits[n] = from[n];
      ++n;
    }
    // The terminator shortens the default "0000" to what was copied, so a short rate is read as
    // hundredths: "01T7" gives "0,07".
    digits[n] = '\0';
  }
  return FormatAmount(digits, static_cast<int>(std::strlen(digits)), 2);
}

i64 CSpedManager::IcmsCents(const char* rateText, i64 baseCents) {
  // The rate in hundredths of a percent: "18,00" -> 1800.
  i64 rate = 0;
  // Stays -1 until a comma or point is met, then counts the decimals read. A second separator or
  // any other character ends the reading.
  int decimals = -1;
  for (const char* p = rateText; p != nullptr && *p != '\0'; ++p) {
    if (IsDigit(*p)) {
      // Digits after the second decimal are dropped, not rounded.
      if (decimals < 2) {
        rate = rate * 10 + (*p - '0');
        if (decimals >= 0) ++decimals;
      }
    } else if ((*p == ',' || *p == '.') && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  // Pads the missing decimals so the rate is in hundredths of a percent: "18" becomes 1800 and
  // "18,5" becomes 1850.
  for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) rate *= 10;
  if (rate <= 0 || baseCents <= 0) return 0;
  // base x rate / 10,000, rounded half up, split so that it cannot overflow.
  return (baseCents / 10000) * rate + ((baseCents % 10000) * rate + 5000) / 10000;
}

std::string CSpedManager::ComputeIcms(const char* rateText, const char* baseText) {
  // 32 is only a ceiling; the text normally ends earlier, at its zero byte or first non-digit. A
  // null text counts as a base of 0.
  return FormatCents(IcmsCents(rateText, ReadInteger(baseText, baseText != nullptr ? 32 : 0)));
}

std::string CSpedManager::ComputeContribution(i64 cents, char kind) const {
  // Any kind other than 'P' takes the COFINS rate.
  const i64 rate = kind == 'P' ? pisRate_ : cofinsRate_;
  if (rate <= 0) return "0";
  // A negative amount gives "0,00", unlike a missing rate, which gives "0".
  if (cents < 0) cents = 0;
  // cents x rate / 100,000,000 (the rate holds the percentage's text times
  // 10,000, the percentage a hundredth), cut to the cent.
  constexpr i64 kUnit = 100000000LL;
  // 1.000,00 is 100,000 cents; at the rate text 65 (650,000) the result is 650 cents, "6,50".
  // Splitting keeps the product of the remainder below 10^18, provided the rate respects the cap
  // applied by ReadRate.
  const i64 n = (cents / kUnit) * rate + ((cents % kUnit) * rate) / kUnit;
  return FormatCents(n);
}

std::string CSpedManager::ComputeContribution(const char* centsText, char kind) const {
  return ComputeContribution(ReadInteger(centsText, centsText != nullptr ? 32 : 0), kind);
}

std::string CSpedManager::FormatBuyerId(const char* text) {
  if (text == nullptr) return {};
  std::string digits;
  for (const char* p = text; *p != '\0' && digits.size() < 14; ++p) {
    if (IsDigit(*p)) digits.push_back(*p);
  }
  const std::size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) return text;
  // Counts digits from the first non-zero one. "12345678000195" has 14 and is returned whole;
  // "00012345678909" has 11, so its last 11 are returned, "12345678909".
  if (digits.size() - firstNonZero > 11) return digits;
  return digits.size() > 11 ? digits.substr(digits.size() - 11) : digits;
}

// --- the file --------------------------------------------------------------------

bool CSpedManager::WriteLine(const std::string& line) {
  // outputOpen_ is set only while GenerateFile writes its blocks, so a line sent at another time
  // is refused.
  if (outputOpen_ == 0) return false;
  std::string text = line.substr(0, static_cast<std::size_t>(TextLength(line.c_str())));
  text += "\r\n";
  if (!output_.Write(text)) {
    // The flag outlives the call. Block writers such as WriteBlockD ignore the result of
    // WriteRegister and return true, so this is how GenerateFile learns that a line was lost.
    outputFailed_ = true;
    return false;
  }
  return true;
}

bool CSpedManager::WriteRegister(const std::vector<std::string>& fields, SpedCounter block, SpedCounter reg) {
  std::string line = "|";
  for (const std::string& field : fields) {
    line += field;
    line += '|';
  }
  // A line that failed is not counted. The closing registers add themselves to the counter before
  // they are written: after D001 the counter is 1 and D990 states 2.
  if (!WriteLine(line)) return false;
  ++counters_[block];
  // kSpedCounterCount means no register of its own. It is also one past the last counter, so it
  // must be tested before it is used as an index.
  if (reg != kSpedCounterCount) ++counters_[reg];
  return true;
}

bool CSpedManager::GenerateFile(const std::string& outPath, const COleDateTime& start, const COleDateTime& end,
                                const SpedFileSettings& settings, std::string* error) {
  std::string localError;
  // From here on error is never null, so every failure path can write through it.
  if (error == nullptr) error = &localError;
  // 1. The period texts.
  const auto periodText = [](const COleDateTime& date, char out[9]) {
    char text[32];
    // Year first here, unlike the day-first dates that SpedDayText gives the registers.
    std::snprintf(text, sizeof text, "%04u%02u%02u", static_cast<unsigned>(date.GetYear()) % 10000u,
                  static_cast<unsigned>(date.GetMonth()) % 100u, static_cast<unsigned>(date.GetDay()) % 100u);
    std::memcpy(out, text, 8);
    out[8] = '\0';
  };
  periodText(start, periodStart_);
  periodText(end, periodEnd_);
  // 2 to 5. The settings; every text field, counter and sum afresh.
  profile_ = settings.profile;
  pisRate_ = ReadRate(settings.pisRate);
  cofinsRate_ = ReadRate(settings.cofinsRate);
  // Cut to four characters before trimming, so leading blanks count among the four: " 5102" ends
  // as "510".
  std::string cfop = settings.cfop != nullptr ? std::string(settings.cfop).substr(0, kCfopWidth) : std::string();
  cfop_ = SanitizeField(cfop.c_str(), kCfopWidth);
  observationCode_ = SanitizeField(settings.observationCode, kObservationWidth);
  name_ = SanitizeField(settings.name, kNameWidth);
  municipalityCode_ = SanitizeField(settings.municipalityCode, kMunicipalityWidth);
  if (municipalityCode_.empty()) municipalityCode_ = "0000000";
  // The closing registers, block 9 and E110 are written from these counters and this sum; values
  // left by an earlier generation would be added to the new ones.
  counters_.fill(0);
  icmsTotal_ = 0;
  summary_.clear();
  zItems_.clear();
  zDocuments_.clear();

  // 6. The output, through its temporary.
  outputFailed_ = false;
  // Clears a read failure kept from an earlier generation, which would otherwise make this one
  // fail at the end.
  workReadFailure_ = CotepeWorkReadFailure();
  // The input paths go along so that an output naming one of them is refused. An empty name never
  // reaches Begin, which is why its error text is set here.
  if (outPath.empty() || !output_.Begin(outPath, inputPaths_, error)) {
    if (outPath.empty()) *error = "no output name";
    AppendLogMessage("O arquivo SPED n\xC3\xA3o p\xC3\xB4" "de ser criado: " + outPath + " (" + *error + ")");
    return false;
  }
  outputOpen_ = 1;

  // 7. The identification of the fiscal memory, completed from the tape.
  CotepeIdentificationRecord& mf = mfIdentification_;
  const CotepeIdentificationRecord& tape = replayIdentification_;
  const auto empty = [](const char* field, std::size_t width) {
    // A field holding only blanks counts as empty, and the copy to text stops at the field's
    // width.
    return TextLength(std::string(field, strnlen(field, width)).c_str()) == 0;
  };
  // The tape only fills gaps; a value from the fiscal memory is never replaced. Since mf refers to
  // the member, the completed record stays in the manager after the call.
  if (empty(mf.serialNumber, sizeof mf.serialNumber)) std::memcpy(mf.serialNumber, tape.serialNumber, sizeof mf.serialNumber);
  if (mf.memoryLetter == '\0') mf.memoryLetter = tape.memoryLetter;
  if (empty(mf.ecfType, sizeof mf.ecfType)) std::memcpy(mf.ecfType, tape.ecfType, sizeof mf.ecfType);
  if (empty(mf.brand, sizeof mf.brand)) std::memcpy(mf.brand, tape.brand, sizeof mf.brand);
  if (empty(mf.model, sizeof mf.model)) std::memcpy(mf.model, tape.model, sizeof mf.model);

  // 8. The blocks.
  if (settings.complete) WriteBlock0(start, end);
  WriteBlockC(start, end, settings.complete);
  // The order is part of the result: E110 prints icmsTotal_, the sum of the C490 lines, so block E
  // follows block C, and block 9 comes last because it counts the lines of all the others.
  if (settings.complete) {
    WriteBlockD();
    WriteBlockE(start, end);
    WriteBlockG();
    WriteBlockH();
    WriteBlock1();
    WriteBlock9();
  }

  // 9. Put in place only when every line went out.
  outputOpen_ = 0;
  // A failed read of a work file can leave records out while every line that was written went out
  // correctly, so it is tested apart from the write failures.
  if (workReadFailure_.failed) {
    output_.Abort();
    *error = "a work file could not be read: " + workReadFailure_.what;
    AppendLogMessage("O arquivo SPED n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + outPath + " (" + *error + ")");
    return false;
  }
  // Both the flag kept by WriteLine and the output's own state must be clear before the temporary
  // may replace the target.
  if (outputFailed_ || output_.Failed()) {
    output_.Abort();
    *error = "a line could not be written";
    AppendLogMessage("O arquivo SPED n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + outPath + " (" + *error + ")");
    return false;
  }
  if (!output_.Commit(error)) {
    AppendLogMessage("O arquivo SPED n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + outPath + " (" + *error + ")");
    return false;
  }
  return true;
}
