/*
 * Keeps the state of the one global manager between generations and owns the life of its work
 * files on disk. Reset empties the lists and removes leftover files; CreateWorkFiles then makes a
 * fresh directory, WriteWork appends to the files in it, and CloseWorkFiles ends the writing.
 * RemoveWorkFiles is the single way out, shared by Reset, CreateWorkFiles, DeleteWorkFiles and the
 * destructor. Failures do not throw here: they are logged, remembered in flags and returned as
 * false.
 */
#include "cotepe/RegManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cotepe/RegText.h"
#include "fiscalmemory/EmulatedMf.h"
#include "format/EcfTime.h"
#include "platform/LiveTemporaries.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "platform/Settings.h"
#include "platform/TempFiles.h"
#include "reports/LogFiles.h"

CRegManager g_RegManager;

namespace {

// Work files are made, deleted and checked in this order.
constexpr CotepeWorkFileId kCreateOrder[kCotepeWorkFileCount] = {kCotepeFileVI, kCotepeFileCF, kCotepeFileVINF,
                                                                 kCotepeFileMP, kCotepeFileCNF, kCotepeFileOD};
constexpr CotepeWorkFileId kDeleteOrder[kCotepeWorkFileCount] = {kCotepeFileVI, kCotepeFileVINF, kCotepeFileCF,
                                                                 kCotepeFileCNF, kCotepeFileOD, kCotepeFileMP};

void ResetRegManager() { g_RegManager.RestoreLoadTimeState(); }
// The constant exists to run the registration during static initialization; g_RegManager is
// defined above it in this file and so is constructed first.
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetRegManager);

}  // namespace

CRegManager::CRegManager() = default;

// Nothing is logged here: the global manager goes at unload, after the
// log's own state may be gone.
CRegManager::~CRegManager() { RemoveWorkFiles(false); }

// The two document records, the CRZ limits, the last movement day and the running grand total are
// not touched here; RestoreLoadTimeState sets those back.
void CRegManager::Reset() {
  reducaoZ_.clear();
  interventions_.clear();
  users_.clear();
  totalizers_.clear();
  versions_.clear();
  devices_.clear();
  prints_.clear();
  nonFiscalTotals_.clear();
  paymentTotals_.clear();
  replayIdentification_.Clear();
  mfIdentification_.Clear();
  items_.clear();
  entries_.clear();
  payments_.clear();
  fiscalOpen_ = 0;
  nonFiscalOpen_ = 0;
  mfCollected_ = 0;
  workFilesClosed_ = 0;
  afterWorkFilesClosed_ = 0;
  // Nine bytes: the eight blanks and the terminating zero.
  std::memcpy(periodStart_, "        ", 9);
  std::memcpy(periodEnd_, "        ", 9);
  firstNumber_ = 0;
  lastNumber_ = 0;
  selectionMode_ = 2;
  dropped_ = 0;
  droppedLogged_.clear();
  ResetGeneration();
  DeleteWorkFiles();
}

void CRegManager::RestoreLoadTimeState() {
  Reset();
  modelCount_ = kCotepeModelCount;
  modelIndex_ = 0;
  constantTwo_ = 2;
  dataRead_ = 0;
  fiscalDocument_ = CotepeDocumentRecord();
  nonFiscalDocument_ = CotepeDocumentRecord();
  std::memset(uf_, 0, sizeof uf_);
  std::memset(ecfNumberText_, 0, sizeof ecfNumberText_);
  otherDocument_.Reset();
  firstCrz_ = -1;
  lastCrz_ = -1;
  lastMovementDay_ = EcfTime(0u);
  currentTaxpayer_ = CotepeUserRecord();
  runningGrandTotal_ = Int96(0);
  workFileFailed_ = false;
  workReadFailure_ = CotepeWorkReadFailure();
  RestoreGenerationSettings();
}

void CRegManager::SetEcfNumberText(const char* text) {
  std::memset(ecfNumberText_, 0, sizeof ecfNumberText_);
  // At most 3 characters go into the zeroed 4-byte field, so the text stays terminated: "0012" is
  // kept as "001", and null leaves it empty.
  if (text != nullptr) std::memcpy(ecfNumberText_, text, strnlen(text, 3));
}

// ---------------------------------------------------------------------------
// Work files

bool CRegManager::CreateWorkFiles() {
  // Must come before the new directory is made: workDirectory_ and the slots hold one generation,
  // and overwriting them would leave the earlier files on disk.
  DeleteWorkFiles();
  workFileFailed_ = false;
  workFilesClosed_ = 0;
  int error = 0;
  if (!platform::CreatePrivateDirectory(platform::TemporaryDirectory(), "tavidrel-reg-", &workDirectory_, &error)) {
    workDirectory_.clear();
    workFileFailed_ = true;
    // The literal is split after \xB4 because a hex escape takes every hex digit that follows, and
    // the "de" of the next word would become part of it.
    AppendLogMessage("Registros tipo E: a pasta dos arquivos de trabalho n\xC3\xA3o p\xC3\xB4" "de ser criada (" +
                     platform::ErrorText(error) + ").");
    return false;
  }
  // An interrupted front end removes them too (its signal handler).
  workDirectorySlot_ = platform::RegisterLiveDirectory(workDirectory_);
  bool ok = true;
  for (CotepeWorkFileId id : kCreateOrder) {
    std::string why;
    if (!workFiles_[id].Create(workDirectory_ + "/" + CotepeWorkFileName(id), &why)) {
      ok = false;
      workFileFailed_ = true;
      AppendLogMessage("Registros tipo E: arquivo de trabalho n\xC3\xA3o criado: " + why);
      // One failure does not stop the loop, so each file that cannot be created gets its own log
      // line.
      continue;
    }
    workFileSlots_[id] = platform::RegisterLiveTemporary(workFiles_[id].Path());
  }
  return ok;
}

bool CRegManager::CloseWorkFiles() {
  // Starts from the create failures, then closes all six files even after one fails. The closed
  // flag is set in either case, so it does not tell whether the data is complete; the result does.
  bool ok = !workFileFailed_;
  for (CotepeWorkFileId id : kCreateOrder) {
    if (!workFiles_[id].Close()) ok = false;
  }
  workFilesClosed_ = 1;
  return ok;
}

void CRegManager::DeleteWorkFiles() { RemoveWorkFiles(true); }

void CRegManager::RemoveWorkFiles(bool report) {
  // Files go before the directory, which can only be removed when empty. A file already gone
  // (ENOENT) is not an error.
  for (CotepeWorkFileId id : kDeleteOrder) {
    CotepeWorkFile& file = workFiles_[id];
    file.Close();
    if (!file.Path().empty()) {
      int error = 0;
      if (!platform::RemoveFile(file.Path(), &error) && error != ENOENT && report) {
        AppendLogMessage("Registros tipo E: o arquivo de trabalho n\xC3\xA3o p\xC3\xB4" "de ser removido e ficou no disco: " +
                         file.Path() + " (" + platform::ErrorText(error) + ").");
      }
    }
    // Released only after the removal attempt, so an interruption before this point still finds
    // the file in the live list.
    platform::ReleaseLiveTemporary(workFileSlots_[id]);
    workFileSlots_[id] = -1;
  }
  for (CotepeWorkFile& file : workFiles_) file.Forget();
  if (!workDirectory_.empty()) {
    int error = 0;
    if (!platform::RemoveEmptyDirectory(workDirectory_, &error) && error != ENOENT && report) {
      AppendLogMessage("Registros tipo E: a pasta dos arquivos de trabalho n\xC3\xA3o p\xC3\xB4" "de ser removida: " +
                       workDirectory_ + " (" + platform::ErrorText(error) + ").");
    }
    platform::ReleaseLiveTemporary(workDirectorySlot_);
    workDirectorySlot_ = -1;
    // Cleared even when the removal failed, so a later call neither tries this directory again nor
    // logs it twice.
    workDirectory_.clear();
  }
}

bool CRegManager::WorkFilesFailed() const {
  // Covers a directory that could not be made, when no file object has a failure of its own to
  // show.
  if (workFileFailed_) return true;
  for (const CotepeWorkFile& file : workFiles_) {
    if (file.Failed()) return true;
  }
  return false;
}

bool CRegManager::WriteWork(CotepeWorkFileId id, const void* data, std::size_t length) {
  CotepeWorkFile& file = workFiles_[id];
  if (file.Append(data, length)) return true;
  // One line per file: the first failure says which file and why.
  if (!file.FailureLogged()) {
    file.MarkFailureLogged();
    AppendLogMessage(std::string("Registros tipo E: falha ao gravar ") + CotepeWorkFileName(id) + ": " +
                     (file.LastError().empty() ? std::string("arquivo n\xC3\xA3o aberto") : file.LastError()));
  }
  return false;
}

// ---------------------------------------------------------------------------
// Capacities

u32 CRegManager::RecordSlots() { return EmulatedMf::RecordAreaSlots(); }

// Counts every refusal but logs one line per list text. With 1,001 items against a capacity of
// 999, dropped_ grows by 2 and the log by one line.
void CRegManager::NoteDropped(const char* what, u32 capacity) {
  ++dropped_;
  for (const std::string& logged : droppedLogged_) {
    if (logged == what) return;
  }
  droppedLogged_.push_back(what);
  AppendLogMessage(std::string("Registros tipo E: ") + what + " cheia (" + std::to_string(capacity) +
                   " registros); os registros seguintes foram descartados.");
}

// ---------------------------------------------------------------------------
// The model table in the profile file

bool CRegManager::WriteModelTable() {
  platform::ProfileEntries entries;
  // This key holds a single-byte accented letter (\xFA), unlike the log messages, which are UTF-8.
  entries.emplace_back("N\xFAmero de Modelos", std::to_string(modelCount_));
  for (u32 i = 0; i < modelCount_ && i < kCotepeModelCount; ++i) {
    const CotepeModelRow& row = kCotepeModelTable[i];
    // A fixed line of 63 characters: name at 0, brand at 21, fiscal kind at 42, MFD kind at 53.
    // Each replace puts in as many characters as it takes out, so the columns hold while name and
    // brand, commas included, fit in 21.
    std::string text(63, ' ');
    // strnlen bounds the read, so a name that fills its array without a zero is still taken
    // correctly.
    const std::string name = std::string(row.name, strnlen(row.name, sizeof row.name)) + ",";
    const std::string brand = std::string(row.brand, strnlen(row.brand, sizeof row.brand)) + ",";
    text.replace(0, name.size(), name);
    text.replace(21, brand.size(), brand);
    text.replace(42, 8, row.fiscal3Flag != 0 ? "FISCAL3," : "FISCAL2,");
    text.replace(53, 8, row.mfdFlag != 0 ? "COM MFD," : "SEM MFD,");
    entries.emplace_back(std::to_string(i + 1), text);
  }
  return platform::SetProfileStrings("Tavikelo.ini", "MODELOS", entries);
}

// ---------------------------------------------------------------------------
// Texts

void CRegManager::FormatDate(const EcfTime* time, char out[9]) {
  // Picks digits by position from a text that has the day at 0, the month at 3 and the year at 6:
  // 5 March 2012 becomes "20120305". The time must not be null.
  char text[PackedDateTime::kTextSize];
  PackedDateTime(*time).Format(text);
  const char picked[9] = {text[6], text[7], text[8], text[9], text[3], text[4], text[0], text[1], '\0'};
  std::memcpy(out, picked, 9);
}

void CRegManager::FormatTime(const EcfTime* time, char out[7]) {
  char text[PackedDateTime::kTextSize];
  PackedDateTime(*time).Format(text);
  // Hour, minute and second sit at 11, 14 and 17 of the same text; the separators are skipped, so
  // 14h 05m 09s becomes "140509".
  const char picked[7] = {text[11], text[12], text[14], text[15], text[17], text[18], '\0'};
  std::memcpy(out, picked, 7);
}
