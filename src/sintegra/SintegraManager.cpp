// The Sintegra manager's life cycle, files and values (see SintegraManager.h);
// the collectors are in SintegraCollectors.cpp.
#include "sintegra/SintegraManager.h"

#include <cerrno>
#include <cstring>

#include "format/DumpGeometry.h"
#include "platform/LiveTemporaries.h"
#include "platform/PosixFile.h"
#include "platform/TempFiles.h"
#include "reports/CallerTexts.h"
#include "reports/LogFiles.h"
#include "sintegra/AuxDatabase.h"

namespace {

// Runs one generation between OpenFiles and CloseFiles. outputOpen_ marks that span, and
// outputFailed_ gathers the failures of stores, record writes and the database's closing. A
// failure does not stop the walk; it only bars later records, and CloseFiles decides once whether
// the output is committed or aborted. The scratch directory is made before everything else and
// removed last, and its path doubles as the sign that there is something to remove.
constexpr const char kWorkFileName[] = "VI.dat";

// Needs size of at least 1 and a text outside out, which is wiped first. At most size - 1
// characters are kept, so the result is zero-terminated; a null text gives an empty one.
void CopyText(char* out, std::size_t size, const char* text) {
  std::memset(out, 0, size);
  if (text != nullptr) std::memcpy(out, text, std::strlen(text) < size - 1 ? std::strlen(text) : size - 1);
}

}  // namespace

// A negative slot count is taken as 0 before the cast: -1 as u32 would wrap the sum to 2,046. The
// capacity is read once, here; Reset leaves it as it is.
CSintegraManager::CSintegraManager()
    : zEntryCapacity(kSintegraZEntriesBase + static_cast<u32>(GetMfExtraReducaoZSlots() > 0
                                                                  ? GetMfExtraReducaoZSlots()
                                                                  : 0)) {}

// The item database is left alone here: at unload its manager is already
// gone, and its own destructor closes the database; the scratch files go by
// name.
CSintegraManager::~CSintegraManager() { DropFiles(); }

// Harmless when nothing is open: the output is skipped and RemoveScratch returns at once. It does
// not close the item database, so Reset and OpenFiles reset that manager first.
void CSintegraManager::DropFiles() {
  if (outputOpen_) {
    output_.Abort();
    outputOpen_ = false;
  }
  RemoveScratch();
}

bool CSintegraManager::MakeScratch(std::string* error) {
  std::string pattern = platform::TemporaryDirectory() + "/tavidrel-sintegra-XXXXXX";
  if (platform::CreateLiveDirectory(pattern.data(), &scratchSlots_[0]) != 0) {
    *error = platform::ErrorText(errno);
    return false;
  }
  // The real name is in pattern only after the call. Until this assignment scratchDirectory_ is
  // empty, so a failed creation leaves RemoveScratch nothing to do.
  scratchDirectory_ = pattern;
  workFilePath = scratchDirectory_ + "/" + kWorkFileName;
  // Registered before they exist, so that a signal at any moment finds them.
  const std::string database = scratchDirectory_ + "/" + g_ItemDatabaseName;
  scratchSlots_[1] = platform::RegisterLiveTemporary(workFilePath);
  scratchSlots_[2] = platform::RegisterLiveTemporary(database);
  scratchSlots_[3] = platform::RegisterLiveTemporary(database + "-journal");
  scratchSlots_[4] = platform::RegisterLiveTemporary(scratchDirectory_ + "/" + kAuxItemFileName);
  return true;
}

// Goes on past a file it cannot remove, so that one failure does not keep the others. The paths
// are forgotten in any case: a second call returns true without trying again.
bool CSintegraManager::RemoveScratch() {
  if (scratchDirectory_.empty()) return true;
  bool removed = true;
  auto left = [&](const std::string& path, int error) {
    AppendLogMessage("Sintegra: o arquivo tempor\xC3\xA1rio " + path + " n\xC3\xA3o p\xC3\xB4" "de ser removido (" +
                     platform::ErrorText(error) + ").");
    removed = false;
  };
  // By name, not through the item database's manager: at unload that one
  // is already gone.
  const std::string database = scratchDirectory_ + "/" + g_ItemDatabaseName;
  for (const std::string& path :
       {workFilePath, database, database + "-journal", scratchDirectory_ + "/" + kAuxItemFileName}) {
    int error = 0;
    // A missing file is no failure: when OpenFiles fails early, the database and its companions
    // were never made.
    if (!platform::RemoveFile(path, &error) && error != ENOENT) left(path, error);
  }
  int error = 0;
  // Comes after the files, since only an empty directory can be removed.
  if (!platform::RemoveEmptyDirectory(scratchDirectory_, &error) && error != ENOENT) left(scratchDirectory_, error);
  // Released only now, so that a signal during the removal still finds the paths.
  for (int& slot : scratchSlots_) {
    platform::ReleaseLiveTemporary(slot);
    slot = -1;
  }
  scratchDirectory_.clear();
  workFilePath.clear();
  return removed;
}

void CSintegraManager::Reset() {
  // The database is closed before DropFiles deletes its file.
  if (outputOpen_) g_AuxFileManager.Reset();
  DropFiles();
  outputFailed_ = false;
  write60M = write60A = write60I = write60D = write60R = write75 = 0;
  std::memset(dayTable, 0, sizeof dayTable);
  dayCount = 0;
  lastCoo = 0;
  name.clear();
  municipality.clear();
  streetNumber = 0;
  street.clear();
  complement.clear();
  district.clear();
  cep.clear();
  contact.clear();
  telephone.clear();
  fax.clear();
  std::memset(taxpayerCnpj, 0, sizeof taxpayerCnpj);
  std::memset(taxpayerIe, 0, sizeof taxpayerIe);
  std::memset(equipmentText, 0, sizeof equipmentText);
  std::memset(uf, 0, sizeof uf);
  zEntries.clear();
  receiptItems.reset();
  itemCount = 0;
  receiptOpen = 0;
  receiptCoo = 0;
  receiptTime = COleDateTime();
  nextItemNumber = 1;
  periodStart = COleDateTime();
  periodEnd = COleDateTime();
}

void CSintegraManager::SetEquipmentText(const char* text) {
  CopyText(equipmentText, sizeof equipmentText, text);
}

void CSintegraManager::SetStartDate(const COleDateTime& date) { periodStart = date; }

// The end is exclusive: the first day after the period.
void CSintegraManager::SetEndDate(const COleDateTime& date) { periodEnd = date; }

bool CSintegraManager::OpenFiles(const char* outPath, const std::vector<std::string>& inputs) {
  if (outputOpen_) Reset();  // a generation left open is dropped, not continued
  // Every generation starts clean, so that the same dump gives the same
  // file: no Z entry, day, receipt or last COO of an earlier one is left.
  zEntries.clear();
  // The values of records 10 and 11 and the register switches are not in this list because
  // SetRecordValues overwrites them.
  dayCount = 0;
  lastCoo = 0;
  receiptOpen = 0;
  receiptItems.reset();
  itemCount = 0;
  nextItemNumber = 1;
  outputFailed_ = false;

  std::string error;
  if (!MakeScratch(&error)) {
    AppendLogMessage("Sintegra: a pasta dos arquivos tempor\xC3\xA1rios n\xC3\xA3o p\xC3\xB4" "de ser criada em " +
                     platform::TemporaryDirectory() + " (" + error + ").");
    return false;
  }
  // The work file: empty, made exclusively in the generation's own directory.
  if (!platform::WriteFileSafely(workFilePath, "", 0, {}, &error)) {
    AppendLogMessage("Sintegra: o arquivo de trabalho " + workFilePath + " n\xC3\xA3o p\xC3\xB4" "de ser criado: " +
                     error);
    RemoveScratch();
    return false;
  }
  const std::string target = outPath != nullptr ? outPath : "";
  // An empty or null path is refused before Begin is tried.
  if (target.empty() || !output_.Begin(target, inputs, &error)) {
    AppendLogMessage("Sintegra: o arquivo " + target + " n\xC3\xA3o p\xC3\xB4" "de ser criado: " + error);
    RemoveScratch();
    return false;
  }
  // Set before the database is made: DropFiles aborts the output only when this flag is set.
  outputOpen_ = true;
  // Without the item database the file would lack records 60A, 60D, 60I,
  // 60R and 75: the generation fails.
  if (!g_AuxFileManager.CreateDatabase(scratchDirectory_)) {
    AppendLogMessage("Sintegra: o banco de itens " + g_AuxFileManager.Path() +
                     " n\xC3\xA3o p\xC3\xB4" "de ser criado; o arquivo n\xC3\xA3o ser\xC3\xA1 criado.");
    g_AuxFileManager.Reset();
    DropFiles();
    return false;
  }
  return true;
}

bool CSintegraManager::CloseFiles() {
  if (!outputOpen_) return false;
  // The item database's last changes must be committed: a failure there is
  // a failure of the walk's writes.
  if (!g_AuxFileManager.CloseDatabase()) {
    outputFailed_ = true;
    AppendLogMessage("Sintegra: o banco de itens n\xC3\xA3o p\xC3\xB4" "de ser fechado; o arquivo n\xC3\xA3o ser\xC3\xA1 criado.");
  }
  std::string error;
  // After an earlier failure Commit is not tried, error stays empty and the log line ends in a
  // plain full stop.
  const bool written = !outputFailed_ && output_.Commit(&error);
  if (!written) {
    output_.Abort();
    AppendLogMessage("Sintegra: o arquivo n\xC3\xA3o p\xC3\xB4" "de ser gravado" +
                     (error.empty() ? std::string(".") : ": " + error));
  }
  outputOpen_ = false;
  g_AuxFileManager.DeleteDatabase();
  // The result is not used: a scratch file left behind is logged but does not turn a written
  // output into a failure.
  RemoveScratch();
  return written;
}

// Only the first failure is logged. From then on WriteRecord refuses every record and CloseFiles
// aborts the output.
void CSintegraManager::StoreFailed(const std::string& what) {
  if (!outputFailed_) {
    AppendLogMessage("Sintegra: " + what + " n\xC3\xA3o p\xC3\xB4" "de ser gravado no banco de itens; o arquivo n\xC3\xA3o ser\xC3\xA1 criado.");
  }
  outputFailed_ = true;
}

bool CSintegraManager::WriteRecord(const SintegraRecordBuffer& record) {
  if (!outputOpen_ || outputFailed_) return false;
  // The buffer goes out byte for byte with nothing added, so it must already hold the complete
  // record.
  if (!output_.Write(&record, sizeof record)) {
    outputFailed_ = true;
    AppendLogMessage("Sintegra: falha ao gravar um registro; o arquivo n\xC3\xA3o ser\xC3\xA1 criado.");
    return false;
  }
  return true;
}

void CSintegraManager::SetRecordValues(const char* nameText, const char* streetText, u32 number,
                                       const char* complementText, const char* districtText,
                                       const char* cepText, const char* municipalityText,
                                       const char* telephoneText, const char* faxText,
                                       const char* contactText, u8 registerFlags) {
  // Each switch keeps its masked bit, not 1, so test for non-zero. Flags 37 (32 + 4 + 1) give
  // write60M = 1, write60D = 4, write75 = 32 and 0 for the rest.
  write60M = registerFlags & 1u;
  write60A = registerFlags & 2u;
  write60D = registerFlags & 4u;
  write60I = registerFlags & 8u;
  write60R = registerFlags & 16u;
  write75 = registerFlags & 32u;
  // The caller's texts, with no control character that could split a
  // record.
  name = CallerText(nameText, "nome (registro 10)");
  street = CallerText(streetText, "logradouro (registro 11)");
  streetNumber = number;
  complement = CallerText(complementText, "complemento (registro 11)");
  district = CallerText(districtText, "bairro (registro 11)");
  cep = CallerText(cepText, "CEP (registro 11)");
  municipality = CallerText(municipalityText, "munic\xC3\xADpio (registro 10)");
  telephone = CallerText(telephoneText, "telefone (registro 11)");
  fax = CallerText(faxText, "fax (registro 10)");
  contact = CallerText(contactText, "contato (registro 11)");
  std::size_t blanks = 0;
  while (equipmentText[blanks] == ' ') ++blanks;
  // The ranges overlap, hence memmove. With two leading blanks, 19 of the 21 bytes move down,
  // terminator included, and the last two are zeroed.
  std::memmove(equipmentText, equipmentText + blanks, sizeof equipmentText - blanks);
  std::memset(equipmentText + sizeof equipmentText - blanks, 0, blanks);
}

void CSintegraManager::GetPeriodTexts(char first[9], char last[9]) const {
  const std::string start = SintegraDateText(periodStart);
  // Dates count in days, so 1.0 less is the day before: an end of 1 April 2024 gives 20240331.
  const std::string end = SintegraDateText(COleDateTime(periodEnd.m_dt - 1.0));
  CopyText(first, 9, start.c_str());
  CopyText(last, 9, end.c_str());
}

// On a refused month or year, start and end stay untouched. December rolls over: 2023, 12 gives 1
// December 2023 and 1 January 2024, and for 2099 the end falls in 2100.
bool MakeSintegraPeriod(int year, int month, COleDateTime* start, COleDateTime* end) {
  if (month < 1 || month > 12 || year < 1970 || year > 2099) return false;
  start->SetDate(year, month, 1);
  end->SetDate(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1);
  return true;
}
