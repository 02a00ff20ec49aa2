// The download operations of the protocol (DwProtocol.h): the images of the
// software basic and the fiscal memory, what an NFC-e printer sends unasked,
// the detail tape whole, by COO, by date and by address, the signed
// download's start and signatures, and the public-key file.
//
// A detail-tape download is the fiscal-memory image (ESC 'b') followed by
// the detail-tape part, both in one stream: the first transfer opens it, the
// second closes it. When anything after the first transfer fails, the
// stream is abandoned, so the output holds either the whole download or
// what it held before the call.
//
// Whole tape: the printer cannot end a transfer whose last block is full,
// so when the detail-tape part would come to a multiple of 4,096 bytes
// (its data from the base to the write address, by whole pages, plus three
// header pages), the whole period is asked for by date instead.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "link/DwProtocol.h"
#include "link/FiscalCmd.h"
#include "link/LinkCommands.h"
#include "platform/Clock.h"
#include "platform/SafeFile.h"

namespace {

constexpr u32 kFullBlock = 4096;

}  // namespace

int CDwProtocol::DownloadSb() {
  if (!Sync()) return kLinkNoAnswer;
  if (!SendCommand(kCmdDownloadSb, sizeof kCmdDownloadSb)) return kLinkFailed;
  return ReceiveBlocks(TRUE, TRUE);
}

int CDwProtocol::DownloadMf() {
  if (!Sync()) return kLinkNoAnswer;
  if (!SendCommand(kCmdDownloadMf, sizeof kCmdDownloadMf)) return kLinkFailed;
  return ReceiveBlocks(TRUE, TRUE);
}

int CDwProtocol::DownloadPrinterNfce() { return ReceiveBlocks(TRUE, TRUE); }

int CDwProtocol::FiscalMemoryThen(const u8* cmd, u32 n) {
  if (!SendCommand(kCmdDownloadMf, sizeof kCmdDownloadMf)) return kLinkFailed;
  const int first = ReceiveBlocks(TRUE, FALSE);
  if (first != kLinkDone) return first;
  if (!SendCommand(cmd, n)) {
    // The fiscal-memory image alone is not a download: drop it.
    if (stream_ != nullptr) stream_->Abandon();
    return kLinkFailed;
  }
  return ReceiveBlocks(FALSE, TRUE);
}

int CDwProtocol::DownloadMfdAll() {
  if (!Sync()) return kLinkNoAnswer;
  const u32 w = QueryMfdWriteAddress();
  const u32 b = QueryMfdBaseAddress();
  const u64 expected = static_cast<u64>(static_cast<u32>(w - b) & ~0xFFu) + 768u;
  if (expected % kFullBlock == 0) return RequestMfdByDate("010100", "311299");
  return FiscalMemoryThen(kCmdDownloadMfdAll, sizeof kCmdDownloadMfdAll);
}

int CDwProtocol::RequestMfdByCoo(u32 firstCoo, u32 lastCoo, u16 user) {
  if (!Sync()) return kLinkNoAnswer;
  const auto cmd = MakeCooRangeCommand('a', firstCoo, lastCoo, user);
  return FiscalMemoryThen(cmd.data(), static_cast<u32>(cmd.size()));
}

int CDwProtocol::RequestMfdByDate(const char* firstDdmmyy, const char* lastDdmmyy) {
  if (!Sync()) return kLinkNoAnswer;
  const auto cmd = MakeDateRangeCommand('a', firstDdmmyy, lastDdmmyy);
  return FiscalMemoryThen(cmd.data(), static_cast<u32>(cmd.size()));
}

int CDwProtocol::RequestMfdByAddress(u32 start, u32 end, u32 kind, u32 number) {
  const auto cmd = MakeAddressRangeCommand(kind, number, start, end);
  if (!SendCommand(cmd.data(), static_cast<u32>(cmd.size()))) return kLinkFailed;
  return ReceiveBlocksNoAck(TRUE, TRUE);
}

int CDwProtocol::StartSignedDownload() {
  if (!Sync()) return kLinkNoAnswer;
  return SendCommandWaitReply(kCmdStartSigned, sizeof kCmdStartSigned, timeouts_.signedStartMs)
             ? 0
             : kLinkNoReply;
}

BOOL CDwProtocol::ReadSignature(char* outText) {
  if (outText == nullptr) return FALSE;
  return SendCommandReadText(kCmdReadSignature, sizeof kCmdReadSignature, outText,
                             kSignatureTextCapacity, timeouts_.signatureMs);
}

BOOL CDwProtocol::ReadMfdSignature(char* outText) {
  if (outText == nullptr) return FALSE;
  return SendCommandReadText(kCmdMfdSignature, sizeof kCmdMfdSignature, outText,
                             kSignatureTextCapacity, timeouts_.signatureMs);
}

int CDwProtocol::DownloadPublicKey(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return kLinkFileNotWritten;
  if (!Sync()) return kLinkNoAnswer;
  char key[kPublicKeyTextCapacity] = {};
  if (!SendCommandReadText(kCmdPublicKey, sizeof kCmdPublicKey, key, sizeof key,
                           timeouts_.publicKeyMs)) {
    return kLinkFailed;
  }

  platform::SafeFileWriter file;
  std::string error;
  if (!file.Begin(fileName, &error)) return kLinkFileNotWritten;
  const std::tm now = platform::LocalNow();
  char serial[21] = {};
  if (!QuerySerialNumber(serial)) serial[0] = '\0';

  // Code page 1252 text with CR LF line ends, no line end after the date.
  std::string text;
  for (const char* p = key; *p != '\0'; ++p) {
    if (*p == '\n') text += '\r';
    text += *p;
  }
  text += "\r\nN\xFAmero Serial: ";
  text += serial;
  char date[16] = {};
  std::strftime(date, sizeof date, "%d/%m/%y", &now);
  text += "\r\nFecha: ";
  text += date;
  if (!file.Write(text) || !file.Commit(&error)) return kLinkFileNotWritten;
  return kLinkDone;
}
