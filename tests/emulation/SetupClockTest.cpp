// The clock, daylight saving and the printer's day events: replies, the
// state they leave and the text they print (code page 1252). Times are
// checked against the C library's calendar.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "format/ModuleGlobals.h"
#include "fixtures/LiveEmulation.h"
#include "SetupTestSupport.h"
#include "platform/Clock.h"
#include "support/Calendar.h"

namespace {

using namespace setuptest;
using testsupport::CalendarSeconds;
using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LiveStep;
using testsupport::MakeRecord;

// The profile's clock: 15/03/2024 08:00:00.
const u32 kProfileClock = CalendarSeconds(2024, 3, 15, 8, 0, 0);

// Fixes the computer's time while an object lives: the constructor installs a hook that returns
// the given seconds and the destructor puts back the hook that was there before. An ASSERT that
// leaves the test early still restores it, so later tests see the real source again.
class PinnedNow {
 public:
  explicit PinnedNow(u32 seconds)
      : previous_(platform::SetNowHook([seconds] { return std::int64_t{seconds}; })) {}
  ~PinnedNow() { platform::SetNowHook(previous_); }

 private:
  platform::NowHook previous_;
};

// The parameters are DDMMYYHHMMSS and one more digit, so "1503240930000" is 15/03/2024 09:30:00
// with a final 0. Twelve digits give 3, a letter 98 and an impossible date 100. A time equal to
// the clock is refused with 75 just like an earlier one: the new time has to be later.
TEST(SetupClockTest, SetDateTimeReplies) {
  struct Case {
    const char* what;
    std::string parameters;
    u32 mfdStatus;
    bool receiptOpen;
    u32 reply;
    u32 time;  // the record's time after the validation (0: unchanged)
  };
  const std::vector<Case> cases = {
      {"later", "1503240930000", 3, false, 0, CalendarSeconds(2024, 3, 15, 9, 30, 0)},
      {"leap day", "2902280930000", 3, false, 0, CalendarSeconds(2028, 2, 29, 9, 30, 0)},
      {"31 February", "3102240930000", 3, false, 100, 0},
      {"29 February 2023", "2902230930000", 3, false, 100, 0},
      {"minute 60", "1503240960000", 3, false, 100, 0},
      {"the clock itself", "1503240800000", 3, false, 75, 0},
      {"one second earlier", "1503240759590", 3, false, 75, 0},
      {"earlier before the memory is initialised", "1403240759591", 2, false, 0,
       CalendarSeconds(2024, 3, 14, 7, 59, 59)},
      {"receipt open", "1503240930000", 3, true, 7, 0},
      {"receipt open before the memory is initialised", "1503240930000", 2, true, 0,
       CalendarSeconds(2024, 3, 15, 9, 30, 0)},
      {"short", "150324093000", 3, false, 3, 0},
      {"not digits", "15032409300a0", 3, false, 98, 0},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    // Status 3 keeps the rules on earlier times and open receipts; status 2 lifts both, which is
    // why the same parameters give 7 in one row and 0 in another.
    g_MfdStatus = c.mfdStatus;
    printer.Edit([&](EcfState& s) {
      s.interventionMode = 1;  // the row needs intervention
      s.fiscalReceiptOpen = c.receiptOpen ? 1 : 0;
    });
    printer.SetRendering(false);
    // The test keeps the record itself, since an accepted command writes the new time into it and
    // a refused one must leave 08:00:00 there.
    auto record = MakeRecord(LiveCommand::Code(0x02, c.parameters).bytes, printer.Now());
    const LiveStep step = printer.Run(*record);
    EXPECT_EQ(step.reply, c.reply) << c.what;
    EXPECT_EQ(record->time.value, c.time != 0 ? c.time : kProfileClock) << c.what;
  }
}

TEST(SetupClockTest, SetDateTimeSetsDaylightSavingAndPrintsTheComputerTime) {
  // The pinned time lies far from the programmed 15/03/2024 09:30:00, so the printed line shows
  // which of the two clocks it was taken from.
  const PinnedNow now(CalendarSeconds(2025, 1, 2, 3, 4, 5));
  LiveEmulation printer;
  printer.Edit([](EcfState& s) { s.interventionMode = 1; });
  LiveStep step = printer.Run(LiveCommand::Code(0x02, "1503240930001"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().daylightSaving, 'V');
  // The first scratch byte tells whether the daylight saving state changed: the final digit 1
  // turned ' ' into 'V', hence 0. The digit 3 below finds 'V' already set and leaves 1, and the
  // digit 8 brings back ' '.
  EXPECT_EQ(printer.State().GetReceiptScratch()[0], 0);  // changed
  EXPECT_EQ(Lf(step), "Data e Hora: 02/01/2025 03:04:05V\n\n\n\n");

  // Moves the printer to the time just programmed, so that 10:00 and then 11:00 are later times
  // and pass the check against the clock.
  printer.SetClock(EcfTime(CalendarSeconds(2024, 3, 15, 9, 30, 0)));
  step = printer.Run(LiveCommand::Code(0x02, "1503241000003"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().GetReceiptScratch()[0], 1);  // unchanged
  step = printer.Run(LiveCommand::Code(0x02, "1503241100008"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().daylightSaving, ' ');
}

// Shows that 0xBA is accepted while the printer is blocked until the Z reduction, and without
// intervention mode. Its parameters have the layout of 0x02, and it too writes the new time into
// the record.
TEST(SetupClockTest, RecordedDateChangeSkipsTheCommonCheck) {
  LiveEmulation printer;
  printer.Edit([](EcfState& s) { s.blockedUntilZ = 1; });  // every other command gets 66
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x13)).reply, 66u);
  auto record = MakeRecord(LiveCommand::Code(0xBA, "1603240700001").bytes, printer.Now());
  EXPECT_EQ(printer.Run(*record).reply, 0u);
  EXPECT_EQ(record->time.value, CalendarSeconds(2024, 3, 16, 7, 0, 0));
  EXPECT_EQ(printer.State().daylightSaving, 'V');
  // 14/03/2024 07:00:00 exists but is earlier; 0xBA answers it with 100, the reply for an
  // impossible date, where 0x02 answers 75.
  EXPECT_EQ(printer.Run(LiveCommand::Code(0xBA, "1403240700001")).reply, 100u);  // earlier
  EXPECT_EQ(printer.Run(LiveCommand::Code(0xBA, "3102240700001")).reply, 100u);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0xBA, "160324070000")).reply, 3u);
}

// The same command 0x12 enters and leaves daylight saving, depending on the state it finds. Live,
// entering adds 3,600 seconds to the time and leaving takes them off.
TEST(SetupClockTest, DaylightSavingEnteredAndLeftLive) {
  LiveEmulation printer;  // 15/03/2024 08:00:00, ' '
  auto record = MakeRecord(LiveCommand::Code(0x12).bytes, printer.Now());
  LiveStep step = printer.Run(*record);
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().daylightSaving, 'V');
  EXPECT_EQ(printer.State().clock.value, kProfileClock + 3600);
  EXPECT_EQ(record->time.value, kProfileClock + 3600);  // live: the record takes the new time
  EXPECT_EQ(Lf(step), "ENTRADA NO HOR\xC1RIO DE VER\xC3O\n15/03/2024 09:00:00V\n\n");

  // Leaving one hour back from the next command's time must not go before
  // the clock.
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x12)).reply, 75u);
  printer.SetClock(EcfTime(kProfileClock + 3 * 3600));  // 11:00
  // The command comes at 11:00 and leaving takes it to 10:00. With the state's clock at 09:00 that
  // is still later, so the check that gave 75 above now passes.
  printer.Edit([](EcfState& s) { s.clock = EcfTime(kProfileClock + 3600); });
  step = printer.Run(LiveCommand::Code(0x12));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().daylightSaving, ' ');
  EXPECT_EQ(printer.State().clock.value, kProfileClock + 2 * 3600);
  // The literal is split after \xCD because a hex escape takes in the hex digits that follow it,
  // and the D and A of "DA" would become part of the character.
  EXPECT_EQ(Lf(step), "SA\xCD" "DA DO HOR\xC1RIO DE VER\xC3O\n15/03/2024 10:00:00 \n\n");
}

// Live, a COO of 41 against the 0 in the copy of the last Z gives 156. Replay accepts the same
// state, and there the toggle changes the daylight saving letter without moving the hour.
TEST(SetupClockTest, DaylightSavingChecksTheZCopyLiveOnly) {
  LiveEmulation printer;
  printer.Edit([](EcfState& s) { s.coo = 41; });  // the copy of the last Z holds COO 0
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x12)).reply, 156u);
  printer.SetReplayMode(1);
  // In replay the record keeps its time; entering twice toggles back.
  auto first = MakeRecord(LiveCommand::Code(0x12).bytes, printer.Now());
  ASSERT_EQ(printer.Run(*first).reply, 0u);
  EXPECT_EQ(first->time.value, kProfileClock);
  EXPECT_EQ(printer.State().daylightSaving, 'V');
  const LiveStep step = printer.Run(LiveCommand::Code(0x12));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().daylightSaving, ' ');
  EXPECT_EQ(Lf(step), "SA\xCD" "DA DO HOR\xC1RIO DE VER\xC3O\n15/03/2024 08:00:00 \n\n");
}

TEST(SetupClockTest, RecordedEventsOfTheDay) {
  LiveEmulation printer;
  // 0xBF toggles, twice back.
  ASSERT_EQ(printer.Run(LiveCommand::Code(0xBF)).reply, 0u);
  EXPECT_EQ(printer.State().daylightSaving, 'V');
  ASSERT_EQ(printer.Run(LiveCommand::Code(0xBF)).reply, 0u);
  EXPECT_EQ(printer.State().daylightSaving, ' ');

  // 0xB4 starts the operation at the record time.
  printer.Edit([](EcfState& s) {
    // The flag and the zero start are set beforehand so that the values checked afterwards can
    // come from 0xB4 alone.
    s.awaitingOperationStart = 1;
    s.operationStart = EcfTime(0u);
  });
  printer.SetReplayMode(1);  // 0xB4 is refused live while awaiting the start (63)
  printer.SetClock(EcfTime(kProfileClock + 60));
  ASSERT_EQ(printer.Run(LiveCommand::Code(0xB4)).reply, 0u);
  EXPECT_EQ(printer.State().awaitingOperationStart, 0);
  EXPECT_EQ(printer.State().operationStart.value, kProfileClock + 60);

  // 0xC3 takes the time from record bytes 16..19.
  const u32 start = CalendarSeconds(2024, 3, 15, 7, 15, 0);
  std::string bytes(6, '\0');
  // The parameters begin at record byte 14, so offset 2 puts the four bytes of the time at 16..19.
  std::memcpy(&bytes[2], &start, sizeof start);
  ASSERT_EQ(printer.Run(LiveCommand::Code(0xC3, bytes)).reply, 0u);
  EXPECT_EQ(printer.State().operationStart.value, start);

  // 0xB8 blocks the printer until the Z reduction and keeps the elapsed time.
  printer.SetClock(EcfTime(start + 5400));
  LiveStep step = printer.Run(LiveCommand::Code(0xB8));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().blockedUntilZ, 1);
  EXPECT_EQ(g_InterventionElapsed, 5400u);
  EXPECT_EQ(Lf(step), "ECF Aguardando Redu\xE7\xE3o Z\n" + std::string(8, '\n'));
  // The start is now 4,599 seconds after the command's time. A plain unsigned subtraction would
  // wrap to a huge value, so the elapsed time has to stop at 0. The printer is already blocked and
  // still in replay, and 0xB8 is accepted again.
  printer.Edit([&](EcfState& s) { s.operationStart = EcfTime(start + 9999); });
  ASSERT_EQ(printer.Run(LiveCommand::Code(0xB8)).reply, 0u);
  EXPECT_EQ(g_InterventionElapsed, 0u);  // not later: 0
}

TEST(SetupClockTest, PowerFailureAndEquipmentOpenedPrintTheirNotices) {
  LiveEmulation printer;
  // The explicit length of 25 (17 characters, the zero byte and 7 more) carries the bytes behind
  // the zero into the command. The notice prints the text as it came, without reformatting the
  // date, and ends at the zero byte.
  LiveStep step = printer.Run(LiveCommand::Code(0xC0, std::string("15/3/2024 7:59:00\0garbage", 25)));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Lf(step), std::string(11, '*') + "FALTA DE ENERGIA - RETORNO" + std::string(11, '*') + "\n" +
                          "15/3/2024 7:59:00\n\n");

  printer.Edit([](EcfState& s) { s.daylightSaving = 'V'; });
  // Taken after the edit to 'V', so a difference in the comparison below could come from 0xC4
  // alone.
  const LiveEmulation::StateImage before = printer.Bytes();
  step = printer.Run(LiveCommand::Code(0xC4));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Lf(step), "Detectada abertura do equipamento!\nData e hora: 15/03/2024 08:00:00V" +
                          std::string(6, '\n') + "ECF BLOQUEADO\nINFORMAR AO CREDENCIADO" +
                          std::string(8, '\n'));
  EXPECT_EQ(printer.Bytes(), before);  // printed only
}

}  // namespace
