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

void VirtualPrinter::TakeInterval(u8 interval) {
  if (interval != repeatInterval) repeatCounter = 0;
  repeatInterval = interval;
}

// The state after the byte that follows ESC.
[[gnu::always_inline]] inline int VirtualPrinter::AfterEscape(u8 b) {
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
    case 'W': return kSkipParameter;
    default: break;  // paper cuts and codes without an effect
  }
  return kPlain;
}

// The state after byte b of a sequence in progress (state is not plain).
int VirtualPrinter::SequenceStep(int state, u8 b) {
  switch (state) {
    case kAfterEsc: return AfterEscape(b);
    case kGsFirst: return kGsSecond;
    case kGsSecond: return kGsSelector;
    case kGsSelector: return b == '0' ? kGsInterval : kGsIntervalText;
    case kGsInterval:
    case kGsIntervalText:
      TakeInterval(b);
      repeatLength = 0;
      std::memset(repeatText, 0, sizeof repeatText);
      return state == kGsIntervalText ? kGsRepeatText : kPlain;
    case kGsRepeatText:
      if (b == 0) return kPlain;
      if (repeatLength < kRepeatTextMax) repeatText[repeatLength++] = static_cast<char>(b);
      return kGsRepeatText;
    default: return kPlain;  // the skipped parameter byte
  }
}

// Twelfths of a normal character a character takes: double width wins over
// condensed.
inline int VirtualPrinter::CharacterWidth() const {
  static constexpr int kWidth[2][2] = {{12, 9}, {24, 24}};  // [doubleWidth][condensed]
  return kWidth[doubleWidth][condensed];
}

inline void VirtualPrinter::EndDoubleWidth() {
  doubleWidth = false;
  g_TextFile.LargeOff();
}

inline void VirtualPrinter::EndLine() {
  g_TextFile.PutChar('\n');
  linePosition = 0;
  EndDoubleWidth();
  if (repeatInterval != 0) EmitRepeatText();
}

namespace {
struct PrintableScan {
  int length;   // bytes from the start up to the end or the first byte below 32
  bool mapped;  // the report code page changes one of them
};

#if defined(__SSE2__)
// One mask bit per byte of x: the bytes below 32.
u32 ControlMask(__m128i x) {
  return static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(31)), x)));
}
// One mask bit per byte of x: the bytes the report code page changes (96,
// 127 and 128 and above).
u32 MappedMask(__m128i x) {
  const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x60)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)));
  return static_cast<u32>(_mm_movemask_epi8(_mm_or_si128(x, special)));
}

// Sixteen bytes a step. The call's bytes run from begin to end; when the run
// has fewer than sixteen bytes left, the last step reads the sixteen that end
// at end (still inside the call) and drops the bits of the bytes before. A
// call of fewer than sixteen bytes is scanned in a zero-filled copy.
[[gnu::always_inline]] inline PrintableScan ScanPrintable(const u8* begin, const u8* p, const u8* end) {
  if (end - begin < 16) {
    u8 copy[16] = {};
    const int left = static_cast<int>(end - p);
    std::memcpy(copy, p, static_cast<std::size_t>(left));
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(copy));
    const int taken = __builtin_ctz(ControlMask(x) | (1u << left));
    return {taken, (MappedMask(x) & ((1u << taken) - 1)) != 0};
  }
  const u8* q = p;
  u32 mapped = 0;
  while (end - q >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const u32 stops = ControlMask(x);
    if (stops != 0) {
      const int taken = __builtin_ctz(stops);
      mapped |= MappedMask(x) & ((1u << taken) - 1);
      return {static_cast<int>(q - p) + taken, mapped != 0};
    }
    mapped |= MappedMask(x);
    q += 16;
  }
  const int left = static_cast<int>(end - q);
  if (left == 0) return {static_cast<int>(q - p), mapped != 0};
  const int skip = 16 - left;  // bytes of the last step before q
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  // The end of the call stops the run as a control byte would.
  const int taken = __builtin_ctz((ControlMask(x) >> skip) | (1u << left));
  mapped |= (MappedMask(x) >> skip) & ((1u << taken) - 1);
  return {static_cast<int>(q - p) + taken, mapped != 0};
}
#else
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

// The printable run from p (up to end): eight bytes a step; the last step of
// a run of at least eight bytes reads the word that ends at end, so no byte
// past end is read.
PrintableScan ScanPrintableWords(const u8* p, const u8* end) {
  const int count = static_cast<int>(end - p);
  int n = 0;
  u64 mapped = 0;
  if (count < 8) {
    for (; n < count && p[n] >= 32; ++n) mapped |= kReportCodePage[p[n]] != p[n] ? 1u : 0u;
    return {n, mapped != 0};
  }
  while (n < count) {
    const int left = count - n;
    // The next (up to) eight bytes in the low bytes of x.
    const u64 x = left >= 8 ? LoadWord(p + n) : LoadWord(end - 8) >> (8 * (8 - left));
    const int most = left < 8 ? left : 8;
    const u64 stops = BytesBelow(x, 32) & FirstBytes(most);
    const int taken = stops == 0 ? most : __builtin_ctzll(stops) / 8;
    mapped |= BytesMapped(x) & FirstBytes(taken);
    n += taken;
    if (stops != 0) break;
  }
  return {n, mapped != 0};
}

PrintableScan ScanPrintable(const u8*, const u8* p, const u8* end) { return ScanPrintableWords(p, end); }
#endif

// n printable bytes, some of which the code page changes, as their report
// characters at out.
void TranslateReportText(char* out, const u8* bytes, int n) {
  std::memcpy(out, bytes, static_cast<std::size_t>(n));
#if defined(__SSE2__)
  // Only the bytes the code page changes are looked up, sixteen bytes a
  // step; the last step reads the sixteen that end the run.
  if (n >= 16) {
    for (int at = 0;; at += 16) {
      if (at > n - 16) at = n - 16;
      for (u32 marks = MappedMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at))); marks != 0;
           marks &= marks - 1) {
        const int k = at + __builtin_ctz(marks);
        out[k] = static_cast<char>(kReportCodePage[bytes[k]]);
      }
      if (at == n - 16) return;
    }
  }
#endif
  for (int k = 0; k < n; ++k) out[k] = static_cast<char>(kReportCodePage[bytes[k]]);
}

// n printable bytes as their report characters at out (mapped: the code page
// changes some of them).
inline void CopyReportText(char* out, const u8* bytes, int n, bool mapped) {
  if (mapped) {
    TranslateReportText(out, bytes, n);
  } else {
    std::memcpy(out, bytes, static_cast<std::size_t>(n));
  }
}

// n printable bytes to the text file as their report characters (mapped: the
// code page changes some of them; n is at most a line's worth then).
void PutReportText(const u8* bytes, int n, bool mapped) {
  const std::size_t length = static_cast<std::size_t>(n);
  // Plain text goes straight into the text file's queue.
  if (char* out = g_TextFile.PlainRoom(length)) {
    CopyReportText(out, bytes, n, mapped);
    g_TextFile.Took(length);
    return;
  }
  if (!mapped) {
    g_TextFile.PutText(reinterpret_cast<const char*>(bytes), length);
    return;
  }
  constexpr int kMostPerLine = (VirtualPrinter::kLineWidth + 8) / 9;  // condensed, the narrowest
  char line[kMostPerLine];
  for (int k = 0; k < n; ++k) line[k] = static_cast<char>(ToReportCodePage(bytes[k]));
  g_TextFile.PutText(line, length);
}
}  // namespace

void VirtualPrinter::EmitRun(const u8* bytes, int length, bool mapped) {
  // Most runs fit on the line as it stands: one piece, no line to end.
  const int width = CharacterWidth();
  if (length * width <= kLineWidth - linePosition) {
    PutReportText(bytes, length, mapped);
    linePosition += length * width;
    return;
  }
  EmitBrokenRun(bytes, length, mapped);
}

void VirtualPrinter::EmitBrokenRun(const u8* bytes, int length, bool mapped) {
  int taken = 0;
  while (taken < length) {
    // A full line ends only when a character follows on it.
    if (linePosition >= kLineWidth) EndLine();
    const int width = CharacterWidth();
    // Characters that start before the line is full.
    const int fit = (kLineWidth - linePosition + width - 1) / width;
    const int n = length - taken < fit ? length - taken : fit;
    PutReportText(bytes + taken, n, mapped);
    linePosition += n * width;
    taken += n;
  }
}

void VirtualPrinter::Interpret(const u8* bytes, int count) {
  // The escape state in a local for the call (nothing called from here reads
  // it), stored back at the end.
  int state = escapeState;
  const u8* p = bytes;
  const u8* const end = bytes + count;
  while (p < end) {
    if (state != kPlain) {
      state = SequenceStep(state, *p++);
      continue;
    }
    const u8 b = *p;
    if (b >= 32) {
      // The printable run from here, in one go; when it fits the line and
      // the plain-text queue, straight into the queue.
      const PrintableScan run = ScanPrintable(bytes, p, end);
      const int width = CharacterWidth();
      char* out = nullptr;
      if (run.length * width <= kLineWidth - linePosition &&
          (out = g_TextFile.PlainRoom(static_cast<std::size_t>(run.length))) != nullptr) {
        CopyReportText(out, p, run.length, run.mapped);
        g_TextFile.Took(static_cast<std::size_t>(run.length));
        linePosition += run.length * width;
      } else {
        EmitRun(p, run.length, run.mapped);
      }
      p += run.length;
      continue;
    }
    ++p;
    switch (b) {
      case kLineFeed:
        EndLine();  // a full line is ended here too, once
        break;
      case kShiftOut:
        condensed = false;
        g_TextFile.SmallOff();
        doubleWidth = true;
        g_TextFile.LargeOn();
        break;
      case kDoubleWidthOff:
        EndDoubleWidth();
        break;
      case kEsc:
        // The code after ESC, and its parameter byte, at once when the call
        // holds them.
        state = kAfterEsc;
        if (p < end) state = AfterEscape(*p++);
        if (state == kSkipParameter && p < end) {
          ++p;
          state = kPlain;
        }
        break;
      case kGs:
        state = kGsFirst;
        break;
      default:
        break;  // other bytes below 32 are dropped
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
