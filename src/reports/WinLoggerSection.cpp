// CWinLogger::WalkSection: the commands of one detail-tape section.
//
// For each command read: the range test, the date searches, the DAV
// listing, the replay on the printer state and the output; and for every
// other result of the reader, the next section, a retry of this one or the
// end of the walk (the retries are counted per section page, see
// WinLogger.h).
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/ModuleGlobals.h"
#include "format/VirtualPrinter.h"
#include "mfd/MfdSectionReader.h"
#include "reports/LogFiles.h"
#include "reports/WalkLogTexts.h"
#include "reports/WinLogger.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"

namespace {

constexpr u8 kReductionCode = 0x05;
constexpr u8 kCancelCode = 0x0E;
constexpr u8 kAmountsCode = 0xB1;
constexpr u8 kMfReadingCode = 0x08;
constexpr u8 kHeaderTextCode = 0xC2;

constexpr char kEndOfSelection[] = "Fim da emissão dos documentos selecionados.\n";
constexpr char kCompressionText[] =
    "Erro de compressão dos dados da MFD.\nSetor de leitura = %ld\n\nOs dados serão recuperados "
    "de uma próxima seção.";
constexpr char kTokenText[] =
    "Sinalizador (token) inválido para descompressão.\nSetor de leitura = %ld\n\nOs dados serão "
    "recuperados de uma próxima seção.";
constexpr char kWalkBoundText[] =
    "A leitura da MFD foi interrompida: comandos demais para o tamanho da memória.\nSetor de leitura = %ld";
constexpr char kUnknownText[] =
    "Erro não identificado! Setor de leitura = %ld\nOs dados serão recuperados de uma próxima seção.";
// Printed into the report, in the printer's code page 850.
constexpr char kRefusedLine1[] = "Erro na execu\x87\xC6o do comando.";
constexpr char kRefusedLine2[] = "N\xA3mero do comando: %02xH";
constexpr char kSkipLine[] = "Saltando Para Nova Se\x87\xC6o";
constexpr char kMfReadingTitle[] = "\r\n LEITURA MEM\xE0RIA FISCAL \r\n";
constexpr char kMfNotPresent[] = "\r\n MEM\xE0RIA FISCAL N\xC7O PRESENTE\r\n";

// A time has a date unless it is within 01/01/1970.
bool HasDate(EcfTime t) { return t.value >= kSecondsPerDay; }

void FormatDate(char* out, EcfTime t) {
  const PackedDateTime p(t);
  // Times end in 2099: the year has four digits.
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u", p.day % 100u, p.month % 100u, p.year % 10000u);
  std::memcpy(out, text, 10);
  out[10] = '\0';
}

void CopyDate(char* out, const char* from) { std::memcpy(out, from, 11); }

// An undated command of a document gives the document the date found
// before it only while it has none: a later undated command never replaces
// a date that a dated command of the same document gave.
void KeepOrFill(char* out, const char* from) {
  if (out[0] == '\0') CopyDate(out, from);
}

bool InRange(i64 value, i64 first, i64 last) { return value >= first && value <= last; }

}  // namespace

bool CWinLogger::WalkSection(EcfState* state, u8 mode, u8 kind, u32 first, u32 last, EcfTime start,
                             EcfTime end) {
  std::unique_ptr<CommandRecord> record(new (std::nothrow) CommandRecord());
  if (!record) return false;
  const bool range = mode == kWalkByRange;
  const bool crzSearch = findCrzDates != 0;
  const i64 f = first;
  const i64 l = last;

  // Start of the section.
  bool inRange = false;
  if (crzSearch) {
    inRange = InRange(state->GetCrz(), f, l) && state->GetUserNumber() == kind;
  } else if (range) {
    inRange = InRange(state->GetCoo(), f, l) && state->GetUserNumber() == kind;
  } else {
    inRange = record->time >= start && record->time <= end;
  }
  state->SetReplayMode(inRange ? 2 : 1);
  if (state->daylightSaving == 0) state->daylightSaving = ' ';
  state->checksum = state->ComputeChecksum();
  if (mfdMemory.GetReaderPage() > resumePage) {
    resumePage = mfdMemory.GetReaderPage();
    renderedCount = 0;
  }

  u8 lastCode = 0;
  EcfTime lastTime{0u};
  EcfTime lastDocumentTime{0u};
  WalkProgress progress;
  u32 count = 0;
  char text[512];
  const auto logAt = [&](const char* format) {
    std::snprintf(text, sizeof text, format, static_cast<long>(mfdMemory.GetReaderPage()));
    AppendLogMessage(text);
  };

  for (;;) {
    // 1. The last accepted command.
    if (record->result == 0) {
      lastCode = record->command[1];
      lastTime = record->time;
      lastDocumentTime = record->documentTime;
    }
    // 2. Item entries may carry a third amount except on early firmware of
    //    one model.
    g_ItemThirdAmount =
        std::memcmp(state->identification.model, "RQ-8400 LN KZ       ", 20) == 0 &&
                std::memcmp(state->firmwareVersion, "010001", 6) < 0
            ? 0
            : 1;
    // 3. The next command; a second amounts entry in a row is read over.
    if (passesLeft_ == 0) {
      logAt(kWalkBoundText);
      return false;
    }
    --passesLeft_;
    u32 r = mfdMemory.ReadNextCommand(record.get());
    if (lastCode == kAmountsCode && record->command[1] == kAmountsCode) r = mfdMemory.ReadNextCommand(record.get());
    const u8 code = record->command[1];
    // 4.
    if (code == kCancelCode && record->time == EcfTime(0u)) record->time = record->documentTime;

    // 5. Dates of a COO range.
    const EcfTime d = record->time;
    if (findCooDates) {
      const i64 coo = state->GetCoo();
      if (coo == f && coo == l) {
        if (HasDate(d)) {
          FormatDate(firstDate, d);
          CopyDate(lastDate, firstDate);
        } else {
          KeepOrFill(firstDate, dateBeforeRange);
          KeepOrFill(lastDate, lastDateSeen);
        }
      } else {
        if (coo == f - 1 && HasDate(d)) FormatDate(dateBeforeRange, d);
        if (coo == f) {
          if (HasDate(d)) {
            FormatDate(firstDate, d);
          } else {
            KeepOrFill(firstDate, dateBeforeRange);
          }
        } else {
          if (f - 1 <= coo && coo < l && HasDate(d)) FormatDate(lastDateSeen, d);
          if (coo == l) {
            if (HasDate(d)) {
              FormatDate(lastDate, d);
            } else {
              KeepOrFill(lastDate, lastDateSeen);
            }
          }
        }
      }
    }
    // 6. Dates of a CRZ range: the movement day of each reduction.
    if (crzSearch) {
      EcfTime m{0u};
      state->GetMovementDate(&m);
      const i64 crz = state->GetCrz();
      if (crz == f - 1 && crz == l - 1) {
        if (HasDate(m)) {
          FormatDate(firstDate, m);
          CopyDate(lastDate, firstDate);
        }
      } else {
        if (crz == f - 1 && HasDate(d)) FormatDate(dateBeforeRange, d);
        if (crz == f - 1) {
          if (HasDate(m)) FormatDate(firstDate, m);
        } else {
          if (f - 1 <= crz && crz < l - 1 && HasDate(m)) FormatDate(lastDateSeen, m);
          if (crz == l - 1 && HasDate(m)) FormatDate(lastDate, m);
        }
      }
    }
    // 7. A command read together with the end of the data.
    if (r == kStreamEndOfData && code != 0) r = kStreamCommand;
    // 8. Progress, about once a second.
    if (progress.Due()) {
      char title[32];
      std::snprintf(title, sizeof title, "COO: %06u", state->GetCoo());
      BeginProgress(title);
    }
    // 9.
    if (davListing) ListDav(record.get(), state, start, end);

    // 10. By the reader's result.
    switch (r) {
      case kStreamEndOfData:
        if (scannerImage != 0 && lastCode != kReductionCode) {
          // A scanner-made image that ends inside a day gets the reduction
          // that closes it.
          std::unique_ptr<CommandRecord> z(new (std::nothrow) CommandRecord());
          if (z) {
            z->length = 2;
            z->command[0] = MfdSectionReader::kEscape;
            z->command[1] = kReductionCode;
            z->command[2] = ' ';
            z->time = lastTime;
            z->documentTime = lastDocumentTime;
            state->coo += 1;
            state->crz = static_cast<u16>(state->crz + 1);
            state->identification.mfCounterHead[7] = static_cast<u16>(state->identification.mfCounterHead[7] + 1);
            ProcessCommand(z.get(), state);
          }
        }
        AppendLogMessage(kLogEndOfData);
        return false;
      case kStreamEndMarker:
        if (registerLogger) g_SectionSearch = 1;
        SectionCompleted();
        mfdMemory.FindNextSection(nullptr, nullptr);
        return true;
      case kStreamDamagedPage:
        logAt(kLogSectorCrc);
        mfdMemory.FindNextSection(nullptr, nullptr);
        return true;
      case kStreamBadDescription:
      case kStreamBadPackage:
      case kStreamBadText:
        // The same section is read again; a snapshot stored without its
        // length is then tried with the next guess.
        if (TakeRetry()) {
          mfdMemory.SeekSection(sectionPage_, nullptr, nullptr);
          return true;
        }
        logAt(kCompressionText);
        SectionCompleted();
        mfdMemory.FindNextSection(nullptr, nullptr);
        return true;
      case kStreamBadEntry:
        if (TakeRetry()) {
          mfdMemory.SeekSection(sectionPage_, nullptr, nullptr);
          return true;
        }
        logAt(kTokenText);
        SectionCompleted();
        mfdMemory.FindNextSection(nullptr, nullptr);
        return true;
      case kStreamCommand:
      case kStreamCommandNewSection:
        break;
      default:
        logAt(kUnknownText);
        mfdMemory.FindNextSection(nullptr, nullptr);
        return true;
    }

    // Command steps.
    // 1. The last command of its section: the reader goes back to the
    //    section's own start, and the next section is found after the
    //    replay (step 9).
    if (r == kStreamCommandNewSection && mfdMemory.GetReaderPage() > 0) {
      mfdMemory.SeekSection(mfdMemory.GetReaderPage() - 1, nullptr, nullptr);
    }
    // 2. A reduction that opens the range.
    if (code == kReductionCode && state->replayMode == 1 && !crzSearch) {
      const u32 nextCoo = state->GetCoo() + 1;
      if ((range && nextCoo >= first) || (!range && record->time >= start)) {
        state->SetReplayMode(2);
        g_TimeRecord.RepairBoth(nextCoo);
      }
    }
    // 3, 4. The replay.
    const u16 keptMode = state->replayMode;
    const bool headerText = code == kHeaderTextCode && headKeeper_ != nullptr;
    if (headerText) headKeeper_->CopyHeadFrom(mfdMemory);
    const bool executed = ExecuteCommand(record.get(), state);
    if (headerText && mfdMemory.GetReaderByteAddress() < headKeeper_->GetReaderByteAddress()) {
      mfdMemory.CopyHeadFrom(*headKeeper_);
    }
    if (!executed) {
      if (TakeRetry()) {
        mfdMemory.SeekSection(sectionPage_, nullptr, nullptr);
        g_SectionSearch = 1;
        return true;
      }
      SectionCompleted();
      char line2[48];
      std::snprintf(line2, sizeof line2, kRefusedLine2, code);
      PrintNoticeBox(kRefusedLine1, line2);
      PrintNoticeBox(kSkipLine, "");
      mfdMemory.FindNextSection(nullptr, nullptr);
      return true;
    }
    // 5. Accepted.
    ++count;
    ++replayed_;
    state->SetReplayMode(keptMode);
    // 6. The end of the range.
    if (range && state->GetUserNumber() > kind) return false;
    if (range && crzSearch && state->GetCrz() >= last) return false;
    if (range && !crzSearch && state->GetCoo() > last) return false;
    if (!range && record->time > end) return false;
    // 7. Entering the range.
    if (state->replayMode == 1) {
      bool entering = false;
      if (crzSearch) {
        entering = (range && state->GetCrz() >= first && state->GetUserNumber() == kind) ||
                   (!range && record->time >= start);
      } else {
        entering = (range && state->GetCoo() >= first && state->GetUserNumber() == kind) ||
                   (!range && record->time >= start);
      }
      if (entering) {
        state->SetReplayMode(2);
        g_TimeRecord.RepairBoth(state->GetCoo());
      }
    }
    // 8. Output.
    bool skipToEnd = false;
    if (state->replayMode == 2) {
      g_TimeRecord.SetSecond(state->GetCoo());
      bool output = davListing == 0 && findCooDates == 0 && findCrzDates == 0;
      if (registerLogger && !range && g_SectionSearch != 0) {
        output = false;
        EcfTime m{0u};
        state->GetMovementDate(&m);
        if (m != EcfTime(0u)) {
          if (m >= start && m <= end) {
            mfdMemory.FindPreviousSection(nullptr, nullptr);
            g_SectionSearch = 0;
            return true;
          }
          mfdMemory.FindNextSection(nullptr, nullptr);
          g_SectionSearch = 1;
          SectionCompleted();
          return m < start;
        }
        if (code == kReductionCode && record->time >= start && record->time <= end) {
          mfdMemory.FindPreviousSection(nullptr, nullptr);
          g_SectionSearch = 0;
          return true;
        }
      }
      if (output && renderedCount < count) {
        if (blockHeaderDump != 0 && code == kMfReadingCode) {
          PrintToDocument("%s", kMfReadingTitle);
          PrintToDocument("%s", kMfNotPresent);
          skipToEnd = true;
        } else {
          ProcessCommand(record.get(), state);
          ++renderedCount;
          if (printFlash && !state->fiscalReceiptOpen && !state->ccdOpen && !state->nonFiscalReceiptOpen &&
              !state->managementReportOpen && !state->taxpayerDataPrinted) {
            state->OnCommandRendered();
          }
        }
      }
    }
    // 9. The last command of its section.
    if (!skipToEnd && r == kStreamCommandNewSection) {
      if (registerLogger) g_SectionSearch = 1;
      SectionCompleted();
      mfdMemory.FindNextSection(nullptr, nullptr);
      return true;
    }
    // 10.
    if (registerLogger && code == kReductionCode && !range && record->time > end) {
      AppendLogMessage(kEndOfSelection);
      return false;
    }
    // 11. The section reader starts afresh after a reduction.
    if (code == kReductionCode && mfdMemory.GetSectionReader() != nullptr) {
      mfdMemory.GetSectionReader()->Init(&mfdMemory, state);
    }
  }
}
