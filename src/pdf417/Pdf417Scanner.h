// CPDFScanner: the hand-held PDF417 scanner on a serial port. While the
// user scans the symbols of one detail-tape section, a reader thread
// collects one frame per symbol (a symbol and two bytes that are not data,
// Pdf417Section.h), keeps each new symbol through the section's check,
// reports every step into the log of its owner, the reading dialog
// CPDFReader, and tells the dialog when the section is complete.
//
// Port names: "COMn" (also "COMn:", any case) is the n-th serial port,
// /dev/ttyS(n-1); any other name is a device path used as it stands.
//
// The reader thread:
//   1. Logs "Início de leitura de Bitmap", "Leia o código 1." and posts the
//      log message to the owner.
//   2. Waits for input (in slices, so that a stop is seen at once), then
//      waits the settle time, reads what is waiting, waits the second-pass
//      time and reads again (both times are settings, below).
//   3. Takes every whole frame from the front of the receive buffer
//      (Pdf417Frames.h), each through the section's check. Bytes behind a
//      frame stay as the start of the next one, and bytes that do not fit
//      in the buffer stay in the port's queue until frames have been taken.
//      A broken scan and bytes whose head names no symbol go through the
//      check as they stand (a symbol missing only its two last bytes is
//      kept) and are otherwise dropped with a log line.
//   4. A partial frame that gets no new byte for the partial-frame time is
//      a broken scan too, so that a broken scan never blocks the next.
//   5. Ends by itself when the section is complete (log "Leitura concluída
//      com sucesso.", click of the dialog's stop button 7002) or when the
//      port's input ends (log line, message kScannerInputEndedMessage).
//
// Threads: the dialog's thread opens, closes and reads the counters and
// pieces; the reader thread fills them. The pieces and counters are behind
// one lock, the reader's stop flag behind another; the thread is stopped
// and joined before the pieces are freed and before the port is reopened or
// closed, and when the scanner is destroyed.
//
// Settings (section [Scanner], milliseconds): EventSettleMs (1,500) the
// wait after the first byte of an event, SecondPassMs (100) the wait before
// the second read pass, PartialFrameMs (5,000) the silence that drops a
// partial frame, ReadingLimitMs (600,000; 0 none) how long the reading
// export runs without a window before it gives up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "format/Types.h"
#include "pdf417/Pdf417Frames.h"
#include "pdf417/Pdf417Section.h"
#include "platform/SerialPort.h"

class CPDFReader;

// The registered messages that the scanner posts to its owner.
inline constexpr unsigned kScannerLogMessage = 7015;         // the log has grown
inline constexpr unsigned kScannerInputEndedMessage = 7016;  // the port's input ended
inline constexpr int kScannerStopButton = 7002;

// The serial settings that the dialog passes (values of the system's
// serial device control block).
inline constexpr u8 kNoParity = 0;
inline constexpr u8 kOneStopBit = 0;
inline constexpr u32 kRtsControlDisable = 0;

inline constexpr std::size_t kScannerBufferBytes = 1024;

struct ScannerTimings {
  u32 eventSettleMs = 1500;
  u32 secondPassMs = 100;
  u32 partialFrameMs = 5000;
  u32 readingLimitMs = 600000;

  static ScannerTimings FromSettings();
};

// The device of a port name (see the file head).
std::string SerialDevicePath(const std::string& portName);

class CPDFScanner {
 public:
  CPDFScanner();
  virtual ~CPDFScanner();
  CPDFScanner(const CPDFScanner&) = delete;
  CPDFScanner& operator=(const CPDFScanner&) = delete;

  // Opens and sets up the port and starts the reader thread. A failing step
  // shows the port's error and then the Retry/Cancel question; Cancel gives
  // false with no thread running.
  bool Open(const std::string& port, u32 baud, u8 dataBits, u8 parity, u8 stopBits, u32 rtsControl);
  // Stops the reader, closes the port, frees the pieces (the counters stay
  // until the next Open). False, after the error and the Retry/Cancel
  // question, when the port was not open.
  bool Close();
  // Stops and joins the reader thread; the port, pieces and counters stay.
  void StopReader();
  // Drops what the port holds and empties the receive buffer.
  bool ResetInput();
  void ShowPortError();

  void SetOwner(CPDFReader* dialog) { owner_ = dialog; }
  std::string GetPortName() const { return portName_; }
  bool IsOpen() const { return port_.IsOpen(); }
  void SetTimings(const ScannerTimings& timings) { timings_ = timings; }
  const ScannerTimings& Timings() const { return timings_; }

  // Counters and pieces, under the lock.
  u32 Expected() const;
  u32 Read() const;
  std::vector<SymbolPiece> Pieces() const;

 private:
  void ReaderThreadProc();
  // Waits ms or until a stop; false when stopped.
  bool Pause(u32 ms);
  bool Stopping();
  void ReadPass();
  // Takes every whole frame from the buffer; true when the section is
  // complete.
  bool TakeFrames();
  void HandlePiece(ScannerFrameBuffer::Piece piece, const u8* bytes, std::size_t length);
  void HandleFrame(const u8* frame, std::size_t length);
  // The section's check of a symbol, with the counters after it.
  PieceVerdict Check(const SymbolPiece& symbol, u32* expected, u32* read);
  // The check of bytes as they stand, logged.
  PieceVerdict CheckPiece(const u8* bytes, std::size_t length);
  void LogVerdict(PieceVerdict verdict, unsigned number, u32 expected, u32 read);
  bool Complete() const;
  void Log(const std::string& text);
  void Post(unsigned message, std::uintptr_t wParam);

  // Counters and pieces: the section's symbols and what the log reports.
  mutable std::mutex piecesLock_;
  SymbolSection section_;
  u32 expected_ = 0;   // n, 0 until the first symbol is kept
  u32 read_ = 0;       // symbols kept

  // Reader thread only (while it runs).
  ScannerFrameBuffer buffer_;        // the receive buffer, kScannerBufferBytes
  u64 lastByteMs_ = 0;               // when the last byte came

  std::mutex stopLock_;
  std::condition_variable stopChanged_;
  bool stop_ = false;
  std::thread reader_;

  std::string portName_;
  platform::SerialPort port_;
  int lastError_ = 0;                // errno of the last failing port step
  CPDFReader* owner_ = nullptr;
  ScannerTimings timings_;
};
