/*
 * Reads symbols from a serial port on a background thread and keeps the new ones for the dialog.
 * Open empties the section and starts the thread, which waits for input, fills buffer_ in two
 * passes, cuts it into frames and puts each through Check, where section_ and the counters change
 * under piecesLock_. What happens goes to the owner as log text and posted messages, so the thread
 * does not touch the dialog's controls. StopReader must have joined the thread before the port is
 * closed or the receive buffer is reset from outside.
 */
#include "pdf417/Pdf417Scanner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/LinkTimeouts.h"
#include "pdf417/Pdf417Reader.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

namespace {

// How often the reader thread looks at its stop flag while it waits for
// input.
constexpr u32 kWaitSliceMs = 20;

u32 Setting(const char* key, u32 def) { return MillisSetting("Scanner", key, def); }

std::string Formatted(const char* format, unsigned a, unsigned b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

const char kStartText[] = "In\xC3\xAD" "cio de leitura de Bitmap\r\nLeia o c\xC3\xB3" "digo 1.\r\n";
const char kCompleteText[] = "Leitura conclu\xC3\xAD" "da com sucesso.\r\n";
const char kAlreadyReadText[] = "S\xC3\xADmbolo j\xC3\xA1 foi lido\r\n";

}  // namespace

ScannerTimings ScannerTimings::FromSettings() {
  ScannerTimings t;
  t.eventSettleMs = Setting("EventSettleMs", t.eventSettleMs);
  t.secondPassMs = Setting("SecondPassMs", t.secondPassMs);
  t.partialFrameMs = Setting("PartialFrameMs", t.partialFrameMs);
  t.readingLimitMs = Setting("ReadingLimitMs", t.readingLimitMs);
  return t;
}

// "COM2:" loses its colon, gives n = 2 and becomes /dev/ttyS1. A name that does not fit the
// pattern is returned as it came, with its colon.
std::string SerialDevicePath(const std::string& portName) {
  std::string name = portName;
  if (!name.empty() && name.back() == ':') name.pop_back();
  // Four to six characters leave one to three digits, so n is at most 999 and cannot overflow.
  if (name.size() < 4 || name.size() > 6) return portName;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
    return portName;
  }
  unsigned n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return portName;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
  }
  // COM0 has no device: n - 1 would wrap round to a huge number.
  if (n == 0) return portName;
  return "/dev/ttyS" + std::to_string(n - 1);
}

CPDFScanner::CPDFScanner() : buffer_(kScannerBufferBytes), timings_(ScannerTimings::FromSettings()) {}

// The thread is joined first, since destroying a joinable std::thread terminates the process. The
// port is closed directly and not through Close, so a scanner that was never opened shows no error
// box.
CPDFScanner::~CPDFScanner() {
  StopReader();
  port_.Close(0);
}

u32 CPDFScanner::Expected() const {
  std::lock_guard<std::mutex> hold(piecesLock_);
  return expected_;
}

u32 CPDFScanner::Read() const {
  std::lock_guard<std::mutex> hold(piecesLock_);
  return read_;
}

std::vector<SymbolPiece> CPDFScanner::Pieces() const {
  std::lock_guard<std::mutex> hold(piecesLock_);
  return section_.Pieces();
}

void CPDFScanner::ShowPortError() {
  platform::MessageBox(std::strerror(lastError_), "Erro na porta " + portName_, platform::MB_OK | platform::MB_ICONWARNING);
}

bool CPDFScanner::Open(const std::string& port, u32 baud, u8 dataBits, u8 parity, u8 stopBits, u32 /*rtsControl*/) {
  // The port layer sets the modem lines itself; the RTS argument is kept in
  // the signature for the dialog's call.
  StopReader();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(piecesLock_);
      section_.Clear();
      expected_ = 0;
      read_ = 0;
    }
    // The name is kept first, so that the error boxes name the port.
    portName_ = port;
    bool failed = false;
    if (dataBits != 8 || parity != kNoParity || stopBits != kOneStopBit) {
      // The port layer runs 8 data bits, no parity, one stop bit only.
      lastError_ = EINVAL;
      ShowPortError();
      failed = true;
    } else {
      int error = 0;
      if (!port_.Open(SerialDevicePath(port), baud, &error)) {
        lastError_ = error;
        ShowPortError();
        failed = true;
      }
    }
    if (failed) {
      const int answer = platform::MessageBox(
          "Porta serial " + port + " pode n\xC3\xA3o ter\nsido corretamente inicializada.", "Aten\xC3\xA7\xC3\xA3o",
          platform::MB_RETRYCANCEL | platform::MB_ICONQUESTION);
      if (answer == platform::IDRETRY) continue;
      return false;
    }
    // Bytes left from before would be taken for the start of the first frame. The buffer has no
    // lock, so it is emptied while no thread runs.
    ResetInput();
    {
      std::lock_guard<std::mutex> hold(stopLock_);
      // StopReader left the flag set, and a new thread that found it so would end before reading
      // anything.
      stop_ = false;
    }
    reader_ = std::thread([this] { ReaderThreadProc(); });
    return true;
  }
}

bool CPDFScanner::ResetInput() {
  const bool ok = port_.Purge();
  buffer_.Clear();
  if (!ok) {
    lastError_ = errno;
    ShowPortError();
  }
  return ok;
}

// Setting the flag and notifying wakes Pause at once, while a thread waiting for input sees it
// after at most one 20 ms slice. A thread that ended by itself is still joinable and is joined
// here too. This must not be called on the reader thread, which cannot join itself, nor with
// piecesLock_ held, because the thread may need that lock to finish.
void CPDFScanner::StopReader() {
  {
    std::lock_guard<std::mutex> hold(stopLock_);
    stop_ = true;
  }
  stopChanged_.notify_all();
  if (reader_.joinable()) reader_.join();
}

bool CPDFScanner::Close() {
  bool ok;
  for (;;) {
    ok = port_.IsOpen();
    if (ok) {
      // The join comes before the port is closed and the name cleared, since the thread reads from
      // the one and logs the other.
      StopReader();
      port_.Close(0);
      portName_.clear();
    } else {
      lastError_ = EBADF;
      ShowPortError();
    }
    if (ok) break;
    const int answer = platform::MessageBox(
        "Porta serial " + portName_ + " pode n\xC3\xA3o ter\nsido corretamente liberada para o sistema.",
        "Aten\xC3\xA7\xC3\xA3o", platform::MB_RETRYCANCEL | platform::MB_ICONQUESTION);
    if (answer != platform::IDRETRY) break;
  }
  StopReader();
  std::lock_guard<std::mutex> hold(piecesLock_);
  section_.Clear();
  return ok;
}

bool CPDFScanner::Stopping() {
  std::lock_guard<std::mutex> hold(stopLock_);
  return stop_;
}

bool CPDFScanner::Pause(u32 ms) {
  std::unique_lock<std::mutex> hold(stopLock_);
  // The predicate keeps a false wake-up from cutting the wait short, and a stop set earlier ends
  // it at once.
  return !stopChanged_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void CPDFScanner::Log(const std::string& text) {
  if (owner_ == nullptr) return;
  // The text goes in before the message, so that the handler finds it when it refreshes the box.
  owner_->AppendLog(text);
  owner_->PostMessage(kScannerLogMessage, 0, 0);
}

void CPDFScanner::Post(unsigned message, std::uintptr_t wParam) {
  if (owner_ != nullptr) owner_->PostMessage(message, wParam, 0);
}

void CPDFScanner::ReadPass() {
  while (buffer_.Room() != 0) {
    std::size_t got = 0;
    port_.Read(buffer_.Free(), buffer_.Room(), 0, 0, &got);
    // A read that brings nothing ends the pass without moving lastByteMs_, so the silence behind a
    // partial frame goes on counting.
    if (got == 0) break;
    buffer_.Added(got);
    lastByteMs_ = platform::MonotonicMillis();
  }
}

// Adding and counting share one lock, so the dialog cannot see a symbol without its count. Only a
// kept symbol moves the counters: scanning symbols 1, 2 and 2 again of 5 gives 2 of 5. The counts
// are handed out as copies, so that logging happens after the lock is released.
PieceVerdict CPDFScanner::Check(const SymbolPiece& symbol, u32* expected, u32* read) {
  std::lock_guard<std::mutex> hold(piecesLock_);
  const PieceVerdict verdict = section_.Add(symbol);
  if (verdict == PieceVerdict::kKept) {
    expected_ = section_.Expected();
    read_ += 1;
  }
  *expected = expected_;
  *read = read_;
  return verdict;
}

void CPDFScanner::LogVerdict(PieceVerdict verdict, unsigned number, u32 expected, u32 read) {
  switch (verdict) {
    case PieceVerdict::kKept:
      Log(Formatted("S\xC3\xADmbolo lido: %d/%d\r\n", number, expected));
      Log(Formatted("Total de s\xC3\xADmbolos lidos:%d\r\n", read));
      break;
    case PieceVerdict::kAlreadyKept:
    case PieceVerdict::kAlreadyKeptDiffers:
      Log(kAlreadyReadText);
      break;
    case PieceVerdict::kTooShort:
      Log("S\xC3\xADmbolo PDF417 com menos de 8 bytes ignorado.\r\n");
      break;
    case PieceVerdict::kNoSectionData:
      Log("S\xC3\xADmbolo PDF417 sem dados da se\xC3\xA7\xC3\xA3o ignorado.\r\n");
      break;
    case PieceVerdict::kOtherSection:
      Log(Formatted("S\xC3\xADmbolo PDF417 %u n\xC3\xA3o pertence \xC3\xA0 se\xC3\xA7\xC3\xA3o lida e foi ignorado.\r\n", number));
      break;
    case PieceVerdict::kWrongSize:
      Log(Formatted("S\xC3\xADmbolo PDF417 %u com tamanho incorreto ignorado.\r\n", number));
      break;
  }
}

void CPDFScanner::HandleFrame(const u8* frame, std::size_t length) {
  SymbolPiece symbol;
  if (!SymbolFromScannerFrame(frame, length, &symbol)) {
    Log(Formatted("Quadro do scanner com menos de 10 bytes ignorado (%u bytes).\r\n", static_cast<unsigned>(length)));
    return;
  }
  u32 expected;
  u32 read;
  const PieceVerdict verdict = Check(symbol, &expected, &read);
  LogVerdict(verdict, SymbolIndex(symbol) + 1, expected, read);
}

bool CPDFScanner::Complete() const {
  std::lock_guard<std::mutex> hold(piecesLock_);
  // Before the first kept symbol both counters are 0, and without the first test that would pass
  // for a complete section.
  return expected_ != 0 && read_ == expected_;
}

PieceVerdict CPDFScanner::CheckPiece(const u8* bytes, std::size_t length) {
  SymbolPiece piece;
  piece.bytes.assign(bytes, bytes + length);
  u32 expected;
  u32 read;
  const PieceVerdict verdict = Check(piece, &expected, &read);
  LogVerdict(verdict, SymbolIndex(piece) + 1, expected, read);
  return verdict;
}

void CPDFScanner::HandlePiece(ScannerFrameBuffer::Piece piece, const u8* bytes, std::size_t length) {
  switch (piece) {
    case ScannerFrameBuffer::Piece::kFrame:
      HandleFrame(bytes, length);
      break;
    case ScannerFrameBuffer::Piece::kBrokenScan:
      // The bytes as they came go through the section's check: a symbol
      // whose data are whole and only its two last bytes are missing is
      // still kept; anything else is refused with its reason and dropped.
      if (CheckPiece(bytes, length) != PieceVerdict::kKept) {
        Log(Formatted("S\xC3\xADmbolo incompleto descartado (%u bytes).\r\n", static_cast<unsigned>(length)));
      }
      break;
    case ScannerFrameBuffer::Piece::kNoSymbol:
      // The check says why the head names no symbol (it is never kept).
      CheckPiece(bytes, length);
      Log(Formatted("Dados do scanner sem s\xC3\xADmbolo descartados (%u bytes).\r\n", static_cast<unsigned>(length)));
      break;
  }
}

bool CPDFScanner::TakeFrames() {
  buffer_.TakeFrames([this](ScannerFrameBuffer::Piece p, const u8* b, std::size_t n) { HandlePiece(p, b, n); },
                     [this] { return Complete(); });
  return Complete();
}

void CPDFScanner::ReaderThreadProc() {
  Log(kStartText);
  lastByteMs_ = platform::MonotonicMillis();
  while (!Stopping()) {
    const platform::SerialPort::InputWait wait = port_.WaitForInput(kWaitSliceMs);
    // A stop that came during the wait goes first: no more input is read and no end of input is
    // reported.
    if (Stopping()) break;
    if (wait == platform::SerialPort::InputWait::kHungUp || wait == platform::SerialPort::InputWait::kFailed) {
      Log("Fim da entrada da porta serial " + portName_ + ".\r\n");
      Post(kScannerInputEndedMessage, 0);
      return;
    }
    bool complete;
    if (wait == platform::SerialPort::InputWait::kTimedOut) {
      // With 300 bytes waiting and the default of 5,000 ms, a silence of 4,980 ms waits on, and
      // one of 5,000 ms gives the bytes up as a broken scan. They still pass the check and may
      // complete the section.
      if (buffer_.Count() == 0 || platform::MonotonicMillis() - lastByteMs_ < timings_.partialFrameMs) continue;
      buffer_.DropAll([this](ScannerFrameBuffer::Piece p, const u8* b, std::size_t n) { HandlePiece(p, b, n); },
                      [this] { return Complete(); });
      complete = Complete();
    } else {
      // The first bytes only announce a scan, so the thread gives the rest time to arrive: with
      // the defaults the second pass comes about 1,600 ms after the input was seen. A stop during
      // either pause ends the thread.
      if (!Pause(timings_.eventSettleMs)) break;
      ReadPass();
      if (!Pause(timings_.secondPassMs)) break;
      ReadPass();
      complete = TakeFrames();
    }
    if (complete) {
      Log(kCompleteText);
      // The press is posted and not called directly, because OnStop joins this thread, which would
      // then wait for itself.
      Post(platform::WM_COMMAND, static_cast<std::uintptr_t>(kScannerStopButton));
      return;
    }
  }
}

