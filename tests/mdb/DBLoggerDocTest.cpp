// The report database document: the dump stored in its hidden table comes
// back out byte for byte into a file of the document's own, which only the
// document removes; the new-document command asks before it replaces a file.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <cstdlib>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "format/MapFile.h"
#include "mdb/DBLoggerDoc.h"
#include "platform/Clock.h"
#include "dao/DaoRecordset.h"
#include "support/RecordingMessageSink.h"
#include "support/ScopedCurrentDir.h"

using testsupport::ListDirectory;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// The bytes of the one AppTableB row, read through the SQLite library.
std::string StoredFile(const std::string& path) {
  sqlite3* db = nullptr;
  std::string bytes;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The count subquery travels with the row, so one step gives both the blob and the number of
  // rows. An empty table yields no row at all: the checks below are skipped and the result is an
  // empty string, which the test with nothing stored relies on.
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT file, (SELECT count(*) FROM AppTableB) FROM AppTableB", -1, &st,
                               nullptr),
            SQLITE_OK);
  if (sqlite3_step(st) == SQLITE_ROW) {
    EXPECT_EQ(sqlite3_column_int(st, 1), 1);
    EXPECT_EQ(sqlite3_column_type(st, 0), SQLITE_BLOB);
    const auto* data = static_cast<const char*>(sqlite3_column_blob(st, 0));
    // The blob pointer belongs to the statement, so the bytes are copied out before
    // sqlite3_finalize makes it invalid. The length comes from SQLite and not from a terminator,
    // because the dump holds zero bytes.
    bytes.assign(data, static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return bytes;
}

// A dump-sized file whose bytes are not all alike (zeros included).
std::string MakeDumpBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same in each run. Indexes 0,
    // 7, 14 and so on are forced to zero; code that treated the dump as text would stop at the
    // first byte.
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(i % 7 == 0 ? 0 : (x >> 16));
  }
  return bytes;
}

class DBLoggerDocTest : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    hadTmp_ = old != nullptr;
    // The text is copied before setenv, which may invalidate the pointer that getenv gave. hadTmp_
    // keeps an unset variable apart from an empty one, so that TearDown can restore either.
    if (hadTmp_) oldTmp_ = old;
    setenv("TMPDIR", tmp_.Path().c_str(), 1);
    // 2010-03-03 14:05:09 (the tests run with TZ=UTC).
    previousHook_ = platform::SetNowHook([] { return std::int64_t{1267625109}; });
  }
  void TearDown() override {
    platform::SetNowHook(previousHook_);
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
    // A failed ASSERT in MakeReportWithDump leaves that helper before its own Close, and the
    // mapping is global, so it is closed here as well.
    g_DumpFile.Close();
    InTempDirTest::TearDown();
  }

  // A new report database at dbPath holding the dump file dumpPath.
  void MakeReportWithDump(const std::string& dbPath, const std::string& dumpPath) {
    CDBLoggerDoc doc;
    ASSERT_TRUE(doc.CreateNewDatabase(dbPath));
    // StoreSourceFile takes no path: it stores what g_DumpFile has mapped, so the mapping must be
    // open before the call. A failed ASSERT returns from this helper alone; the calling test goes
    // on.
    ASSERT_TRUE(g_DumpFile.Open(dumpPath.c_str(), TRUE));
    EXPECT_TRUE(doc.StoreSourceFile());
    g_DumpFile.Close();
    doc.OnCloseDocument();
  }

  // Separate from dir_, which holds the databases and dumps, so a listing of this directory shows
  // the copies that documents write and nothing else.
  TempDir tmp_;
  bool hadTmp_ = false;
  std::string oldTmp_;
  platform::NowHook previousHook_;
};

}  // namespace

TEST_F(DBLoggerDocTest, StoredDumpIsWrittenBackByteForByteAndRemovedAtClose) {
  const std::string dump = MakeDumpBytes(600000);
  WriteFileBytes(dir_.File("ecf.mfd"), dump);
  MakeReportWithDump(dir_.File("r.mdb"), dir_.File("ecf.mfd"));
  EXPECT_TRUE(StoredFile(dir_.File("r.mdb")) == dump);

  CDBLoggerDoc first;
  CDBLoggerDoc second;
  ASSERT_TRUE(first.OnOpenDocument(dir_.File("r.mdb").c_str()));
  ASSERT_TRUE(second.OnOpenDocument(dir_.File("r.mdb").c_str()));
  // Two opens in the same second get files of their own.
  const std::string prefix = tmp_.Path() + "/wlg20100303db140509-";
  for (const CDBLoggerDoc* doc : {&first, &second}) {
    const std::string& path = doc->m_strSourcePath;
    ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
    // The hook freezes the clock, so both names share the prefix and can differ only in the 6
    // characters after it; the other 4 are the ".tmp" suffix.
    EXPECT_EQ(path.size(), prefix.size() + 6 + 4);
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
    EXPECT_TRUE(ReadFileBytes(path) == dump);
  }
  EXPECT_NE(first.m_strSourcePath, second.m_strSourcePath);
  const std::string firstCopy = first.m_strSourcePath;
  first.OnCloseDocument();
  EXPECT_FALSE(Exists(firstCopy));
  EXPECT_TRUE(first.m_strSourcePath.empty());
  EXPECT_EQ(ListDirectory(tmp_.Path()).size(), 1u);
  second.OnCloseDocument();
  EXPECT_TRUE(ListDirectory(tmp_.Path()).empty());
  EXPECT_TRUE(ReadFileBytes(dir_.File("ecf.mfd")) == dump) << "the source is never touched";
}

TEST_F(DBLoggerDocTest, NothingStoredWritesNoFileAndCloseRemovesOnlyItsOwnCopy) {
  // No dump mapped: nothing is stored.
  CDBLoggerDoc doc;
  ASSERT_TRUE(doc.CreateNewDatabase(dir_.File("vazio.mdb")));
  EXPECT_FALSE(doc.StoreSourceFile());
  doc.OnCloseDocument();
  EXPECT_EQ(StoredFile(dir_.File("vazio.mdb")), "");

  // An empty AppTableB, and a Null file: no copy, the path member unchanged.
  for (bool nullRow : {false, true}) {
    // In the first pass AppTableB has no row. In the second, AddNew and Update without setting a
    // field add one row whose file is Null. The database is closed again before the document opens
    // it.
    if (nullRow) {
      CDaoDatabase db;
      db.Open(dir_.File("vazio.mdb"));
      CDaoRecordset rs(&db);
      rs.Open(dbOpenDynaset, "SELECT TOP 1 * FROM AppTableB", dbAppendOnly);
      rs.AddNew();
      rs.Update();
      rs.Close();
      db.Close();
    }
    WriteFileBytes(dir_.File("fonte.tmp"), "source");
    CDBLoggerDoc open;
    // A path set beforehand shows two things: an open that finds no dump leaves the member alone,
    // and a close must tell its own copy from a file it was merely pointed at.
    open.m_strSourcePath = dir_.File("fonte.tmp");
    EXPECT_TRUE(open.OnOpenDocument(dir_.File("vazio.mdb").c_str()));
    EXPECT_EQ(open.m_strSourcePath, dir_.File("fonte.tmp"));
    open.OnCloseDocument();
    // A path that ends in "tmp" but was not written by the document stays.
    EXPECT_EQ(ReadFileBytes(dir_.File("fonte.tmp")), "source");
    EXPECT_TRUE(ListDirectory(tmp_.Path()).empty());
  }
}

TEST_F(DBLoggerDocTest, OpeningSomethingElseReportsAndStillSucceeds) {
  WriteFileBytes(dir_.File("nada.mdb"), "not a database at all");
  CDBLoggerDoc doc;
  // The open returns true even for a file that is no database; the failure shows up in the log, so
  // the result alone does not tell a caller that the open worked.
  EXPECT_TRUE(doc.OnOpenDocument(dir_.File("nada.mdb").c_str()));
  EXPECT_TRUE(doc.m_strSourcePath.empty());
  EXPECT_NE(Log().find("Erro: 3343\r\n"), std::string::npos);
  doc.OnCloseDocument();
  EXPECT_EQ(ReadFileBytes(dir_.File("nada.mdb")), "not a database at all");
}

TEST_F(DBLoggerDocTest, NewDocumentAsksBeforeReplacingAndSavingIsRefused) {
  testsupport::RecordingMessageSink sink;
  // The file dialog is cancelled: nothing is made.
  CDBLoggerDoc cancelled;
  EXPECT_FALSE(cancelled.OnNewDocument());
  EXPECT_EQ(cancelled.m_pDatabase, nullptr);

  const std::string path = dir_.File("existe.mdb");
  WriteFileBytes(path, "old contents");
  sink.QueueAnswer(platform::IDNO);
  CDBLoggerDoc no;
  EXPECT_FALSE(no.CreateNewDatabase(path));
  EXPECT_EQ(ReadFileBytes(path), "old contents");
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].text, path + " já existe.\nDeseja substituí-lo?");
  EXPECT_EQ(sink.Shown()[0].caption, "Sorvak");
  EXPECT_EQ(sink.Shown()[0].flags, platform::MB_YESNO | platform::MB_ICONWARNING);

  sink.QueueAnswer(platform::IDYES);
  CDBLoggerDoc yes;
  EXPECT_TRUE(yes.CreateNewDatabase(path));
  EXPECT_EQ(yes.GetTitle(), "existe.mdb");
  EXPECT_EQ(yes.m_pDatabase->GetTableNames(true).size(), 38u);
  // Drops the replacement question, so that the count of 1 below covers the save message alone.
  sink.Clear();
  EXPECT_FALSE(yes.OnSaveDocument(path.c_str()));
  ASSERT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(sink.Shown()[0].text, "A operação de salvamento não é suportada para este tipo de arquivo.");
  EXPECT_EQ(sink.Shown()[0].caption, "Erro");
  yes.OnCloseDocument();
  EXPECT_NE(ReadFileBytes(path), "old contents");
}

TEST(VariantToBufferTest, OnlyByteArraysGiveTheirBytes) {
  // The 9 is a sentinel: the three refused inputs must leave the output untouched, and the
  // accepted one must replace it, giving 0, 1, 2 and not 9, 0, 1, 2.
  std::vector<std::uint8_t> out{9};
  EXPECT_FALSE(VariantToBuffer(nullptr, &out));
  const COleVariant text("abc");
  EXPECT_FALSE(VariantToBuffer(&text, &out));
  const COleVariant null = COleVariant::Null();
  EXPECT_FALSE(VariantToBuffer(&null, &out));
  EXPECT_EQ(out, std::vector<std::uint8_t>{9});
  const COleVariant bytes(std::vector<std::uint8_t>{0, 1, 2});
  EXPECT_TRUE(VariantToBuffer(&bytes, &out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 1, 2}));
}
