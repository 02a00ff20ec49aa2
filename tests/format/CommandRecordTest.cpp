/*
 * Checks how a CommandRecord is cleared, copied, given its document time and laid out in memory.
 * The tests look at raw bytes as well as members, because the exact position of each field counts.
 * Dates are built with MakeDateTime, and CalendarSeconds supplies the expected seconds apart from
 * the conversion under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <new>

#include "format/EcfTime.h"
#include "format/CommandRecord.h"
#include "support/Calendar.h"

namespace {

using testsupport::CalendarSeconds;

// The arguments run from the second up to the year, with the weekday between day and month.
PackedDateTime MakeDateTime(u8 second, u8 minute, u8 hour, u8 day, u8 weekday, u8 month,
                            u16 year) {
  PackedDateTime dt;
  dt.Set(second, minute, hour, day, weekday, month, year);
  return dt;
}

const u8* Bytes(const CommandRecord& record) { return reinterpret_cast<const u8*>(&record); }

TEST(CommandRecordTest, ConstructorClearsEveryByte) {
  // Build over storage full of garbage: every byte must come out zero,
  // the reserved arrays included.
  alignas(CommandRecord) unsigned char storage[sizeof(CommandRecord)];
  std::memset(storage, 0xA5, sizeof storage);
  CommandRecord* record = new (storage) CommandRecord();
  for (std::size_t i = 0; i < sizeof storage; ++i) {
    ASSERT_EQ(storage[i], 0) << "byte " << i;
  }
  EXPECT_EQ(record->length, 0);
  EXPECT_EQ(record->time.value, 0u);
  EXPECT_EQ(record->documentTime.value, 0u);
  EXPECT_EQ(record->result, 0u);
  // An object built by placement new is not destroyed by itself, so the destructor is called by
  // hand.
  record->~CommandRecord();
}

TEST(CommandRecordTest, CopyTakesAllBytesWhateverTheLength) {
  CommandRecord source;
  u8* raw = reinterpret_cast<u8*>(&source);
  // The pattern fills length as well, which is why length is set only afterwards.
  for (std::size_t i = 0; i < sizeof source; ++i) raw[i] = static_cast<u8>(i * 7 + 3);
  source.length = 2;  // only ESC and code count, yet all 1,024 bytes travel

  CommandRecord assigned;
  assigned = source;
  EXPECT_EQ(std::memcmp(&assigned, &source, sizeof source), 0);
  EXPECT_EQ(assigned.command[1023], source.command[1023]);
  EXPECT_EQ(assigned.extra4[2], source.extra4[2]);

  const CommandRecord constructed(source);
  EXPECT_EQ(std::memcmp(&constructed, &source, sizeof source), 0);
}

TEST(CommandRecordTest, SetTimeIfUnsetFillsOnlyAnUnsetDocumentTime) {
  const PackedDateTime afternoon = MakeDateTime(5, 30, 14, 15, 1, 6, 2009);
  const u32 afternoonSeconds = CalendarSeconds(2009, 6, 15, 14, 30, 5);
  // Pins the helper to a known number. It is 0x4A365AED, the same time that
  // StoredBytesOfAnXReading expects as ED 5A 36 4A.
  ASSERT_EQ(afternoonSeconds, 1245076205u);

  CommandRecord record;
  record.time.value = 1000;
  record.SetTimeIfUnset(&afternoon);
  EXPECT_EQ(record.documentTime.value, afternoonSeconds);
  EXPECT_EQ(record.time.value, 1000u);  // the execution time is not touched

  // Already set: a second date does not replace it.
  const PackedDateTime leapDay = MakeDateTime(0, 0, 0, 29, 2, 2, 2000);
  record.SetTimeIfUnset(&leapDay);
  EXPECT_EQ(record.documentTime.value, afternoonSeconds);

  CommandRecord other;
  other.SetTimeIfUnset(&leapDay);
  EXPECT_EQ(other.documentTime.value, CalendarSeconds(2000, 2, 29, 0, 0, 0));

  // Zero is the mark for unset. Without this reset the null call would meet a time already set and
  // would not show that a null date leaves it at 0.
  other.documentTime.value = 0;
  other.SetTimeIfUnset(nullptr);
  EXPECT_EQ(other.documentTime.value, 0u);
}

TEST(CommandRecordTest, StoredBytesOfAnXReading) {
  // The example of the layout comment: ESC 6 executed at 15/06/2009 14:30:05.
  CommandRecord record;
  record.length = 2;
  record.time = EcfTime(MakeDateTime(5, 30, 14, 15, 1, 6, 2009));
  record.command[0] = 0x1B;
  record.command[1] = 6;
  record.extra1 = 0x11;
  record.result = 0x01020304;
  record.extra4[2] = 0xAABBCCDD;
  // Low byte first: length at 0, execution time at 4, document time at 8, command from 12. The
  // command's 1,024 bytes end at 1036, where extra1 follows.
  const u8 head[] = {0x02, 0x00, 0x00, 0x00, 0xED, 0x5A, 0x36, 0x4A,
                     0x00, 0x00, 0x00, 0x00, 0x1B, 0x06, 0x00};
  EXPECT_EQ(std::memcmp(Bytes(record), head, sizeof head), 0);
  EXPECT_EQ(Bytes(record)[1036], 0x11);
  const u8 result[] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(Bytes(record) + 1040, result, sizeof result), 0);
  const u8 lastWord[] = {0xDD, 0xCC, 0xBB, 0xAA};
  // Word 2 of extra4 lies at 1056, so the array itself begins at 1048.
  EXPECT_EQ(std::memcmp(Bytes(record) + 1056, lastWord, sizeof lastWord), 0);
}

}  // namespace
