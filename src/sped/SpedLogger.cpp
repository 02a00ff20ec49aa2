// CSpedLogger: the SPED logger and its buyer recogniser (see SpedLogger.h).
#include "sped/SpedLogger.h"

#include <cstring>

#include "format/CommandRecord.h"
#include "sped/SpedManager.h"

namespace {

constexpr u8 kClosingCode = 34;
constexpr u32 kBuyerKept = 29;

// The register dispatch of the detail tape, with the buyer scanned here.
//                                     keeps rfdZ  v25   o20   c34   buyer            period
constexpr RegDispatchRules kSpedRules{1,    0,    0,    0,    0,    BuyerScan::kNone, 1};

bool IsDigit(u8 c) { return c >= '0' && c <= '9'; }

}  // namespace

void ScanSpedBuyerId(const u8* bytes, u32 length, char out[kBuyerIdWidth + 1]) {
  std::memset(out, 0, kBuyerIdWidth + 1);
  u32 stored = 0;
  const auto store = [&](u8 c) {
    if (stored < kBuyerKept) out[stored++] = static_cast<char>(c);
  };
  int state = 0;
  for (u32 i = 0; i < length; ++i) {
    const u8 c = bytes[i];
    switch (state) {
      case 0: state = c == 'C' ? 1 : 0; break;
      case 1: state = c == 'N' || c == 'P' ? 2 : 0; break;
      case 2: state = c == 'P' ? 3 : (c == 'F' ? 4 : 0); break;
      case 3: state = c == 'J' ? 4 : 0; break;
      case 4: state = c == ':' ? 5 : 0; break;
      case 5:
        if (c != ' ') {
          store(c);
          state = 6;
        }
        break;
      default:
        if (IsDigit(c)) {
          store(c);
        } else if (c != '.' && c != '/' && c != '-') {
          i = length;  // the scan ends here
        }
        break;
    }
  }
  // A label at the end of its line names no number.
  if (out[0] == '\n' || out[0] == '\r') std::memset(out, 0, kBuyerIdWidth + 1);
}

CSpedLogger::CSpedLogger() : days_(*this, kDayWalkOptions[kSpedDayWalk]) {
  registerLogger = 1;
  lastReplayedTime = EcfTime(0u);
  days_.beginDay = [this] { pending.buyerId[0] = '\0'; };
}

CSpedLogger::~CSpedLogger() = default;

void CSpedLogger::TakeIdentity(const EcfState* state) {
  if (state != nullptr) CopyIdentity(*state);
  registerLogger = 1;
}

bool CSpedLogger::ProcessCommand(CommandRecord* record, EcfState* state) {
  // A 34 outside a non-fiscal document closes a receipt: its text may name
  // the buyer.
  const bool fiscalClosing = record->command[1] == kClosingCode && pending.nonFiscalOpen == 0;
  DispatchRegisterCommand(g_SpedManager, kSpedRules, pending, record, state, blockHeaderDump != 0);
  if (fiscalClosing) {
    const u32 length = record->length < CommandRecord::kCommandCapacity ? record->length : CommandRecord::kCommandCapacity;
    ScanSpedBuyerId(record->command, length, pending.buyerId);
  }
  return true;
}
