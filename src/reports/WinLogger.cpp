// CWinLogger: construction, the walk over sections and the identity fields.
#include "reports/WinLogger.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/DumpModels.h"
#include "format/Int96.h"
#include "format/ModuleGlobals.h"
#include "mfd/MfdSectionHeader.h"
#include "mfd/MfdSectionReader.h"
#include "mfd/MfdSectionWriter.h"
#include "mfd/SectionBackup.h"
#include "platform/Clock.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/WalkLogTexts.h"
#include "state/EcfState.h"

namespace {

constexpr char kSnapshotCrcText[] =
    "Erro de CRC nos dados iniciais da seção.\nSetor de leitura = %ld\n\nOs dados serão "
    "recuperados de uma próxima seção.";
constexpr char kDecompressionText[] =
    "Erro de Descompressão.\nSetor de leitura = %ld\n\nOs dados serão recuperados de uma "
    "próxima seção.";
constexpr char kMfAbsentText[] =
    "A memória fiscal, para essa seção de dados, não está presente ou não é a original do "
    "equipamento, o que invalida a reprodução do seguinte documento: \"Leitura da Memória "
    "Fiscal\".";
constexpr char kMfBackText[] =
    "A memória fiscal original está novamente disponível para emissão de todos os documentos "
    "armazenados na MFD a partir deste ponto.";
constexpr char kWalkCapText[] =
    "A leitura da MFD foi interrompida: seções demais foram lidas novamente.\nSetor de leitura = %ld";

// Both widths equal the taxpayerName and taxpayerAddress arrays of WinLoggerIdentity, and
// FillIdentity uses them as its write bounds, so they must not grow past those arrays.
constexpr u32 kCliNameWidth = 40;
constexpr u32 kCliAddressWidth = 120;
constexpr u32 kClicheReadLimit = 160;  // characters 0..159 of the header text
constexpr u32 kNameLineSkipLimit = 47;

void FillField(char* field, std::size_t width, char c) { std::memset(field, c, width); }

// value as decimal digits, zero-padded to width; the first width characters
// of a longer text.
void PutNumber(char* field, std::size_t width, u32 value) {
  // The buffer holds the ten digits of the largest u32, and the callers here ask for at most 6.
  // The width is a minimum for snprintf, so 42 at width 6 gives "000042", while 1234567 at width 6
  // is stored as "123456", losing its last digit.
  char text[16];
  std::snprintf(text, sizeof text, "%0*u", static_cast<int>(width), value);
  std::memcpy(field, text, width);
}

// Copies exactly count characters and adds no terminator, so the count must fit both the source
// and the field.
void CopyChars(char* field, const char* source, std::size_t count) { std::memcpy(field, source, count); }

// The comparison covers all 20 characters including the padding blanks, so a model padded with
// NULs would not match.
bool IsLargeLoggerModel(const char* model20) {
  return std::memcmp(model20, "RQ-9600 LN KZ       ", 20) == 0 ||
         std::memcmp(model20, "RQ-9800 LN KZ       ", 20) == 0;
}

}  // namespace

// FillIdentity overwrites only part of several fields and never touches letters, field8 and
// field6, so the values set here are what remains visible in those places.
void WinLoggerIdentity::Clear() {
  FillField(serialNumber, sizeof serialNumber, ' ');
  FillField(memoryLetter, sizeof memoryLetter, ' ');
  FillField(ecfType, sizeof ecfType, ' ');
  FillField(brand, sizeof brand, ' ');
  FillField(model, sizeof model, ' ');
  FillField(firmware, sizeof firmware, ' ');
  FillField(cnpj, sizeof cnpj, '0');
  FillField(ie, sizeof ie, '0');
  FillField(taxpayerName, sizeof taxpayerName, ' ');
  FillField(taxpayerAddress, sizeof taxpayerAddress, ' ');
  FillField(crz, sizeof crz, '0');
  FillField(cro, sizeof cro, '0');
  FillField(cfd, sizeof cfd, '0');
  FillField(grandTotal, sizeof grandTotal, '0');
  // These four are one character wider than their six digits. FillIdentity rewrites only the
  // digits, so the terminator set here stays valid for the life of the object.
  for (char* counter : {coo, gnf, ccf, grg}) {
    FillField(counter, 6, '0');
    counter[6] = '\0';
  }
  FillField(userNumberText, sizeof userNumberText, '0');
  FillField(letters, sizeof letters, '2');
  FillField(field8, sizeof field8, ' ');
  FillField(field6, sizeof field6, ' ');
  FillField(ecfNumberText, sizeof ecfNumberText, '0');
}

CWinLogger::CWinLogger() { identity.Clear(); }

CWinLogger::~CWinLogger() = default;

// The result is 0 even when no section was found or the walk stopped early; such outcomes are not
// passed to the caller.
int CWinLogger::ProcessByDate(EcfTime start, EcfTime end) {
  WalkMfd(kWalkByDate, 0, 0, 0, start, end);
  return 0;
}

int CWinLogger::ProcessByRange(u8 kind, u32 first, u32 last) {
  WalkMfd(kWalkByRange, kind, first, last, EcfTime(0u), EcfTime(0u));
  return 0;
}

int CWinLogger::ProcessAll() {
  WalkMfd(kWalkByDate, 0, 0, 0, EcfTime(0u), EcfTime(kWholeTapeEnd));
  return 0;
}

void CWinLogger::Close() { mfdMemory.Close(); }

bool CWinLogger::ProcessHeader(EcfState* /*state*/) { return true; }

// Counts one failure for the section's page and sets the probe to the number of the coming
// attempt. The first failure gives probe 2; the 58th gives 59 and still returns true; the 59th
// reaches the limit of 60 and returns false. A probe above 1 also tells WalkMfd that the section
// is not fresh, so the saved day start is kept.
bool CWinLogger::TakeRetry() {
  u32& failed = attempts_[sectionPage_];
  ++failed;
  if (failed + 1 >= kMaxSectionAttempts) return false;
  g_SnapshotLengthProbe = static_cast<i32>(failed + 1);
  return true;
}

// A probe of 1 makes WalkMfd treat the next section as fresh and take a new day-start snapshot.
// The page's entry in attempts_ is left in place.
void CWinLogger::SectionCompleted() { g_SnapshotLengthProbe = 1; }

void CWinLogger::CopyIdentity(const EcfState& state) { FillIdentity(identity, &userNumber, state); }

// Expects an identity that has been through Clear: ecfType receives 7 of its 8 characters, brand
// 15 of 20 and firmware 6 of 10, and the rest keeps its blanks.
void FillIdentity(WinLoggerIdentity& identity, u32* userNumber, const EcfState& state) {
  const EcfIdentification& id = state.identification;
  CopyChars(identity.serialNumber, id.serialNumber, 20);
  CopyChars(identity.brand, id.brand, 15);
  CopyChars(identity.model, id.model, 20);
  CopyChars(identity.cnpj, id.cnpj, 20);
  CopyChars(identity.ie, id.ie, 14);
  CopyChars(identity.ecfType, id.ecfType, 7);
  identity.memoryLetter[0] = static_cast<char>(id.serialNumberSuffix);
  CopyChars(identity.firmware, state.firmwareVersion, 6);
  PutNumber(identity.ecfNumberText, 3, state.GetEcfNumber());
  *userNumber = state.GetUserNumber();
  PutNumber(identity.userNumberText, 2, *userNumber);
  PutNumber(identity.crz, 6, state.GetCrz());
  PutNumber(identity.cro, 6, state.GetCro());
  PutNumber(identity.cfd, 6, state.GetCfd());
  PutNumber(identity.coo, 6, state.GetCoo());
  PutNumber(identity.gnf, 6, state.GetGnf());
  PutNumber(identity.ccf, 6, state.GetCcf());
  PutNumber(identity.grg, 6, state.GetGrg());

  // Taxpayer name and address from the header (cliche) text: the name is
  // the first line (at most 40 characters; the rest of a longer line is
  // skipped up to character 47), the address the next two lines; nothing
  // past character 159 is read, and a zero byte ends the text.
  FillField(identity.taxpayerName, kCliNameWidth, ' ');
  // Both fields are blanked first because the same identity is filled after each section; a
  // shorter name would otherwise keep the tail of the previous one.
  FillField(identity.taxpayerAddress, kCliAddressWidth, ' ');
  const char* text = state.clicheText;
  const u32 limit = kClicheReadLimit < sizeof state.clicheText ? kClicheReadLimit : sizeof state.clicheText;
  u32 i = 0;
  u32 n = 0;
  while (i < limit && text[i] != '\n' && text[i] != '\0' && n < kCliNameWidth) identity.taxpayerName[n++] = text[i++];
  // With a 44-character first line, i moves from 40 to the line feed at 44 and the address starts
  // at 45. With a 60-character line, i stops at 47 without meeting a line feed, so the address
  // stays blank.
  if (n == kCliNameWidth) {
    while (i < limit && i < kNameLineSkipLimit && text[i] != '\n' && text[i] != '\0') ++i;
  }
  if (i < limit && text[i] == '\n') {
    ++i;
    // The index runs on across both lines, so the second address line is joined directly to the
    // first with no separator, and together they fill at most 120 characters.
    u32 a = 0;
    for (int line = 0; line < 2; ++line) {
      while (i < limit && text[i] != '\n' && text[i] != '\0' && a < kCliAddressWidth) identity.taxpayerAddress[a++] = text[i++];
      if (i < limit && text[i] == '\n') {
        ++i;
      } else {
        break;
      }
    }
  }

  char total[Int96::FormatBufferSize(20)];
  const char* digits = state.grandTotal.Format(total, '0', 20);
  const std::size_t length = std::strlen(digits);
  FillField(identity.grandTotal, sizeof identity.grandTotal, '0');
  CopyChars(identity.grandTotal, digits, length < 18 ? length : 18);
}

bool WalkProgress::Due() {
  // The count is tested before it is raised, so the clock is read at commands 0, 256, 512 and so
  // on. Wrapping of the 32-bit counter does not disturb this, as 256 divides its range.
  if (commands_++ % kStride != 0) return false;
  const u64 now = platform::MonotonicMillis();
  if (now - lastMs_ < kIntervalMs) return false;
  lastMs_ = now;
  return true;
}

// Works on a copy, so the caller's state is left as it was. On failure dayStart has already been
// changed, but g_SnapshotLengthBase keeps its former value.
bool CWinLogger::EncodeDayStart(const EcfState& state, EcfState* dayStart, MfdSectionWriter* writer, u8* work) {
  *dayStart = state;
  const EcfTime t = state.lastZTime;
  dayStart->ClearDay(t);
  dayStart->clock = t;
  dayStart->operationStart = t;
  dayStart->replayMode = 0;
  std::memset(dayStart->receiptTotalizerUsed, 0, sizeof dayStart->receiptTotalizerUsed);
  // Must follow all the changes above, since the checksum is computed over the finished state.
  dayStart->checksum = dayStart->ComputeChecksum();
  // The snapshot coding starts from a fresh model of its own (EncodeSnapshot):
  // nothing else of the writer takes part.
  writer->SetMemory(&mfdMemory);
  u16 recordLength = 0;
  if (!writer->EncodeSnapshot(dayStart, work, &recordLength)) return false;
  // The first two bytes of the coded snapshot are read as a number, low byte first. Bytes 0x34
  // 0x12 give 4660, and the hint becomes 4656.
  g_SnapshotLengthBase = static_cast<i32>(work[0] | (work[1] << 8)) + 2 - 6;
  return true;
}

bool CWinLogger::ReadHeaderText(u32 distance, HeaderTextBlock* out) {
  const u32 writer = mfdMemory.GetWriterAddress();
  // A distance of 0 means that no text is recorded, and one beyond the writer's address would make
  // the subtraction below wrap. With the writer at 5000, a distance of 1200 reads the entry at
  // 3800.
  if (distance == 0 || distance > writer || out == nullptr) return false;
  // The distance counts back from the writer's position to the entry.
  return ReadStoredCommand(writer - distance, out);
}

void CWinLogger::WalkMfd(u8 mode, u8 kind, u32 first, u32 last, EcfTime start, EcfTime end) {
  const u8 scanner = scannerImage;
  std::unique_ptr<EcfState> saved;
  // One logger can run several walks, so counts left by an earlier walk must not use up the
  // attempts of this one.
  attempts_.clear();
  replayed_ = 0;
  sectionsWalked_ = 0;

  StartWalkLog();

  bool found = false;
  if (mode == kWalkByRange) {
    // A CRZ date search does not use the requested number to choose its starting section; first
    // and kind are still passed on to WalkSection.
    found = findCrzDates ? mfdMemory.FindSectionByNumber(0, 0) : mfdMemory.FindSectionByNumber(first, kind);
  } else {
    // The register loggers begin their search one day before the requested start.
    found = mfdMemory.FindSectionByDate(registerLogger ? start - EcfTime(kSecondsPerDay) : start);
  }
  if (!found) return;

  EcfState* state = g_SectionBackup.TakeState();
  g_MfEmulationContext.mf.Open();
  std::unique_ptr<EcfIdentification> mfIdentity(new (std::nothrow) EcfIdentification());
  headKeeper_.reset(new (std::nothrow) MfdMemory());
  std::unique_ptr<MfdSectionWriter> writer(new (std::nothrow) MfdSectionWriter());
  std::unique_ptr<u8[]> work(new (std::nothrow) u8[kSnapshotWorkSize]);
  // Running out of memory ends the walk quietly, before any section is read.
  if (!mfIdentity || !headKeeper_ || !writer || !work) return;
  const u32 mfStatus = g_MfEmulationContext.mf.FillIdentification(mfIdentity.get());

  bool mfAbsentLogged = false;
  bool headerNeeded = true;
  char previousSerial[20] = {};
  g_SnapshotLengthGuessed = 0;
  // Starting at 1 makes the first pass of the loop count as a fresh section.
  g_SnapshotLengthProbe = 1;

  // A bound on the sections visited, retries included: every page may start
  // a section that is tried kMaxSectionAttempts times.
  const u64 pages = mfdMemory.GetCapacity() / kMfdUnitsPerPage + 1;
  // For 1,000 pages this allows 60,016 visits.
  const u64 maxVisits = pages * kMaxSectionAttempts + 16;
  // The capacity is widened to 64 bits before multiplying, because a 32-bit product could
  // overflow. A capacity of 1,000,000 units gives 1,024,005,120 commands.
  passesLeft_ = (static_cast<u64>(mfdMemory.GetCapacity()) + 1) * kMaxPassesPerUnit + 4096;

  for (u64 visit = 0;; ++visit) {
    if (visit >= maxVisits) {
      char text[256];
      std::snprintf(text, sizeof text, kWalkCapText, static_cast<long>(mfdMemory.GetReaderPage()));
      AppendLogMessage(text);
      break;
    }
    sectionPage_ = mfdMemory.GetReaderPage();
    ++sectionsWalked_;

    // 1. The day-start snapshot of a fresh section, and the length hint for
    //    snapshots stored without their length.
    if (g_SnapshotLengthProbe == 1 && (registerLogger == 0 || g_SectionSearch != 0)) {
      // Runs only while the probe is 1. On a retry the working state may already have been changed
      // by the failed replay, so the day start saved at the first attempt has to be kept.
      g_SnapshotLengthGuessed = 0;
      saved.reset(new (std::nothrow) EcfState());
      if (!saved || !EncodeDayStart(*state, saved.get(), writer.get(), work.get())) break;
    }

    // 2, 3. The section reader of the backup, and the snapshot.
    MfdSectionReader* reader = g_SectionBackup.TakeReader();
    mfdMemory.SetSectionReader(reader);
    reader->Init(&mfdMemory, state);
    const u32 r = mfdMemory.RestoreSnapshot(state);

    // 4. A snapshot read with a guessed length is replaced by the day start.
    if (g_SnapshotLengthGuessed != 0 && saved) {
      *state = *saved;
      // Keeps the replaced state valid for the checksum test in step 7.
      state->checksum = state->ComputeChecksum();
    }

    // 5. A scanner-made image takes model and serial number from the state.
    if (scanner != 0) {
      std::memcpy(g_CurrentDumpModel, state->identification.model, 20);
      g_CurrentDumpModel[20] = '\0';
      std::memcpy(g_CurrentSerialNumber, state->identification.serialNumber, 20);
      g_CurrentSerialNumber[20] = '\0';
      if (IsLargeLoggerModel(state->identification.model)) SetMfExtraReducaoZSlots(kLargeMfExtraReducaoZSlots);
    }

    // 6. The shop header recorded in the tape; the reader is put back.
    headKeeper_->CopyHeadFrom(mfdMemory);
    const u32 position = state->headerTextPosition;
    const u32 writerAddress = mfdMemory.GetWriterAddress();
    // A position of 0 or one beyond the writer becomes distance 0, which ReadHeaderText refuses.
    // The text block is then cleared, so a section without a recorded text does not inherit the
    // previous section's.
    const u32 distance = position != 0 && position <= writerAddress ? writerAddress - position : 0;
    if (!ReadHeaderText(distance, &GetHeaderTextBlock())) GetHeaderTextBlock().Clear();
    // Reading the text moves the read position to its entry; without this restore the replay would
    // go on from there instead of from the section's commands.
    mfdMemory.CopyHeadFrom(*headKeeper_);

    // 7. By the restore's result.
    char text[512];
    bool goOn = true;
    // Tested before the state is used for identity or replay. A mismatch is logged and the walk
    // goes on from the next section.
    if (r == kSectionOk && !state->IsChecksumValid()) {
      std::snprintf(text, sizeof text, kSnapshotCrcText, static_cast<long>(mfdMemory.GetReaderPage()));
      AppendLogMessage(text);
      mfdMemory.FindNextSection(nullptr, nullptr);
    } else if (r == kSectionOk) {
      const bool mfBelongs =
          mfStatus != 0 && std::memcmp(state->identification.serialNumber, mfIdentity->serialNumber, 20) == 0;
      if (!mfBelongs) {
        g_MfUnavailable = 1;
        // The flag limits the message to one per stretch of sections. If the serial numbers run
        // own, foreign, foreign, own, the absent text is written at the second section and the
        // return text at the fourth.
        if (!mfAbsentLogged) {
          AppendLogMessage(kMfAbsentText);
          mfAbsentLogged = true;
          headerNeeded = false;
        }
      } else {
        g_MfUnavailable = 0;
        if (mfAbsentLogged) {
          AppendLogMessage(kMfBackText);
          mfAbsentLogged = false;
          headerNeeded = true;
        }
      }
      // Comes after the fiscal memory check so that a new serial number can turn headerNeeded back
      // on after it was cleared there. previousSerial starts as zeros, so the first section with a
      // serial number always asks for a header.
      if (state->identification.serialNumber[0] != '\0' &&
          std::memcmp(state->identification.serialNumber, previousSerial, 20) != 0) {
        headerNeeded = true;
      }
      std::memcpy(previousSerial, state->identification.serialNumber, 20);
      if (headerNeeded) {
        ProcessHeader(state);
        headerNeeded = false;
      }
      goOn = WalkSection(state, mode, kind, first, last, start, end);
    } else if (r == kSectionDamaged) {
      std::snprintf(text, sizeof text, kLogSectorCrc, static_cast<long>(mfdMemory.GetReaderPage()));
      AppendLogMessage(text);
      mfdMemory.FindNextSection(nullptr, nullptr);
    } else if (r == kSnapshotBad) {
      std::snprintf(text, sizeof text, kDecompressionText, static_cast<long>(mfdMemory.GetReaderPage()));
      AppendLogMessage(text);
      mfdMemory.FindNextSection(nullptr, nullptr);
    } else {
      // Any other result is taken as the end of the data and stops the walk.
      AppendLogMessage(kLogEndOfData);
      goOn = false;
    }

    // 8. The identity fields; the next section's header; the section ends.
    CopyIdentity(*state);
    mfdMemory.ReadSectionHeader(nullptr, nullptr, nullptr);
    // Ends the reader that Init started in this pass, before the next pass takes one from the
    // backup.
    reader->EndRead();
    // Tested last, so the final section also has its identity copied and its reader ended.
    if (!goOn) break;
  }
  headKeeper_.reset();
}
