/*
 * Replays a recorded file on a fresh printer state and renders each command the state accepts.
 * ProcessAll has ReadHeader restore the state, then passes records from ReadRecord through
 * ExecuteCommand to RenderCommand until reading ends, and last copies the identity from the final
 * state. The file is read through ReadBytes, whose running position_ seeds the descrambling, so a
 * read that bypassed it would garble what follows. The header has to come first, because it both
 * fills the state and leaves the file at the first record.
 */
#include "reports/WinLoggerRfd.h"

#include <cstring>
#include <memory>
#include <new>

#include "format/Checksums.h"
#include "format/CommandRecord.h"
#include "format/MapFile.h"
#include "format/VirtualPrinter.h"
#include "platform/Clock.h"
#include "state/EcfState.h"

namespace {

constexpr u8 kReducaoZ = 5;
constexpr u8 kServiceG = 'G';
constexpr u8 kItemCode = 9;
constexpr u32 kItemBlankingMinimum = 48;

// Codes listed here are passed over without a report line and without counting as rendered, unlike
// a command the state refuses.
bool NotExecutable(u8 code) {
  switch (code) {
    case 11: case 16: case 19: case 23: case 26: case 27: case 29: case 30: case 35:
    case 57: case 58: case 59: case 60: case 61: case 64: case 69: case 76: case 87:
    case 88: case 95: case 96: case 126: case 128: case 134: case 135:
      return true;
    default:
      return false;
  }
}

u16 Crc16(const u8* data, std::size_t length) { return Crc16Kermit(data, static_cast<u32>(length)); }

}  // namespace

CWinLoggerRFD::CWinLoggerRFD() { identity.Clear(); }
CWinLoggerRFD::~CWinLoggerRFD() = default;

int CWinLoggerRFD::ProcessByDate(EcfTime, EcfTime) { return ProcessAll(); }
int CWinLoggerRFD::ProcessByRange(u8, u32, u32) { return ProcessAll(); }

// The position moves only after a complete read; callers give up on a failed one, so a partial
// read is never descrambled.
bool CWinLoggerRFD::ReadBytes(u8* out, std::size_t length) {
  if (!file_.ReadExact(out, length)) return false;
  position_ += length;
  return true;
}

int CWinLoggerRFD::ReadHeader(EcfState* state) {
  std::memset(static_cast<void*>(state), 0, sizeof *state);
  auto header = std::make_unique<u8[]>(kRfdHeaderSize);
  for (int copy = 0; copy < 2; ++copy) {
    // Taken before the read, since ReadBytes moves position_ past the block and the scrambler
    // needs the block's starting offset.
    const u32 at = static_cast<u32>(position_);
    std::memset(header.get(), 0, kRfdHeaderSize);
    if (!ReadBytes(header.get(), kRfdHeaderSize)) return 2;
    DescrambleRfdBlock(header.get(), kRfdHeaderSize, at, scrambler_);
    const u16 stored = static_cast<u16>(header[kRfdHeaderCrcAt] | (header[kRfdHeaderCrcAt + 1] << 8));
    if (Crc16(header.get(), kRfdHeaderCrcAt) != stored) continue;
    state->SetReplayMode(2);
    ParseHeader(state, header.get());
    // As the walks do with a restored state: no daylight-saving mark is a blank.
    if (state->daylightSaving == 0) {
      state->daylightSaving = ' ';
      state->checksum = state->ComputeChecksum();
    }
    if (copy == 0) {
      // Over the second copy to the first record.
      if (!ReadBytes(header.get(), kRfdHeaderSize)) return 2;
    }
    return 0;
  }
  return 2;
}

int CWinLoggerRFD::ReadRecord(CommandRecord* record) {
  *record = CommandRecord();
  // One STX, two length bytes, the data, two 4-byte times and a 2-byte CRC: 3 + length + 10 bytes
  // in all.
  u8 frame[3 + kRfdMaxData + 10] = {};
  u32 stx = 0;
  u16 length = 0;
  for (;;) {
    // The next STX; every byte examined is descrambled with its own offset.
    for (;;) {
      const u32 at = static_cast<u32>(position_);
      u8 b;
      if (!ReadBytes(&b, 1)) return kRfdRecordEnd;
      DescrambleRfdBlock(&b, 1, at, scrambler_);
      if (b == kRfdStx) {
        stx = at;
        break;
      }
    }
    // The length field and the rest of the record each start the stream of
    // their STX's offset.
    u8 len[2];
    if (!ReadBytes(len, 2)) return kRfdRecordEnd;
    DescrambleRfdBlock(len, 2, stx, scrambler_);
    length = static_cast<u16>(len[0] | (len[1] << 8));
    // A length beyond the limit marks a false STX. The search then resumes after the two length
    // bytes, and this test also keeps the later reads inside frame.
    if (length <= kRfdMaxData) break;
  }
  frame[0] = kRfdStx;
  frame[1] = static_cast<u8>(length);
  frame[2] = static_cast<u8>(length >> 8);
  const std::size_t rest = static_cast<std::size_t>(length) + 10;
  if (!ReadBytes(frame + 3, rest)) return kRfdRecordEnd;
  DescrambleRfdBlock(frame + 3, rest, stx, scrambler_);

  // The CRC follows the two times and covers everything before it. With length 20 the data ends at
  // byte 22 and the times at 30, so bytes 0 to 30 are summed and the CRC sits in 31 and 32.
  const u16 stored = static_cast<u16>(frame[11 + length] | (frame[12 + length] << 8));
  u8* data = frame + 3;
  if (Crc16(frame, 11u + length) != stored) {
    // An item sale is kept with its texts blanked; any other record, and an
    // item sale too short to blank, is skipped.
    if (length < kItemBlankingMinimum || data[1] != kItemCode) return kRfdRecordBadCrc;
    std::memset(data + 2, ' ', 13);
    std::memset(data + 15, ' ', 29);
    // With length 60 this zeroes data bytes 46 to 57; bytes 44, 45 and the last two keep what was
    // read. At the minimum of 48 it writes nothing, and a shorter record would make the count
    // wrap.
    std::memset(data + 46, '0', static_cast<std::size_t>(length) - kItemBlankingMinimum);
  }
  record->length = static_cast<u16>(length >= 2 ? length - 2 : 0);
  std::memcpy(record->command, data, length);
  u32 t1, t2;
  std::memcpy(&t1, data + length, 4);
  std::memcpy(&t2, data + length + 4, 4);
  // The file holds 32-bit seconds, so the upper half is borrowed from the current clock; it is 0
  // while Unix time is below 2^32.
  const u64 high = static_cast<u64>(platform::NowUnixSeconds()) & ~0xFFFFFFFFull;
  record->time = RfdTimeToPackedDateTime(high | t1);
  record->documentTime = RfdTimeToPackedDateTime(high | t2);
  return kRfdRecordRead;
}

bool CWinLoggerRFD::IsExecutable(const CommandRecord* record, const EcfState*) const {
  u8 code = record->command[1];
  // A '>' command carries its real code in the next byte, less 80: a 8 there gives 88, which is on
  // the list and is skipped.
  if (code == '>') code = static_cast<u8>(record->command[2] + 80);
  return !NotExecutable(code);
}

void CWinLoggerRFD::RenderCommand(CommandRecord* record, EcfState* state) { state->RenderCommand(record); }

int CWinLoggerRFD::ProcessAll() {
  rendered_ = 0;
  headerRead_ = false;
  scrambler_ = RfdScrambler::FromSettings();
  position_ = 0;
  if (!file_.Open(g_DumpPath)) return 0;
  std::unique_ptr<EcfState> state(new (std::nothrow) EcfState());
  std::unique_ptr<CommandRecord> record(new (std::nothrow) CommandRecord());
  // Each early exit returns 0 just as a full run does; HeaderRead and RenderedRecords tell the
  // caller them apart.
  if (!state || !record || ReadHeader(state.get()) != 0) {
    file_.Close();
    return 0;
  }
  headerRead_ = true;
  for (;;) {
    const int r = ReadRecord(record.get());
    if (r == kRfdRecordBadCrc) continue;
    if (r != kRfdRecordRead) break;
    const u8 code = record->command[1];
    bool executed;
    if (code == kReducaoZ) {
      // The fiscal-memory counter head stays as the header gave it.
      u16 head[11];
      std::memcpy(head, state->identification.mfCounterHead, sizeof head);
      executed = ExecuteCommand(record.get(), state.get());
      std::memcpy(state->identification.mfCounterHead, head, sizeof head);
    } else {
      if (!IsExecutable(record.get(), state.get())) continue;
      // The command still runs, but code 'G' is rendered even when the state refuses it.
      executed = ExecuteCommand(record.get(), state.get()) || code == kServiceG;
    }
    if (!executed) {
      ReportRefused(code);
      continue;
    }
    RenderCommand(record.get(), state.get());
    ++rendered_;
  }
  FillRfdIdentity(*state);
  file_.Close();
  return 0;
}

void CWinLoggerRFD::ReportRefused(u8 code) {
  PrintToDocument("\n*** COMANDO NAO-EXECUTADO => ESC %02Xh ***\n\n", code);
}

void CWinLoggerRFD::FillRfdIdentity(const EcfState& state) {
  // Has to run first: the fixed values below overwrite fields of the same identity.
  FillIdentity(identity, &userNumber, state);
  identity.memoryLetter[0] = ' ';
  std::memset(identity.cnpj + 14, '0', sizeof identity.cnpj - 14);
  for (char* counter : {identity.coo, identity.gnf, identity.ccf, identity.grg}) std::memcpy(counter, "000000", 6);
  fourChars[0] = state.identification.taxpayerUf[0];
  fourChars[1] = state.identification.taxpayerUf[1];
  fourChars[2] = ' ';
  fourChars[3] = ' ';
}
