// The internal receipt commands: the worked bytes of a payment, and the
// three layouts written and read back through a command record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/CommandRecord.h"
#include "format/InternalCommands.h"

namespace {

TEST(InternalCommands, APaymentOf1234InMethodOneHasTheDocumentedBytes) {
  PaymentCommand payment = MakeInternalCommand<PaymentCommand>(0x1B, kPaymentCommandCode);
  payment.methodIndex = 1;
  payment.amount = Int96(123400);
  payment.instalments = 1;
  CommandRecord record;
  // The 0xEE fill shows who wrote each byte checked below: zeros in bytes 18 to 99 must come from
  // StoreInternalCommand, and 0xEE surviving at byte 100 shows that the copy stops at the
  // command's length.
  std::memset(record.command, 0xEE, sizeof record.command);
  StoreInternalCommand(record, payment);
  EXPECT_EQ(record.length, 100);
  // 123,400 is 0x1E208, stored low byte first as 08 E2 01 00, with eight zero bytes filling the
  // rest of the 96-bit amount in bytes 4 to 15. The instalments start at byte 16.
  const std::vector<u8> head = {0x1B, 0xB2, 0x01, 0x00, 0x08, 0xE2, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00};
  EXPECT_EQ(std::vector<u8>(record.command, record.command + head.size()), head);
  for (int i = 18; i < 100; ++i) EXPECT_EQ(record.command[i], 0) << i;
  EXPECT_EQ(record.command[100], 0xEE);  // bytes beyond the command are left alone
}

TEST(InternalCommands, ItemAndAdjustmentFieldsLieAtTheirRecordBytes) {
  ItemSaleCommand item = MakeInternalCommand<ItemSaleCommand>(0x1B, kItemSaleCommandCode);
  std::memcpy(item.itemCode, "789", 3);
  std::memcpy(item.description, "ARROZ", 5);
  item.totalizer = 17;
  item.unitPrice = Int96(125000);
  item.quantity = Int96(20000);
  item.unit[0] = 'K';
  item.unit[1] = 'G';
  item.discountPercent = Int96(1000);
  item.rounding = 'T';
  CommandRecord record;
  StoreInternalCommand(record, item);
  EXPECT_EQ(record.length, 324);
  // Record byte n is command byte n - 12.
  EXPECT_EQ(record.command[14 - 12], '7');
  EXPECT_EQ(record.command[63 - 12], 'A');
  EXPECT_EQ(record.command[264 - 12], 17);
  EXPECT_EQ(record.command[268 - 12], 0x48);  // 125,000 = 0x1E848
  EXPECT_EQ(record.command[280 - 12], 0x20);  // 20,000 = 0x4E20
  EXPECT_EQ(record.command[292 - 12], 'K');
  EXPECT_EQ(record.command[320 - 12], 0xE8);  // 1,000 = 0x3E8
  EXPECT_EQ(record.command[332 - 12], 'T');
  const ItemSaleCommand back = LoadInternalCommand<ItemSaleCommand>(record);
  // memcmp covers the whole structure, so fields left unset and any padding must survive the round
  // trip too.
  EXPECT_EQ(std::memcmp(&back, &item, sizeof item), 0);

  SubtotalAdjustmentCommand adjustment =
      MakeInternalCommand<SubtotalAdjustmentCommand>(0x1B, kSubtotalAdjustmentCommandCode);
  adjustment.discount = Int96(-1);
  // The record still holds the longer item command, whose item code left '9' at byte 4. Storing
  // the adjustment must turn that byte to zero and lower the length from 324 to 52. As -1 sets all
  // 96 bits, the discount's twelve bytes 16 to 27 are 0xFF.
  StoreInternalCommand(record, adjustment);
  EXPECT_EQ(record.length, 52);
  for (int i = 16; i < 28; ++i) EXPECT_EQ(record.command[i], 0xFF) << i;
  EXPECT_EQ(record.command[4], 0);
}

}  // namespace
