#include "sintegra/SintegraLayout.h"

#include <cstdio>
#include <cstring>

#include "reports/LogFiles.h"
#include "sintegra/TaxFieldHelpers.h"

namespace {

constexpr u32 N = kSintegraNumeric;
constexpr u32 X = kSintegraText;

// Each row: field, width, offset, kind.
constexpr SintegraLayoutField k60M[] = {
    {0, 2, 0, N},     // "60"
    {1, 1, 2, X},     // "M"
    {2, 8, 3, N},     // movement date
    {3, 20, 11, X},   // equipment (serial number)
    {4, 3, 31, N},    // ECF number
    {5, 2, 34, X},    // "2D", model of the document
    {6, 6, 36, N},    // COO at the start of the day
    {7, 6, 42, N},    // COO at the end of the day
    {8, 6, 48, N},    // CRZ
    {9, 3, 54, N},    // CRO
    {10, 16, 57, N},  // gross sale
    {11, 16, 73, N},  // grand total
};
constexpr SintegraLayoutField k60A[] = {
    {0, 2, 0, N},    // "60"
    {1, 1, 2, X},    // "A"
    {2, 8, 3, N},    // date
    {3, 20, 11, X},  // equipment
    {4, 4, 31, X},   // rate text
    {5, 12, 35, N},  // total of the day and rate
};
constexpr SintegraLayoutField k60D[] = {
    {0, 2, 0, N},    // "60"
    {1, 1, 2, X},    // "D"
    {2, 8, 3, N},    // movement date
    {3, 20, 11, X},  // equipment
    {4, 14, 31, X},  // product code
    {5, 13, 45, N},  // quantity
    {6, 16, 58, N},  // value
    {7, 16, 74, N},  // ICMS base
    {8, 4, 90, X},   // rate text, "DESC" or "CANC"
    {9, 13, 94, N},  // ICMS value
};
constexpr SintegraLayoutField k60I[] = {
    {0, 2, 0, N},     // "60"
    {1, 1, 2, X},     // "I"
    {2, 8, 3, N},     // movement date
    {3, 20, 11, X},   // equipment
    {4, 2, 31, X},    // "2D"
    {5, 6, 33, N},    // COO
    {6, 3, 39, N},    // item number
    {7, 14, 42, X},   // product code
    {8, 13, 56, N},   // quantity
    {9, 13, 69, N},   // unit price
    {10, 12, 82, N},  // ICMS base
    {11, 4, 94, X},   // rate text, "CANC" or "DESC"
    {12, 12, 98, N},  // ICMS value
};
constexpr SintegraLayoutField k60R[] = {
    {0, 2, 0, N},    // "60"
    {1, 1, 2, X},    // "R"
    {2, 6, 3, N},    // month and year, MMYYYY
    {3, 14, 9, X},   // product code
    {4, 13, 23, N},  // quantity
    {5, 16, 36, N},  // value
    {6, 16, 52, N},  // ICMS base
    {7, 4, 68, X},   // rate text
};
constexpr SintegraLayoutField k75[] = {
    {0, 2, 0, N},      // "75"
    {1, 8, 2, N},      // first day of the period
    {2, 8, 10, N},     // last day of the period
    {3, 14, 18, X},    // product code
    {4, 8, 32, X},     // NCM code (blank)
    {5, 53, 40, X},    // description
    {6, 6, 93, X},     // unit
    {7, 5, 99, N},     // IPI rate
    {8, 4, 104, N},    // ICMS rate
    {9, 5, 108, N},    // reduction of the tax base
    {10, 13, 113, N},  // base of the tax substitution
};
constexpr SintegraLayoutField k90[] = {
    {0, 2, 0, N},     // "90"
    {1, 14, 2, N},    // CNPJ
    {2, 14, 16, X},   // IE
    {3, 2, 30, N},    // record type totalled
    {4, 8, 32, N},    // its total
    {5, 1, 125, N},   // number of records 90
};
constexpr SintegraLayoutField k10[] = {
    {0, 2, 0, N},     // "10"
    {1, 14, 2, N},    // CNPJ
    {2, 14, 16, X},   // IE
    {3, 35, 30, X},   // name
    {4, 30, 65, X},   // municipality
    {5, 2, 95, X},    // state code
    {6, 10, 97, N},   // fax
    {7, 8, 107, N},   // first day of the period
    {8, 8, 115, N},   // last day of the period
    {9, 1, 123, X},   // code of the layout structure
    {10, 1, 124, X},  // nature of the operations
    {11, 1, 125, X},  // purpose of the file
};
constexpr SintegraLayoutField k11[] = {
    {0, 2, 0, N},     // "11"
    {1, 34, 2, X},    // street
    {2, 5, 36, N},    // number
    {3, 22, 41, X},   // complement
    {4, 15, 63, X},   // district
    {5, 8, 78, N},    // CEP
    {6, 28, 86, X},   // contact
    {7, 12, 114, N},  // telephone
};

template <std::size_t Count>
constexpr bool NumberedInOrder(const SintegraLayoutField (&fields)[Count]) {
  for (std::size_t i = 0; i < Count; ++i) {
    if (fields[i].field != i || fields[i].offset + fields[i].width > kSintegraRecordLength) return false;
    if (i > 0 && fields[i].offset < fields[i - 1].offset + fields[i - 1].width) return false;
  }
  return true;
}
static_assert(NumberedInOrder(k60M) && NumberedInOrder(k60A) && NumberedInOrder(k60D) &&
              NumberedInOrder(k60I) && NumberedInOrder(k60R) && NumberedInOrder(k75) &&
              NumberedInOrder(k90) && NumberedInOrder(k10) && NumberedInOrder(k11));

template <std::size_t Count>
constexpr SintegraLayout Layout(const char* record, const SintegraLayoutField (&fields)[Count]) {
  return SintegraLayout{record, fields, static_cast<u32>(Count)};
}

// The characters of text without the blanks at either end.
std::string_view WithoutOuterBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string_view();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The digits of a scaled amount: the four-decimal value with `drop` decimals
// cut, zeros in front up to width; the first width characters when longer.
// Made in out (kSintegraDigitsBuffer characters).
std::string_view ScaledDigits(const Int96& value, u32 width, u32 drop, const char* what, char* out) {
  char buffer[Int96::FormatBufferSize(0)];
  const char* digits = value.Format(buffer, '0', 0);
  const std::size_t length = std::strlen(digits);
  const bool negative = !value.IsNonNegative();
  const std::size_t zeros = length < width + drop ? width + drop - length : 0;
  if (negative || length > width + drop) {
    char whole[Int96::kTextSize];
    LogSintegraFieldMisfit(value.ToText(whole), width, what);
  }
  // Only the first width characters are kept: the zeros, then the digits.
  std::memset(out, '0', zeros < width ? zeros : width);
  if (zeros < width) std::memcpy(out + zeros, digits, width - zeros);
  return std::string_view(out, width);
}

std::string ScaledText(const Int96& value, u32 width, u32 drop, const char* what) {
  char out[kSintegraDigitsBuffer];
  return std::string(ScaledDigits(value, width, drop, what, out));
}

constexpr char kAmountWhat[] = "valor em centavos";
constexpr char kQuantityWhat[] = "quantidade em mil\xC3\xA9simos";

}  // namespace

const SintegraLayout SintegraLayoutTable[kSintegraLayoutCount] = {
    Layout("60M", k60M), Layout("60A", k60A), Layout("60D", k60D),
    Layout("60I", k60I), Layout("60R", k60R), Layout("75", k75),
    Layout("90", k90),   Layout("10", k10),   Layout("11", k11),
};

void LogSintegraFieldMisfit(const std::string& value, u32 width, const std::string& where) {
  AppendLogMessage("Sintegra: o valor \"" + value + "\" n\xC3\xA3o cabe em " + std::to_string(width) +
                   " posi\xC3\xA7\xC3\xB5" "es (" + where + ").");
}

void NewSintegraRecord(SintegraRecordBuffer* record) {
  std::memset(record->text, ' ', sizeof record->text);
  record->lineEnd[0] = '\r';
  record->lineEnd[1] = '\n';
}

void SetSintegraRecordField(SintegraRecordBuffer* record, u32 layoutIndex, u16 field,
                            std::string_view value) {
  if (layoutIndex >= kSintegraLayoutCount) return;
  const SintegraLayout& layout = SintegraLayoutTable[layoutIndex];
  if (field >= layout.count) {
    AppendLogMessage(std::string("Sintegra: o registro ") + layout.record + " n\xC3\xA3o tem o campo " +
                     std::to_string(field) + ".");
    return;
  }
  const SintegraLayoutField& f = layout.fields[field];
  char* out = record->text + f.offset;
  const std::string_view text = f.kind == kSintegraNumeric ? WithoutOuterBlanks(value) : value;
  if (text.size() > f.width) {
    LogSintegraFieldMisfit(std::string(value), f.width, "campo " + std::to_string(field) + " do registro " + layout.record);
  }
  const std::size_t used = text.size() < f.width ? text.size() : f.width;
  if (f.kind == kSintegraNumeric) {
    std::memset(out, '0', f.width - used);
    if (used != 0) std::memcpy(out + (f.width - used), text.data(), used);  // an empty view may hold no pointer
  } else {
    if (used != 0) std::memcpy(out, text.data(), used);
    std::memset(out + used, ' ', f.width - used);
  }
}

std::string SintegraAmountText(const Int96& amount, u32 width) { return ScaledText(amount, width, 2, kAmountWhat); }

std::string SintegraQuantityText(const Int96& quantity, u32 width) {
  return ScaledText(quantity, width, 1, kQuantityWhat);
}

std::string_view SintegraAmountDigits(const Int96& amount, u32 width, char* buffer) {
  return ScaledDigits(amount, width, 2, kAmountWhat, buffer);
}

std::string_view SintegraQuantityDigits(const Int96& quantity, u32 width, char* buffer) {
  return ScaledDigits(quantity, width, 1, kQuantityWhat, buffer);
}

std::string_view SintegraCountDigits(u32 value, u32 width, char* buffer) {
  // A u32 has at most ten digits; a longer field takes zeros in front.
  char digits[10];
  std::size_t n = 0;
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10u);
    value /= 10u;
  } while (value != 0);
  const char* first = digits + sizeof digits - n;
  if (n > width) {
    LogSintegraFieldMisfit(std::string(first, n), width, "contador");
    std::memcpy(buffer, first, width);
  } else {
    std::memset(buffer, '0', width - n);
    std::memcpy(buffer + (width - n), first, n);
  }
  return std::string_view(buffer, width);
}

std::string SintegraCountText(u32 value, u32 width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  if (text.size() > width) {
    LogSintegraFieldMisfit(text, width, "contador");
    text.resize(width);
  }
  return text;
}

std::string SintegraNumberText(const std::string& text, u32 width) {
  std::string digits = text;
  StripCharacters(digits.data(), ".-,/ ()");
  RightAlignZeroFill(digits.data());
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  const std::size_t cut = digits.size() - width;
  if (digits.find_first_not_of('0') < cut) LogSintegraFieldMisfit(text, width, "n\xC3\xBAmero");
  return digits.substr(cut);
}

namespace {

// The last width digits of value, zero-filled (value not negative).
void PutDigits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10u);
    value /= 10u;
  }
}

// A date field zero-filled to width digits ("%04d", "%02d"); a value that
// does not fit (a field of no date) as the formatted output writes it.
void AppendField(std::string* out, int value, int width) {
  char part[16];
  if (value >= 0 && value < (width == 4 ? 10000 : 100)) {
    PutDigits(part, static_cast<unsigned>(value), width);
    out->append(part, static_cast<std::size_t>(width));
  } else {
    std::snprintf(part, sizeof part, "%0*d", width, value);
    out->append(part);
  }
}

}  // namespace

std::string SintegraDateText(const COleDateTime& date, const char* format) {
  if (date.GetStatus() != COleDateTime::valid || format == nullptr) return std::string();
  // Every record writer formats a date per row: each field is computed once
  // and written without the formatted-output machinery.
  int year = -1, month = -1, day = -1;
  std::string out;
  for (const char* p = format; *p != 0; ++p) {
    if (p[0] == '%' && (p[1] == 'Y' || p[1] == 'm' || p[1] == 'd')) {
      ++p;
      if (*p == 'Y') {
        if (year < 0) year = date.GetYear();
        AppendField(&out, year, 4);
      } else {
        int& field = *p == 'm' ? month : day;
        if (field < 0) field = *p == 'm' ? date.GetMonth() : date.GetDay();
        AppendField(&out, field, 2);
      }
    } else {
      out += *p;
    }
  }
  return out;
}

void EcfTimeToDateText(const EcfTime* time, char out[9]) {
  const PackedDateTime packed(time != nullptr ? *time : EcfTime(0u));
  PutDigits(out, static_cast<unsigned>(packed.year % 10000u), 4);
  PutDigits(out + 4, static_cast<unsigned>(packed.month % 100u), 2);
  PutDigits(out + 6, static_cast<unsigned>(packed.day % 100u), 2);
  out[8] = '\0';
}

Int96 OleCurrencyToInt96(const COleCurrency* value) {
  Int96 amount(0);
  if (value != nullptr) amount.InitLong(value->m_cur.int64);
  return amount;
}

void SintegraRateText(u16 rate, char out[5]) {
  char text[8];
  std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(rate));
  if (rate > 9999) LogSintegraFieldMisfit(text, 4, "al\xC3\xADquota");
  std::memcpy(out, text, 4);
  out[4] = '\0';
}
