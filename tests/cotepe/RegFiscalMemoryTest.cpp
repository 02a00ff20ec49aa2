// The collection of a fiscal memory made record by record: taxpayer
// registrations with the restarts after them, Z reductions (one damaged, one
// slot empty between them) with their totalizers, software versions, devices
// and prints; and a memory without a registration, from which nothing of
// the record area is kept.
#include <gtest/gtest.h>

#include <string>

#include "cotepe/RegManager.h"
#include "cotepe/RegReplay.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/TempDir.h"
#include "platform/ModuleState.h"

namespace {

using cotepetest::Text;
using testsupport::FiscalMemoryImageBuilder;
using testsupport::MfUserFields;
using testsupport::MfZFields;

constexpr u32 kDay = 86400;
constexpr u32 kBase = 1704164645;  // 2024-01-02 03:04:05

MfZFields Reduction(u32 coo, u64 gt) {
  MfZFields z;
  z.coo = coo;
  z.cro = 2;
  z.gt = gt;
  z.rates[0] = 1800;
  z.rates[1] = 1200;
  z.rates[3] = 500;
  z.issqn[3] = true;
  return z;
}

class RegFiscalMemory : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetModuleState(); }

  void Collect(const FiscalMemoryImageBuilder& image) {
    const std::string path = dir_.File("mf.mfd");
    ASSERT_TRUE(image.WriteDump(path));
    ASSERT_TRUE(cotepetest::CollectFiscalMemoryOf(manager_, path));
  }

  testsupport::TempDir dir_;
  CRegManager manager_;
};

TEST_F(RegFiscalMemory, RegistrationsReductionsAndTheirTotalizersWithDamagedAndEmptySlots) {
  FiscalMemoryImageBuilder b;
  testsupport::MfIdentificationFields id;
  id.serialNumber = "TV00000000000000001A";
  b.PutIdentification(0, id);
  b.PutRestart(0, ' ', 1, 0, 0, kBase);  // before any taxpayer
  MfUserFields first;
  first.cnpj = "12.345.678/0001-95";
  first.ie = "111.222.333-444";
  first.userNumber = 1;
  b.PutUser(1, first, 0, kBase + 100);
  b.PutRestart(2, ' ', 2, 1, 0, kBase + 200);  // its CRO and time; data lost
  MfZFields z1 = Reduction(10, 10000);  // grand total 100.00
  z1.partial[0] = 6000;
  z1.partial[3] = 4000;
  z1.partial[16] = 500;
  z1.dt = 100;
  b.PutReducaoZ(3, z1, 1, kBase + kDay);
  b.PutReducaoZ(4, Reduction(20, 20000), 2, kBase + 2 * kDay);
  b.FlipStoredBits(b.RecordOffset(4) + 50);  // damaged: passed over
  // Slot 5 stays empty.
  b.PutReducaoZ(6, Reduction(30, 35000), 3, kBase + 3 * kDay);
  MfUserFields second;
  second.cnpj = "000000.98765432";  // six leading zeros dropped
  second.userNumber = 0;            // numbered by its place
  second.byte90 = 0;                // restarts the grand total
  b.PutUser(7, second, 3, kBase + 3 * kDay + 100);
  b.PutReducaoZ(8, Reduction(40, 5000), 4, kBase + 4 * kDay);
  b.PutSbVersion(0, 1, 2, 3, 0, kBase + 10);
  b.PutSbVersion(1, 1, 2, 4, 0, kBase + 20);
  b.FlipStoredBits(b.SbVersionOffset(1) + 11);
  b.PutSbVersion(2, 1, 3, 0, 0, kBase + 30);
  b.PutSbVersion(4, 9, 9, 9, 0, kBase + 40);  // after the empty slot 3: not read
  b.PutMfdSerial(0, "MFD SERIAL 000000001", 0, kBase + 50);
  b.PutMfdSerial(1, "MFD SERIAL 000000002", 0, kBase + 5 * kDay);  // after the last reduction
  b.PutMfdPrint(0, 1, 10, 1, 1, 0, kBase + 300);
  b.PutMfdPrint(1, 5, 6, 1, 2, 0, kBase + 1);  // before the first registration
  Collect(b);

  // The identification of the memory.
  const CotepeIdentificationRecord& mf = manager_.MfIdentification();
  EXPECT_EQ(Text(mf.serialNumber, 20), "TV00000000000000001A");
  EXPECT_EQ(mf.memoryLetter, 'A');
  EXPECT_EQ(Text(mf.brand, 20), "TAVIDREL            ");
  EXPECT_EQ(Text(mf.model, 20), "TV-1000 FI          ");
  EXPECT_EQ(Text(mf.grandTotal, 18), "000000000000005000");
  EXPECT_TRUE(manager_.FiscalMemoryCollected());

  ASSERT_EQ(manager_.UserCount(), 2u);
  const CotepeUserRecord& u1 = manager_.UserRecords()[0];
  EXPECT_EQ(Text(u1.cnpj), "12345678000195");
  EXPECT_EQ(Text(u1.ie), "111222333444  ");
  EXPECT_EQ(Text(u1.cro), "000002");
  EXPECT_EQ(Text(u1.date), "20240102");
  EXPECT_EQ(Text(u1.time), "030725");  // the restart's
  EXPECT_EQ(Text(u1.recordTime), "030545");  // its own
  EXPECT_EQ(Text(u1.grandTotal), "000000000000035000");  // when the next took over
  EXPECT_EQ(Text(u1.codeWord), "ABCDEFGHIJ");
  EXPECT_EQ(Text(u1.userNumber), "01");
  EXPECT_EQ(std::string(u1.currency, 4), "R$  ");
  const CotepeUserRecord& u2 = manager_.UserRecords()[1];
  EXPECT_EQ(Text(u2.cnpj), "00000098765432");
  EXPECT_EQ(Text(u2.userNumber), "02");
  EXPECT_EQ(Text(u2.cro), "000001");  // no restart after it: its own
  EXPECT_EQ(Text(u2.date), Text(u2.recordDate));
  EXPECT_EQ(Text(u2.grandTotal), "000000000000005000");

  ASSERT_EQ(manager_.InterventionCount(), 2u);
  EXPECT_EQ(Text(manager_.InterventionRecords()[0].cro), "000001");
  EXPECT_EQ(manager_.InterventionRecords()[0].dataLoss, 'N');
  EXPECT_EQ(manager_.InterventionRecords()[1].dataLoss, 'S');

  // Three reductions read; each gross sale is the growth since the one
  // before (the damaged one unseen; the second registration restarts).
  const auto& z = manager_.ReducaoZRecords();
  ASSERT_EQ(z.size(), 3u);
  const char* crz[] = {"000001", "000003", "000004"};
  const char* gross[] = {"00000000010000", "00000000025000", "00000000005000"};
  const char* gt[] = {"00000001000000", "00000003500000", "00000000500000"};
  const char* user[] = {"01", "01", "02"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(z[i].crz), crz[i]);
    EXPECT_EQ(std::string(z[i].grossSale, 14), gross[i]);
    EXPECT_EQ(z[i].grossSale[14], '0');
    EXPECT_EQ(std::string(z[i].grandTotal, 14), gt[i]);
    EXPECT_EQ(Text(z[i].userNumber), user[i]);
    EXPECT_EQ(z[i].userIndex, i < 2 ? 0 : 1);
    EXPECT_EQ(Text(z[i].cro), "000002");
    // Until a replayed reduction completes it.
    EXPECT_EQ(Text(z[i].movementDate), "        ");
    EXPECT_EQ(z[i].issqnDiscounts, 'S');
  }
  EXPECT_EQ(Text(z[0].coo), "000010");
  EXPECT_EQ(Text(z[0].date), "20240103");
  EXPECT_EQ(Text(z[0].time), "030405");

  // The non-zero totalizers of the first reduction, in their order.
  std::vector<std::string> codes;
  for (const auto& t : manager_.TotalizerRecords()) {
    if (Text(t.crz) == "000001") codes.push_back(Text(t.code) + "=" + Text(t.value));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"DT   =0000000000100", "01T1800=0000000006000", "04S0500=0000000004000",
                                             "F1   =0000000000500"}));
  EXPECT_EQ(Text(manager_.TotalizerRecords()[0].date), "20240103");
  EXPECT_EQ(Text(manager_.TotalizerRecords()[0].userNumber), "01");

  // Versions up to the first empty slot, the damaged one passed over.
  ASSERT_EQ(manager_.SoftwareVersionCount(), 2u);
  EXPECT_EQ(Text(manager_.SoftwareVersionRecords()[0].version), "01.02.03  ");
  EXPECT_EQ(Text(manager_.SoftwareVersionRecords()[1].version), "01.03.00  ");
  EXPECT_EQ(Text(manager_.SoftwareVersionRecords()[1].time), "030435");
  // The device registered after the last reduction is not kept.
  ASSERT_EQ(manager_.MfdDeviceCount(), 1u);
  EXPECT_EQ(std::string(manager_.MfdDeviceRecords()[0].serialNumber, 20), "MFD SERIAL 000000001");
  EXPECT_EQ(std::string(manager_.MfdDeviceRecords()[0].cnpj, 14), "12345678000195");
  // Prints: the taxpayer in force, none before the first registration.
  ASSERT_EQ(manager_.MfdPrintCount(), 2u);
  const CotepeMfdPrintRecord& p1 = manager_.MfdPrintRecords()[0];
  EXPECT_EQ(Text(p1.sequence), "000001");
  EXPECT_EQ(Text(p1.firstCoo), "000001");
  EXPECT_EQ(Text(p1.lastCoo), "000010");
  EXPECT_EQ(std::string(p1.cnpj, 14), "12345678000195");
  EXPECT_EQ(Text(manager_.MfdPrintRecords()[1].sequence), "000002");
  EXPECT_EQ(std::string(manager_.MfdPrintRecords()[1].cnpj, 14), std::string(14, ' '));
}

TEST_F(RegFiscalMemory, WithoutARegistrationNothingOfTheRecordAreaIsKept) {
  FiscalMemoryImageBuilder b;
  b.PutIdentification(0, testsupport::MfIdentificationFields{});
  b.PutRestart(0, ' ', 1, 0, 0, kBase);
  b.PutReducaoZ(1, Reduction(10, 10000), 1, kBase + kDay);
  b.PutSbVersion(0, 1, 2, 3, 0, kBase);
  b.PutMfdSerial(0, "MFD SERIAL 000000001", 0, kBase);
  b.PutMfdPrint(0, 1, 10, 1, 1, 0, kBase);
  Collect(b);
  EXPECT_EQ(manager_.ReducaoZCount(), 0u);
  EXPECT_EQ(manager_.TotalizerCount(), 0u);
  EXPECT_EQ(manager_.SoftwareVersionCount(), 0u);
  EXPECT_EQ(manager_.MfdDeviceCount(), 0u);
  EXPECT_EQ(manager_.MfdPrintCount(), 0u);
  EXPECT_EQ(manager_.InterventionCount(), 1u);
  EXPECT_FALSE(manager_.FiscalMemoryCollected());
  EXPECT_EQ(Text(manager_.MfIdentification().grandTotal, 18), "000000000000010000");  // 100.00
}

TEST_F(RegFiscalMemory, AnErasedMemoryGivesAnEmptyIdentification) {
  Collect(FiscalMemoryImageBuilder());
  EXPECT_EQ(manager_.MfIdentification().serialNumber[0], 0);
  EXPECT_EQ(manager_.UserCount(), 0u);
  EXPECT_EQ(manager_.ReducaoZCount(), 0u);
}

}  // namespace
