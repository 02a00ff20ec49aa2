// The fiscal-memory reports of a dump: the reading document (LMF) that the
// printer would print, rebuilt from the fiscal-memory image alone, and the
// integrity report of the image's record cells.
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "emulation/ModuleObjects.h"
#include "emulation/ParentLogger.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fiscalmemory/MfRecords.h"
#include "format/CommandRecord.h"
#include "format/EcfTime.h"
#include "format/DumpGeometry.h"
#include "format/FieldHelpers.h"
#include "format/MapFile.h"
#include "format/TextFile.h"
#include "platform/Clock.h"
#include "platform/MappingFaults.h"
#include "platform/SafeFile.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/MfReports.h"
#include "reports/WinLogger.h"
#include "state/EcfState.h"

namespace {

constexpr u8 kReadingCode = 0x08;
constexpr u16 kReadingLength = 15;
constexpr u32 kStateDaylightSavingByte = 772;
constexpr std::size_t kRangeTextLength = 6;  // DDMMYY or a reduction number

// The state rebuilt from the fiscal memory, in replay mode 2, with the
// computer's daylight-saving time and the firmware of the last
// software-basic version record.
std::unique_ptr<EcfState> StateFromFiscalMemory() {
  std::unique_ptr<EcfState> state(new (std::nothrow) EcfState());
  if (!state) return state;
  EmulatedMf& mf = g_MfEmulationContext.mf;
  mf.RestoreEcfState(state.get());
  state->SetReplayMode(2);
  const std::tm local = platform::LocalNow();
  reinterpret_cast<u8*>(state.get())[kStateDaylightSavingByte] = local.tm_isdst > 0 ? 'V' : ' ';

  MfSbVersionRecord version;
  i32 last = -1;
  u32 lastResult = kMfEmpty;
  for (i32 i = 0; i < static_cast<i32>(kMfSbVersionSlots); ++i) {
    MfSbVersionRecord r;
    const u32 result = mf.ReadSbVersionRecord(reinterpret_cast<u8*>(&r), static_cast<i16>(i));
    if (result == kMfEmpty) break;
    last = i;
    lastResult = result;
    version = r;
  }
  if (last >= 0 && lastResult == kMfRead) {
    for (int k = 0; k < 3; ++k) {
      FormatTwoDigits(reinterpret_cast<u8*>(state->firmwareVersion) + 2 * k, version.version[k]);
    }
  }
  state->checksum = state->ComputeChecksum();
  return state;
}

}  // namespace

int ExportContext::GenerateMfReport(const char* inPath, const char* outPath, int rtfReport,
                                    const char* type, const char* from, const char* to) {
  if (inPath == nullptr || outPath == nullptr || type == nullptr || from == nullptr || to == nullptr) {
    return kReportNoResult;
  }
  // The reading command takes six characters of each, as they stand: a
  // shorter text would be read past its end, a longer one cut silently.
  if (strnlen(from, kRangeTextLength + 1) != kRangeTextLength ||
      strnlen(to, kRangeTextLength + 1) != kRangeTextLength) {
    AppendLogMessage("A faixa da leitura da mem\xC3\xB3ria fiscal deve ter seis caracteres de cada lado.");
    return kReportNoResult;
  }
  platform::InputWatch watch;
  watch.Watch(inPath);
  g_DumpPath = inPath;
  outputName = outPath;
  g_DumpOpenReadOnly = 1;
  rtf = rtfReport == 1 ? 1 : 0;
  const std::vector<std::string> inputs = {inPath};
  if (!g_TextFile.Open(outputName.c_str(), rtf ? TRUE : FALSE, inputs)) {
    g_TextFile.Reset();
    AppendLogMessage("O arquivo do relat\xC3\xB3rio n\xC3\xA3o p\xC3\xB4" "de ser criado: " + outputName);
    return kReportNotOpened;
  }
  reportRunning = 1;
  reportFinished = 0;
  std::unique_ptr<CWinLogger> logger(new (std::nothrow) CWinLogger());
  if (!logger) {
    g_TextFile.Reset();
    return kReportNoResult;
  }
  logger->scannerImage = 0;

  // The reading command: from, to (six bytes each, as they stand), then the
  // kind: simplified for "d" and "c", complete otherwise.
  u8 parameters[13];
  std::memcpy(parameters, from, kRangeTextLength);
  std::memcpy(parameters + kRangeTextLength, to, kRangeTextLength);
  parameters[12] = (type[0] == 'd' || type[0] == 'c') ? 'i' : 'I';

  int result = kReportDone;
  g_DumpFile.Close();
  if (g_DumpFile.Open(g_DumpPath.c_str(), TRUE)) {
    g_MfEmulationContext.mf.Open();
    std::unique_ptr<EcfState> state = StateFromFiscalMemory();
    std::unique_ptr<CommandRecord> record(new (std::nothrow) CommandRecord());
    if (!state || !record) {
      result = kReportNoResult;
    } else {
      std::memset(static_cast<void*>(record.get()), '0', sizeof *record);
      const EcfTime now(PackedDateTime::Now());
      record->time = now;
      record->documentTime = now;
      record->length = kReadingLength;
      record->command[0] = 0x1B;
      record->command[1] = kReadingCode;
      std::memcpy(record->command + 2, parameters, sizeof parameters);
      if (!logger->ExecuteCommand(record.get(), state.get()) ||
          !logger->ProcessCommand(record.get(), state.get())) {
        result = kReportNoResult;
      }
    }
    g_DumpFile.Close();
  }
  logger.reset();
  reportFinished = 1;
  // A reading made while the dump changed under it is no report.
  const std::string changed = watch.Changed();
  if (!changed.empty()) {
    g_TextFile.Reset();
    AppendLogMessage("A MFD mudou durante a leitura: " + changed);
    return kReportNotOpened;
  }
  if (!g_TextFile.Close()) {
    AppendLogMessage("O arquivo do relat\xC3\xB3rio n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + outputName);
    return kReportNotOpened;
  }
  return result;
}

namespace {

// The six areas of the integrity report, in its order, with their texts.
struct IntegrityArea {
  const char* title;
  const char* good;
  const char* damaged;
};
constexpr IntegrityArea kAreas[6] = {
    {"\r\nC\xE9lulas iniciais:\r\n", " C\xE9lulas OK:\t %d\r\n", " C\xE9lulas n\xE3o OK:\t %d\r\n"},
    {"\r\nC\xE9lulas de n\xFAmero de serie da MFD:\r\n", " C\xE9lulas OK:\t %d\r\n", " C\xE9lulas n\xE3o OK:\t %d\r\n"},
    {"\r\nC\xE9lulas de Reducao:\r\n", " C\xE9lulas OK:\t %d\r\n", " C\xE9lulas n\xE3o OK:\t %d\r\n"},
    {"\r\nC\xE9lulas de leitura da MFD:\r\n", " C\xE9lulas OK:\t %d\r\n", " C\xE9lulas n\xE3o OK:\t %d\r\n"},
    {"\r\nC\xE9lulas de vers\xE3o do software b\xE1sico:\r\n", " C\xE9lulas OK:\t%d\r\n", " C\xE9lulas n\xE3o OK:\t%d\r\n"},
    {"\r\nC\xE9lulas de Status da MFD:\r\n", " C\xE9lulas OK:\t%d\r\n", " C\xE9lulas n\xE3o OK:\t%d\r\n"},
};

// Every cell of every area written and damaged: no cell is good, none is
// erased. Nothing in such a file is a fiscal-memory record (a text file, a
// file of zeros), while a real memory, however damaged, has erased cells
// or good ones.
bool NoFiscalMemoryCell(const u16 counts[18]) {
  const u32 slots[6] = {kMfIdentificationCopies, kMfSerialSlots, EmulatedMf::RecordAreaSlots(),
                        kMfPrintSlots,           kMfSbVersionSlots, kMfInitSlots};
  for (int a = 0; a < 6; ++a) {
    const u16 good = counts[3 * a], damaged = counts[3 * a + 1], written = counts[3 * a + 2];
    if (good != 0 || damaged != written || written != slots[a]) return false;
  }
  return true;
}

std::string FormatCount(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string MfIntegrityText(const u16 counts[18]) {
  std::string out = "Comando:\tVerifica a integridade da mem\xF3ria fiscal completa";
  for (int a = 0; a < 6; ++a) {
    const u16 good = counts[3 * a], damaged = counts[3 * a + 1], written = counts[3 * a + 2];
    out += kAreas[a].title;
    out += FormatCount(" C\xE9lulas gravadas:\t %d\r\n", written);
    out += FormatCount(kAreas[a].good, good);
    out += FormatCount(kAreas[a].damaged, damaged);
  }
  return out;
}

std::string MfIntegrityRecord(const u16 counts[18]) {
  std::string out(kMfIntegrityRecordSize, '\0');
  out[0] = 0x06;
  for (int a = 0; a < 6; ++a) {
    const u16 values[3] = {counts[3 * a + 2], counts[3 * a], counts[3 * a + 1]};
    for (int k = 0; k < 3; ++k) {
      out[1 + 6 * a + 2 * k] = static_cast<char>(values[k] & 0xFF);
      out[2 + 6 * a + 2 * k] = static_cast<char>(values[k] >> 8);
    }
  }
  return out;
}

int VerifyMfIntegrity(const char* dumpPath, const char* outPath, int mode) {
  if (dumpPath == nullptr || outPath == nullptr) return kMfIntegrityFailed;
  g_ExportContext.IdentifyDumpModel(dumpPath);
  g_DumpOpenReadOnly = 1;
  g_DumpPath = dumpPath;
  g_DumpFile.Close();
  if (!g_DumpFile.Open(g_DumpPath.c_str(), TRUE)) return kMfIntegrityFailed;
  if (g_DumpFile.GetSize64() < GetMfImageSize()) {
    g_DumpFile.Close();
    AppendLogMessage("O arquivo \xC3\xA9 menor que a imagem da mem\xC3\xB3ria fiscal: " + g_DumpPath);
    return kMfIntegrityFailed;
  }
  g_MfEmulationContext.mf.Open();
  u16 counts[18] = {};
  g_MfEmulationContext.mf.CountRecords(counts);
  g_DumpFile.Close();
  if (NoFiscalMemoryCell(counts)) {
    AppendLogMessage("Nenhuma c\xC3\xA9lula do arquivo \xC3\xA9 de uma mem\xC3\xB3ria fiscal: " + g_DumpPath);
    return kMfIntegrityFailed;
  }
  const std::string report = mode == 1 ? MfIntegrityRecord(counts) : MfIntegrityText(counts);
  std::string error;
  if (!platform::WriteFileSafely(outPath, report.data(), report.size(), {dumpPath}, &error)) {
    AppendLogMessage("O relat\xC3\xB3rio de integridade n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + error);
    return kMfIntegrityFailed;
  }
  return 0;
}
