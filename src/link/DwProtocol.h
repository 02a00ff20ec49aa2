// CDwProtocol: the download protocol of one export call.
//
// Command side (DwProtocol.cpp): every exchange opens the transport at 9600
// baud, writes one frame (link/FiscalCmd.h), reads the reply one byte at a
// time and closes the transport on every way out. Replies:
//
//   reply                   bytes  layout
//   command reply           3      ACK 0x06, 2 status bytes; accepted when
//                                  byte 0 is 0x06 and bit 0 of byte 2 clear
//   serial number           23     ACK, 20 characters, 2 status bytes
//   write / base address    13     ACK, 10 ASCII decimal digits, 2 status
//   firmware version        6      ACK, 3 BCD bytes (high nibble first), 2
//   model name              45     ACK, 15 bytes, 20 characters (blank-
//                                  padded), 9 bytes
//   text reply              var.   ACK, text, zero byte, 2 status bytes;
//                                  accepted when bit 0 of the second status
//                                  byte is clear
//
// The queries test only the ACK byte. A text reply is bounded by the
// caller's buffer: a text that does not fit fails the exchange.
//
// Data side (BlockReceive.cpp): after an accepted download command the
// printer sends numbered packets (link/DataPacket.h) at 115200 baud;
// ReceiveBlocks checks, acknowledges and stores them, ReceiveBlocksNoAck
// takes them without answers. Results: 1 the transfer ended normally, 0 any
// failure, -8 the stream did not open. A failure abandons the stream (the
// output file is left as it was before the download, link/OutputStream.h);
// a failed stream write ends the receive with 0.
//
// Packet data are run-length expanded (coders/RleCoder.h) unless the
// protocol is in raw mode. The decoder keeps its state from packet to
// packet, and from one transfer to the next, so a run or an escape that one
// packet leaves open continues in the next; it starts idle with the object.
//
// Time limits come from link/LinkTimeouts.h.
#pragma once

#include <memory>
#include <vector>

#include "coders/RleCoder.h"
#include "format/EcfTime.h"
#include "format/Types.h"
#include "link/LinkTimeouts.h"
#include "link/OutputStream.h"
#include "link/SerialInterface.h"

inline constexpr u32 kCommandBaud = 9600;
inline constexpr u32 kDataBaud = 115200;

// Results of the block receive and of the downloads.
inline constexpr int kLinkDone = 1;
inline constexpr int kLinkFailed = 0;
inline constexpr int kLinkNoAnswer = 3;
inline constexpr int kLinkStreamNotOpened = -8;
inline constexpr int kLinkFileNotWritten = 17;
inline constexpr int kLinkNoReply = 255;

// The signature text of a signed download (307 characters and a zero) and
// the public-key text (267 and a zero).
inline constexpr u32 kSignatureTextCapacity = 308;
inline constexpr u32 kPublicKeyTextCapacity = 268;

class CDwProtocol {
 public:
  // A port name of exactly "USB" asks for the USB transport
  // (link/WinUSBInterface.h); any other name is a serial port. The
  // protocol owns the transport it makes.
  CDwProtocol(const char* portName, COutputStream* stream, int rawMode);
  // A transport of the caller's, which stays the caller's.
  CDwProtocol(CSerialInterface* transport, COutputStream* stream, int rawMode);
  virtual ~CDwProtocol();
  CDwProtocol(const CDwProtocol&) = delete;
  CDwProtocol& operator=(const CDwProtocol&) = delete;

  // Command exchanges.
  BOOL SendCommand(const u8* cmd, u32 n);
  BOOL SendCommandWaitReply(const u8* cmd, u32 n, u32 replyTimeoutMs);
  // outText (capacity bytes) receives the text, zero-terminated; FALSE when
  // the text does not fit (outText then holds what fitted).
  BOOL SendCommandReadText(const u8* cmd, u32 n, char* outText, u32 capacity, u32 timeoutMs);
  BOOL Sync();

  // Queries.
  BOOL QuerySerialNumber(char out21[21]);
  BOOL QueryFirmwareVersion(char out7[7]);
  BOOL QueryModelName(char out21[21]);
  u32 QueryMfdWriteAddress();
  u32 QueryMfdBaseAddress();

  // Block receive.
  int ReceiveBlocks(BOOL openStream, BOOL closeStream);
  int ReceiveBlocksNoAck(BOOL openStream, BOOL closeStream);
  // Writes one acknowledgement (0x06: the sequence field + 1; 0x15: the
  // sequence field) a byte at a time.
  BOOL SendAck(u8 code);
  // Writes one packet's data (L bytes at packet + 4) to the stream, expanded
  // unless raw; the bytes written, or 0 when a write failed.
  u32 StoreBlock(const u8* packet);

  // Download operations (DownloadOperations.cpp, IndexedDownload.cpp).
  // Results: 1 done, 0 a refused command or a failed link or transfer, 3 no
  // synchronisation or a failed query, -8 the stream did not open. A
  // download that fails abandons its stream: no partial file is left.
  int DownloadSb();
  int DownloadMf();
  int DownloadPrinterNfce();
  int DownloadMfdAll();
  int RequestMfdByCoo(u32 firstCoo, u32 lastCoo, u16 user);
  int RequestMfdByDate(const char* firstDdmmyy, const char* lastDdmmyy);
  int RequestMfdByAddress(u32 start, u32 end, u32 kind, u32 number);
  int DownloadMfdByAddress(u32 start, u32 end, u32 kind, u32 number) {
    return RequestMfdByAddress(start, end, kind, number);
  }
  int DownloadMfdByCooRange(u32 firstCoo, u32 lastCoo, u16 user);
  int DownloadMfdByDateRange(const char* firstDdmmyy, const char* lastDdmmyy);
  static BOOL SupportsIndexedDownload(const char* firmware6, const char* model20);
  // 0 started, 3 no synchronisation, 255 no reply.
  int StartSignedDownload();
  // outText: kSignatureTextCapacity bytes.
  BOOL ReadSignature(char* outText);
  BOOL ReadMfdSignature(char* outText);
  // 1 written, 0 the key was not read, 3 no synchronisation, 17 the file
  // cannot be written.
  int DownloadPublicKey(const char* fileName);

  void SetTimeouts(const LinkTimeouts& timeouts) { timeouts_ = timeouts; }
  const LinkTimeouts& Timeouts() const { return timeouts_; }
  u32 ExpandedByteCount() const { return expandedCount_; }
  u8 Sequence() const { return sequence_; }
  CSerialInterface* Transport() const { return transport_; }
  COutputStream* Stream() const { return stream_; }

 private:
  // Frames cmd, opens at 9600 baud and writes the frame; FALSE (closed)
  // when the write fails.
  BOOL OpenAndWrite(const u8* cmd, u32 n);
  // Reads count reply bytes one at a time, each within timeoutMs.
  BOOL ReadReply(u8* reply, u32 count, u32 timeoutMs);
  // One query: the three command bytes, a reply of replyBytes; TRUE when
  // every byte came and the first is ACK.
  BOOL Query(u8 code, u8* reply, u32 replyBytes);
  // The ten digits of an address query; 0 on failure.
  u32 QueryAddress(u8 code);
  int Receive(BOOL openStream, BOOL closeStream, bool acknowledge);
  // StoreBlock's work: false when a stream write failed.
  bool StoreData(const u8* packet, u32* outStored);
  // The end of a failed receive: transport closed, stream abandoned.
  int FailReceive();
  // The indexed downloads' use of the registry (IndexedDownload.cpp).
  int IndexedDownload(bool byDate, u32 firstCoo, u32 lastCoo, u16 user, const char* firstDdmmyy,
                      const char* lastDdmmyy);
  // ESC 'b' into a new stream kept open, then the detail-tape command and
  // its transfer into the same stream, closed.
  int FiscalMemoryThen(const u8* cmd, u32 n);

  u32 expandedCount_ = 0;          // bytes expanded into the stream this transfer
  RleCoder rle_;                   // decoding state across packets
  CSerialInterface* transport_;    // the link (owned when ownsTransport_)
  std::unique_ptr<CSerialInterface> ownedTransport_;
  COutputStream* stream_;          // not owned
  u8 sequence_ = 0;                // the number the next acknowledgement refers to
  int rawMode_;                    // 0 expanded, else raw
  LinkTimeouts timeouts_;
  std::vector<u8> expandBuffer_;   // twice the largest packet's data
};

// The value of exactly ten ASCII digits, most significant first, unchecked:
// a character other than a digit adds its code minus 48 at its place (the
// sum wraps modulo 2^32).
u32 ParseDecimal10(const char* digits);

// The day, month and two-digit year of the first six characters of a
// DDMMYY text: false unless they are digits naming day 1-31 and month 1-12.
bool ReadDdmmyyDigits(const char* text, int out[3]);

// The date of an EcfTime as "DDMMYY" (year - 2000); out needs 7 bytes.
char* FormatDateDdmmyy(EcfTime dateTime, char* out);
