// Command 0x08, the reading of the fiscal memory (LMF) for a period given by
// dates or by Z-reduction numbers, complete or simplified, printed or
// returned; and command 0x45, which shares the returned reading's validator
// tail.
//
// The document is rebuilt from the emulated fiscal memory of the emulation
// context and from the state. Its texts are stored as code-page-850 bytes
// (the virtual printer converts them), so the accented letters below are
// written as their code-page-850 byte values.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fiscalmemory/LmfWorkRecord.h"
#include "format/CommandRecord.h"
#include "format/EcfTime.h"
#include "format/FieldHelpers.h"
#include "format/ModelFeatures.h"
#include "format/ModuleGlobals.h"
#include "format/VirtualPrinter.h"
#include "state/Counters.h"
#include "state/EcfState.h"

namespace {

// Checks, counts and prints one reading of the emulated fiscal memory. The validator settles the
// digits and the kind byte, and the render parses them into an LmfWorkRecord that the printing
// stages share. Their order matters: PrintLmfUsers walks the record area upwards and finds the
// period's first and last record, the users and the currencies; PrintLmfReducaoZ then takes those
// records one by one from last to first and sums totals; PrintLmfClosing prints what is still
// pending and the general data. A printed reading also saves the work record after each stage.
constexpr u16 kWidth = 48;
// ESC, the command code, twelve digits (two groups of six) and the kind byte at index 14.
constexpr u32 kCommandLength = 15;
constexpr u32 kLookAhead = 10;   // empty slots looked past in a list

// The stage that comes next, not the one just finished: after parsing, the work record is saved
// with kHead.
enum LmfStep : u32 { kParse = 0, kHead, kPrints, kUsers, kReducoes, kClosing, kDone };

// Document texts (code page 850).
const char kTitle[] = "LEITURA MEM\xE0RIA FISCAL";
const char kInvalidCell[] = "<C\x90LULA INV\xB5LIDA>";
const char kMonthTitle[] = "Total do m\x88s %02d de %04d\n";
const char kPeriodTitle[] = "Total do per\xA1odo:\n";
// Split before "ES" because E is a hexadecimal digit and would lengthen the escape; other texts
// here are split for the same reason.
const char kReducoesTitle[] = "REDU\x80\xE4" "ES DI\xB5RIAS";
const char kUserLine[] = "                  Usu\xA0rio:%.4d\n";

// The letter chooses printed (I) or returned (R), its case complete (upper) or simplified (lower).
bool IsReturned(u8 kind) { return kind == 'R' || kind == 'r'; }
bool IsSimplified(u8 kind) { return kind == 'i' || kind == 'r'; }
bool IsReadingKind(u8 kind) { return kind == 'I' || kind == 'i' || kind == 'R' || kind == 'r'; }

EmulatedMf& Mf() { return g_MfEmulationContext.mf; }

// Every read keeps its result as the last fiscal-memory status.
u32 Noted(u32 result) {
  g_LastMfStatus = result;
  return result;
}

// A negative index is answered here, since the cast to u16 would turn -1 into slot 65535. In that
// case out keeps its old content, so callers must look at the result before using the record.
u32 ReadAreaRecord(MfRecord* out, i32 index) {
  if (index < 0) return Noted(kMfBad);
  return Noted(Mf().ReadReducaoZ(out, static_cast<u16>(index)));
}

// Does not check its input: a byte outside '0'..'9' would give a meaningless number. The validator
// has checked all twelve digits before the render parses them.
u32 Digits(const u8* p, int n) {
  u32 v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + static_cast<u32>(p[i] - '0');
  return v;
}

// Two-digit years turn at 98: "97" gives 2097 and "98" gives 1998.
PackedDateTime DateFrom(const u8* ddmmyy, u8 hour, u8 minute, u8 second) {
  const u32 yy = Digits(ddmmyy + 4, 2);
  PackedDateTime t;
  t.Set(second, minute, hour, static_cast<u8>(Digits(ddmmyy, 2)), 0,
        static_cast<u8>(Digits(ddmmyy + 2, 2)), static_cast<u16>(yy < 98 ? 2000 + yy : 1900 + yy));
  return t;
}

// No date has day 00, so a first pair of "00" selects Z numbers. "000012000034" then reads as 0012
// to 0034, taken from indexes 4 to 7 and 10 to 13.
bool ByDate(const CommandRecord* record) {
  return !(record->command[2] == '0' && record->command[3] == '0');
}

// "dd/mm/yyyy hh:mm:ss" of a record time.
struct TimeText {
  // Holds the formatted text itself, so the object must stay alive while its text is being
  // printed.
  char text[PackedDateTime::kTextSize];
  explicit TimeText(EcfTime t) { PackedDateTime(t).Format(text); }
};

// The flag byte is itself the character to print; zero becomes a blank so that the column keeps
// its width.
char DstChar(u8 flag) { return flag == 0 ? ' ' : static_cast<char>(flag); }

void PrintInvalidCell() { PrintCentered(kInvalidCell, ' ', kWidth); }
void PrintSeparator() { PrintCentered("", '-', kWidth); }

bool HasFeature(const char* feature) { return ModelHasFeature(feature, g_CurrentDumpModel, ""); }

// Fills exactly two characters without a terminator, which is why they are printed with %c%c. Two
// zero bytes become " R", and the formats add the "$".
void CurrencyOrReal(const char* symbol, char out[2]) {
  if (symbol[0] == '\0' && symbol[1] == '\0') {
    out[0] = ' ';
    out[1] = 'R';
  } else {
    out[0] = symbol[0];
    out[1] = symbol[1];
  }
}

void NoteUserCurrency(LmfWorkRecord* work, u16 user, const char* symbol) {
  // A user number beyond the table is dropped here, and UserCurrency answers it with the default.
  if (user < kLmfUserCurrencies) CurrencyOrReal(symbol, work->userCurrency[user]);
}

// The noted symbol of a user number; " R" for one of 100 or more.
void UserCurrency(const LmfWorkRecord* work, u16 user, char out[2]) {
  // CurrencyOrReal never stores two zero bytes, so such an entry was not noted for this user.
  if (user < kLmfUserCurrencies && (work->userCurrency[user][0] != 0 || work->userCurrency[user][1] != 0)) {
    out[0] = work->userCurrency[user][0];
    out[1] = work->userCurrency[user][1];
  } else {
    out[0] = ' ';
    out[1] = 'R';
  }
}

// The walk of a list of slots: from index to last, skipping what reads empty
// by looking up to ten slots further (as far as the area reaches); when all
// ten are empty the list ends. read(i) gives the slot's result.
template <typename Read, typename Visit>
void WalkList(i32 first, i32 last, i32 areaEnd, Read read, Visit visit) {
  for (i32 i = first; i <= last; ++i) {
    u32 result = read(i);
    // Only empty slots are skipped. An unreadable one goes to visit with its result, and each
    // caller decides whether to report it.
    if (result == kMfEmpty) {
      i32 next = -1;
      // The search may look past last, but not past the area. With slots 5 to 7 empty and 8
      // filled, the walk goes on at 8 if last is at least 8, and ends otherwise.
      for (i32 k = 1; k <= static_cast<i32>(kLookAhead) && i + k < areaEnd; ++k) {
        if (read(i + k) != kMfEmpty) {
          next = i + k;
          break;
        }
      }
      if (next < 0 || next > last) return;
      i = next;
      // Leaves the found slot both in the caller's shared record and in result, which visit uses
      // together.
      result = read(i);
    }
    visit(i, result);
  }
}

i32 RecordAreaEnd() { return static_cast<i32>(EmulatedMf::RecordAreaSlots()); }

void PrintLegend() {
  PrintToDocument("DT=desconto ICMS           DS=desconto ISSQN\n");
  PrintToDocument("AT=acr\x82scimo ICMS          AS=acr\x82scimo ISSQN\n");
  PrintToDocument("CT=canc.ICMS               CS=canc. ISSQN\n");
  PrintToDocument("ON=opera\x87\xC6o n\xC6o-fiscal\n");
}

void PrintColumnHeads(const char currency[2]) {
  PrintToDocument("CRZ   CRO   COO                 DATA     HORA\n");
  PrintToDocument("                     VENDA BRUTA DI\xB5RIA (%c%c$)\n", currency[0], currency[1]);
  PrintLegend();
}

void AddZToTotals(ReducaoZTotals* totals, const MfRecord& z) {
  totals->AddReducaoZ(z.partial, &z.dt, z.rates, z.ratesIssqn);
}

void PrintMonthAndPeriod(LmfWorkRecord* work) {
  // The month must enter the period before either is printed, otherwise the period total would
  // lack its last group. Both are cleared afterwards so that the next user's group starts from
  // nothing.
  work->periodTotals.Add(work->monthTotals);
  std::snprintf(work->text, sizeof work->text, kMonthTitle, work->pendingMonth, work->pendingYear);
  work->monthTotals.Print(work->text, work->currency[0], work->currency[1]);
  work->periodTotals.Print(kPeriodTitle, work->currency[0], work->currency[1]);
  work->monthTotals.Clear();
  work->periodTotals.Clear();
  work->totalsPending = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Validation and apply

u32 EcfState::ValidateFiscalMemoryReading(CommandRecord* record) {
  // The common result is held back while the kind is examined: a wrong kind answers 4 whatever the
  // common check found, and the kind decides which common replies count.
  const u32 common = ValidateCommandCommon(record);
  // A record too short to hold the kind byte yields 0, which is no reading kind.
  const u8 kind = record->length > 14 ? record->command[14] : 0;
  if (!IsReadingKind(kind)) return 4;
  if (common != 0) {
    // These five replies stop a printed reading but not a returned one; any other common reply
    // stops both.
    const bool ignored = common == 10 || common == 11 || common == 12 || common == 13 || common == 47;
    if (!IsReturned(kind) || !ignored) return common;
  }
  if (record->length != kCommandLength) return 3;
  // Digits relies on this check, both below and in the later parse by the render.
  for (int i = 2; i <= 13; ++i) {
    if (record->command[i] < '0' || record->command[i] > '9') return 98;
  }
  if (ByDate(record)) {
    const PackedDateTime first = DateFrom(record->command + 2, 0, 0, 0);
    // The end is the last second of its day, so a period with the same first and last date covers
    // that whole day.
    const PackedDateTime last = DateFrom(record->command + 8, 23, 59, 59);
    if (!first.IsValid()) return 52;
    if (!last.IsValid()) return 53;
    // The order of the two ends is checked only outside replay; the validity of the dates is
    // checked in both cases.
    if (replayMode == 0 && EcfTime(first) > EcfTime(last)) return 214;
  } else {
    const u32 firstCrz = Digits(record->command + 4, 4);
    const u32 lastCrz = Digits(record->command + 10, 4);
    if (firstCrz > 9999) return 54;
    if (lastCrz > 9999) return 55;
    if (replayMode == 0 && firstCrz > lastCrz) return 214;
  }
  // The same reset that command 0x45 makes in its validator.
  if (IsReturned(kind)) record->extra1 = 0;
  return 0;
}

// Only a printed reading is a document with a number of its own; a returned one leaves coo as it
// was.
bool EcfState::ApplyFiscalMemoryReading(CommandRecord* record) {
  if (!IsReturned(record->command[14])) IncrementSixDigitCounter(coo);
  return true;
}

// Accepts every record without the common checks and only resets extra1; the render prints
// nothing.
u32 EcfState::ValidateCommand45(CommandRecord* record) {
  record->extra1 = 0;
  return 0;
}

bool EcfState::RenderCommand45(CommandRecord* /*record*/) { return true; }

// ---------------------------------------------------------------------------
// Rendering

bool EcfState::RenderFiscalMemoryReading(CommandRecord* record) {
  auto work = std::make_unique<LmfWorkRecord>();
  work->Clear();
  const bool returned = IsReturned(record->command[14]);
  // The step is set before the copy is taken, so a saved record names the stage still to do. A
  // returned reading leaves the global record untouched.
  auto checkpoint = [&](u32 next) {
    work->step = next;
    if (!returned) work->SaveTo(&g_LmfWorkRecord);
  };

  ParseFiscalMemoryReading(record, work.get());
  checkpoint(kHead);

  PrintHeader(record, kTitle, coo, -1, -1, -1, -1, -1, nullptr, nullptr, nullptr);
  if (IsSimplified(work->kind)) PrintCentered("SIMPLIFICADA", ' ', kWidth);
  if (work->byDate) {
    char first[PackedDateTime::kTextSize], last[PackedDateTime::kTextSize];
    // The text is "dd/mm/yyyy hh:mm:ss"; the %.10s of the line below keeps the date alone.
    PackedDateTime(EcfTime(work->startTime)).Format(first);
    PackedDateTime(EcfTime(work->endTime)).Format(last);
    PrintToDocument("         DATA: %.10s a %.10s\n", first, last);
  } else {
    PrintToDocument("              REDU\x80\xC7O: %.4d a %.4d\n", work->firstCrz, work->lastCrz);
  }
  // The document cannot be rebuilt from a fiscal memory of another printer.
  u8 mfIdentification[sizeof(MfIdentificationPayload)];
  // The serial number is compared with the first bytes of the identification. Only a successful
  // read with a different number stops the document here, with a notice and the footer; a failed
  // read lets the normal document go on.
  if (Mf().ReadIdentification(mfIdentification) &&
      std::memcmp(mfIdentification, identification.serialNumber, sizeof identification.serialNumber) != 0) {
    PrintCenteredExpanded("Aviso", '*', kWidth);
    PrintToDocument("N.S. na emiss\xC6o: %.20s\n", identification.serialNumber);
    PrintToDocument("N.S. da MF:      %.20s\n", reinterpret_cast<const char*>(mfIdentification));
    PrintToDocument("N\xC7O \x90 POSSIVEL RECONSTITUIR ESTE DOCUMENTO.\n");
    PrintCenteredExpanded("", '*', kWidth);
    checkpoint(kDone);
    PrintFooter(record, true);
    return true;
  }
  PrintLmfCountersAndRestarts(work.get());
  checkpoint(kPrints);

  PrintLmfMfdPrints(work.get());
  checkpoint(kUsers);

  PrintLmfUsers(work.get());
  work->monthTotals.Clear();
  work->periodTotals.Clear();
  // PrintLmfUsers has set both ends of the range by now. The loop starts at the newest record
  // because the document lists reductions backwards.
  work->recordIndex = work->lastRecord;
  checkpoint(kReducoes);

  // A negative firstRecord means that no record reached the start of the period, so nothing is
  // listed.
  while (work->firstRecord >= 0 && work->recordIndex >= work->firstRecord) {
    PrintLmfReducaoZ(work.get());
    // Stepped before the checkpoint, so the saved index is that of the next record. With a range
    // of 3 to 5, the records 5, 4 and 3 are printed, and index 2 is saved with kClosing.
    --work->recordIndex;
    checkpoint(work->recordIndex >= work->firstRecord ? kReducoes : kClosing);
  }

  PrintLmfClosing(work.get());
  checkpoint(kDone);
  PrintFooter(record, true);
  return true;
}

void EcfState::ParseFiscalMemoryReading(const CommandRecord* record, LmfWorkRecord* work) const {
  work->Clear();
  work->kind = record->command[14];
  // Only the limits of the chosen form are filled in; the other pair stays cleared, so later code
  // must test byDate first.
  work->byDate = ByDate(record) ? 1 : 0;
  if (work->byDate) {
    work->startTime = EcfTime(DateFrom(record->command + 2, 0, 0, 0)).value;
    work->endTime = EcfTime(DateFrom(record->command + 8, 23, 59, 59)).value;
  } else {
    work->firstCrz = static_cast<u16>(Digits(record->command + 4, 4));
    work->lastCrz = static_cast<u16>(Digits(record->command + 10, 4));
  }
  // -1 stands for "not found yet", as 0 is a valid slot.
  work->firstRecord = -1;
  work->lastRecord = -1;
  work->currency[0] = ' ';
  work->currency[1] = 'R';
}

void EcfState::PrintLmfCountersAndRestarts(LmfWorkRecord* work) const {
  PrintToDocument("Contador Geral de Opera\x87\xC6o N\xC6o-Fiscal:    %06lu\n", static_cast<unsigned long>(gnf));
  PrintToDocument("Contador de Redu\x87\xE4" "es Z:                     %04d\n"
                  "Contador de Rein\xA1" "cio de Opera\x87\xC6o:            %03d\n"
                  "Contador de Fita-detalhe:                 %06lu\n",
                  crz, cro, static_cast<unsigned long>(cfd));
  PrintCentered("REIN\xD6" "CIO OPERA\x80\xC7O", ' ', kWidth);
  PrintToDocument("CRO                       DATA       HORA\n");
  MfRecord* r = &work->record;
  // The walk reads into the work record and the visitor takes the data from there. Restarts share
  // the area with other kinds of record, so the visitor filters by kind, and it passes over
  // unreadable slots without a mark.
  WalkList(0, identification.GetLastRestartRecord(), RecordAreaEnd(),
           [&](i32 i) { return ReadAreaRecord(r, i); },
           [&](i32, u32 result) {
             if (result != kMfRead || r->GetKind() != kMfKindRestart) return;
             const TimeText t(r->GetTime());
             // The "#" takes the place of one blank, so the date column stays where it is.
             PrintToDocument(r->restart.flag != 0 ? "%.3d#                    %s%c\n"
                                                  : "%.3d                     %s%c\n",
                             r->restart.GetCro(), t.text, DstChar(r->restart.daylightSaving));
           });
}

void EcfState::PrintLmfMfdPrints(LmfWorkRecord* work) const {
  PrintCentered("IMPRESS\xC7O FITA DETALHE", ' ', kWidth);
  PrintToDocument("CFD    DATA       HORA       COOi   COOf\nCNPJ:\n");
  const u16 last = identification.GetLastMfdPrintRecord();
  // A last index of 0 fits both an empty list and one with a single entry; a free slot of 0 as
  // well shows that nothing is stored.
  if (last == 0 && identification.GetFreeMfdPrintSlot() == 0) return;
  MfMfdPrintRecord p;
  WalkList(0, last, static_cast<i32>(kMfPrintSlots),
           [&](i32 i) { return Noted(Mf().ReadMfdPrintRecord(reinterpret_cast<u8*>(&p), static_cast<i16>(i))); },
           [&](i32, u32 result) {
             if (result != kMfRead) {
               PrintInvalidCell();
               return;
             }
             const TimeText t(p.head.GetTime());
             PrintToDocument("%.6lu %s%c %.6lu %.6lu\n", static_cast<unsigned long>(MfGetU16(p.cfdPlus1)), t.text,
                             DstChar(p.head.daylightSaving), static_cast<unsigned long>(p.GetFirstCoo()),
                             static_cast<unsigned long>(p.GetLastCoo()));
             // The slot is stored plus one so that 0 can mean no user: a value of 4 refers to slot
             // 3.
             const u16 user = MfGetU16(p.lastUserPlus1);
             if (user != 0 && ReadAreaRecord(&work->lookBack, user - 1) == kMfRead) {
               PrintToDocument("CNPJ: %.20s\n", work->lookBack.user.cnpj);
             }
           });
}

// One upward pass does three jobs: it prints each user with its closing grand total, bounds the
// period with firstRecord and lastRecord, and collects the currencies. The tail then prints the
// heading of the newest group, because the reductions that follow run backwards. PrintLmfReducaoZ
// depends on all of these results.
void EcfState::PrintLmfUsers(LmfWorkRecord* work) const {
  PrintCentered("USU\xB5RIOS", ' ', kWidth);
  const i32 used = identification.GetRecordAreaUsed();
  const bool currencyFeature = HasFeature("MOEDA_SET_WITH_CNPJ");
  const i32 lastZ = identification.GetLastZRecordIndex();
  MfRecord* r = &work->record;
  bool firstUser = true;
  u16 userNumber = 0;
  // Both neighbours of a user record come from one pass over the area, so
  // that a memory of thousands of user records reads in linear time:
  // - the grand total that closed the previous user: the last Z reduction
  //   read since slot 1, or 0 after a user record whose byte 90 is 0 (the
  //   walk visits every slot that is not empty, in order, and an empty slot
  //   never counts);
  // - the first restart after the registration: a forward cursor that
  //   never goes back, as the user records come in order.
  Int96 closingGt(0);
  i32 restartAt = -1;   // the restart found last (valid while > the user's slot)
  i32 restartScan = 0;  // the next slot the cursor examines
  auto firstRestartAfter = [&](i32 i) {
    // A restart found earlier that still lies after slot i is the first one after it, as no slot
    // between was a restart. With users at 0 and 5 and restarts at 1 and 6, the first call returns
    // 1 and the second resumes at 6.
    if (restartAt > i) return restartAt;
    for (i32 k = std::max(restartScan, i + 1); k < used; ++k) {
      if (ReadAreaRecord(&work->lookBack, k) == kMfRead && work->lookBack.GetKind() == kMfKindRestart) {
        restartScan = k + 1;
        restartAt = k;
        return k;
      }
    }
    // With the cursor at the end, later calls find nothing without reading the area again.
    restartScan = used;
    restartAt = -1;
    return -1;
  };
  WalkList(0, used - 1, RecordAreaEnd(), [&](i32 i) { return ReadAreaRecord(r, i); },
           [&](i32 i, u32 result) {
             // What this record tells the users after it (slot 0 never
             // counts), noted once the record is done with.
             auto noteClosingTotal = [&] {
               if (i < 1 || result != kMfRead) return;
               if (r->GetKind() == kMfKindReducaoZ) closingGt = r->gt;
               else if (r->GetKind() == kMfKindUser && r->user.byte90 == 0) closingGt = Int96(0);
             };
             // The period, over records of any kind.
             if (result == kMfRead) {
               const bool opens = work->byDate ? r->GetTimeSeconds() >= work->startTime : r->GetCrz() >= work->firstCrz;
               const bool extends = work->byDate ? r->GetTimeSeconds() <= work->endTime : r->GetCrz() <= work->lastCrz;
               // The first record at or after the start opens the period and is also its last one
               // until a later record extends it.
               if (work->firstRecord < 0 && opens) {
                 work->firstRecord = i;
                 work->lastRecord = i;
               } else if (work->firstRecord >= 0 && extends && i <= lastZ) {
                 work->lastRecord = i;
               }
             }
             if (result != kMfRead || r->GetKind() != kMfKindUser) {
               // Follows lastRecord as it moves, so the number left at the end belongs to the user
               // in force at the end of the period.
               if (work->firstRecord >= 0 && work->lastRecord == i) work->endUserNumber = userNumber;
               noteClosingTotal();
               return;
             }
             const MfUserPayload user = r->user;
             const u16 userCro = user.GetCro();
             // This total belongs to the user before, so the first user has no such line; the last
             // user's total comes from grandTotal after the walk.
             if (!firstUser) PrintToDocument("GT:                     %s\n", Formatted(closingGt, '.', 24).c_str());
             firstUser = false;
             // A registration without a number takes the one after the previous user: 3 is
             // followed by 4.
             userNumber = user.userNumber != 0 ? user.userNumber : static_cast<u16>(userNumber + 1);
             NoteUserCurrency(work, userNumber, user.currencySymbol);
             // Changes are appended in the order of the records, which the search in
             // PrintLmfReducaoZ relies on. Registrations without a symbol, or beyond the table's
             // capacity, are not added.
             if (currencyFeature && (user.currencySymbol[0] != 0 || user.currencySymbol[1] != 0) &&
                 work->changeCount < kLmfCurrencyChanges) {
               LmfCurrencyChange& c = work->changes[work->changeCount++];
               c.cro = userCro;
               c.symbol[0] = user.currencySymbol[0];
               c.symbol[1] = user.currencySymbol[1];
               c.userNumber = userNumber;
             }
             // The first restart after the registration gives its CRO and time.
             const i32 restart = firstRestartAfter(i);
             // Read again because a remembered index comes back without a read, and the scratch
             // record may hold another slot by then.
             if (restart >= 0 && ReadAreaRecord(&work->lookBack, restart) == kMfRead) {
               const TimeText t(work->lookBack.GetTime());
               PrintToDocument("Usu\xA0rio:%.4d    CRO:%.3d     %s%c\n", userNumber, work->lookBack.restart.GetCro(),
                               t.text, DstChar(work->lookBack.restart.daylightSaving));
             } else {
               PrintToDocument("Usu\xA0rio:%.4d    CRO:XXX     XX/XX/XXX XX:XX:XX\n", userNumber);
             }
             PrintToDocument("CNPJ: %.20s\n", user.cnpj);
             PrintToDocument("IE: %.20s\n", user.ie);
             PrintToDocument("IM: %.20s\n", user.im);
             if (work->firstRecord >= 0 && work->lastRecord == i) work->endUserNumber = userNumber;
             // The reads of the restart used the scratch record only: r
             // still holds this user record.
             noteClosingTotal();
           });
  work->userNumber = userNumber;

  PrintToDocument("GT:                     %s\n", Formatted(grandTotal, '.', 24).c_str());
  PrintCentered(kReducoesTitle, ' ', kWidth);
  PrintToDocument(kUserLine, work->endUserNumber);
  UserCurrency(work, work->endUserNumber, work->currency);
  // From here on this is the user of the next older group: 3 becomes 2. The test keeps the
  // unsigned number from wrapping at 0.
  work->userNumber = work->endUserNumber > 0 ? static_cast<u16>(work->endUserNumber - 1) : 0;
  PrintColumnHeads(work->currency);
  PrintSeparator();
}

// Handles one slot per call, and the caller goes from newer to older slots. A reduction is listed
// and added to the totals, a registration closes the group of reductions above it, and other kinds
// print nothing. The work record carries the running totals, currency and gap mark from call to
// call.
void EcfState::PrintLmfReducaoZ(LmfWorkRecord* work) const {
  const i32 index = work->recordIndex;
  const bool currencyFeature = HasFeature("MOEDA_SET_WITH_CNPJ");

  // The record before: the grand total before this one, and the month of
  // the group it belongs to.
  work->previousGrandTotal = Int96(0);
  work->groupSet = 0;
  // Looks back for the nearest readable reduction but stops at a registration: the first reduction
  // of a user then starts from a grand total of 0 and has no earlier month. Slot 0 is left out, as
  // in the users' pass.
  for (i32 k = index - 1; k >= 1; --k) {
    const u32 result = ReadAreaRecord(&work->lookBack, k);
    if (result != kMfRead) continue;
    if (work->lookBack.GetKind() == kMfKindReducaoZ) {
      work->previousGrandTotal = work->lookBack.gt;
      const PackedDateTime t(work->lookBack.GetTime());
      work->groupMonth = t.month;
      work->groupYear = t.year;
      work->groupSet = 1;
      break;
    }
    if (work->lookBack.GetKind() == kMfKindUser) break;
  }
  work->monthTotals.SetPeriodGrandTotal(work->previousGrandTotal);

  MfRecord* r = &work->record;
  const u32 result = ReadAreaRecord(r, index);
  if (result == kMfEmpty) return;
  if (result != kMfRead) {
    // A damaged slot that still shows a reduction's kind is not reported at once; the next
    // readable reduction decides whether one is really absent from the list.
    if (r->GetKind() == kMfKindReducaoZ && work->anyListed) {
      work->gap = 1;
    } else {
      PrintInvalidCell();
    }
    return;
  }

  if (r->GetKind() == kMfKindReducaoZ) {
    // The list counts down, so after 10 a readable 9 closes the gap silently, while 8 prints the
    // mark for the missing reduction.
    if (work->gap && work->anyListed && r->GetCrz() != static_cast<u16>(work->lastListedCrz - 1)) PrintInvalidCell();
    work->gap = 0;
    if (currencyFeature) {
      // The last change below the reduction's CRO wins, and the loop stops at the first that does
      // not qualify. With changes at CRO 1 and 5, a reduction of CRO 3 takes the first and one of
      // CRO 7 the second.
      for (u16 c = 0; c < work->changeCount; ++c) {
        const LmfCurrencyChange& change = work->changes[c];
        if (!(change.cro < r->cro && (change.symbol[0] != 0 || change.symbol[1] != 0))) break;
        work->currency[0] = change.symbol[0];
        work->currency[1] = change.symbol[1];
      }
    }
    // The simplified form leaves out these lines only; the totals below are kept for both forms.
    if (!IsSimplified(work->kind)) {
      const TimeText t(r->GetTime());
      PrintToDocument("%.4d  %.3d   %06lu          %s%c\n", r->GetCrz(), r->cro, static_cast<unsigned long>(r->coo),
                      t.text, DstChar(r->daylightSaving));
      PrintToDocument("                           %c%c$ %s\n", work->currency[0], work->currency[1],
                      Formatted(r->gt - work->previousGrandTotal, '.', 17).c_str());
      static const char* const kAdjustments[] = {"DT=%s ", "DS=%s ", "AT=%s ", "AS=%s ", "CT=%s ", "CS=%s "};
      // Reads six amounts in a row starting at dt, so their order in the record must stay that of
      // the labels above.
      const Int96* adjustments = &r->dt;
      for (int i = 0; i < 6; ++i) {
        if (!adjustments[i].IsZero()) PrintToDocument(kAdjustments[i], Formatted(adjustments[i], 'f', 0).c_str());
      }
      const bool conv = HasFeature("CONV_29_07");
      // Called twice over the same 16 slots so that the ICMS rates come before the ISSQN ones.
      // With CONV_29_07 the slot number, counted from 1, is printed as well.
      auto printRates = [&](bool issqn) {
        for (int i = 0; i < 16; ++i) {
          if ((r->ratesIssqn[i] != 0) != issqn || r->partial[i].IsZero()) continue;
          const std::string rate = Formatted(Int96(static_cast<i32>(r->rates[i])), '%', 6);
          const std::string amount = Formatted(r->partial[i], 'f', 0);
          if (conv) {
            PrintToDocument(issqn ? "%.2dS%s=%s " : "%.2dT%s=%s ", i + 1, rate.c_str(), amount.c_str());
          } else {
            PrintToDocument(issqn ? "S%s=%s " : "T%s=%s ", rate.c_str(), amount.c_str());
          }
        }
      };
      printRates(false);
      static const char* const kIcms[] = {"F1=%s ", "I1=%s ", "N1=%s "};
      // The partials hold the 16 rates at 0 to 15, the ICMS totals F1, I1 and N1 at 16 to 18, and
      // their ISSQN counterparts at 19 to 21.
      for (int i = 0; i < 3; ++i) {
        if (!r->partial[16 + i].IsZero()) PrintToDocument(kIcms[i], Formatted(r->partial[16 + i], 'f', 0).c_str());
      }
      printRates(true);
      static const char* const kIssqn[] = {"FS1=%s ", "IS1=%s ", "NS1=%s "};
      for (int i = 0; i < 3; ++i) {
        if (!r->partial[19 + i].IsZero()) PrintToDocument(kIssqn[i], Formatted(r->partial[19 + i], 'f', 0).c_str());
      }
      if (!r->on.IsZero()) PrintToDocument("ON=%s ", Formatted(r->on, 'f', 0).c_str());
      PrintToDocument("\n");
    }
    AddZToTotals(&work->monthTotals, *r);
    work->totalsPending = 1;
    const PackedDateTime t(r->GetTime());
    work->pendingMonth = t.month;
    work->pendingYear = t.year;
    work->anyListed = 1;
    work->lastListedCrz = r->GetCrz();
    // True when the reduction before this one lies in an earlier month, which makes this the
    // oldest of its month. The year is compared first, so January 2024 counts as later than
    // December 2023.
    const bool laterMonth = t.year > work->groupYear || (t.year == work->groupYear && t.month > work->groupMonth);
    // Without an earlier reduction of the same user, groupSet is 0 and the month stays pending for
    // the registration or the closing to print.
    if (work->groupSet && laterMonth) {
      work->periodTotals.Add(work->monthTotals);
      std::snprintf(work->text, sizeof work->text, kMonthTitle, t.month, t.year);
      work->monthTotals.Print(work->text, work->currency[0], work->currency[1]);
      work->monthTotals.Clear();
      work->totalsPending = 0;
      work->groupSet = 0;
    }
    return;
  }

  if (r->GetKind() != kMfKindUser) return;
  // A registration closes the group of the user that it registered.
  if (!currencyFeature && work->userNumber == 0) return;
  PrintMonthAndPeriod(work);
  // Taken before the number is lowered below, so the heading shows the user whose reductions
  // follow.
  u16 shownUser = work->userNumber;
  if (currencyFeature) {
    const u16 userCro = r->user.GetCro();
    // Goes through the whole list, so the last change that qualifies gives the symbol and the user
    // number.
    for (u16 c = 0; c < work->changeCount; ++c) {
      if (work->changes[c].cro > userCro) continue;
      work->currency[0] = work->changes[c].symbol[0];
      work->currency[1] = work->changes[c].symbol[1];
      shownUser = work->changes[c].userNumber;
    }
  } else {
    UserCurrency(work, work->userNumber, work->currency);
    if (work->userNumber > 0) --work->userNumber;
  }
  PrintSeparator();
  PrintToDocument(kUserLine, shownUser);
  PrintColumnHeads(work->currency);
  PrintSeparator();
}

void EcfState::PrintLmfClosing(LmfWorkRecord* work) const {
  // Reductions listed since the last printed total would otherwise be missing from the document.
  if (work->totalsPending) PrintMonthAndPeriod(work);
  PrintToDocument("\n");
  const u16 remaining = identification.GetRemainingReductions();
  PrintToDocument("N\xA3mero de Redu\x87\xE4" "es Restantes:               %.4d\n", remaining);
  // The warning starts at 60 remaining reductions; at 61 it is not printed.
  if (remaining < 61) PrintToDocument("MEM\xE0RIA EM ESGOTAMENTO - INFORMAR AO CREDENCIADO\n");

  PrintCentered("DADOS GERAIS", ' ', kWidth);
  PrintCentered("SOFTWARE B\xB5SICO", ' ', kWidth);
  MfSbVersionRecord sb;
  for (i32 i = 0; i <= identification.GetLastSbVersionRecord(); ++i) {
    const u32 result = Noted(Mf().ReadSbVersionRecord(reinterpret_cast<u8*>(&sb), static_cast<i16>(i)));
    // An empty slot is passed over here, while in the detail-tape list below it ends the list.
    if (result == kMfEmpty) continue;
    if (result != kMfRead) {
      PrintInvalidCell();
      continue;
    }
    const TimeText t(sb.head.GetTime());
    PrintToDocument("%.2d.%.2d.%.2d                    %s%c\n", sb.version[0], sb.version[1], sb.version[2], t.text,
                    DstChar(sb.head.daylightSaving));
  }

  // The scratch record holds the last user until the end of this method, where the code word is
  // printed. Any read into lookBack in between would replace it.
  MfRecord* user = &work->lookBack;
  const bool userRead = ReadAreaRecord(user, identification.GetLastUserRecord()) == kMfRead &&
                        user->GetKind() == kMfKindUser;
  if (userRead) {
    const TimeText t(user->GetTime());
    PrintToDocument("MOEDA: %.2s                   %s%c\n", user->user.currencySymbol, t.text,
                    DstChar(user->user.daylightSaving));
  } else {
    PrintInvalidCell();
  }

  MfDecimalsRecord decimals;
  const u32 dr = Noted(Mf().ReadDecimalsRecord(reinterpret_cast<u8*>(&decimals),
                                               static_cast<i16>(identification.GetDecimalsRecordIndex())));
  if (dr == kMfRead) {
    const TimeText t(decimals.head.GetTime());
    const char dst = DstChar(decimals.head.daylightSaving);
    PrintToDocument("QUANTIDADE: %.2d              %s%c\n", decimals.quantityDecimals, t.text, dst);
    PrintToDocument("VALOR UNIT\xB5RIO: %.2d          %s%c\n", decimals.priceDecimals, t.text, dst);
  } else if (dr == kMfEmpty && userRead) {
    const TimeText t(user->GetTime());
    const char dst = DstChar(user->user.daylightSaving);
    PrintToDocument("QUANTIDADE: %.2d              %s%c\n", user->user.decimals, t.text, dst);
    PrintToDocument("VALOR UNIT\xB5RIO: %.2d          %s%c\n", user->user.decimals, t.text, dst);
  } else {
    PrintInvalidCell();
  }

  // The detail-tape memories, each with the initialisations made while it
  // was in use.
  PrintToDocument("MFD:\n");
  const i32 lastSerial = identification.GetLastMfdSerialRecord();
  MfMfdSerialRecord serial, nextSerial;
  for (i32 i = 0; i <= lastSerial; ++i) {
    const u32 result = Noted(Mf().ReadMfdSerialRecord(reinterpret_cast<u8*>(&serial), static_cast<i16>(i)));
    if (result == kMfEmpty) break;
    if (result != kMfRead) {
      PrintInvalidCell();
      continue;
    }
    PrintToDocument("%.20s", serial.serialNumber);
    const u32 from = serial.head.GetTimeSeconds();
    // The next memory's time ends the span of this one. The last memory, or one whose successor
    // cannot be read, has no upper limit, and to is then not used.
    const bool hasNext = i < lastSerial && Mf().ReadMfdSerialRecord(reinterpret_cast<u8*>(&nextSerial),
                                                                   static_cast<i16>(i + 1)) == kMfRead;
    const u32 to = hasNext ? nextSerial.head.GetTimeSeconds() : 0;
    MfMfdInitRecord init;
    for (u32 k = 0; k < kMfInitSlots; ++k) {
      const u32 ir = Noted(Mf().ReadArea16Record(reinterpret_cast<u8*>(&init), static_cast<i16>(k)));
      if (ir == kMfEmpty) {
        PrintToDocument("\n");
        break;
      }
      if (ir != kMfRead) continue;
      const u32 at = init.head.GetTimeSeconds();
      // The span includes its start and excludes its end, so an initialisation at the exact time
      // of the next memory is listed with that one only.
      if (at < from || (hasNext && at >= to)) continue;
      PrintToDocument(init.marker == 0x55 ? " B" : init.marker == 0xAA ? " E" : "\n");
    }
  }

  if (userRead) {
    const TimeText t(user->GetTime());
    PrintToDocument("\nCODIFICA\x80\xC7O GT\na partir de %s%c\n", t.text, DstChar(user->user.daylightSaving));
    // Pairs each digit with its letter of the code word, separated by commas up to the ninth pair;
    // the tenth ends the line.
    for (int d = 0; d < 10; ++d) PrintToDocument(d < 9 ? "%.1d=%c, " : "%.1d=%c\n", d, user->user.codeWord[d]);
  } else {
    PrintInvalidCell();
  }
}
