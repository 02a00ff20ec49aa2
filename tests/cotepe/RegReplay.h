// Feeding the register manager as a register logger does: the fiscal
// memory of a dump collected first, then every command of its detail tape
// replayed (each section's snapshot restored, each command validated and
// applied, nothing rendered) and handed to the collectors by its code, with
// the pending documents written when the first command that does not belong
// to them comes, and once more after the walk.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cotepe/RegManager.h"
#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fixtures/DumpWalk.h"
#include "fixtures/LiveEmulation.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "state/EcfState.h"

namespace cotepetest {

// Collects the fiscal memory of the dump at path (mapped read-only as the
// drivers map it). False when the dump cannot be mapped.
inline bool CollectFiscalMemoryOf(CRegManager& manager, const std::string& path) {
  g_DumpPath = path;
  g_DumpOpenReadOnly = 1;
  g_DumpFile.Close();
  if (!g_DumpFile.Open(path.c_str(), TRUE)) return false;
  g_MfEmulationContext.mf.Open();
  manager.SetCollecting();
  manager.SetMode(10);
  manager.CollectFiscalMemory();
  g_MfEmulationContext.mf.image.Detach();
  g_DumpFile.Close();
  return true;
}

// The dispatch of a register logger: which collector runs for which code.
class RegDispatcher {
 public:
  explicit RegDispatcher(CRegManager& manager, bool fallback = false) : m_(manager), fallback_(fallback) {}

  // Called after the state applied the command.
  void Command(CommandRecord* r, EcfState* s) {
    const u8 code = r->command[1];
    const u8 next = r->command[2];
    const bool keeps = code == 178 || code == 179 || code == 21 || code == 74 || code == 92 || code == 67 || code == 91;
    if (nonFiscalPending_) {
      if (!keeps && code != 81) m_.FlushNonFiscalDocument(r, s);
      nonFiscalOpen_ = false;
    }
    const bool keepsPayment = keeps || code == 195 || code == 62 || code == 192 || next == '<';
    if (paymentPending_ && !keepsPayment && code != 14) m_.FlushFiscalDocument(r, s, nullptr);
    if (!keepsPayment) {
      paymentPending_ = false;
      nonFiscalPending_ = false;
    }
    switch (code) {
      case 0: case 37: m_.OpenFiscalDocument(r, s); break;
      case 5:
        m_.CollectReducaoZ(r, s, false, fallback_);
        m_.CollectOtherDocument(r, s);
        break;
      case 6: case 8: case 21: case 181: case 182: case 193: m_.CollectOtherDocument(r, s); break;
      case 13: m_.CancelLastItem(r, s); break;
      case 14: m_.CancelFiscalDocument(r, s); break;
      case 25:
        nonFiscalPending_ = true;
        m_.OpenVoucherDocument(r, s);
        m_.ApplyChange(r, s);
        m_.CollectOtherDocument(r, s);
        break;
      case 31: m_.CancelItem(r, s); break;
      case 34:
        if (nonFiscalOpen_) {
          nonFiscalPending_ = true;
          m_.ApplyChange(r, s);
          m_.CollectOtherDocument(r, s);
        } else {
          paymentPending_ = true;
          m_.ApplyChange(r, s);
        }
        break;
      case 66:
        nonFiscalPending_ = true;
        m_.OpenVoucherDocument(r, s);
        m_.ApplyChange(r, s);
        break;
      case 74: m_.CollectPaymentReversal(r, s); break;
      case 77: nonFiscalOpen_ = true; m_.OpenNonFiscalDocument(r, s); break;
      case 78: m_.CollectNonFiscalItem(r, s); break;
      case 79: case 185: m_.CollectNonFiscalClosing(r, s); break;
      case 81:
        m_.CollectOtherDocument(r, s);
        m_.CancelNonFiscalDocument(r, s);
        nonFiscalOpen_ = false;
        break;
      case 93: m_.CollectItemAdjustment(r, s); break;
      case 103: m_.CollectFiscalSubtotal(r, s); break;
      case 104: m_.CollectFiscalSubtotalAdjustment(r, s); break;
      case 105: m_.CollectFiscalAdjustmentCancellation(r, s); break;
      case 106: m_.CollectFiscalTotal(r, s); break;
      case 107: m_.CollectNonFiscalSubtotal(r, s); break;
      case 108: m_.CollectNonFiscalSubtotalAdjustment(r, s); break;
      case 109: m_.CollectNonFiscalAdjustmentCancellation(r, s); break;
      case 110: m_.CollectNonFiscalTotal(r, s); break;
      case 114: m_.CancelItemAdjustment(r, s); break;
      case 116: m_.CancelNonFiscalItem(r, s); break;
      case 117: m_.CollectNonFiscalItemAdjustment(r, s); break;
      case 118: m_.CancelNonFiscalItemAdjustment(r, s); break;
      case 176: m_.CollectItemSale(r, s); break;
      case 177: m_.CollectFiscalClosing(r, s); break;
      case 178: m_.CollectPayment(r, s); break;
      default: break;
    }
    m_.TrackCommandPeriod(r, s);
  }

  // After the walk: the document still pending is written.
  void End() {
    if (paymentPending_) {
      m_.FlushFiscalDocument(nullptr, nullptr, nullptr);
    } else if (nonFiscalPending_) {
      m_.FlushNonFiscalDocument(nullptr, nullptr);
    }
    paymentPending_ = nonFiscalPending_ = false;
  }

 private:
  CRegManager& m_;
  bool fallback_;
  bool paymentPending_ = false;
  bool nonFiscalPending_ = false;
  bool nonFiscalOpen_ = false;
};

// Replays the dump's detail tape into the manager's collectors; onCommand,
// when given, sees each command and the state after it (before the
// collectors). The work files are created before and closed after.
inline bool ReplayIntoManager(CRegManager& manager, const std::string& path, std::string* error,
                              const std::function<void(const CommandRecord&, const EcfState&)>& onCommand = {},
                              bool fallback = false) {
  testsupport::LiveEmulation replay;
  replay.SetCapturing(false);
  replay.SetRendering(false);
  replay.SetReplayMode(2);  // the mode of the register walks, which render nothing
  std::unique_ptr<EcfState> restored(new EcfState());
  if (!manager.CreateWorkFiles()) {
    *error = "work files not created";
    return false;
  }
  RegDispatcher dispatch(manager, fallback);
  testsupport::DumpWalk walk;
  g_ItemThirdAmount = 1;
  const bool ok = walk.Run(
      path, kDefaultMfImageSize, restored.get(),
      [&](const testsupport::DumpWalkSection&) {
        const u8* b = reinterpret_cast<const u8*>(restored.get());
        EXPECT_TRUE(replay.Restore(testsupport::LiveEmulation::StateImage(b, b + sizeof(EcfState))));
      },
      [&](CommandRecord& r) {
        g_ItemThirdAmount = 1;
        const testsupport::LiveStep step = replay.Run(r);
        if (!step.accepted) return;
        if (onCommand) onCommand(r, replay.State());
        dispatch.Command(&r, &replay.State());
      },
      error);
  dispatch.End();
  const bool closed = manager.CloseWorkFiles();
  if (ok && !closed) *error = "work files not closed";
  return ok && closed;
}

// The records of one kind in a work file.
template <typename Record>
std::vector<Record> ReadRecords(const std::string& path) {
  std::vector<Record> out;
  CotepeWorkFileReader reader;
  if (!reader.Open(path, sizeof(Record))) return out;
  Record r;
  while (reader.Next(&r)) out.push_back(r);
  EXPECT_FALSE(reader.Truncated()) << path;
  return out;
}

// A field as a string: up to its first zero byte, at most its width.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
inline std::string Text(const char* field, std::size_t n) { return std::string(field, strnlen(field, n)); }

}  // namespace cotepetest
