/*
 * Runs a state machine over a printer stream, one byte per call. Feed lets the current state judge
 * the byte, picks the state for the next one and answers the token; IsPlainText drives it over a
 * whole text. counter_ serves two purposes in turn: it holds a count's low byte until the high
 * byte arrives, then the bytes still to come. State persists between calls, so bytes must be fed
 * in stream order, and a sequence may begin in one text and end in another. The last byte of a
 * sequence still gets that sequence's token, although IsIdle is already true after it.
 */
#include "format/PrintStreamTokenizer.h"

namespace {
constexpr u8 kStx = 0x02;
constexpr u8 kEtx = 0x03;
constexpr u8 kEnq = 0x05;
constexpr u8 kEsc = 0x1B;
constexpr u8 kGs = 0x1D;

// ESC codes followed by one parameter byte.
bool EscTakesOneByte(u8 code) {
  switch (code) {
    case ' ': case '!': case '-': case '3': case 'A': case 'C': case 'J': case 'N':
    case 'O': case 'Q': case 'S': case 'W': case 'a': case 'b': case 'd': case 'j':
    case 'l': case 'q': case 'r': case 't': case 'y': case 'z':
      return true;
    default:
      return false;
  }
}
}  // namespace

PrintStreamTokenizer::PrintStreamTokenizer() = default;

void PrintStreamTokenizer::StartCount(State state, u16 count) {
  state_ = state;
  counter_ = count;
}

void PrintStreamTokenizer::CountDown() {
  // The decrement precedes the test, so a count of 0 wraps to 65,535 instead of ending at once.
  counter_ = static_cast<u16>(counter_ - 1);
  if (counter_ == 0) state_ = State::kIdle;
}

u8 PrintStreamTokenizer::Feed(u8 b) {
  switch (state_) {
    case State::kIdle:
      switch (b) {
        case kStx: return kTokenStx;
        case kEtx: return kTokenEtx;
        case kEnq: return kTokenEnq;
        case kEsc: state_ = State::kEscCode; return kTokenEsc;
        case kGs: state_ = State::kGsCommand; return kTokenGs;
        default: return kTokenText;
      }

    case State::kEscCode: {
      // Codes 'x' and 'y' themselves count as image data, so IsPlainText fails on them; the
      // parameter byte of 'y' then gets the plain ESC token.
      const u8 token = (b == 'x' || b == 'y') ? kTokenEscImage : kTokenEsc;
      // Idle is the default: a code that matches no branch below ends the sequence after two
      // bytes.
      state_ = State::kIdle;
      if (b >= 128) return token;
      if (EscTakesOneByte(b)) {
        StartCount(State::kEscParams, 1);
      } else if (b == '$' || b == 'c' || b == 'f') {
        StartCount(State::kEscParams, 2);
      } else if (b == '|') {
        StartCount(State::kEscParams, 17);
      } else if (b == '*') {
        state_ = State::kEscImageMode;
        // The multiplier is kept until the high count byte arrives, when the number of data bytes
        // is worked out.
        imageMultiplier_ = 3;
      } else if (b == 'K') {
        state_ = State::kEscImageLo;
        imageMultiplier_ = 1;
      } else if (b == '^') {
        state_ = State::kEscImageLo;
        imageMultiplier_ = 2;
      }
      return token;
    }

    case State::kEscParams:
      CountDown();
      return kTokenEsc;

    case State::kEscImageMode:
      state_ = State::kEscImageLo;
      return kTokenEscImage;

    case State::kEscImageLo:
      counter_ = b;
      state_ = State::kEscImageHi;
      return kTokenEscImage;

    case State::kEscImageHi:
      // ESC 'K' 0x2C 0x01 gives (44 + 256) x 1 = 300 bytes. ESC '^' 0x00 0x80 gives 32,768 x 2,
      // which is cut to 0 and so runs for 65,536 bytes.
      StartCount(State::kEscImageData, static_cast<u16>((counter_ + 256u * b) * imageMultiplier_));
      return kTokenEscImage;

    case State::kEscImageData:
      CountDown();
      return kTokenEscImage;

    case State::kGsCommand:
      // As with ESC, a command without a case below has no parameters and ends here.
      state_ = State::kIdle;
      switch (b) {
        case 'F': state_ = State::kGsFByte; break;
        case 'H': case 'f': case 'h': case 'w': StartCount(State::kGsParams, 1); break;
        case 'k': state_ = State::kGsKType; break;
        case 0xF7: state_ = State::kGsF7Lo; break;
        case 0xF8: state_ = State::kGsF8Selector; break;
        case 0xF9: StartCount(State::kGsParams, 2); break;
        case 0xFA: StartCount(State::kGsParams, 1); break;
        // The next byte is read as a GS command again, so GS 0xFB 'h' still takes the one
        // parameter of 'h'.
        case 0xFB: state_ = State::kGsCommand; break;
        case 0xFC: StartCount(State::kGsParams, 2); break;
        case 0xFD: case 0xFE: StartCount(State::kGsParams, 4); break;
        case 0xFF: state_ = State::kGsFFFirst; break;
        default: break;
      }
      return kTokenGs;

    case State::kGsParams:
      CountDown();
      return kTokenGs;

    case State::kGsToZero:
      if (b == 0) state_ = State::kIdle;
      return kTokenGs;

    case State::kGsCountByte:
      StartCount(State::kGsParams, b);
      return kTokenGs;

    case State::kGsCountLo:
      counter_ = b;
      state_ = State::kGsCountHi;
      return kTokenGs;

    case State::kGsCountHi:
      StartCount(State::kGsParams, static_cast<u16>(counter_ + 256u * b));
      return kTokenGs;

    case State::kGsF7Lo:
      counter_ = b;
      state_ = State::kGsF7Hi;
      return kTokenGs;

    case State::kGsF7Hi:
      // The count has to wait in counter_ while the selector passes, since the selector is not
      // counted: after 0x03 0x00 and the selector, three more bytes follow.
      counter_ = static_cast<u16>(counter_ + 256u * b);
      state_ = State::kGsF7Selector;
      return kTokenGs;

    case State::kGsF7Selector:
      StartCount(State::kGsParams, counter_);
      return kTokenGs;

    case State::kGsFByte:
      // Any byte other than 0xFF is the single parameter of GS 'F' and closes the sequence.
      state_ = b == 0xFF ? State::kGsFSelector : State::kIdle;
      return kTokenGs;

    case State::kGsFSelector:
      switch (b) {
        case '0': StartCount(State::kGsFData, 1); break;
        case '1': state_ = State::kGsFDataToZero; break;
        // Bytes counted under selector '2' run through kGsParams and get token 5, so unlike '0'
        // and '1' they do not count as image data.
        case '2': state_ = State::kGsCountByte; break;
        default: state_ = State::kIdle; break;
      }
      return kTokenGs;

    case State::kGsFData:
      CountDown();
      return kTokenGsImage;

    case State::kGsFDataToZero:
      if (b == 0) state_ = State::kIdle;
      return kTokenGsImage;

    case State::kGsKType:
      // The barcode type decides how the end of its data is found: a closing zero byte, a count
      // byte, or a fixed length. GS 'k' 73 with count 3 takes three more bytes.
      if (b <= 6 || (b >= 21 && b <= 23)) {
        state_ = State::kGsToZero;
      } else if ((b >= 65 && b <= 73) || (b >= 129 && b <= 131)) {
        state_ = State::kGsCountByte;
      } else if (b == 128) {
        StartCount(State::kGsK128Prefix, 4);
      } else if (b == 132) {
        StartCount(State::kGsParams, 2);
      } else {
        state_ = State::kIdle;
      }
      return kTokenGs;

    case State::kGsK128Prefix:
      CountDown();
      // CountDown falls back to idle after the fourth byte; that is caught here and turned into
      // the wait for the two-byte count.
      if (state_ == State::kIdle) state_ = State::kGsCountLo;
      return kTokenGs;

    case State::kGsF8Selector:
      // The selector is the last byte of GS 0xF8, so what follows is read as new input.
      state_ = State::kIdle;
      switch (b) {
        case '1': return kTokenGsF8One;
        case 'A': return kTokenGsF8A;
        case 'B': return kTokenGsF8B;
        case 'D': return kTokenGsF8D;
        default: return kTokenGs;
      }

    case State::kGsFFFirst:
      gsFFFirstByte_ = b;
      state_ = State::kGsFFTail;
      return kTokenGs;

    case State::kGsFFTail:
      // The state is never left, so after 'B' each later 'L' gets token 13, not just the first.
      return (b == 'L' && gsFFFirstByte_ == 'B') ? kTokenGsFFBL : kTokenGs;
  }
  // Every state returns within the switch; this only gives the function a value on all paths.
  return kTokenText;
}

bool PrintStreamTokenizer::IsPlainText(const u8* data, u16 length) {
  for (u16 i = 0; i < length; ++i) {
    const u8 token = Feed(data[i]);
    // Returning here leaves the sequence open, and nothing resets it: use a new tokenizer for an
    // unrelated text. A length of 0 on a fresh one answers true.
    if (token == kTokenEscImage || token == kTokenGsImage) return false;
  }
  return IsIdle();
}
