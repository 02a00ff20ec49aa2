// The register-file drivers (see RegGenerators.h).
#include "cotepe/RegGenerators.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cotepe/RegLogger.h"
#include "cotepe/RegManager.h"
#include "emulation/ModuleObjects.h"
#include "fiscalmemory/EmulatedMf.h"
#include "format/CommandRecord.h"
#include "format/DumpGeometry.h"
#include "format/DumpModels.h"
#include "format/MapFile.h"
#include "format/ModuleGlobals.h"
#include "format/TextFile.h"
#include "mfd/MfdPageCursor.h"
#include "mfd/SectionBackup.h"
#include "platform/InputFile.h"
#include "platform/MappingFaults.h"
#include "reports/DumpIdentification.h"
#include "reports/ExportContext.h"
#include "reports/LogFiles.h"
#include "reports/LoggerOpen.h"
#include "reports/ReportInput.h"
#include "state/EcfState.h"

namespace {

constexpr char kScannerTag[] = "PDF-417";
constexpr u8 kXReadingCode = 0x06;

const char* Text(const char* text) { return text != nullptr ? text : ""; }

// The day of an OLE date at the given time.
EcfTime DayAt(const COleDateTime& date, u8 hour, u8 minute, u8 second) {
  PackedDateTime p{};
  p.Set(second, minute, hour, static_cast<u8>(date.GetDay()), static_cast<u8>(date.GetDayOfWeek() - 1),
        static_cast<u8>(date.GetMonth()), static_cast<u16>(date.GetYear()));
  return EcfTime(p);
}

void FormatDay(const COleDateTime& date, char out[9]) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u", static_cast<unsigned>(date.GetYear()) % 10000u,
                static_cast<unsigned>(date.GetMonth()) % 100u, static_cast<unsigned>(date.GetDay()) % 100u);
  std::memcpy(out, text, 8);
  out[8] = '\0';
}

// A fixed-width field of the logger as a text.
template <std::size_t N>
std::string Field(const char (&field)[N], std::size_t width = N) {
  return std::string(field, width < N ? width : N);
}

// The register file's texts of a detail-tape group: the replay's values
// where the walk provides them, the caller's for the rest.
struct ReplayTexts {
  std::string crz, cro, coo, gnf, ccf, grg, cfd, grandTotal, ecfNumber;
  CotepeGenerationTexts Make(const CotepeCallTexts& call) const {
    CotepeGenerationTexts t;
    t.crz = crz.c_str();
    t.cro = cro.c_str();
    t.coo = coo.c_str();
    t.gnf = gnf.c_str();
    t.ccf = ccf.c_str();
    t.sixth = Text(call.id[5]);
    t.seventh = Text(call.id[6]);
    t.grg = grg.c_str();
    t.ninth = Text(call.id[8]);
    t.cfd = cfd.c_str();
    t.grandTotal = grandTotal.c_str();
    t.ecfNumber = ecfNumber.c_str();
    t.option = Text(call.id[12]);
    return t;
  }
};

ReplayTexts TextsOf(const WinLoggerIdentity& id) {
  return {Field(id.crz), Field(id.cro), Field(id.coo, 6), Field(id.gnf, 6), Field(id.ccf, 6),
          Field(id.grg, 6), Field(id.cfd), Field(id.grandTotal), Field(id.ecfNumberText)};
}

// The logger's identity into the manager's identification (the CNPJ
// without its ".", "/" and "-", its first 14 characters, blank-padded).
void TransferIdentity(const WinLoggerIdentity& from, CotepeIdentificationRecord& to) {
  std::memcpy(to.serialNumber, from.serialNumber, 20);
  to.memoryLetter = from.memoryLetter[0];
  std::memcpy(to.ecfType, from.ecfType, 8);
  std::memcpy(to.brand, from.brand, 20);
  std::memcpy(to.model, from.model, 20);
  std::memcpy(to.softwareVersion, from.firmware, 10);
  std::memcpy(to.versionDate, from.field8, 8);
  std::memcpy(to.versionTime, from.field6, 6);
  std::memcpy(to.ecfNumber, from.ecfNumberText, 3);
  std::memcpy(to.letters, from.letters, 2);
  std::memcpy(to.grandTotal, from.grandTotal, 18);
  std::memcpy(to.userNumber, from.userNumberText, 2);
  std::memset(to.cnpj, ' ', sizeof to.cnpj);
  std::size_t n = 0;
  for (char c : from.cnpj) {
    if (c == '.' || c == '/' || c == '-') continue;
    if (n < sizeof to.cnpj) to.cnpj[n++] = c;
  }
}

// A register file that could not be written (GenerateFile logged why) is
// a failure of the call, not a success without a file.
int Written(u32 generated) { return generated != 0 ? 0 : kReportNotOpened; }

// An input that changed under the walk (cut, rewritten, replaced) or whose
// mapped reads faulted gives no file: what was collected is not the file's.
bool InputKept(const platform::InputWatch& watch) {
  const std::string changed = watch.Changed();
  if (changed.empty()) return true;
  AppendLogMessage("A MFD mudou durante a leitura: " + changed);
  return false;
}

bool IsBlank(const char* field, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

void LogFiscalMemoryUnread(const std::string& path) {
  AppendLogMessage("Registros tipo E: a mem\xC3\xB3ria fiscal da MFD n\xC3\xA3o p\xC3\xB4" "de ser lida: " + path);
}

// The dump mapped read-only for the emulated fiscal memory while the
// manager reads it; unmapped again at the end of the scope.
class MappedFiscalMemory {
 public:
  explicit MappedFiscalMemory(const std::string& path) {
    g_DumpPath = path;
    g_DumpOpenReadOnly = 1;
    g_DumpFile.Close();
    mapped_ = g_DumpFile.Open(path.c_str(), TRUE) != FALSE;
    if (mapped_) g_MfEmulationContext.mf.Open();
  }
  ~MappedFiscalMemory() {
    if (mapped_) g_MfEmulationContext.mf.image.Detach();
    g_DumpFile.Close();
  }
  bool Mapped() const { return mapped_; }

 private:
  bool mapped_ = false;
};

// The fiscal-memory part of a generation: the manager starts afresh, reads
// the emulated fiscal memory of the dump (unless collect is false) and
// keeps the range. False, logged, when the fiscal memory is to be read and
// the dump cannot be mapped for it: a file without its fiscal-memory
// records is no file.
bool CollectFiscalMemory(const std::string& path, bool collect, u32 kind, u32 first, u32 last) {
  MappedFiscalMemory map(path);
  g_RegManager.Reset();
  g_RegManager.SetRange(kind, first, last);
  g_RegManager.SetCollecting();
  g_RegManager.SetMode(10);
  if (!collect) return true;
  if (!map.Mapped()) {
    LogFiscalMemoryUnread(path);
    return false;
  }
  g_RegManager.CollectFiscalMemory();
  return true;
}

// The work files closed after the walk; false, logged, when a create, a
// write or a close of one of them failed: the records they lack would be
// missing from the file.
bool WorkFilesWritten() {
  if (g_RegManager.CloseWorkFiles() && !g_RegManager.WorkFilesFailed()) return true;
  AppendLogMessage("Registros tipo E: os arquivos de trabalho n\xC3\xA3o puderam ser gravados; nenhum arquivo foi gerado.");
  return false;
}

// The kind of a number range: the user number of the last reduction that
// the fiscal memory gave.
bool LastReductionUser(u8* kind) {
  const auto& list = g_RegManager.ReducaoZRecords();
  if (list.empty()) return false;
  char text[4] = {};
  std::memcpy(text, list.back().userNumber, 2);
  *kind = static_cast<u8>(std::atoi(text));
  return true;
}

// The user of a number range: the user number of the last reduction the
// fiscal memory gave, when the tape's sections carry it; otherwise the user
// of the tape's last section (a fiscal memory whose registration holds no
// user number numbers its users from 1, while the tape keeps the printer's
// own number), so that the range is looked for where the tape has it.
u8 RangeUser(MfdMemory& memory, u8 reductionUser) {
  const u32 pages = memory.GetCapacity() / kMfdUnitsPerPage + 1;
  bool carried = false;
  bool any = false;
  u8 lastUser = reductionUser;
  memory.SeekSection(0, nullptr, nullptr);
  for (u32 n = 0; n < pages && memory.FindNextSection(nullptr, nullptr) == kMfdReadSectionStart; ++n) {
    u8 user = 0;
    memory.ReadSectionHeader(nullptr, nullptr, &user);
    carried = carried || user == reductionUser;
    lastUser = user;
    any = true;
  }
  return carried || !any ? reductionUser : lastUser;
}

// Closes the logger and gives the emulation's view back on every exit.
struct LoggerCleanup {
  CParentLogger* logger = nullptr;
  ~LoggerCleanup() {
    if (logger != nullptr) logger->Close();
    ReleaseEmulationHead();
  }
};

// The end of a detail-tape generation: the identity found by the walk into
// the manager (unless the walk reached no state), the work files closed,
// the register file written in the mode of the group.
int WriteRegisterFile(const WinLoggerIdentity& id, u32 group, const EcfTime* lastDocument,
                       const std::string& outPath, const char* startText, const char* endText,
                       const CotepeCallTexts& call) {
  if (!IsBlank(id.serialNumber, sizeof id.serialNumber)) {
    CotepeIdentificationRecord& target = g_RegManager.GeneratorIdentification();
    TransferIdentity(id, target);
    if (lastDocument != nullptr) target.lastDocumentTime = *lastDocument;
  }
  if (!WorkFilesWritten()) return kReportNotOpened;
  const std::string name = Field(id.taxpayerName);
  const std::string address = Field(id.taxpayerAddress);
  const std::string model = Field(id.model);
  const ReplayTexts texts = TextsOf(id);
  const u32 fileMode = group == 1 ? kCotepeModeDetailTape : group == 2 ? kCotepeModeBoth : kCotepeModeScanner;
  return Written(g_RegManager.GenerateFile(outPath, name.c_str(), address.c_str(), fileMode, model.c_str(),
                                           texts.Make(call), startText, endText));
}

int GenerateFromMf(const std::string& inPath, const std::string& outPath, u32 mode, u32 first, u32 last,
                   const COleDateTime& start, const COleDateTime& end, const CotepeCallTexts& call) {
  if (mode > 2) return 0;
  char startText[9], endText[9];
  FormatDay(start, startText);
  FormatDay(end, endText);
  platform::InputWatch watch;
  watch.Watch(inPath);
  MappedFiscalMemory map(inPath);
  g_RegManager.Reset();
  g_RegManager.SetRange(mode, first, last);
  g_RegManager.SetCollecting();
  g_RegManager.SetMode(10);
  if (!map.Mapped()) {
    LogFiscalMemoryUnread(inPath);
    return kReportNotOpened;
  }
  g_RegManager.CollectFiscalMemory();

  // Name, address and ECF number from the state the fiscal memory rebuilds.
  std::unique_ptr<EcfState> state(new (std::nothrow) EcfState());
  std::unique_ptr<CWinLogger> reader(new (std::nothrow) CWinLogger());
  if (!state || !reader) return kReportNotOpened;
  g_MfEmulationContext.mf.RestoreEcfState(state.get());
  reader->CopyIdentity(*state);
  char ecf[8];
  std::snprintf(ecf, sizeof ecf, "%.3u", static_cast<unsigned>(state->GetEcfNumber() % 1000u));
  const std::string name = Field(reader->identity.taxpayerName);
  const std::string address = Field(reader->identity.taxpayerAddress);

  CotepeGenerationTexts t;
  t.crz = Text(call.id[0]);
  t.cro = Text(call.id[1]);
  t.coo = Text(call.id[2]);
  t.gnf = Text(call.id[3]);
  t.ccf = Text(call.id[4]);
  t.sixth = Text(call.id[5]);
  t.seventh = Text(call.id[6]);
  t.grg = Text(call.id[7]);
  t.ninth = Text(call.id[8]);
  t.cfd = Text(call.id[9]);
  t.grandTotal = Text(call.id[10]);
  t.ecfNumber = ecf;
  t.option = Text(call.id[12]);
  if (!InputKept(watch)) return kReportNotOpened;
  return Written(g_RegManager.GenerateFile(outPath, name.c_str(), address.c_str(), kCotepeModeFiscalMemory,
                                           Text(call.modelName), t, startText, endText));
}

// Groups 1, 2 and 3 over a sectioned dump.
int GenerateFromDetailTape(ExportContext* context, const ReportInput& input, const std::string& outPath, u32 group,
                           u32 mode, u32 first, u32 last, const COleDateTime& startDate,
                           const COleDateTime& endDate, const CotepeCallTexts& call) {
  const EcfTime start = DayAt(startDate, 0, 0, 0);
  const EcfTime end = DayAt(endDate, 23, 59, 59);
  char startText[9], endText[9];
  FormatDay(startDate, startText);
  FormatDay(endDate, endText);
  const bool scanner = context->scannerImage != 0;
  const u32 kind = group == 3 ? 2 : mode;
  if (!CollectFiscalMemory(input.ReadPath(), context->blockHeaderDump == 0 && !(group == 3 && scanner), kind, first,
                           last))
    return kReportNotOpened;

  std::unique_ptr<CRegLogger> logger(new (std::nothrow) CRegLogger());
  if (!logger) return kReportNotOpened;
  if (group == 1) logger->blockHeaderDump = context->blockHeaderDump;
  g_DumpPath = input.ReadPath();
  const int opened = OpenLoggerMemory(*logger);
  if (opened != kLoggerOpened) return opened;
  LoggerCleanup cleanup{logger.get()};
  if (!g_RegManager.CreateWorkFiles()) return kReportNotOpened;

  const bool byDates = mode == 0 || mode == 2;
  if (group == 3) {
    if (byDates) {
      logger->scannerImage = 1;
      if (start < end) logger->ProcessByDate(start, end);
    } else {
      u8 user = 0;
      if (first <= last && LastReductionUser(&user)) logger->ProcessByRange(RangeUser(logger->mfdMemory, user), first, last);
    }
  } else if (byDates) {
    if (start < end) {
      logger->ProcessDays(start, end);
    } else if (group == 1) {
      return kReportBadDate;
    }
  } else {
    // A range of document numbers; group 2 walks it as group 1 does (its
    // dates are not set by a number-range call), and writes the fiscal
    // memory's records also when the range finds nothing.
    u8 user = 0;
    const bool walkable = first <= last && LastReductionUser(&user);
    if (!walkable && group == 1) return kCotepeNoGroup;
    if (walkable) logger->ProcessByRange(RangeUser(logger->mfdMemory, user), first, last);
  }

  FlushPendingDocument(g_RegManager, logger->pending);
  if (!input.Unchanged()) return kReportNotOpened;
  EcfTime lastDocument{0u};
  logger->GetLastDocumentTime(&lastDocument);
  return WriteRegisterFile(logger->identity, group, group == 1 ? &lastDocument : nullptr, outPath, startText, endText,
                           call);
}

// Groups 1, 2 and 3 over a dump in the linear form (header blocks damaged):
// the whole image is collected, whatever the period.
int GenerateFromLinearForm(ExportContext* context, const ReportInput& input, const std::string& outPath, u32 group,
                           u32 mode, u32 first, u32 last, const COleDateTime& startDate,
                           const COleDateTime& endDate, const CotepeCallTexts& call) {
  char startText[9], endText[9];
  FormatDay(startDate, startText);
  FormatDay(endDate, endText);
  const bool scanner = context->scannerImage != 0;
  if (!CollectFiscalMemory(input.ReadPath(), context->blockHeaderDump == 0 && !(group == 3 && scanner),
                           group == 3 ? 2 : mode, first, last))
    return kReportNotOpened;
  std::memcpy(g_CurrentDumpModel, kBlockHeaderModel, 20);
  g_CurrentDumpModel[20] = '\0';
  std::unique_ptr<CRedZRegLogger> logger(new (std::nothrow) CRedZRegLogger());
  if (!logger) return kReportNotOpened;
  g_DumpPath = input.ReadPath();
  const int opened = OpenLoggerMemory(*logger);
  if (opened != kLoggerOpened) return opened;
  LoggerCleanup cleanup{logger.get()};
  if (!g_RegManager.CreateWorkFiles()) return kReportNotOpened;
  const EcfTime start = DayAt(startDate, 0, 0, 0);
  const EcfTime end = DayAt(endDate, 23, 59, 59);
  if (mode == 1 || start < end) logger->ProcessByDate(start, end);
  FlushPendingDocument(g_RegManager, logger->pending);
  if (!input.Unchanged()) return kReportNotOpened;
  return WriteRegisterFile(logger->identity, group, nullptr, outPath, startText, endText, call);
}

// Group 4, and any register group over an ".rfd" file: the whole file.
int GenerateFromRfd(const std::string& inPath, const std::string& outPath, const COleDateTime& startDate,
                    const COleDateTime& endDate, const CotepeCallTexts& call) {
  char startText[9], endText[9];
  FormatDay(startDate, startText);
  FormatDay(endDate, endText);
  g_RegManager.Reset();
  g_RegManager.SetRange(3, 0, 0);
  platform::InputWatch watch;
  watch.Watch(inPath);
  {
    MappedFiscalMemory map(inPath);
    g_RegManager.SetCollecting();
    g_RegManager.SetMode(10);
    if (!map.Mapped()) {
      LogFiscalMemoryUnread(inPath);
      return kReportNotOpened;
    }
    g_RegManager.CollectFiscalMemory();
  }
  g_DumpPath = inPath;
  std::unique_ptr<CRegLoggerRFD> logger(new (std::nothrow) CRegLoggerRFD());
  if (!logger) return kReportNotOpened;
  if (!g_RegManager.CreateWorkFiles()) return kReportNotOpened;
  const EcfTime start = DayAt(startDate, 0, 0, 0);
  const EcfTime end = DayAt(endDate, 23, 59, 59);
  if (start < end) logger->ProcessByDate(start, end);
  logger->Close();
  FlushPendingDocument(g_RegManager, logger->pending);

  // The identity goes over whole (no blank-serial test), with the ".rfd"
  // header's four characters and its version text.
  const WinLoggerIdentity& id = logger->identity;
  CotepeIdentificationRecord& target = g_RegManager.GeneratorIdentification();
  TransferIdentity(id, target);
  std::memcpy(target.cnpj, id.cnpj, 14);
  std::memcpy(target.fourCharField, logger->fourChars, 4);
  if (!WorkFilesWritten()) return kReportNotOpened;
  // Identification text 10 (CFD) is the caller's for an ".rfd" file.
  ReplayTexts texts = TextsOf(id);
  texts.cfd = Text(call.id[9]);
  const std::string name = Field(id.taxpayerName);
  const std::string address = Field(id.taxpayerAddress);
  const std::string model = Field(id.model);
  if (!InputKept(watch)) return kReportNotOpened;
  return Written(g_RegManager.GenerateFile(outPath, name.c_str(), address.c_str(), kCotepeModeRfd, model.c_str(),
                                           texts.Make(call), startText, endText));
}

// The reader of the input decides the generator of groups 1 to 3.
int GenerateFromInput(ExportContext* context, const ReportInput& input, const std::string& outPath, u32 group,
                      u32 mode, u32 first, u32 last, const COleDateTime& start, const COleDateTime& end,
                      const CotepeCallTexts& call) {
  switch (input.Kind()) {
    case ReportInputKind::kRfd: return GenerateFromRfd(input.Input(), outPath, start, end, call);
    case ReportInputKind::kLinearForm:
      return GenerateFromLinearForm(context, input, outPath, group, mode, first, last, start, end, call);
    case ReportInputKind::kSections: break;
  }
  return GenerateFromDetailTape(context, input, outPath, group, mode, first, last, start, end, call);
}

// The dispatcher's test for a dump made from PDF417 symbols: "PDF-417" in
// the seven bytes after the first byte at the fiscal-memory size of the
// model.
bool HasScannerTag(const char* path, const char* modelName) {
  platform::InputFile file;
  if (path == nullptr || !file.Open(path)) return false;
  const u32 at = DumpModelImageSize(modelName, std::strlen(modelName));
  u8 bytes[8] = {};
  if (!file.Seek(at) || !file.ReadExact(bytes, sizeof bytes)) return false;
  return std::memcmp(bytes + 1, kScannerTag, 7) == 0;
}

}  // namespace

int GenerateCotepeFromScan(ExportContext* context, const char* inPath, const char* outPath, u32 mode, u32 first,
                           u32 last, const COleDateTime& start, const COleDateTime& end,
                           const CotepeCallTexts& texts) {
  ReportInput input;
  if (input.Decide(Text(inPath), context->blockHeaderDump != 0) != kReportDone) return kReportNotOpened;
  return GenerateFromInput(context, input, Text(outPath), 3, mode, first, last, start, end, texts);
}

int GenerateCotepeRecords(ExportContext* context, const char* inPath, const char* outPath, u32 mode, u32 first,
                          u32 last, const COleDateTime& start, const COleDateTime& end, u32 group,
                          const CotepeCallTexts& texts, const std::vector<std::string>& protect) {
  CotepeWorkFilesGuard workFiles(g_RegManager);
  context->scannerImage = HasScannerTag(inPath, Text(texts.modelName)) ? 1 : 0;
  g_SectionSearch = 1;
  std::vector<std::string> inputs = protect;
  inputs.push_back(Text(inPath));
  const std::string in = Text(inPath);
  const std::string out = Text(outPath);
  switch (group) {
    case 0:
      g_RegManager.SetInputPaths(inputs);
      return GenerateFromMf(in, out, mode, first, last, start, end, texts);
    case 1:
    case 2:
    case 3: {
      if (group == 2 && mode > 2) {
        g_RegManager.Reset();
        g_RegManager.SetRange(mode, first, last);
        return kCotepeNoGroup;
      }
      ReportInput input;
      if (input.Decide(in, context->blockHeaderDump != 0) != kReportDone) return kReportNotOpened;
      inputs.push_back(input.ReadPath());
      g_RegManager.SetInputPaths(inputs);
      return GenerateFromInput(context, input, out, group, mode, first, last, start, end, texts);
    }
    case 4:
      g_RegManager.SetInputPaths(inputs);
      return GenerateFromRfd(in, out, start, end, texts);
    default:
      return kCotepeNoGroup;
  }
}

int RecoverFiscalSituation(ExportContext* context, const char* dumpPath, const char* outPath,
                           const COleDateTime& date) {
  CotepeWorkFilesGuard workFiles(g_RegManager);
  const std::string in = Text(dumpPath);
  platform::InputWatch watch;
  watch.Watch(in);
  if (!CollectFiscalMemory(in, true, 2, 0, 0)) return kReportNotOpened;

  std::unique_ptr<CWinLogger> logger(new (std::nothrow) CWinLogger());
  if (!logger) return kReportNotOpened;
  g_DumpPath = in;
  const int opened = OpenLoggerMemory(*logger);
  if (opened != kLoggerOpened) return kReportNotOpened;
  LoggerCleanup cleanup{logger.get()};
  if (!g_RegManager.CreateWorkFiles()) return kReportNotOpened;
  logger->ProcessByDate(DayAt(date, 0, 0, 0), DayAt(date, 23, 59, 59));

  // The X reading of the state the walk left.
  EcfState* state = g_SectionBackup.TakeState();
  std::unique_ptr<CommandRecord> record(new (std::nothrow) CommandRecord());
  if (!record) return kReportNotOpened;
  record->length = 2;
  record->command[0] = 0x1B;
  record->command[1] = kXReadingCode;
  context->outputName = Text(outPath);
  if (!g_TextFile.Open(context->outputName.c_str(), FALSE, {in})) {
    g_TextFile.Reset();
    AppendLogMessage("O arquivo da situa\xC3\xA7\xC3\xA3o fiscal n\xC3\xA3o p\xC3\xB4" "de ser criado: " + context->outputName);
    return kReportNotOpened;
  }
  logger->ProcessCommand(record.get(), state);
  if (!InputKept(watch)) {
    g_TextFile.Reset();
    g_RegManager.CloseWorkFiles();
    return kReportNotOpened;
  }
  // The work files are closed and checked first: the situation is written
  // only from a walk that lost nothing.
  if (!WorkFilesWritten()) {
    g_TextFile.Reset();
    return kReportNotOpened;
  }
  const bool written = g_TextFile.Close() != FALSE;
  if (!written) {
    AppendLogMessage("O arquivo da situa\xC3\xA7\xC3\xA3o fiscal n\xC3\xA3o p\xC3\xB4" "de ser gravado: " + context->outputName);
    return kReportNotOpened;
  }
  return 0;
}
