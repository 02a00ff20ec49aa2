#include "format/VirtualPrinter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format/PrintFormat.h"
#include "format/TextFile.h"
#include "platform/ModuleState.h"

VirtualPrinter g_VirtualPrinter;

namespace {
void ResetVirtualPrinter() { g_VirtualPrinter.Reset(); }
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetVirtualPrinter);

constexpr u8 kLineFeed = 0x0A;
constexpr u8 kShiftOut = 0x0E;     // SO: double width for the rest of the line
constexpr u8 kShiftIn = 0x0F;      // SI after ESC: condensed
constexpr u8 kDoubleWidthOff = 0x15;
constexpr u8 kEsc = 0x1B;
constexpr u8 kGs = 0x1D;

enum EscapeState : int {
  kPlain = 0,
  kAfterEsc = 1,
  kSkipParameter = 2,
  kGsFirst = 50,
  kGsSecond = 51,
  kGsSelector = 52,
  kGsInterval = 53,        // selector '0': the interval, no text
  kGsIntervalText = 54,    // other selectors: the interval, then a text
  kGsRepeatText = 55,
};

// The byte the report gets for a printed byte (code page 850 to 1252 from 96
// on), for every byte value.
constexpr std::array<u8, 256> MakeReportCodePage() {
  std::array<u8, 256> table{};
  for (u32 b = 0; b < 256; ++b) table[b] = static_cast<u8>(b < 96 ? b : Cp850ToCp1252Map[b - 96u]);
  return table;
}
constexpr std::array<u8, 256> kReportCodePage = MakeReportCodePage();
u8 ToReportCodePage(u8 b) { return kReportCodePage[b]; }
}  // namespace

// An object with static storage starts zero-filled; Reset gives the same
// state at run time.
void VirtualPrinter::Reset() {
  std::memset(formatBuffer, 0, sizeof formatBuffer);
  escapeState = kPlain;
  linePosition = 0;
  doubleWidth = false;
  condensed = false;
  repeatInterval = 0;
  repeatCounter = 0;
  repeatLength = 0;
  std::memset(repeatText, 0, sizeof repeatText);
}

namespace {
// What vsnprintf would put in the print buffer for a text copied whole: its
// first length bytes, at most the buffer less its terminating zero.
int CutToBuffer(std::size_t length) {
  return static_cast<int>(length < VirtualPrinter::kFormatBufferSize - 1 ? length
                                                                         : VirtualPrinter::kFormatBufferSize - 1);
}
}  // namespace

int PrintToDocument(const char* format, ...) {
  VirtualPrinter& vp = g_VirtualPrinter;
  // Most calls print a fixed text, a lone string or a string of a given
  // length: those are interpreted as they stand, the bytes vsnprintf would
  // have formatted, without formatting them.
  const std::size_t plain = static_cast<std::size_t>(strchrnul(format, '%') - format);
  if (format[plain] == '\0') {
    const int n = CutToBuffer(plain);
    vp.Interpret(reinterpret_cast<const u8*>(format), n);
    return n;
  }
  va_list args;
  va_start(args, format);
  const char* text = nullptr;
  std::size_t length = 0;
  if (std::strcmp(format, "%s") == 0) {
    text = va_arg(args, const char*);
    if (text != nullptr) length = std::strlen(text);
  } else if (std::strcmp(format, "%.*s") == 0) {
    const int precision = va_arg(args, int);
    text = va_arg(args, const char*);
    if (text != nullptr) {
      length = precision < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(precision));
    }
  }
  va_end(args);
  if (text != nullptr) {
    const int n = CutToBuffer(length);
    vp.Interpret(reinterpret_cast<const u8*>(text), n);
    return n;
  }
  // The conversions of the handlers are formatted here; anything else by
  // the C library.
  va_start(args, format);
  int n = FormatPrintText(vp.formatBuffer, sizeof vp.formatBuffer, format, args);
  va_end(args);
  if (n == -1) {
    va_start(args, format);
    n = std::vsnprintf(vp.formatBuffer, sizeof vp.formatBuffer, format, args);
    va_end(args);
  }
  // vsnprintf answers the length the whole result would have had: only the
  // bytes really in the buffer are interpreted.
  if (n < 0) n = 0;
  if (n > VirtualPrinter::kFormatBufferSize - 1) n = VirtualPrinter::kFormatBufferSize - 1;
  vp.Interpret(reinterpret_cast<const u8*>(vp.formatBuffer), n);
  return n;
}

void VirtualPrinter::Interpret(const u8* bytes, int count) {
  // The escape state in a local for the call (nothing called from here reads
  // it), stored back at the end.
  int state = escapeState;
  for (int i = 0; i < count; ++i) {
    const u8 b = bytes[i];
    switch (state) {
      case kPlain:
        if (b == kLineFeed) {
          EndLine();  // a full line is ended here too, once
        } else if (b == kShiftOut) {
          condensed = false;
          g_TextFile.SmallOff();
          doubleWidth = true;
          g_TextFile.LargeOn();
        } else if (b == kDoubleWidthOff) {
          EndDoubleWidth();
        } else if (b == kEsc) {
          state = kAfterEsc;
        } else if (b == kGs) {
          state = kGsFirst;
        } else if (b >= 32) {
          // The printable run from here, in one go.
          i += EmitPrintableRun(bytes + i, count - i) - 1;
        }
        break;

      case kAfterEsc:
        state = kPlain;
        switch (b) {
          case kShiftIn: condensed = true; g_TextFile.SmallOn(); break;
          case 'H':
          case '@': condensed = false; g_TextFile.SmallOff(); break;
          case 'E': g_TextFile.BoldOn(); break;
          case 'F': g_TextFile.BoldOff(); break;
          case '4': g_TextFile.ItalicOn(); break;
          case '5': g_TextFile.ItalicOff(); break;
          case '~': PrintTotalRule(); break;
          case ' ':
          case '-':
          case '3':
          case 'W': state = kSkipParameter; break;
          default: break;  // paper cuts and codes without an effect
        }
        break;

      case kSkipParameter:
        state = kPlain;
        break;

      case kGsFirst:
        state = kGsSecond;
        break;

      case kGsSecond:
        state = kGsSelector;
        break;

      case kGsSelector:
        state = b == '0' ? kGsInterval : kGsIntervalText;
        break;

      case kGsInterval:
      case kGsIntervalText:
        TakeInterval(b);
        repeatLength = 0;
        std::memset(repeatText, 0, sizeof repeatText);
        state = state == kGsIntervalText ? kGsRepeatText : kPlain;
        break;

      case kGsRepeatText:
        if (b == 0) {
          state = kPlain;
        } else if (repeatLength < kRepeatTextMax) {
          repeatText[repeatLength++] = static_cast<char>(b);
        }
        break;

      default:
        state = kPlain;
        break;
    }
  }
  // The end of the formatted text ends a repeat text as its zero byte would.
  // A sequence whose selector asks for an interval and a text also ends here
  // when the interval is still due: the handlers end calls with such complete
  // sequences (GS 'F' 0xFF '2', GS 0xF9 '#' t), and taking the next call's
  // bytes as their interval and text would swallow the text of the following
  // document. The interval then stays as it was. Only selector '0' (interval
  // alone) may take its interval from the next call.
  if (state == kGsRepeatText || state == kGsIntervalText) state = kPlain;
  escapeState = state;
}

void VirtualPrinter::TakeInterval(u8 interval) {
  if (interval != repeatInterval) repeatCounter = 0;
  repeatInterval = interval;
}

namespace {
constexpr u64 kEachByte = 0x0101010101010101ull;
constexpr u64 kHighBits = 0x8080808080808080ull;

// The high bit of every byte of x below n (n at most 128). A byte that is
// truly below n is always marked; a byte above one that is may be marked too
// (the borrow runs upwards), so the lowest mark is always a true one and a
// word has a mark exactly when one of its bytes is below n.
constexpr u64 BytesBelow(u64 x, u64 n) { return (x - n * kEachByte) & ~x & kHighBits; }
// The bytes the report code page changes: 96, 127 and 128 and above, marked
// as BytesBelow marks.
constexpr u64 BytesMapped(u64 x) {
  return (x & kHighBits) | BytesBelow(x ^ (0x60 * kEachByte), 1) | BytesBelow(x ^ (0x7F * kEachByte), 1);
}
static_assert(BytesBelow(0x2020202020202020ull, 32) == 0 && BytesBelow(0x20201F2020202020ull, 32) != 0);
static_assert(BytesMapped(0x5F617E2020202020ull) == 0 && BytesMapped(0x2020602020202020ull) != 0 &&
              BytesMapped(0x7F20202020202020ull) != 0 && BytesMapped(0x20202020202020C7ull) != 0);

u64 LoadWord(const u8* bytes) {
  u64 x = 0;
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

// The marks of the first n bytes of a word (n up to 8).
constexpr u64 FirstBytes(int n) { return n >= 8 ? ~0ull : (1ull << (8 * n)) - 1; }

struct PrintableScan {
  int length;   // bytes from the start up to count or the first byte below 32
  bool mapped;  // the report code page changes one of them
};

// Eight bytes a step; the last step of a run of at least eight bytes reads
// the word that ends at count, so no byte past count is read.
PrintableScan ScanPrintableWords(const u8* bytes, int count) {
  int n = 0;
  u64 mapped = 0;
  if (count < 8) {
    for (; n < count && bytes[n] >= 32; ++n) mapped |= kReportCodePage[bytes[n]] != bytes[n] ? 1u : 0u;
    return {n, mapped != 0};
  }
  while (n < count) {
    const int left = count - n;
    // The next (up to) eight bytes in the low bytes of x.
    const u64 x = left >= 8 ? LoadWord(bytes + n) : LoadWord(bytes + count - 8) >> (8 * (8 - left));
    const int most = left < 8 ? left : 8;
    const u64 stops = BytesBelow(x, 32) & FirstBytes(most);
    const int taken = stops == 0 ? most : __builtin_ctzll(stops) / 8;
    mapped |= BytesMapped(x) & FirstBytes(taken);
    n += taken;
    if (stops != 0) break;
  }
  return {n, mapped != 0};
}

#if defined(__SSE2__)
// Sixteen bytes a step, one mask bit per byte; the last step of a run of at
// least sixteen bytes reads the sixteen that end at count and drops the
// bits of the bytes already seen. Shorter texts go by words.
PrintableScan ScanPrintable(const u8* bytes, int count) {
  if (count < 16) return ScanPrintableWords(bytes, count);
  const __m128i controlMax = _mm_set1_epi8(31);
  const __m128i grave = _mm_set1_epi8(0x60);
  const __m128i del = _mm_set1_epi8(0x7F);
  int n = 0;
  u32 mapped = 0;
  while (n < count) {
    const int left = count - n;
    const u8* at = left >= 16 ? bytes + n : bytes + count - 16;
    const int skip = left >= 16 ? 0 : 16 - left;  // bytes of this step already seen
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const u32 stops = static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, controlMax), x))) >> skip;
    const u32 changed =
        static_cast<u32>(_mm_movemask_epi8(_mm_or_si128(x, _mm_or_si128(_mm_cmpeq_epi8(x, grave), _mm_cmpeq_epi8(x, del))))) >>
        skip;
    const int most = 16 - skip;
    const int taken = stops == 0 ? most : __builtin_ctz(stops);
    mapped |= taken >= 16 ? changed : changed & ((1u << taken) - 1);
    n += taken;
    if (stops != 0) break;
  }
  return {n, mapped != 0};
}
#else
PrintableScan ScanPrintable(const u8* bytes, int count) { return ScanPrintableWords(bytes, count); }
#endif
}  // namespace

int VirtualPrinter::EmitPrintableRun(const u8* bytes, int count) {
  const PrintableScan run = ScanPrintable(bytes, count);
  EmitRun(bytes, run.length, run.mapped);
  return run.length;
}

namespace {
// n printable bytes to the text file as their report characters (mapped: the
// code page changes some of them; n is at most a line's worth then).
void PutReportText(const u8* bytes, int n, bool mapped) {
  if (!mapped) {
    // Bytes the code page keeps go to the text file as they stand.
    g_TextFile.PutText(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    return;
  }
  constexpr int kMostPerLine = (VirtualPrinter::kLineWidth + 8) / 9;  // condensed, the narrowest
  char line[kMostPerLine];
  for (int k = 0; k < n; ++k) line[k] = static_cast<char>(ToReportCodePage(bytes[k]));
  g_TextFile.PutText(line, static_cast<std::size_t>(n));
}
}  // namespace

void VirtualPrinter::EmitRun(const u8* bytes, int length, bool mapped) {
  // Most runs fit on the line as it stands: one piece, no line to end.
  if (length > 0 && linePosition < kLineWidth) {
    const int width = doubleWidth ? 24 : condensed ? 9 : 12;
    if (length * width <= kLineWidth - linePosition) {
      PutReportText(bytes, length, mapped);
      linePosition += length * width;
      return;
    }
  }
  int taken = 0;
  while (taken < length) {
    // A full line ends only when a character follows on it.
    if (linePosition >= kLineWidth) EndLine();
    const int width = doubleWidth ? 24 : condensed ? 9 : 12;
    // Characters that start before the line is full.
    const int fit = (kLineWidth - linePosition + width - 1) / width;
    const int n = length - taken < fit ? length - taken : fit;
    PutReportText(bytes + taken, n, mapped);
    linePosition += n * width;
    taken += n;
  }
}

void VirtualPrinter::PrintBlanks(int count) {
  // A sequence in progress takes blanks as its bytes, one call at a time;
  // from plain text on, one call's blank prints a blank and leaves the state
  // as it was, so the rest go through as one run.
  for (; count > 0 && escapeState != kPlain; --count) Interpret(reinterpret_cast<const u8*>(" "), 1);
  static constexpr u8 kBlanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                     ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (; count > 0; count -= 64) EmitRun(kBlanks, count < 64 ? count : 64, false);
}

void VirtualPrinter::EndLine() {
  g_TextFile.PutChar('\n');
  linePosition = 0;
  EndDoubleWidth();
  if (repeatInterval != 0) EmitRepeatText();
}

void VirtualPrinter::EndDoubleWidth() {
  doubleWidth = false;
  g_TextFile.LargeOff();
}

void VirtualPrinter::EmitRepeatText() {
  if (repeatInterval == 0) return;
  if (repeatCounter < 255) ++repeatCounter;
  if (repeatLength == 0) {
    if (repeatCounter > repeatInterval) repeatCounter = repeatInterval;
    return;
  }
  if (repeatCounter >= repeatInterval) {
    for (u8 i = 0; i < repeatLength; ++i) g_TextFile.PutChar(static_cast<char>(ToReportCodePage(static_cast<u8>(repeatText[i]))));
    repeatCounter = 0;
  }
}

void VirtualPrinter::PrintTotalRule() {
  static constexpr char kRule[] = "                              ------------------";
  static_assert(sizeof kRule - 1 == 48);
  g_TextFile.PutText(kRule, sizeof kRule - 1);
  g_TextFile.PutChar('\n');
}
