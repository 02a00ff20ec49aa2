/*
 * Checks the platform layer through its effects: returned codes, bytes on disk, directory listings
 * and counters. The file tests work in a temporary directory of their own and, after a refused or
 * abandoned operation, look at what was left behind. Several tests touch state shared by the whole
 * process, such as the message sink, the clock hook, the mapping fault count and the configuration
 * directory variable. They put it back or compare against a value read beforehand, so that the
 * order of the tests doesn't matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/FileDialog.h"
#include "platform/MappingFaults.h"
#include "platform/MessageBox.h"
#include "platform/ModuleState.h"
#include "platform/PosixFile.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "platform/TempFiles.h"
#include "support/RecordingMessageSink.h"
#include "fixtures/TempDir.h"

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The sink is never passed to MessageBox: constructing it is what makes it receive the boxes, so
// it has to exist before the first call. Queued answers are used up one per box.
TEST(MessageBoxTest, RecordingSinkSeesBoxesAndScriptedAnswers) {
  testsupport::RecordingMessageSink sink;
  sink.QueueAnswer(platform::IDRETRY);
  EXPECT_EQ(platform::MessageBox("Falha", "Erro", platform::MB_RETRYCANCEL), platform::IDRETRY);
  // Script exhausted: the safe default answers.
  EXPECT_EQ(platform::MessageBox("Falha", "Erro", platform::MB_RETRYCANCEL), platform::IDCANCEL);
  // The box answered by default is recorded as well as the scripted one.
  ASSERT_EQ(sink.Shown().size(), 2u);
  EXPECT_EQ(sink.Shown()[0].caption, "Erro");
  EXPECT_EQ(sink.Shown()[0].text, "Falha");
}

TEST(MessageBoxTest, SafeDefaultsNeverChooseTheRiskyButton) {
  // One row for each button set, with the answer that commits to the least. The first row also
  // carries an icon flag, which must not disturb the choice made from the button bits.
  struct Case { unsigned flags; int answer; } cases[] = {
      {platform::MB_OK | platform::MB_ICONERROR, platform::IDOK},
      {platform::MB_OKCANCEL, platform::IDCANCEL},
      {platform::MB_YESNO, platform::IDNO},
      {platform::MB_RETRYCANCEL, platform::IDCANCEL},
      {platform::MB_YESNOCANCEL, platform::IDCANCEL},
      {platform::MB_ABORTRETRYIGNORE, platform::IDABORT},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SafeDefaultAnswer(c.flags), c.answer) << c.flags;
}

TEST(FileDialogTest, DialogsAreCancelledAndLeaveThePath) {
  std::string path = "unchanged";
  EXPECT_FALSE(platform::AskOpenFileName(path, "*.mfd", "Abrir"));
  EXPECT_FALSE(platform::AskSaveFileName(path, "*.txt", "Salvar"));
  EXPECT_EQ(path, "unchanged");
}

namespace {
int g_resetProbe = 0;
void ResetProbe() { g_resetProbe = 0; }
// Registration runs during static initialization, before any test body, and the result is kept so
// that the test can assert it.
const bool kProbeRegistered = platform::RegisterReset(&ResetProbe);
}  // namespace

TEST(ModuleStateTest, ResetRunsRegisteredFunctions) {
  ASSERT_TRUE(kProbeRegistered);
  // Any nonzero value would do; it makes the registered function's effect visible.
  g_resetProbe = 42;
  platform::ResetModuleState();
  EXPECT_EQ(g_resetProbe, 0);
}

TEST(ClockTest, HookPinsNowAndLocalTimeFollowsTz) {
  // 1245076205 is 2009-06-15 14:30:05 UTC, which the broken-down fields below must match.
  auto previous = platform::SetNowHook([] { return std::int64_t{1245076205}; });
  EXPECT_EQ(platform::NowUnixSeconds(), 1245076205);
  std::tm tm = platform::LocalNow();  // TZ=UTC in the test environment
  EXPECT_EQ(tm.tm_year + 1900, 2009);
  EXPECT_EQ(tm.tm_mon + 1, 6);
  EXPECT_EQ(tm.tm_mday, 15);
  EXPECT_EQ(tm.tm_hour, 14);
  // The hook is global, so leaving it in place would pin the time for later tests too. The bound
  // below lies in November 2023, which the pinned 2009 value could not pass.
  platform::SetNowHook(previous);
  EXPECT_GT(platform::NowUnixSeconds(), 1700000000);
}

TEST(ExclusiveFileTest, OpenRulesAndErrors) {
  TempDir dir;
  std::string path = dir.File("dump.bin");
  WriteFileBytes(path, "abc");
  int err = 0;
  platform::ExclusiveFile a;
  ASSERT_TRUE(a.Open(path.c_str(), true, &err));
  EXPECT_EQ(a.Size(), 3);
  platform::ExclusiveFile b;
  // The first holder still has the file open here; after its Close the same call succeeds.
  EXPECT_FALSE(b.Open(path.c_str(), true, &err)) << "a second holder is refused";
  EXPECT_EQ(err, EBUSY);
  a.Close();
  EXPECT_TRUE(b.Open(path.c_str(), true, &err));
  b.Close();

  // A read-only file opens read-only, never read-write (even for root).
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_TRUE(a.Open(path.c_str(), true, &err));
  a.Close();
  // The kernel lets root open a 0444 file for writing, so EACCES under root has to come from a
  // look at the mode bits, not from open itself.
  EXPECT_FALSE(a.Open(path.c_str(), false, &err));
  EXPECT_EQ(err, EACCES);

  EXPECT_FALSE(a.Open(dir.File("missing").c_str(), true, &err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_FALSE(platform::ErrorText(ENOENT).empty());
  // POSIX allows a directory to be opened for reading, so this refusal needs a check of the file
  // type.
  EXPECT_FALSE(a.Open(dir.Path().c_str(), true, &err)) << "a directory is not a file";

  // A FIFO is refused at once instead of waiting for a writer.
  std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(a.Open(fifo.c_str(), true, &err));
  EXPECT_EQ(err, EINVAL);
  std::string text;
  EXPECT_FALSE(platform::ReadWholeFile(fifo, text, 1024, &err));
}

TEST(FileMappingTest, WritableMappingWritesThrough) {
  TempDir dir;
  std::string path = dir.File("m.bin");
  WriteFileBytes(path, "hello");
  platform::ExclusiveFile f;
  int err = 0;
  ASSERT_TRUE(f.Open(path.c_str(), false, &err));
  platform::FileMapping m;
  ASSERT_TRUE(m.Map(f, 5, false, &err));
  // The view must be shared with the file: in a private mapping this store would stay in memory
  // and the file would still read "hello".
  static_cast<char*>(m.View())[0] = 'j';
  m.Unmap();
  f.Close();
  EXPECT_EQ(ReadFileBytes(path), "jello");
}

// A file cut shorter while it is mapped: reads past the new end find zeros
// and are counted as faults instead of killing the process; a mapping of
// another file, and reads before the cut, are not affected.
TEST(FileMappingTest, AFileCutWhileMappedReadsZerosAndCountsTheFault) {
  TempDir dir;
  const std::string path = dir.File("cut.bin");
  // Faults come by whole pages, so the file is sized in the system's own page size and later cut
  // exactly on a page boundary.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  WriteFileBytes(path, std::string(4 * page, 'A'));
  platform::ExclusiveFile f;
  int err = 0;
  ASSERT_TRUE(f.Open(path.c_str(), true, &err));
  platform::FileMapping m;
  ASSERT_TRUE(m.Map(f, 4 * page, true, &err));
  // Volatile makes each read below really touch the mapping; otherwise the compiler could reuse or
  // drop one and no fault would occur.
  const volatile char* view = static_cast<const char*>(m.View());
  // The count covers the whole process, so only its growth from here means anything.
  const std::uint64_t before = platform::MappingFaultCount();
  EXPECT_EQ(view[page], 'A');
  EXPECT_EQ(platform::MappingFaultCount(), before);

  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(page)), 0);
  EXPECT_EQ(view[0], 'A');
  EXPECT_EQ(view[2 * page + 5], '\0');
  EXPECT_EQ(view[4 * page - 1], '\0');  // the rest of the mapping in one go
  // Two reads past the end add only one fault: the first, in page 2, replaces everything from
  // there to the end of the mapping, so the read of the last byte finds zeros already in place.
  EXPECT_EQ(platform::MappingFaultCount(), before + 1);
  EXPECT_TRUE(m.Unmap());

  // The watch of a call sees the fault and the changed size.
  WriteFileBytes(path, std::string(4 * page, 'B'));
  platform::InputWatch watch;
  // The watch starts after the rewrite, so the four-page file is its baseline and the truncate
  // below counts as the change.
  watch.Watch(path);
  EXPECT_TRUE(watch.Unchanged());
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(page)), 0);
  EXPECT_EQ(watch.Changed(), path);
}

TEST(SafeFileTest, CommitReplacesAbortLeavesNothing) {
  TempDir dir;
  std::string target = dir.File("out.txt");
  WriteFileBytes(target, "old");
  {
    // The inner scope ends without Commit, so the destructor has to drop the temporary and leave
    // the target alone.
    platform::SafeFileWriter w;
    std::string error;
    ASSERT_TRUE(w.Begin(target, &error)) << error;
    ASSERT_TRUE(w.Write("new"));
    EXPECT_EQ(ReadFileBytes(target), "old") << "nothing replaced before commit";
    // destroyed without commit
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(testsupport::ListDirectory(dir.Path()), std::vector<std::string>{"out.txt"});

  std::string error;
  ASSERT_TRUE(platform::WriteFileSafely(target, "new", 3, {}, &error)) << error;
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(testsupport::ListDirectory(dir.Path()), std::vector<std::string>{"out.txt"});
}

TEST(SafeFileTest, RefusesSymlinksAndInputs) {
  TempDir dir;
  std::string input = dir.File("in.mfd");
  WriteFileBytes(input, "dump");
  std::string link = dir.File("link.txt");
  ASSERT_EQ(::symlink(input.c_str(), link.c_str()), 0);
  std::string error;
  // Writing through the link would reach in.mfd, which is checked for its old bytes below.
  EXPECT_FALSE(platform::WriteFileSafely(link, "x", 1, {}, &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos);
  // The braces list the files being read, and a target that is one of them is refused. The other
  // calls pass an empty list.
  EXPECT_FALSE(platform::WriteFileSafely(input, "x", 1, {input}, &error));
  EXPECT_NE(error.find("input"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(input), "dump");
  // Missing parent directories are not created for the output.
  EXPECT_FALSE(platform::WriteFileSafely(dir.File("no/such/dir/f"), "x", 1, {}, &error));

  // Nothing but a regular file is replaced: a FIFO or a directory at the
  // name stays what it is, and no temporary is left beside it.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0700), 0);
  for (const std::string& target : {fifo, dir.File("folder")}) {
    EXPECT_FALSE(platform::WriteFileSafely(target, "x", 1, {}, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << target;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The listing must hold just the four names made above; a leftover temporary would show up as a
  // fifth.
  EXPECT_EQ(testsupport::ListDirectory(dir.Path()),
            (std::vector<std::string>{"fifo", "folder", "in.mfd", "link.txt"}));
}

TEST(SettingsTest, DefaultsThenStoredValues) {
  TempDir dir;
  ::setenv("TAVIDREL_CONFIG_DIR", (dir.Path() + "/cfg").c_str(), 1);
  // The cfg directory doesn't exist yet, so the caller's default comes back. The first SetSetting
  // below has to create it.
  EXPECT_EQ(platform::GetSetting("Scanner Port", "Port name", "COM2:"), "COM2:");
  ASSERT_TRUE(platform::SetSetting("Scanner Port", "Port name", "/dev/ttyS1"));
  ASSERT_TRUE(platform::SetSetting("Keys", "Public", "c:\\publickey"));
  ASSERT_TRUE(platform::SetSetting("Scanner Port", "Port name", "/dev/ttyS2"));
  // Section and key match regardless of case, and the second write of the key replaced the first.
  EXPECT_EQ(platform::GetSetting("scanner port", "port name", "COM2:"), "/dev/ttyS2");
  EXPECT_EQ(platform::GetSetting("Keys", "Public", ""), "c:\\publickey");
  EXPECT_EQ(platform::GetSettingInt("Keys", "Missing", 7), 7);
  ASSERT_TRUE(platform::SetSetting("Limits", "MaxBytes", "0x100"));
  // The 0x prefix selects hexadecimal: 0x100 is 256, where a decimal parse would stop at the x and
  // give 0.
  EXPECT_EQ(platform::GetSettingInt("Limits", "MaxBytes", 0), 256);
  ::unsetenv("TAVIDREL_CONFIG_DIR");
}

TEST(SettingsTest, ProfileStringsGoToTheirOwnFileOfTheConfigurationDirectory) {
  TempDir dir;
  ::setenv("TAVIDREL_CONFIG_DIR", dir.Path().c_str(), 1);
  ASSERT_TRUE(platform::SetProfileStrings("other.ini", "A", {{"k1", "v1"}, {"k2", "v2"}}));
  // The second call merges into the section: k1 is replaced in its place and k2, not named here,
  // stays.
  ASSERT_TRUE(platform::SetProfileStrings("other.ini", "A", {{"k1", "new"}}));
  EXPECT_EQ(ReadFileBytes(dir.File("other.ini")), "[A]\nk1=new\nk2=v2\n");
  EXPECT_FALSE(platform::FileExists(platform::SettingsFilePath()));
  // A name with a directory part is refused.
  EXPECT_FALSE(platform::SetProfileStrings("../escape.ini", "A", {{"k", "v"}}));
  EXPECT_FALSE(platform::SetProfileStrings("", "A", {{"k", "v"}}));
  EXPECT_FALSE(platform::FileExists(dir.Path() + "/../escape.ini"));
  ::unsetenv("TAVIDREL_CONFIG_DIR");
}

TEST(TempFilesTest, PrivateDirectoriesAreNewAndOnlyTheirOwnersCanEnter) {
  TempDir dir;
  std::string a, b;
  int error = 0;
  ASSERT_TRUE(platform::CreatePrivateDirectory(dir.Path(), "p-", &a, &error));
  ASSERT_TRUE(platform::CreatePrivateDirectory(dir.Path(), "p-", &b, &error));
  // The same parent and prefix must still give two different directories, since each call has to
  // make a new one.
  EXPECT_NE(a, b);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  WriteFileBytes(a + "/f", "x");
  // Removal never takes contents along: the directory must be emptied by its user first, and the
  // file inside survives the refused attempt.
  EXPECT_FALSE(platform::RemoveEmptyDirectory(a, &error));  // not empty
  EXPECT_NE(error, 0);
  EXPECT_TRUE(platform::FileExists(a + "/f"));
  ASSERT_EQ(::unlink((a + "/f").c_str()), 0);
  EXPECT_TRUE(platform::RemoveEmptyDirectory(a, &error));
  EXPECT_FALSE(platform::FileExists(a));
  // Only the last directory is made, so a missing parent is an error.
  EXPECT_FALSE(platform::CreatePrivateDirectory(dir.Path() + "/missing", "p-", &a, &error));
}
