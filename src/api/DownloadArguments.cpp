// Argument checks of the download exports (DownloadArguments.h).
#include "api/DownloadArguments.h"

#include <cstdlib>
#include <cstring>

#include "link/DwProtocol.h"
#include "link/LinkCommands.h"
#include "platform/OleTypes.h"
#include "reports/ExportContext.h"

namespace {

constexpr i64 kMaxCoo = 999999;
constexpr i64 kMaxUser = 999;

// Text without digits, such as "x", reads as 0 and so passes wherever low is 0; only a null or
// empty text fails before the range test. The value is stored in out even when it is out of range.
bool InRange(const char* text, i64 low, i64 high, i64* out) {
  return ReadDecimal(text, out) && *out >= low && *out <= high;
}

// A DDMMYY text of exactly six digits naming day 1-31 and month 1-12.
bool ReadDdmmyy(const char* text, int out[3]) {
  // The length is tested first because CheckMfdSelection later copies exactly six characters from
  // the same text.
  return text != nullptr && std::strlen(text) == 6 && ReadDdmmyyDigits(text, out);
}

}  // namespace

bool ReadDecimal(const char* text, i64* out) {
  if (text == nullptr || text[0] == '\0') return false;
  long long v = std::strtoll(text, nullptr, 10);
  // strtoll saturates on overflow, so an overlong number still lands on the limit: "99999999999"
  // becomes 2147483647, which then fails the COO and user ranges instead of wrapping into them.
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  if (v < -0x80000000LL) v = -0x80000000LL;
  *out = v;
  return true;
}

int CheckMfdSelection(const char* selector, const char* first, const char* last, const char* user,
                      MfdSelection* out) {
  *out = MfdSelection{};
  const char which = selector != nullptr ? selector[0] : '\0';
  if (which == '0') return 0;
  if (which == '1') {
    int a[3] = {}, b[3] = {};
    if (!ReadDdmmyy(first, a) || !ReadDdmmyy(last, b)) return 7;
    // Year, month and day are weighted so that integer order is date order: 311299 gives 991231.
    // The two-digit year carries no century, so 010100 gives 101 and a range from 311299 to 010100
    // returns 8.
    const int firstKey = a[2] * 10000 + a[1] * 100 + a[0];
    const int lastKey = b[2] * 10000 + b[1] * 100 + b[0];
    if (firstKey > lastKey) return 8;
    out->kind = MfdSelection::kDates;
    // Six bytes are copied without a terminator; the seventh stays zero from the reset of out at
    // the top.
    std::memcpy(out->firstDate, first, 6);
    std::memcpy(out->lastDate, last, 6);
    return 0;
  }
  if (which == '2') {
    i64 f = 0, l = 0, u = 0;
    if (!InRange(first, 0, kMaxCoo, &f) || !InRange(last, 0, kMaxCoo, &l)) return 9;
    if (!InRange(user, 0, kMaxUser, &u)) return 10;
    if (f > l) return 11;
    out->kind = MfdSelection::kCoos;
    out->firstCoo = static_cast<u32>(f);
    out->lastCoo = static_cast<u32>(l);
    out->user = static_cast<u16>(u);
    return 0;
  }
  return -1;
}

bool CheckAddressSelection(const char* kind, const char* start, const char* end, const char* number,
                           AddressSelection* out) {
  i64 k = 0, n = 0, s = 0, e = 0;
  // The values go to locals first, so a failure leaves out untouched, unlike CheckMfdSelection,
  // which resets it at once.
  if (!InRange(kind, 0, 9, &k) || !InRange(number, 0, 999, &n) || !InRange(start, 0, 99999999, &s) ||
      !InRange(end, 0, 99999999, &e)) {
    return false;
  }
  out->kind = static_cast<u32>(k);
  out->number = static_cast<u32>(n);
  out->start = static_cast<u32>(s);
  out->end = static_cast<u32>(e);
  return true;
}

bool MakePrintTapeCommand(const char* selector, const char* a, const char* b, const char* c,
                          std::vector<u8>* out) {
  const char which = selector != nullptr ? selector[0] : '\0';
  if (which == '0') {
    const auto cmd = MakeDateRangeCommand('c', "010100", "311299");
    out->assign(cmd.begin(), cmd.end());
    return true;
  }
  if (which == '1') {
    i64 first = 0, last = 0, user = 0;
    if (!InRange(a, 0, kMaxCoo, &first) || !InRange(b, 0, kMaxCoo, &last) || !InRange(c, 0, kMaxUser, &user)) {
      return false;
    }
    const auto cmd = MakeCooRangeCommand('c', static_cast<u32>(first), static_cast<u32>(last), static_cast<u32>(user));
    out->assign(cmd.begin(), cmd.end());
    return true;
  }
  if (which == '2') {
    if (a == nullptr || b == nullptr) return false;
    char d1[7] = {}, d2[7] = {};
    COleDateTime check;
    // The parsed date is discarded; the call serves only to refuse days missing from the calendar,
    // such as 310224, which the day and month limits of CheckMfdSelection let through.
    if (!SetDateText(d1, a) || !SetDateText(d2, b) || !ParseDdmmyyDate(d1, &check) ||
        !ParseDdmmyyDate(d2, &check)) {
      return false;
    }
    const auto cmd = MakeDateRangeCommand('c', d1, d2);
    out->assign(cmd.begin(), cmd.end());
    return true;
  }
  return false;
}
