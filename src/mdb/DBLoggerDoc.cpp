// The document commands of the report database and the storing of its
// source dump.
#include "mdb/DBLoggerDoc.h"

#include <cstring>
#include <ctime>
#include <new>

#include "format/MapFile.h"
#include "mdb/DaoErrorReport.h"
#include "platform/Clock.h"
#include "dao/DaoRecordset.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/PosixFile.h"
#include "platform/SafeFile.h"
#include "platform/TempFiles.h"

// The bytes are copied, so the buffer stays usable after the variant is gone. A failed allocation
// is turned into false here rather than passed on to the caller.
bool VariantToBuffer(const COleVariant* value, std::vector<std::uint8_t>* buffer) {
  if (value == nullptr || buffer == nullptr || !value->IsBytes()) return false;
  try {
    *buffer = value->bytes;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CDBLoggerDoc::StoreSourceFile() {
  if (!g_DumpFile.IsOpen()) return false;
  const void* view = g_DumpFile.GetView();
  const std::uint64_t size = g_DumpFile.GetSize64();
  // The exception object is built only to be reported, not thrown, so a missing database is
  // reported like a DAO error.
  if (m_pDatabase == nullptr) {
    const CDaoException notOpen = CDaoException::Framework(AFX_DAO_ERROR_OBJECT_NOT_OPEN);
    return ReportDaoError(&notOpen);
  }
  if (m_pDatabase->IsReadOnly()) return true;  // the record set could not be updated
  // Written from the mapping in pieces: the dump is never copied whole.
  return TAVI_DAO_GUARD([&] {
    // The column "file" written here is the one OnOpenDocument reads back.
    m_pDatabase->AppendBlobRow("AppTableB", "file", view, static_cast<std::size_t>(size));
    return true;
  });
}

// The base class goes first, and a cancelled dialog returns before the database member or any file
// is touched.
bool CDBLoggerDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return false;
  std::string path;
  if (!platform::AskOpenFileName(path, "Bancos de Dados (*.mdb)|*.mdb|Todos os Arquivos (*.*)|*.*||",
                                 "Novo")) {
    return false;
  }
  return CreateNewDatabase(path);
}

bool CDBLoggerDoc::CreateNewDatabase(const std::string& path) {
  if (platform::CanOpenForReading(path)) {
    const int answer = platform::MessageBox(path + " já existe.\nDeseja substituí-lo?", "Sorvak",
                                            platform::MB_YESNO | platform::MB_ICONWARNING);
    if (answer != platform::IDYES) return false;
    int error = 0;
    // The old file must be gone before Create runs on the same path; if it can't be removed, the
    // error is reported and no database is made.
    if (!platform::RemoveFile(path, &error)) {
      ReportFileError(platform::ErrorText(error), path);
      return false;
    }
  }
  const bool created = TAVI_DAO_GUARD([&] {
    // An existing object is reused. A new one is held by the member before Create runs, so
    // OnCloseDocument can still delete it if Create throws.
    if (m_pDatabase == nullptr) m_pDatabase = new CDaoDatabase;
    m_pDatabase->Create(path, dbLangGeneral, 0);
    return true;
  });
  if (!created) return false;
  // The builders expect an open transaction, so a failure to begin one returns before any of them
  // runs.
  if (!TAVI_DAO_GUARD([&] {
        m_pDatabase->m_pWorkspace->BeginTrans();
        return true;
      })) {
    return false;
  }
  const bool built = CreateAllTables();
  // The guard passes on the value of built, so a rollback that succeeds still yields false. Only a
  // full set of tables that was also committed gets past the next check.
  const bool ended = TAVI_DAO_GUARD([&] {
    if (built) {
      m_pDatabase->m_pWorkspace->CommitTrans();
    } else {
      m_pDatabase->m_pWorkspace->Rollback();
    }
    return built;
  });
  if (!ended) return false;
  // Either separator counts: "/tmp/a.mdb" gives the title "a.mdb", and a path with neither is used
  // whole.
  const std::string::size_type slash = path.find_last_of("/\\");
  SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
  return true;
}

bool CDBLoggerDoc::OnOpenDocument(const char* path) {
  if (!CDocument::OnOpenDocument(path)) return false;
  if (m_pDatabase == nullptr) m_pDatabase = new CDaoDatabase;
  CDaoRecordset rs(m_pDatabase);
  TAVI_DAO_GUARD([&] {
    m_pDatabase->Open(path, false, false, "");
    rs.Open(dbOpenSnapshot, "SELECT * FROM AppTableB", dbReadOnly);
    std::vector<std::uint8_t> bytes;
    if (!rs.IsEOF()) {
      const COleVariant value = rs.GetFieldValue("file");
      if (!value.IsNull() && VariantToBuffer(&value, &bytes)) {
        // A name of its own in the temporary directory: the stamp of the
        // open, then random characters, so that two opens in the same second
        // (or a file of that name left by someone else) never meet.
        const std::tm now = platform::LocalNow();
        // An open at 14:07:09 on 5 March 2024 gives "wlg20240305db140709-", 20 characters, well
        // within the array.
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "wlg%Y%m%ddb%H%M%S-", &now);
        std::string name;
        int error = 0;
        if (platform::CreateUniqueFile(platform::TemporaryDirectory(), stamp, ".tmp", &name, &error)) {
          std::string failure;
          if (platform::WriteFileSafely(name, bytes.data(), bytes.size(), {}, &failure)) {
            // Path and ownership flag are set together, and only after the write succeeded,
            // because OnCloseDocument deletes the file they describe.
            m_strSourcePath = name;
            m_bOwnsSourceCopy = true;
          } else {
            // The flag is still unset here, so closing would not remove this file. The error
            // reported is that of the write, not of the removal.
            platform::RemoveFile(name, &error);
            ReportFileError(failure, name);
          }
        }
      }
    }
    rs.Close();
    return true;
  });
  return true;
}

bool CDBLoggerDoc::OnSaveDocument(const char* path) {
  platform::MessageBox("A operação de salvamento não é suportada para este tipo de arquivo.", "Erro",
                       platform::MB_OK | platform::MB_ICONWARNING);
  return false;
}

void CDBLoggerDoc::OnCloseDocument() {
  if (m_pDatabase != nullptr) {
    // The guard's result is ignored, so the object is deleted and the copy removed even when Close
    // reports an error.
    TAVI_DAO_GUARD([&] {
      m_pDatabase->Close();
      return true;
    });
    delete m_pDatabase;
    // With the pointer null, a second close skips the cleanup and only calls the base class.
    m_pDatabase = nullptr;
    // Only the copy this document wrote is removed, never the dump a report
    // was made from.
    if (m_bOwnsSourceCopy && !m_strSourcePath.empty()) {
      int error = 0;
      if (!platform::RemoveFile(m_strSourcePath, &error)) {
        ReportFileError(platform::ErrorText(error), m_strSourcePath);
      }
    }
    m_strSourcePath.clear();
    m_bOwnsSourceCopy = false;
  }
  CDocument::OnCloseDocument();
}
