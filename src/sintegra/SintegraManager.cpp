// The Sintegra manager's life cycle, files and values (see SintegraManager.h);
// the collectors are in SintegraCollectors.cpp.
#include "sintegra/SintegraManager.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "format/DumpGeometry.h"
#include "platform/TempFiles.h"
#include "reports/CallerTexts.h"
#include "reports/LogFiles.h"
#include "sintegra/AuxDatabase.h"

namespace {

std::string CurrentDirectoryFile(const char* name) {
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::current_path(error);
  if (error) return name;
  return (dir / name).string();
}

void CopyText(char* out, std::size_t size, const char* text) {
  std::memset(out, 0, size);
  if (text != nullptr) std::memcpy(out, text, std::strlen(text) < size - 1 ? std::strlen(text) : size - 1);
}

}  // namespace

CSintegraManager::CSintegraManager()
    : workFilePath(CurrentDirectoryFile("VI.dat")),
      zEntryCapacity(kSintegraZEntriesBase + static_cast<u32>(GetMfExtraReducaoZSlots() > 0
                                                                  ? GetMfExtraReducaoZSlots()
                                                                  : 0)) {}

// The item database is left alone here: at unload its manager is already
// gone, and its own destructor closes the database.
CSintegraManager::~CSintegraManager() { DropFiles(); }

void CSintegraManager::DropFiles() {
  if (outputOpen_) {
    output_.Abort();
    outputOpen_ = false;
  }
  if (workFileMade_) {
    int error = 0;
    platform::RemoveFile(workFilePath, &error);
    workFileMade_ = false;
  }
}

void CSintegraManager::Reset() {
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

void CSintegraManager::SetEndDate(const COleDateTime& date) { periodEnd = date; }

bool CSintegraManager::OpenFiles(const char* outPath, const std::vector<std::string>& inputs) {
  if (outputOpen_) Reset();  // a generation left open is dropped, not continued
  // Every generation starts clean, so that the same dump gives the same
  // file: no Z entry, day, receipt or last COO of an earlier one is left.
  zEntries.clear();
  dayCount = 0;
  lastCoo = 0;
  receiptOpen = 0;
  receiptItems.reset();
  itemCount = 0;
  nextItemNumber = 1;
  outputFailed_ = false;

  std::string error;
  if (!platform::WriteFileSafely(workFilePath, "", 0, {}, &error)) {
    AppendLogMessage("Sintegra: o arquivo de trabalho " + workFilePath + " n\xC3\xA3o p\xC3\xB4" "de ser criado: " +
                     error);
    return false;
  }
  workFileMade_ = true;
  const std::string target = outPath != nullptr ? outPath : "";
  if (target.empty() || !output_.Begin(target, inputs, &error)) {
    AppendLogMessage("Sintegra: o arquivo " + target + " n\xC3\xA3o p\xC3\xB4" "de ser criado: " + error);
    int removeError = 0;
    platform::RemoveFile(workFilePath, &removeError);
    workFileMade_ = false;
    return false;
  }
  outputOpen_ = true;
  g_AuxFileManager.CreateDatabase();
  return true;
}

bool CSintegraManager::CloseFiles() {
  if (!outputOpen_) return false;
  std::string error;
  const bool written = !outputFailed_ && output_.Commit(&error);
  if (!written) {
    output_.Abort();
    AppendLogMessage("Sintegra: o arquivo n\xC3\xA3o p\xC3\xB4" "de ser gravado" +
                     (error.empty() ? std::string(".") : ": " + error));
  }
  outputOpen_ = false;
  int removeError = 0;
  platform::RemoveFile(workFilePath, &removeError);
  workFileMade_ = false;
  g_AuxFileManager.CloseDatabase();
  g_AuxFileManager.DeleteDatabase();
  return written;
}

bool CSintegraManager::WriteRecord(const SintegraRecordBuffer& record) {
  if (!outputOpen_ || outputFailed_) return false;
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
  std::memmove(equipmentText, equipmentText + blanks, sizeof equipmentText - blanks);
  std::memset(equipmentText + sizeof equipmentText - blanks, 0, blanks);
}

void CSintegraManager::GetPeriodTexts(char first[9], char last[9]) const {
  const std::string start = SintegraDateText(periodStart);
  const std::string end = SintegraDateText(COleDateTime(periodEnd.m_dt - 1.0));
  CopyText(first, 9, start.c_str());
  CopyText(last, 9, end.c_str());
}

bool MakeSintegraPeriod(int year, int month, COleDateTime* start, COleDateTime* end) {
  if (month < 1 || month > 12 || year < 1970 || year > 2099) return false;
  start->SetDate(year, month, 1);
  end->SetDate(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1);
  return true;
}
