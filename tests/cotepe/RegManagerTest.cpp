// The register manager's records as they are made, its text fields, its
// work files (a directory of their own, made and removed with them), the
// model table of the profile file and its load-time state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cotepe/RegManager.h"
#include "cotepe/RegReplay.h"
#include "cotepe/RegText.h"
#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "platform/TempFiles.h"
#include "support/ScopedCurrentDir.h"

namespace {

using cotepetest::Text;

// Shows an object's raw memory, padding included, as text of exactly sizeof r characters, so that
// a test can compare layout and fill with one literal. A zero byte and a stored '.' look the same
// in the result.
template <typename Record>
std::string Bytes(const Record& r) {
  std::string s(reinterpret_cast<const char*>(&r), sizeof r);
  for (char& c : s) {
    if (c == 0) c = '.';
  }
  return s;
}

TEST(RegRecords, FieldsNeverSetKeepTheirInitialFill) {
  // Zero bytes shown as '.'.
  EXPECT_EQ(Bytes(CotepeOtherDocumentRecord()),
            "..........00000000000000000000000000...        .      .");
  CotepeReducaoZRecord z;
  EXPECT_EQ(Bytes(z).substr(0, 80),
            "000000000000000000000        .        .      .000000000000000000000000000000000S");
  EXPECT_EQ(z.userIndex, 0);
  EXPECT_EQ(Bytes(CotepeNonFiscalItemRecord()).substr(55, 25), "......0000000000000......");
  CotepeItemRecord item;
  // Offsets count bytes from the start of the object, so a field added, widened or moved ahead of
  // byte 215 changes what is read here even if each initial value stays the same.
  EXPECT_EQ(Bytes(item).substr(215, 20), "...0000000000000....");
  EXPECT_EQ(Bytes(item).substr(255, 5), ".32T.");
  EXPECT_EQ(item.amount, Int96(0));
  EXPECT_EQ(Bytes(CotepeUserRecord()).substr(0, 16), "000000000000000.");
  // Comparing the whole string also fixes the size: the record must be 69 bytes, all of them zero.
  EXPECT_EQ(Bytes(CotepePaymentRecord()), std::string(69, '.'));
}

// Raw amounts carry four decimals, and PutCents drops the last two: 123456 stands for 12.3456 and
// gives 1234 cents, filled with zeros on the left to the asked width.
TEST(RegText, AmountsAreCutToTheCentAndCountersKeepTheirWidth) {
  char out[32];
  struct {
    long long raw;
    std::size_t digits;
    const char* want;
  } cases[] = {
      {123456, 8, "00001234"},       // 12.3456: cut, not rounded
      {999999, 13, "0000000009999"},  // 99.9999
      {-123456, 8, "00001234"},      // the magnitude
      {0, 14, "00000000000000"},
  };
  for (const auto& c : cases) {
    std::memset(out, 0, sizeof out);
    cotepe::PutCents(out, c.digits, Int96(c.raw));
    EXPECT_EQ(std::string(out), c.want) << c.raw;
  }
  std::memset(out, 0, sizeof out);
  // Unlike PutCents, this drops no decimals: raw 1000 stays 1000 in 13 digits.
  cotepe::PutPercent(out, Int96(1000));
  EXPECT_EQ(std::string(out), "0000000001000");
  // The buffer is not cleared after the 13 digits above, so reading back just "000042", and then
  // "45", requires PutNumber to end its text with a zero byte.
  cotepe::PutNumber(out, 6, 42);
  EXPECT_EQ(std::string(out), "000042");
  cotepe::PutNumber(out, 2, 12345);  // a wider value keeps its last digits
  EXPECT_EQ(std::string(out), "45");

  char date[9], time[7];
  const EcfTime epoch(0u), lastSecond(86399u);
  // 86399 is 23 * 3600 + 59 * 60 + 59, the last second of a day.
  CRegManager::FormatDate(&epoch, date);
  CRegManager::FormatTime(&lastSecond, time);
  EXPECT_STREQ(date, "19700101");
  EXPECT_STREQ(time, "235959");
}

// The taxpayer number is right-aligned with zeros: "123.456.789-09" has 11 digits and gets three
// zeros in front to make 14. Text such as "MODO TREINAMENTO" keeps its blank and is cut at 14
// characters.
TEST(RegText, RegistrationNumbersLoseTheirPunctuation) {
  struct {
    const char* cnpj20;
    const char* want;
  } cases[] = {
      {"12.345.678/0001-95  ", "12345678000195"},
      {"000000123.456.789-09", "00012345678909"},  // leading "000000" dropped, then right-aligned
      {"123 456             ", "00000000123456"},  // blanks removed
      {"MODO TREINAMENTO    ", "MODO TREINAMEN"},  // kept as it stands
  };
  for (const auto& c : cases) {
    char out[15];
    cotepe::PutUserCnpj(out, c.cnpj20);
    EXPECT_STREQ(out, c.want) << c.cnpj20;
  }
  char out[15];
  // Here the result is left-aligned and filled with blanks: 12 digits and two blanks. In the next
  // case 14 digits already fill the width, so the letters after them are lost.
  cotepe::PutRegistration(out, "111.222.333-444", 15);
  EXPECT_STREQ(out, "111222333444  ");
  cotepe::PutRegistration(out, "12.345.678/0001-95XYZ", 21);
  EXPECT_STREQ(out, "12345678000195");
}

// Points TMPDIR at an empty directory for each test, so that a listing of tmp_ shows only what the
// manager made and left behind.
class RegWorkFiles : public testsupport::InTempDirTest {
 protected:
  void SetUp() override {
    InTempDirTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    if (old != nullptr) oldTmp_ = old;
    // Kept apart from the text so that TearDown can tell a variable that was unset from one that
    // was set but empty.
    hadTmp_ = old != nullptr;
    ::setenv("TMPDIR", tmp_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) {
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    platform::ResetModuleState();
    InTempDirTest::TearDown();
  }
  testsupport::TempDir tmp_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(RegWorkFiles, TheSixFilesLieInADirectoryOfTheirOwnRemovedWithThem) {
  CRegManager manager;
  manager.Reset();  // nothing to delete: nothing happens
  EXPECT_TRUE(testsupport::ListDirectory(tmp_.Path()).empty());
  ASSERT_TRUE(manager.CreateWorkFiles());
  const std::string dir = manager.WorkDirectory();
  ASSERT_EQ(platform::DirectoryOf(dir + "/x"), dir);
  EXPECT_EQ(testsupport::ListDirectory(tmp_.Path()).size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask leaves only the permission bits; 0700 gives access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(testsupport::ListDirectory(dir),
            (std::vector<std::string>{"CF.dat", "CNF.dat", "MP.dat", "OD.dat", "VI.dat", "VINF.dat"}));
  for (u8 id = 0; id < kCotepeWorkFileCount; ++id) {
    EXPECT_EQ(manager.WorkFilePath(static_cast<CotepeWorkFileId>(id)),
              dir + "/" + CotepeWorkFileName(static_cast<CotepeWorkFileId>(id)));
    EXPECT_EQ(testsupport::ReadFileBytes(manager.WorkFilePath(static_cast<CotepeWorkFileId>(id))), "");
  }
  // A new generation starts from new files; Reset removes the old ones.
  ASSERT_TRUE(manager.CreateWorkFiles());
  EXPECT_NE(manager.WorkDirectory(), dir);
  // The old directory must be gone already, before the test calls Reset below: the second
  // CreateWorkFiles disposes of it.
  EXPECT_FALSE(platform::FileExists(dir));
  manager.Reset();
  EXPECT_TRUE(testsupport::ListDirectory(tmp_.Path()).empty());
  EXPECT_EQ(manager.WorkFilePath(kCotepeFileVI), "");
}

TEST_F(RegWorkFiles, TheGuardAndTheDestructorRemoveThemOnEveryPath) {
  {
    CRegManager manager;
    // Declared after the manager, so it is destroyed first, while the manager it was given still
    // exists. The second block has no guard and relies on the manager's destructor alone.
    CotepeWorkFilesGuard guard(manager);
    ASSERT_TRUE(manager.CreateWorkFiles());
    EXPECT_EQ(testsupport::ListDirectory(tmp_.Path()).size(), 1u);
  }
  EXPECT_TRUE(testsupport::ListDirectory(tmp_.Path()).empty());
  {
    CRegManager manager;
    ASSERT_TRUE(manager.CreateWorkFiles());
  }
  EXPECT_TRUE(testsupport::ListDirectory(tmp_.Path()).empty());
}

TEST_F(RegWorkFiles, ALongTemporaryPathIsKeptWhole) {
  // Deeper than 512 characters: the paths are not cut.
  std::string deep = tmp_.Path();
  while (deep.size() < 700) deep += "/" + std::string(60, 'd');
  ASSERT_TRUE(platform::MakeDirectories(deep));
  ::setenv("TMPDIR", deep.c_str(), 1);
  CRegManager manager;
  ASSERT_TRUE(manager.CreateWorkFiles());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(manager.WorkFilePath(kCotepeFileMP).rfind(deep + "/", 0), 0u);
  EXPECT_TRUE(platform::IsRegularFile(manager.WorkFilePath(kCotepeFileMP)));
  EXPECT_TRUE(manager.CollectOtherDocument(nullptr, nullptr));
  // Called explicitly because the manager is still alive when the directory is listed.
  manager.DeleteWorkFiles();
  EXPECT_TRUE(testsupport::ListDirectory(deep).empty());
}

TEST_F(RegWorkFiles, FilesThatCannotBeMadeAreReportedAndNothingIsWritten) {
  // Nothing can be made under /proc, not even by root.
  ::setenv("TMPDIR", "/proc", 1);
  CRegManager manager;
  EXPECT_FALSE(manager.CreateWorkFiles());
  EXPECT_TRUE(manager.WorkFilesFailed());
  // The message is in Latin-1 bytes. The literal is split after \xF4 because a hex escape takes
  // every hex digit that follows, and the "de" of the next word would be read as part of it.
  EXPECT_NE(Log().find("arquivos de trabalho n\xE3o p\xF4" "de ser criada"), std::string::npos) << Log();
  CommandRecord x;
  x.command[1] = 6;
  EcfState* state = new EcfState();
  // EXPECT rather than ASSERT, which would leave the test on failure and skip the delete below.
  EXPECT_FALSE(manager.CollectOtherDocument(&x, state));
  delete state;
  EXPECT_FALSE(manager.CloseWorkFiles());
  // Deleting must also cope with a creation that failed.
  manager.DeleteWorkFiles();
}

TEST(RegModelTable, TheProfileFileListsEveryModel) {
  testsupport::TempDir config;
  const char* old = std::getenv("TAVIDREL_CONFIG_DIR");
  const std::string previous = old != nullptr ? old : "";
  ::setenv("TAVIDREL_CONFIG_DIR", config.Path().c_str(), 1);
  testsupport::WriteFileBytes(config.File("Tavikelo.ini"), "[OUTRA]\nchave=valor\n");
  CRegManager manager;
  // The result is only stored here and asserted after the variable is restored: a failing ASSERT
  // returns at once and would leave later tests with this directory.
  const bool written = manager.WriteModelTable();
  const std::string text = testsupport::ReadFileBytes(config.File("Tavikelo.ini"));
  if (old != nullptr) {
    ::setenv("TAVIDREL_CONFIG_DIR", previous.c_str(), 1);
  } else {
    ::unsetenv("TAVIDREL_CONFIG_DIR");
  }
  ASSERT_TRUE(written);
  EXPECT_NE(text.find("[OUTRA]\nchave=valor\n"), std::string::npos);  // other sections kept
  EXPECT_NE(text.find("[MODELOS]\nN\xFAmero de Modelos=18\n"), std::string::npos) << text;
  // Each comma directly follows its text and the blanks come after it: 12 characters and 9 blanks
  // make 21, as do the 9 and 12 of the next column. Padding before the comma would not match.
  const std::string row1 = "1=" + std::string("RQ-31 KZ VV,") + std::string(9, ' ') + "TAVIMARK," +
                           std::string(12, ' ') + "FISCAL2," + std::string(3, ' ') + "SEM MFD," + "  \n";
  EXPECT_NE(text.find(row1), std::string::npos) << text;
  const std::string row13 = "13=" + std::string("7193-QW2,") + std::string(12, ' ') + "ZEV," +
                            std::string(17, ' ') + "FISCAL3," + std::string(3, ' ') + "COM MFD," + "  \n";
  EXPECT_NE(text.find(row13), std::string::npos) << text;
  // The leading line break ties the key to the start of a line. Row 18 present and row 19 absent
  // agree with the count written above.
  EXPECT_NE(text.find("\n18=7193-XP9,"), std::string::npos);
  EXPECT_EQ(text.find("\n19="), std::string::npos);
}

TEST(RegManagerState, TheModuleResetPutsTheGlobalManagerBackToItsLoadTimeState) {
  g_RegManager.SetMode(7);
  g_RegManager.SetCollecting();
  ASSERT_TRUE(g_RegManager.CreateWorkFiles());
  // Taken before the reset, since WorkDirectory is empty afterwards and the directory on disk
  // could no longer be checked.
  const std::string dir = g_RegManager.WorkDirectory();
  platform::ResetModuleState();
  EXPECT_EQ(g_RegManager.ModelIndex(), 0u);
  EXPECT_EQ(g_RegManager.DataRead(), 0u);
  EXPECT_EQ(g_RegManager.FirstCrz(), -1);
  EXPECT_EQ(g_RegManager.WorkDirectory(), "");
  EXPECT_FALSE(platform::FileExists(dir));
}

}  // namespace
