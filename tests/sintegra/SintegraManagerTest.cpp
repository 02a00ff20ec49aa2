// The Sintegra manager's files and values: the output, the work file and the
// item database of one generation in a scratch directory of its own, what is
// left when a file cannot be made or the item database fails, and the values
// of records 10 and 11 with the register switches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <cstring>
#include <string>

#include "format/OleConversions.h"
#include "platform/LiveTemporaries.h"
#include "sintegra/AuxDatabase.h"
#include "sintegra/SintegraManager.h"
#include "support/FaultInjection.h"
#include "support/ScopedTemporaryDirectory.h"
#include "support/TaxFilesTestSupport.h"

using taxtest::Query;
using taxtest::Rows;

namespace {

// The scratch directory of the generations under a directory of the test's
// own (TMPDIR), so that a test sees it made and removed.
class SintegraManagerTest : public taxtest::TaxFilesTest {
 protected:
  std::vector<std::string> Scratch() const { return testsupport::ListDirectory(tmp_.Path()); }

  testsupport::TempDir tmp_;
  testsupport::ScopedTemporaryDirectory tmpdir_{tmp_.Path()};
};

}  // namespace

TEST_F(SintegraManagerTest, AGenerationMakesItsFilesAndLeavesOnlyTheOutput) {
  CSintegraManager m;
  testsupport::WriteFileBytes(File("out.txt"), "the file of an earlier month");
  ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
  // A private directory of its own under the temporary directory holds the
  // work file (empty) and the item database.
  const std::vector<std::string> made = Scratch();
  ASSERT_EQ(made.size(), 1u);
  const std::string scratch = tmp_.File(made[0]);
  struct stat st{};
  ASSERT_EQ(stat(scratch.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(m.workFilePath, scratch + "/VI.dat");
  EXPECT_EQ(testsupport::ReadFileBytes(m.workFilePath), "");
  EXPECT_EQ(g_AuxFileManager.Path(), scratch + "/Item.mdb");
  EXPECT_TRUE(g_AuxFileManager.IsOpen());
  // The old output stays whole until the new one is complete.
  EXPECT_EQ(testsupport::ReadFileBytes(File("out.txt")), "the file of an earlier month");

  SintegraRecordBuffer r;
  CSintegraManager::NewRecord(&r);
  CSintegraManager::SetRecordField(&r, kLayout90, 0, "90");
  ASSERT_TRUE(m.WriteRecord(r));
  CSintegraManager::SetRecordField(&r, kLayout90, 3, "75");
  ASSERT_TRUE(m.WriteRecord(r));
  ASSERT_TRUE(m.CloseFiles());

  const std::string out = testsupport::ReadFileBytes(File("out.txt"));
  ASSERT_EQ(out.size(), 256u);  // 128 bytes a record
  EXPECT_EQ(out.substr(0, 2), "90");
  EXPECT_EQ(out.substr(126, 2), "\r\n");
  EXPECT_EQ(out.substr(128 + 30, 2), "75");
  EXPECT_FALSE(g_AuxFileManager.IsOpen());
  EXPECT_EQ(testsupport::ListDirectory(dir_.Path()), (std::vector<std::string>{"out.txt"}));
  EXPECT_EQ(Scratch(), std::vector<std::string>{});
  EXPECT_FALSE(m.WriteRecord(r));  // nothing open any more
  EXPECT_FALSE(m.CloseFiles());

  // A month without records gives an empty file, not an error; every
  // generation has a directory of its own.
  ASSERT_TRUE(m.OpenFiles(File("empty.txt").c_str()));
  ASSERT_EQ(Scratch().size(), 1u);
  EXPECT_NE(Scratch()[0], made[0]);
  ASSERT_TRUE(m.CloseFiles());
  EXPECT_EQ(testsupport::ReadFileBytes(File("empty.txt")), "");
  EXPECT_EQ(Scratch(), std::vector<std::string>{});
}

TEST_F(SintegraManagerTest, TheUsersOwnFilesOfTheScratchNamesAreNeverTouched) {
  testsupport::WriteFileBytes(File("VI.dat"), "the user's VI.dat");
  testsupport::WriteFileBytes(File("Item.mdb"), "the user's Item.mdb");
  CSintegraManager m;
  ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
  ASSERT_TRUE(m.CloseFiles());
  EXPECT_EQ(testsupport::ReadFileBytes(File("VI.dat")), "the user's VI.dat");
  EXPECT_EQ(testsupport::ReadFileBytes(File("Item.mdb")), "the user's Item.mdb");
  // Even as the output's name.
  ASSERT_TRUE(m.OpenFiles(File("Item.mdb").c_str()));
  ASSERT_TRUE(m.CloseFiles());
  EXPECT_EQ(testsupport::ReadFileBytes(File("Item.mdb")), "");
  EXPECT_EQ(testsupport::ReadFileBytes(File("VI.dat")), "the user's VI.dat");
}

TEST_F(SintegraManagerTest, ACurrentDirectoryWhereNothingCanBeMadeDoesNotMatter) {
  char previous[4096] = {};
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir("/proc"), 0);  // no file can be created there, not even by root
  CSintegraManager m;
  const bool opened = m.OpenFiles(File("out.txt").c_str());
  const bool closed = opened && m.CloseFiles();
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Exists("out.txt"));
  EXPECT_EQ(Scratch(), std::vector<std::string>{});
}

TEST_F(SintegraManagerTest, AnOutputThatCannotBeMadeLeavesNothingBehind) {
  CSintegraManager m;
  EXPECT_FALSE(m.OpenFiles(File("no-such-dir/out.txt").c_str()));
  EXPECT_FALSE(m.OpenFiles(""));
  // The output may not replace the call's own input.
  testsupport::WriteFileBytes(File("dump.mfd"), "input");
  EXPECT_FALSE(m.OpenFiles(File("dump.mfd").c_str(), {File("dump.mfd")}));
  EXPECT_EQ(testsupport::ReadFileBytes(File("dump.mfd")), "input");
  EXPECT_FALSE(m.IsOutputOpen());
  EXPECT_FALSE(g_AuxFileManager.IsOpen());
  const std::string log = LogText();
  EXPECT_NE(log.find("no-such-dir/out.txt"), std::string::npos) << log;
  // Neither the work file nor the item database was left.
  EXPECT_EQ(testsupport::ListDirectory(dir_.Path()), (std::vector<std::string>{"Tavidrel.log", "dump.mfd"}));
  EXPECT_EQ(Scratch(), std::vector<std::string>{});

  // A scratch directory that cannot be made fails the call before the
  // output.
  {
    testsupport::ScopedTemporaryDirectory nowhere("/proc");
    EXPECT_FALSE(m.OpenFiles(File("out.txt").c_str()));
  }
  EXPECT_FALSE(Exists("out.txt"));
  EXPECT_NE(LogText().find("/proc"), std::string::npos);
}

TEST_F(SintegraManagerTest, AnItemDatabaseThatCannotBeMadeFailsTheGeneration) {
  testsupport::WriteFileBytes(File("out.txt"), "older");
  CSintegraManager m;
  // Its create (the first open only looks for an older file), its first
  // write.
  for (const auto& [op, nth] : {std::pair{faults::Op::Open, 2}, std::pair{faults::Op::Write, 1}}) {
    SCOPED_TRACE(faults::Name(op));
    {
      faults::Scope fault({op, nth, EIO, "Item.mdb"});
      EXPECT_FALSE(m.OpenFiles(File("out.txt").c_str()));
      EXPECT_TRUE(fault.Fired());
    }
    EXPECT_FALSE(m.IsOutputOpen());
    EXPECT_FALSE(g_AuxFileManager.IsOpen());
    EXPECT_NE(LogText().find("Item.mdb"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFileBytes(File("out.txt")), "older");
    EXPECT_EQ(Scratch(), std::vector<std::string>{});
  }
}

TEST_F(SintegraManagerTest, AFailedStoreOrCommitOfTheItemDatabaseFailsTheGeneration) {
  testsupport::WriteFileBytes(File("out.txt"), "older");
  CSintegraManager m;
  // A failed store of a receipt's items: the item table's file cannot be
  // written when its buffer fills (a receipt of 999 items is more than one
  // buffer of rows).
  ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
  auto fillReceipt = [&](u32 count) {
    m.receiptItems = std::make_unique<SintegraItem[]>(kSintegraReceiptItems);
    for (u32 i = 0; i < count; ++i) {
      std::strcpy(m.receiptItems[i].rateText, "1800");
      std::strcpy(m.receiptItems[i].unit, "UN    ");
    }
    m.itemCount = count;
    m.receiptOpen = 1;
  };
  fillReceipt(kSintegraReceiptItems);
  {
    faults::Scope fault({faults::Op::Write, 1, ENOSPC, kAuxItemFileName});
    m.EndReceipt(nullptr, state_.get());
    EXPECT_TRUE(fault.Fired());
  }
  EXPECT_FALSE(m.CloseFiles());
  EXPECT_NE(LogText().find("banco de itens"), std::string::npos);
  EXPECT_NE(LogText().find(kAuxItemFileName), std::string::npos);
  EXPECT_EQ(testsupport::ReadFileBytes(File("out.txt")), "older");
  EXPECT_EQ(Scratch(), std::vector<std::string>{});

  // The last rows of the item table, written when it closes.
  ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
  fillReceipt(1);
  m.EndReceipt(nullptr, state_.get());
  {
    faults::Scope fault({faults::Op::Write, 1, ENOSPC, kAuxItemFileName});
    EXPECT_FALSE(m.CloseFiles());
    EXPECT_TRUE(fault.Fired());
  }
  EXPECT_EQ(testsupport::ReadFileBytes(File("out.txt")), "older");
  EXPECT_EQ(Scratch(), std::vector<std::string>{});

  // A write of the item database that fails at its last commit.
  ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
  ASSERT_TRUE(g_AuxFileManager.AddToTotal(COleDateTime(2024, 3, 5, 0, 0, 0), MakeOleCurrency(std::int64_t{1}), "1800"));
  {
    faults::Scope fault({faults::Op::Write, 1, ENOSPC, "Item.mdb"});
    EXPECT_FALSE(m.CloseFiles());
    EXPECT_TRUE(fault.Fired());
  }
  EXPECT_EQ(testsupport::ReadFileBytes(File("out.txt")), "older");
  EXPECT_EQ(Scratch(), std::vector<std::string>{});
}

TEST_F(SintegraManagerTest, TheScratchFilesGoWithTheLiveTemporariesAndWhatIsLeftIsLogged) {
  CSintegraManager m;
  ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
  ASSERT_EQ(Scratch().size(), 1u);
  // What a front end's SIGINT or SIGTERM handler calls.
  platform::RemoveLiveTemporaries();
  EXPECT_EQ(Scratch(), std::vector<std::string>{});
  m.Reset();
  EXPECT_EQ(Scratch(), std::vector<std::string>{});
  EXPECT_FALSE(Exists("out.txt"));

  // A scratch directory that cannot be removed is named in the log.
  ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
  const std::string scratch = tmp_.File(Scratch()[0]);
  {
    faults::Scope fault({faults::Op::Remove, 1, EBUSY, scratch + "/VI.dat"});
    EXPECT_TRUE(m.CloseFiles());
    EXPECT_TRUE(fault.Fired());
  }
  const std::string log = LogText();
  EXPECT_NE(log.find(scratch + "/VI.dat"), std::string::npos) << log;
  EXPECT_NE(log.find(scratch + " "), std::string::npos) << log;  // the directory, not empty
  std::remove((scratch + "/VI.dat").c_str());
  rmdir(scratch.c_str());
}

TEST_F(SintegraManagerTest, ResetDropsAnOpenGeneration) {
  {
    CSintegraManager m;
    ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
    m.zEntries.push_back(std::make_unique<SintegraReducaoZEntry>());
    m.dayCount = 3;
    m.Reset();
    EXPECT_FALSE(m.IsOutputOpen());
    EXPECT_EQ(m.GetZEntryCount(), 0u);
    EXPECT_EQ(m.dayCount, 0u);
    EXPECT_EQ(Scratch(), std::vector<std::string>{});
    EXPECT_FALSE(Exists("out.txt"));
    EXPECT_FALSE(g_AuxFileManager.IsOpen());
    // A manager destroyed in the middle of a generation drops it as well.
    ASSERT_TRUE(m.OpenFiles(File("out.txt").c_str()));
  }
  EXPECT_EQ(Scratch(), std::vector<std::string>{});
  EXPECT_FALSE(Exists("out.txt"));
}

TEST_F(SintegraManagerTest, EveryGenerationStartsFromNothingCollected) {
  CSintegraManager m;
  ASSERT_TRUE(m.OpenFiles(File("a.txt").c_str()));
  m.zEntries.push_back(std::make_unique<SintegraReducaoZEntry>());
  m.dayCount = 2;
  m.lastCoo = 77;
  m.receiptOpen = 1;
  m.receiptItems.reset(new SintegraItem[kSintegraReceiptItems]);
  m.itemCount = 4;
  ASSERT_TRUE(m.CloseFiles());
  // The texts, the period and the equipment are the caller's to set; what
  // the walk collects starts again.
  ASSERT_TRUE(m.OpenFiles(File("b.txt").c_str()));
  EXPECT_EQ(m.GetZEntryCount(), 0u);
  EXPECT_EQ(m.dayCount, 0u);
  EXPECT_EQ(m.lastCoo, 0u);
  EXPECT_EQ(m.receiptOpen, 0u);
  EXPECT_EQ(m.itemCount, 0u);
  EXPECT_EQ(m.receiptItems, nullptr);
  ASSERT_TRUE(m.CloseFiles());
}

TEST_F(SintegraManagerTest, RegisterFlagsSwitchTheRecordTypes) {
  struct Case {
    unsigned flags;
    bool m60M, m60A, m60D, m60I, m60R, m75;
  };
  const Case cases[] = {
      {0, false, false, false, false, false, false},   {63, true, true, true, true, true, true},
      {64, false, false, false, false, false, false},  {128, false, false, false, false, false, false},
      {2, false, true, false, false, false, false},    {4, false, false, true, false, false, false},
      {8, false, false, false, true, false, false},    {16 | 32 | 128, false, false, false, false, true, true},
      {1, true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    CSintegraManager m;
    m.SetRecordValues("", "", 0, "", "", "", "", "", "", "", static_cast<u8>(c.flags));
    EXPECT_EQ(m.write60M != 0, c.m60M) << c.flags;
    EXPECT_EQ(m.write60A != 0, c.m60A) << c.flags;
    EXPECT_EQ(m.write60D != 0, c.m60D) << c.flags;
    EXPECT_EQ(m.write60I != 0, c.m60I) << c.flags;
    EXPECT_EQ(m.write60R != 0, c.m60R) << c.flags;
    EXPECT_EQ(m.write75 != 0, c.m75) << c.flags;
  }
}

TEST_F(SintegraManagerTest, TheValuesOfRecords10And11AreKept) {
  CSintegraManager m;
  m.SetEquipmentText("   1234");
  m.SetRecordValues("Mercado Boa Vista", "Rua A", 42, "Sala 3", "Centro", "12345-678", "Campinas",
                    "(019) 3333-4444", "(19) 3333-5555", "Maria", 0);
  EXPECT_STREQ(m.equipmentText, "1234");  // without its leading blanks
  EXPECT_EQ(m.name, "Mercado Boa Vista");
  EXPECT_EQ(m.street, "Rua A");
  EXPECT_EQ(m.streetNumber, 42u);
  EXPECT_EQ(m.complement, "Sala 3");
  EXPECT_EQ(m.district, "Centro");
  EXPECT_EQ(m.cep, "12345-678");
  EXPECT_EQ(m.municipality, "Campinas");
  EXPECT_EQ(m.telephone, "(019) 3333-4444");
  EXPECT_EQ(m.fax, "(19) 3333-5555");
  EXPECT_EQ(m.contact, "Maria");
  // Null texts are empty; an all-blank equipment text becomes empty; the
  // equipment text keeps at most 20 characters.
  m.SetEquipmentText("   ");
  m.SetRecordValues(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_STREQ(m.equipmentText, "");
  EXPECT_EQ(m.name, "");
  m.SetEquipmentText("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_STREQ(m.equipmentText, "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(SintegraManagerTest, TheModuleResetDropsTheGenerationOfTheModulesManager) {
  EXPECT_EQ(g_ItemDatabaseName, "Item.mdb");
  ASSERT_TRUE(g_SintegraManager.OpenFiles(File("out.txt").c_str()));
  g_SintegraManager.SetEquipmentText("ABC");
  g_ItemDatabaseName = "Other.mdb";
  platform::ResetModuleState();
  EXPECT_EQ(g_ItemDatabaseName, "Item.mdb");
  EXPECT_FALSE(g_SintegraManager.IsOutputOpen());
  EXPECT_STREQ(g_SintegraManager.equipmentText, "");
  EXPECT_FALSE(g_AuxFileManager.IsOpen());
  EXPECT_EQ(Scratch(), std::vector<std::string>{});
  EXPECT_FALSE(Exists("out.txt"));
}
