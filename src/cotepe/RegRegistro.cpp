// The register-file line builder and its 21 field tables.
//
// The tables follow the published layout of the records: each row is one
// field, length and start column of a version-1 line, and its kind. Fields
// follow each other without gaps (checked below at compile time), so each
// record's line length is the start plus the length of its last field:
//
//   E01 166  E02 272  E03 106  E04 112  E05  82  E06  76  E07  62
//   E08  78  E09  65  E10  84  E11 136  E12 101  E13  72  E14 191
//   E15 267  E16  90  E17  80  E18  80  E19 191  E20 142  E21 106
#include "cotepe/RegRegistro.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "format/VirtualPrinter.h"
#include "reports/LogFiles.h"

namespace {

constexpr u32 N = kCotepeNumeric;
constexpr u32 X = kCotepeText;
constexpr u32 D = kCotepeDate;
constexpr u32 H = kCotepeTime;

using FieldTable = std::array<CotepeFieldSpec, kCotepeFieldsPerTable>;

// Fields 1 to 4, the same in every record from E03 on: record name, serial
// number, additional-memory letter, model.
#define COTEPE_HEAD {3, 0, X, 0}, {20, 3, X, 0}, {1, 23, X, 0}, {20, 24, X, 0}

constexpr FieldTable kE01 = {{{3, 0, X, 0}, {20, 3, X, 0}, {1, 23, X, 0}, {7, 24, X, 0},
                              {20, 31, X, 0}, {20, 51, X, 0}, {10, 71, X, 0}, {8, 81, D, 0},
                              {6, 89, H, 0}, {3, 95, N, 0}, {14, 98, N, 0}, {3, 112, X, 0},
                              {6, 115, N, 0}, {6, 121, N, 0}, {8, 127, D, 0}, {8, 135, D, 0},
                              {8, 143, X, 0}, {15, 151, X, 0}}};
constexpr FieldTable kE02 = {{{3, 0, X, 0}, {20, 3, X, 0}, {1, 23, X, 0}, {20, 24, X, 0},
                              {14, 44, N, 0}, {14, 58, X, 0}, {40, 72, X, 0}, {120, 112, X, 0},
                              {8, 232, D, 0}, {6, 240, H, 0}, {6, 246, N, 0}, {18, 252, N, 0},
                              {2, 270, N, 0}}};
constexpr FieldTable kE03 = {{COTEPE_HEAD, {2, 44, N, 0}, {8, 46, D, 0}, {6, 54, H, 0},
                              {14, 60, N, 0}, {14, 74, X, 0}, {18, 88, N, 0}}};
constexpr FieldTable kE04 = {{COTEPE_HEAD, {2, 44, N, 0}, {8, 46, D, 0}, {6, 54, H, 0},
                              {14, 60, N, 0}, {14, 74, X, 0}, {6, 88, N, 0}, {18, 94, N, 0}}};
constexpr FieldTable kE05 = {
    {COTEPE_HEAD, {14, 44, N, 0}, {8, 58, D, 0}, {6, 66, H, 0}, {10, 72, X, 0}}};
constexpr FieldTable kE06 = {
    {COTEPE_HEAD, {14, 44, N, 0}, {8, 58, D, 0}, {6, 66, H, 0}, {4, 72, X, 0}}};
constexpr FieldTable kE07 = {{COTEPE_HEAD, {10, 44, X, 0}, {8, 54, D, 0}}};
// Field 6 is the device's serial number: text.
constexpr FieldTable kE08 = {{COTEPE_HEAD, {14, 44, N, 0}, {20, 58, X, 0}}};
constexpr FieldTable kE09 = {
    {COTEPE_HEAD, {6, 44, N, 0}, {8, 50, D, 0}, {6, 58, H, 0}, {1, 64, X, 0}}};
constexpr FieldTable kE10 = {{COTEPE_HEAD, {6, 44, N, 0}, {8, 50, D, 0}, {6, 58, N, 0},
                              {6, 64, N, 0}, {14, 70, N, 0}}};
constexpr FieldTable kE11 = {{COTEPE_HEAD, {6, 44, N, 0}, {6, 50, N, 0}, {6, 56, N, 0},
                              {6, 62, N, 0}, {6, 68, N, 0}, {6, 74, N, 0}, {6, 80, N, 0},
                              {6, 86, N, 0}, {6, 92, N, 0}, {6, 98, N, 0}, {18, 104, N, 0},
                              {8, 122, D, 0}, {6, 130, H, 0}}};
constexpr FieldTable kE12 = {{COTEPE_HEAD, {2, 44, N, 0}, {6, 46, N, 0}, {6, 52, N, 0},
                              {6, 58, N, 0}, {8, 64, D, 0}, {8, 72, D, 0}, {6, 80, H, 0},
                              {14, 86, N, 0}, {1, 100, X, 0}}};
constexpr FieldTable kE13 = {
    {COTEPE_HEAD, {2, 44, N, 0}, {6, 46, N, 0}, {7, 52, X, 0}, {13, 59, N, 0}}};
// Fields 11 and 13 are the kinds 'V'/'P' of the adjustments: text.
constexpr FieldTable kE14 = {{COTEPE_HEAD, {2, 44, N, 0}, {6, 46, N, 0}, {6, 52, N, 0},
                              {8, 58, D, 0}, {14, 66, N, 0}, {13, 80, N, 0}, {1, 93, X, 0},
                              {13, 94, N, 0}, {1, 107, X, 0}, {14, 108, N, 0}, {1, 122, X, 0},
                              {13, 123, N, 0}, {1, 136, X, 0}, {40, 137, X, 0}, {14, 177, N, 0}}};
constexpr FieldTable kE15 = {{COTEPE_HEAD,     {2, 44, N, 0},   {6, 46, N, 0},   {6, 52, N, 0},
                              {3, 58, N, 0},   {14, 61, X, 0},  {100, 75, X, 0}, {7, 175, N, 0},
                              {3, 182, X, 0},  {8, 185, N, 0},  {8, 193, N, 0},  {8, 201, N, 0},
                              {14, 209, N, 0}, {7, 223, X, 0},  {1, 230, X, 0},  {7, 231, X, 0},
                              {13, 238, X, 0}, {13, 251, N, 0}, {1, 264, X, 0},  {1, 265, N, 0},
                              {1, 266, N, 0}}};
// Fields 12 and 13 are the document's date and time.
constexpr FieldTable kE16 = {{COTEPE_HEAD, {2, 44, N, 0}, {6, 46, N, 0}, {6, 52, N, 0},
                              {6, 58, N, 0}, {4, 64, N, 0}, {6, 68, N, 0}, {2, 74, X, 0},
                              {8, 76, D, 0}, {6, 84, H, 0}}};
// Field 8 is an amount: numeric.
constexpr FieldTable kE17 = {
    {COTEPE_HEAD, {2, 44, N, 0}, {6, 46, N, 0}, {15, 52, X, 0}, {13, 67, N, 0}}};
constexpr FieldTable kE19 = kE14;
constexpr FieldTable kE20 = {{COTEPE_HEAD, {2, 44, N, 0}, {6, 46, N, 0}, {6, 52, N, 0},
                              {3, 58, N, 0}, {15, 61, X, 0}, {13, 76, N, 0}, {13, 89, N, 0},
                              {13, 102, N, 0}, {13, 115, N, 0}, {1, 128, X, 0}, {13, 129, N, 0}}};
// Field 9 is the payment method's name: text.
constexpr FieldTable kE21 = {{COTEPE_HEAD, {2, 44, N, 0}, {6, 46, N, 0}, {6, 52, N, 0},
                              {6, 58, N, 0}, {15, 64, X, 0}, {13, 79, N, 0}, {1, 92, X, 0},
                              {13, 93, N, 0}}};

#undef COTEPE_HEAD

constexpr std::array<const FieldTable*, kCotepeRecordCount> kTables = {
    &kE01, &kE02, &kE03, &kE04, &kE05, &kE06, &kE07, &kE08, &kE09, &kE10, &kE11,
    &kE12, &kE13, &kE14, &kE15, &kE16, &kE17, &kE17, &kE19, &kE20, &kE21};

constexpr u32 FieldCount(const FieldTable& table) {
  u32 count = 0;
  while (count < kCotepeFieldsPerTable && table[count].length != 0) ++count;
  return count;
}

// Every field starts where the one before it ends, and nothing follows the
// last field.
constexpr bool Contiguous(const FieldTable& table) {
  u32 next = 0;
  const u32 count = FieldCount(table);
  for (u32 k = 0; k < count; ++k) {
    if (table[k].start != next) return false;
    next += table[k].length;
  }
  for (u32 k = count; k < kCotepeFieldsPerTable; ++k)
    if (table[k].length != 0 || table[k].start != 0 || table[k].kind != 0) return false;
  return true;
}

constexpr u32 LineLength(const FieldTable& table) {
  const u32 count = FieldCount(table);
  return count == 0 ? 0 : table[count - 1].start + table[count - 1].length;
}

constexpr bool AllContiguous() {
  for (const FieldTable* table : kTables)
    if (!Contiguous(*table)) return false;
  return true;
}
static_assert(AllContiguous(), "a field table has a gap or an overlap");

constexpr std::array<u32, kCotepeRecordCount> kLineLengths = {
    166, 272, 106, 112, 82, 76, 62, 78, 65, 84, 136, 101, 72, 191, 267, 90, 80, 80, 191, 142, 106};
constexpr bool LengthsMatch() {
  for (u32 r = 0; r < kCotepeRecordCount; ++r)
    if (LineLength(*kTables[r]) != kLineLengths[r]) return false;
  return true;
}
static_assert(LengthsMatch(), "a record's line length differs from its layout");

// The value at the field's full width (see the header); false when the value
// was wider than the width.
bool FitValue(const char* value, std::size_t valueLength, u32 width, bool numeric, std::string* out) {
  if (valueLength > width) {
    *out = numeric ? std::string(value + valueLength - width, width) : std::string(value, width);
    return false;
  }
  const std::size_t fill = width - valueLength;
  if (numeric)
    *out = std::string(fill, '0') + std::string(value, valueLength);
  else
    *out = std::string(value, valueLength) + std::string(fill, ' ');
  return true;
}

// A version-2 counter: the value read as a decimal integer (leading blanks
// and a sign accepted, reading stops at the first other character, no digits
// give 0), written with at least width digits, zero-padded on the left.
std::string CounterText(const char* value, u32 width) {
  const char* p = value;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::string digits;
  while (*p >= '0' && *p <= '9') {
    // Leading zeros add nothing; the digits are kept as text, so no value
    // overflows.
    if (!(digits.empty() && *p == '0')) digits.push_back(*p);
    ++p;
  }
  if (digits.empty()) digits = "0";
  std::string text = negative && digits != "0" ? "-" : "";
  const std::size_t used = text.size() + digits.size();
  if (used < width) text.append(width - used, '0');
  return text + digits;
}

void LogFieldError(u32 recordIndex, u32 field, const char* value, u32 width) {
  char head[96];
  std::snprintf(head, sizeof head, "Registro E%02u, campo %u: valor maior que o campo (%u): ",
                recordIndex + 1, field + 1, width);
  AppendLogMessage(std::string(head) + value);
}

}  // namespace

const CotepeFieldSpec* CotepeFieldTable(u32 recordIndex) {
  return recordIndex < kCotepeRecordCount ? kTables[recordIndex]->data() : nullptr;
}

u32 CotepeFieldCount(u32 recordIndex) {
  return recordIndex < kCotepeRecordCount ? FieldCount(*kTables[recordIndex]) : 0;
}

u32 CotepeRecordLength(u32 recordIndex) {
  return recordIndex < kCotepeRecordCount ? kLineLengths[recordIndex] : 0;
}

CRegRegistro::CRegRegistro(u32 layoutVersion) : version_(layoutVersion == 2 ? 2 : 1) {}

CRegRegistro::~CRegRegistro() = default;

bool CRegRegistro::SetField(u32 recordIndex, u32 fieldNumber, const char* value, u32 width) {
  if (value == nullptr || recordIndex >= kCotepeRecordCount) return false;
  if (record_ < 0) {
    record_ = static_cast<i32>(recordIndex);
    fields_.assign(CotepeFieldCount(recordIndex), Field{});
  } else if (static_cast<u32>(record_) != recordIndex) {
    return false;
  }
  const u32 index = fieldNumber == 0 ? 0 : fieldNumber - 1;
  if (index >= fields_.size()) return false;
  const CotepeFieldSpec& spec = CotepeFieldTable(recordIndex)[index];

  Field& field = fields_[index];
  bool fits = true;
  u32 fieldWidth = spec.length;
  if (version_ == 2 && width != 0) {
    fieldWidth = width;
    const std::string counter = CounterText(value, width);
    fits = FitValue(counter.data(), counter.size(), width, true, &field.text);
  } else {
    fits = FitValue(value, std::strlen(value), spec.length, spec.kind == kCotepeNumeric, &field.text);
  }
  if (!fits) LogFieldError(recordIndex, index, value, fieldWidth);
  if (!field.set && version_ == 2) order_.push_back(index);
  field.set = true;
  dirty_ = true;
  return fits;
}

void CRegRegistro::Compose() const {
  if (!dirty_) return;
  dirty_ = false;
  line_.clear();
  if (record_ < 0) return;
  const CotepeFieldSpec* table = CotepeFieldTable(static_cast<u32>(record_));
  auto fill = [&](u32 k) {
    return std::string(table[k].length, table[k].kind == kCotepeNumeric ? '0' : ' ');
  };
  if (version_ == 1) {
    for (u32 k = 0; k < fields_.size(); ++k) line_ += fields_[k].set ? fields_[k].text : fill(k);
    return;
  }
  for (u32 k : order_) line_ += fields_[k].text;
  for (u32 k = 0; k < fields_.size(); ++k)
    if (!fields_[k].set) line_ += fill(k);
}

u32 CRegRegistro::GetLength() const {
  Compose();
  return static_cast<u32>(line_.size());
}

const char* CRegRegistro::GetLine() const {
  Compose();
  return line_.c_str();
}

void FitFieldText(const char* source, u32 sourceLength, char* target, u32 targetLength,
                  const char* suffix) {
  std::string text(source == nullptr ? "" : source, source == nullptr ? 0 : strnlen(source, sourceLength));
  if (suffix != nullptr) text += suffix;
  text.resize(targetLength, ' ');
  std::memcpy(target, text.data(), targetLength);
  target[targetLength] = '\0';
}

std::string RightAlignWithZeros(const char* text, u32 width) {
  const std::string value = text == nullptr ? "" : text;
  const bool training = value == "MODO TREINAMEN";
  // The width that the text is aligned in: one less than width, except for
  // the training-mode text, which fills the whole width.
  const std::size_t span = training ? width : (width == 0 ? 0 : width - 1);
  if (value.size() >= span) return value;
  return std::string(span - value.size(), '0') + value;
}

void TranslateCp850Text(char* text, std::size_t length) {
  if (text == nullptr) return;
  for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) {
    const u8 byte = static_cast<u8>(text[i]);
    if (byte > 0x5F) text[i] = static_cast<char>(Cp850ToCp1252Map[byte - 0x60u]);
  }
}
