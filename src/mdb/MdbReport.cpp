#include "mdb/MdbReport.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "format/MapFile.h"
#include "format/OleConversions.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerDoc.h"
#include "mdb/DaoErrorReport.h"
#include "dao/DaoDatabase.h"
#include "platform/LiveTemporaries.h"
#include "platform/PosixFile.h"
#include "reports/LogFiles.h"
#include "reports/LoggerOpen.h"
#include "reports/ReportInput.h"
#include "signing/DumpRepair.h"

namespace {

// The temporary's name: short, so that any final name the system accepts
// works, and hidden; its journal adds "-journal".
constexpr char kTemporaryPrefix[] = ".~mdb";
constexpr char kJournalSuffix[] = "-journal";
// The page size of the report database (see CreateReportDatabase).
constexpr int kReportPageSize = 16384;

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporary and its journal through their directory; a file
// that cannot be removed is named in the log.
void RemoveTemporary(platform::DirectoryHandle& directory, const std::string& name) {
  for (const std::string& entry : {name, name + kJournalSuffix}) {
    int errorCode = 0;
    if (!directory.Remove(entry, &errorCode)) {
      AppendLogMessage("O arquivo tempor\xC3\xA1rio do banco de dados n\xC3\xA3o p\xC3\xB4" "de ser removido: " +
                       entry + " (" + platform::ErrorText(errorCode) + ")");
    }
  }
}

// Everything one report holds, given up on every exit: the logger, the
// database (closed), the document with its directory, the temporary and
// its journal unless the database was put in place, and the emulation's
// borrowed view of the memory.
struct MdbReportCall {
  CDBLoggerDoc* doc = nullptr;
  std::unique_ptr<CDBLogger> logger;
  bool placed = false;
  // The temporary and its journal, for a front end that ends on a signal.
  int liveSlots[2] = {-1, -1};

  void Watch() {
    const std::string path = doc->m_pDatabase->GetName();
    liveSlots[0] = platform::RegisterLiveTemporary(path);
    liveSlots[1] = platform::RegisterLiveTemporary(path + kJournalSuffix);
  }

  ~MdbReportCall() {
    if (logger) {
      logger->Close();
      logger.reset();
    }
    ReleaseEmulationHead();
    if (doc != nullptr) {
      delete doc->m_pDatabase;  // closes the file
      doc->m_pDatabase = nullptr;
      if (!placed) RemoveTemporary(doc->m_directory, doc->m_strTemporaryName);
      delete doc;
    }
    for (int slot : liveSlots) platform::ReleaseLiveTemporary(slot);
  }
};

// The database path names a file of this call.
bool NamesInput(const std::string& mdbPath, const std::string& inPath) {
  return platform::SamePath(mdbPath, inPath) || platform::SamePath(mdbPath, inPath + kRepairCopySuffix);
}

}  // namespace

CDBLoggerDoc* CreateReportDatabase(CTavidrelApp& app) {
  const std::string path = app.text;
  std::unique_ptr<CDBLoggerDoc> doc(new (std::nothrow) CDBLoggerDoc());
  if (!doc) {
    ReportOutOfMemory(__FILE__, __LINE__);
    return nullptr;
  }
  // A name that nothing in the directory has; the database is then created
  // under it (creating never overwrites, so a file that appears there in
  // between is refused).
  int errorCode = ENOENT;
  std::string& temporary = doc->m_strTemporaryName;
  if (path.empty() || !doc->m_directory.Open(platform::DirectoryOf(path), &errorCode) ||
      !doc->m_directory.UnusedName(kTemporaryPrefix, &temporary, &errorCode)) {
    ReportFileError(platform::ErrorText(errorCode), path);
    return nullptr;
  }
  const bool created = TAVI_DAO_GUARD([&] {
    doc->m_pDatabase = new CDaoDatabase();
    doc->m_pDatabase->Create(doc->m_directory.PathThrough(temporary), dbLangGeneral, 0);
    // The file grows by appends and is written once: pages four times the
    // library's default take a quarter of the writes, and the system's
    // cost is mostly per write, not per byte.
    doc->m_pDatabase->SetPageSize(kReportPageSize);
    // A full temporary directory cannot fail the report, nor can a
    // scratch file be left there.
    doc->m_pDatabase->KeepScratchInMemory();
    // The file is synced once, complete, before it takes its name (step
    // 14), not at every commit of the walk.
    doc->m_pDatabase->WriteWithoutSyncs();
    // Every row is written through record sets, which vouch for the
    // values they bind: the library checks only the rest.
    doc->m_pDatabase->LeaveChecksToRecordSets();
    return true;
  });
  bool built = false;
  if (created) {
    built = TAVI_DAO_GUARD([&] {
      doc->m_pDatabase->m_pWorkspace->BeginTrans();
      if (doc->CreateAllTables()) {
        doc->m_pDatabase->m_pWorkspace->CommitTrans();
        return true;
      }
      doc->m_pDatabase->m_pWorkspace->Rollback();
      return false;
    });
  }
  if (!built) {
    delete doc->m_pDatabase;
    doc->m_pDatabase = nullptr;
    // A name that was taken when the database was to be created is not
    // this call's file.
    if (created) RemoveTemporary(doc->m_directory, temporary);
    return nullptr;
  }
  return doc.release();
}

int GenerateMdbReport(ExportContext& context, CTavidrelApp& app, const char* inPath, const char* mdbPath, int mode,
                      u8 kind, u32 first, u32 last, const COleDateTime& start, const COleDateTime& end) {
  const std::string in = inPath != nullptr ? inPath : "";
  const std::string out = mdbPath != nullptr ? mdbPath : "";
  // 1. The database never replaces the dump it is made from.
  if (out.empty() || (!in.empty() && NamesInput(out, in))) {
    AppendLogMessage("O banco de dados do relat\xC3\xB3rio n\xC3\xA3o pode ter o nome da MFD: " + out);
    return kReportDatabaseNotCreated;
  }
  g_DumpPath = in;
  app.text = out;

  // 2. The database and its schema, under its temporary name.
  MdbReportCall call;
  call.doc = CreateReportDatabase(app);
  if (call.doc == nullptr) return kReportDatabaseNotCreated;
  call.Watch();

  // 3. The input: the dump or its repaired copy (removed with the input).
  ReportInput input;
  const int decided = input.Decide(in, context.blockHeaderDump != 0);
  if (decided != kReportDone) return decided;
  if (input.Kind() != ReportInputKind::kSections) {
    AppendLogMessage("O banco de dados do relat\xC3\xB3rio l\xC3\xA9 apenas MFDs com cabe\xC3\xA7" "alhos de se\xC3\xA7\xC3\xA3o v\xC3\xA1lidos: " + in);
    return kReportNotOpened;
  }

  // 4 to 9. The logger over the document's database, and the memory.
  call.logger.reset(new (std::nothrow) CDBLogger(call.doc->m_pDatabase));
  if (!call.logger) return kReportNotOpened;
  call.doc->m_pLogger = call.logger.get();
  const int opened = OpenLoggerMemory(*call.logger);
  call.doc->m_strSourcePath = g_DumpPath;
  if (opened != kLoggerOpened) {
    call.logger.reset();  // OpenLoggerMemory has closed it
    return opened;
  }
  call.logger->scannerImage = static_cast<u8>(ScannerImageFlag(call.logger->mfdMemory));

  // 10. The walk.
  switch (mode) {
    case kReportByRange:
      call.logger->ProcessByRange(kind, first, last);
      break;
    case kReportByDate:
      call.logger->ProcessByDate(OleDayAt(start, 0, 0, 0), OleDayAt(end, 23, 59, 59));
      break;
    case kReportWhole:
      call.logger->ProcessAll();
      break;
    default:
      break;
  }

  // The last command rows the logger keeps; a database that lost some is
  // no report.
  if (!call.logger->FlushCommandRows()) return kReportDatabaseNotCreated;

  // 11. The dump itself, still mapped, goes into the database; a dump that
  //     cannot be stored does not fail the report (the error is logged).
  call.doc->StoreSourceFile();

  // 12, 13. The dump is unmapped, the logger deleted, the database closed.
  call.logger->Close();
  call.logger.reset();
  call.doc->m_pLogger = nullptr;
  // The last rows are committed when the database closes: a database that
  // could not be completed does not take the name.
  CDaoDatabase* db = call.doc->m_pDatabase;
  const bool closed = TAVI_DAO_GUARD([&] {
    db->Close();
    return true;
  });
  AfxDaoTerm();
  if (!closed) return kReportDatabaseNotCreated;
  // A walk over a dump that changed under it is no report (the temporary
  // goes with the call).
  if (!input.Unchanged()) return kReportNotOpened;

  // 14. The complete database is synced and takes its name, in the
  //     directory it was made in (also when that directory was moved
  //     meanwhile).
  int errorCode = 0;
  if (!call.doc->m_directory.SyncFile(call.doc->m_strTemporaryName, &errorCode) ||
      !call.doc->m_directory.Rename(call.doc->m_strTemporaryName, FileNameOf(out), &errorCode)) {
    ReportFileError(platform::ErrorText(errorCode), out);
    return kReportDatabaseNotCreated;
  }
  call.placed = true;
  return kReportDone;
}
