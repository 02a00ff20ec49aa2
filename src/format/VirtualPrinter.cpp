#include "format/VirtualPrinter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// The byte the report gets for a printed byte (code page 850 to 1252 from 96 on).
u8 ToReportCodePage(u8 b) { return b < 96 ? b : Cp850ToCp1252Map[b - 96u]; }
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

int PrintToDocument(const char* format, ...) {
  VirtualPrinter& vp = g_VirtualPrinter;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(vp.formatBuffer, sizeof vp.formatBuffer, format, args);
  va_end(args);
  // vsnprintf answers the length the whole result would have had: only the
  // bytes really in the buffer are interpreted.
  if (n < 0) n = 0;
  if (n > VirtualPrinter::kFormatBufferSize - 1) n = VirtualPrinter::kFormatBufferSize - 1;
  vp.Interpret(reinterpret_cast<const u8*>(vp.formatBuffer), n);
  return n;
}

void VirtualPrinter::Interpret(const u8* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    const u8 b = bytes[i];
    switch (escapeState) {
      case kPlain:
        if (b == kLineFeed) {
          EmitChar(kLineFeed);
        } else if (b == kShiftOut) {
          condensed = false;
          g_TextFile.SmallOff();
          doubleWidth = true;
          g_TextFile.LargeOn();
        } else if (b == kDoubleWidthOff) {
          EndDoubleWidth();
        } else if (b == kEsc) {
          escapeState = kAfterEsc;
        } else if (b == kGs) {
          escapeState = kGsFirst;
        } else if (b >= 32) {
          EmitChar(ToReportCodePage(b));
        }
        break;

      case kAfterEsc:
        escapeState = kPlain;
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
          case 'W': escapeState = kSkipParameter; break;
          default: break;  // paper cuts and codes without an effect
        }
        break;

      case kSkipParameter:
        escapeState = kPlain;
        break;

      case kGsFirst:
        escapeState = kGsSecond;
        break;

      case kGsSecond:
        escapeState = kGsSelector;
        break;

      case kGsSelector:
        escapeState = b == '0' ? kGsInterval : kGsIntervalText;
        break;

      case kGsInterval:
      case kGsIntervalText:
        TakeInterval(b);
        repeatLength = 0;
        std::memset(repeatText, 0, sizeof repeatText);
        escapeState = escapeState == kGsIntervalText ? kGsRepeatText : kPlain;
        break;

      case kGsRepeatText:
        if (b == 0) {
          escapeState = kPlain;
        } else if (repeatLength < kRepeatTextMax) {
          repeatText[repeatLength++] = static_cast<char>(b);
        }
        break;

      default:
        escapeState = kPlain;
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
  if (escapeState == kGsRepeatText || escapeState == kGsIntervalText)
    escapeState = kPlain;
}

void VirtualPrinter::TakeInterval(u8 interval) {
  if (interval != repeatInterval) repeatCounter = 0;
  repeatInterval = interval;
}

void VirtualPrinter::EmitChar(u8 ch) {
  if (linePosition >= kLineWidth) {
    EndLine();
    if (ch == kLineFeed) return;  // a full line is already ended
  }
  if (ch == kLineFeed) {
    EndLine();
    return;
  }
  g_TextFile.PutChar(static_cast<char>(ch));
  linePosition += doubleWidth ? 24 : condensed ? 9 : 12;
}

void VirtualPrinter::EndLine() {
  g_TextFile.PutChar('\n');
  linePosition = 0;
  EndDoubleWidth();
  EmitRepeatText();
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
  for (int i = 0; i < 30; ++i) g_TextFile.PutChar(' ');
  for (int i = 0; i < 18; ++i) g_TextFile.PutChar('-');
  g_TextFile.PutChar('\n');
}
