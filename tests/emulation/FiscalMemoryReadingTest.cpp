// The fiscal-memory reading (command 0x08): validation, the counter, and the
// document rebuilt from a fiscal memory laid out by the image builder, with
// the texts written out here from the document's formats (code page 1252, as
// the report file holds them).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fiscalmemory/LmfWorkRecord.h"
#include "fixtures/FiscalMemoryImageBuilder.h"
#include "fixtures/LiveEmulation.h"
#include "format/EcfTime.h"
#include "format/Int96.h"
#include "state/EcfState.h"
#include "support/RecordingMessageSink.h"

namespace {

using testsupport::FiscalMemoryImageBuilder;
using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LiveFiscalMemory;
using testsupport::LivePrinterProfile;
using testsupport::LiveStep;
using testsupport::MfZFields;

// 86400 is a day and 79200 is 22 hours, both in seconds. Nine and nineteen days after 1 January
// stay in January, while thirty-five go past its 31 days to 5 February. The month totals expected
// below rely on this split: two reductions in January and one in February.
constexpr u32 kT0 = 1704067200;                   // 01/01/2024 00:00:00
constexpr u32 kZ1 = kT0 + 9 * 86400 + 79200;      // 10/01/2024 22:00:00
constexpr u32 kZ2 = kT0 + 19 * 86400 + 79200;     // 20/01/2024 22:00:00
constexpr u32 kZ3 = kT0 + 35 * 86400 + 79200;     // 05/02/2024 22:00:00

// Format writes into the local buffer, and the std::string return type copies the text out before
// that buffer goes away.
std::string Time(u32 t) {
  char text[PackedDateTime::kTextSize];
  return PackedDateTime(EcfTime(t)).Format(text);
}

// Pads to the 48 print columns; when the padding is odd, the extra space goes on the right. A
// 17-character title leaves 31, so 15 on the left and 16 on the right. The text is in a
// single-byte code page, so size() counts columns. It must not exceed 48 characters, because the
// unsigned subtraction would wrap.
std::string Centered(const std::string& text) {
  const std::size_t left = (48 - text.size()) / 2;
  return std::string(left, ' ') + text + std::string(48 - text.size() - left, ' ') + "\n";
}

std::string Dashes() { return std::string(48, '-') + "\n"; }

// Int96 amounts carry four decimals here, hence the factor 100: 39500 hundredths become 3950000
// and print as 395,00. The buffer is sized for a width of 24, so callers must not ask for a wider
// field.
std::string Money(long long hundredths, char style, int width) {
  char out[Int96::FormatBufferSize(24)];
  return Int96(hundredths * 100).Format(out, style, static_cast<i16>(width));
}

// The arguments are widened to long long, so formats must use lld whatever the width of the
// counter passed in. snprintf ignores arguments the format does not use, and cuts the text at 255
// characters.
std::string Printf(const char* format, long long a, long long b = 0, long long c = 0) {
  char out[256];
  std::snprintf(out, sizeof out, format, a, b, c);
  return out;
}

MfZFields Z(u32 coo) {
  MfZFields z;
  z.coo = coo;
  z.cro = 1;
  return z;
}

// A memory of one user with three Z reductions over two months.
void ThreeDays(FiscalMemoryImageBuilder& b) {
  // The record slots are used in order: 0 holds the user, 1 the restart and 2 to 4 the reductions.
  // Tests that add records to this memory continue at slot 5.
  testsupport::MfIdentificationFields id;
  // This has to be the emulated printer's own serial number; with a different one the reading
  // stops after a warning, as a later test shows.
  id.serialNumber = "TV000000000000000001";
  for (u32 copy = 0; copy < 3; ++copy) b.PutIdentification(copy, id);
  b.PutMfdSerial(0, "MFD00000000000000001", 0, kT0);
  testsupport::MfUserFields user;
  // The two characters print in front of a $ sign, as in "( R$)", and by themselves, leading space
  // included, on the MOEDA line.
  user.currency = " R";
  b.PutUser(0, user, 0, kT0);
  b.PutRestart(1, ' ', 1, 0, 0, kT0 + 60);
  // Amounts are in hundredths and rates in hundredths of a percent, so 1800 is 18,00%. The gt
  // field is cumulative: 10000 + 500 = 10500 here, then 23000 more gives 33500, then 6000 more
  // gives 39500. A day's gross sale is the step between two of these values, so they must be kept
  // in line with the partials.
  MfZFields z1 = Z(5);
  z1.rates[0] = 1800;
  z1.partial[0] = 10000;
  z1.partial[16] = 500;
  z1.gt = 10500;
  b.PutReducaoZ(2, z1, 1, kZ1);
  MfZFields z2 = Z(8);
  z2.rates[0] = 1800;
  z2.partial[0] = 20000;
  z2.rates[1] = 1200;
  z2.partial[1] = 3000;
  // The 1,00 is listed on the day's line but is not taken off the gross sale: 33500 - 10500 is
  // still 20000 + 3000.
  z2.dt = 100;
  z2.gt = 33500;
  b.PutReducaoZ(3, z2, 2, kZ2);
  MfZFields z3 = Z(12);
  z3.rates[0] = 1800;
  z3.partial[0] = 5000;
  z3.rates[3] = 500;
  // Makes the rate in the same position print with S instead of T, as S05,00%.
  z3.issqn[3] = true;
  z3.partial[3] = 1000;
  // Printed as ON=20,00 but left out of gt, which grows by 5000 + 1000 only.
  z3.on = 2000;
  z3.gt = 39500;
  b.PutReducaoZ(4, z3, 3, kZ3);
  b.PutSbVersion(0, 1, 0, 2, 0, kT0);
  b.PutDecimals(0, 2, 3, 0, kT0);
  b.PutMfdInit(0, 0x55, 0, kT0 + 30);
}

// The memory starts erased, so the document rests on the records that prepare writes. A callback
// that captures by reference needs its variables to outlive the printer.
LivePrinterProfile WithMemory(std::function<void(FiscalMemoryImageBuilder&)> prepare) {
  LivePrinterProfile p;
  p.fiscalMemory = LiveFiscalMemory::kErased;
  p.prepareFiscalMemory = std::move(prepare);
  return p;
}

// Builds the 13-character parameter: two bounds of six digits and a letter for the kind of
// reading. A first bound starting with 00 selects a range of reduction numbers; otherwise both are
// dates as DDMMYY.
std::string Reading(const std::string& first, const std::string& last, char kind) {
  return first + last + std::string(1, kind);
}

// Everything the document prints between its period line and its foot.
std::string Body(const std::string& printed) {
  const std::size_t from = printed.find("Contador Geral");
  // The dashes are searched together with the foot's first word because the legend inside the body
  // also ends with a dashed line.
  const std::size_t foot = printed.rfind(Dashes() + "TAVIDREL");
  // A missing mark gives an empty string, which cannot equal the expected body, so the comparison
  // fails instead of substr throwing.
  if (from == std::string::npos || foot == std::string::npos || foot < from) return "";
  return printed.substr(from, foot - from);
}

const std::string kLegend =
    "DT=desconto ICMS           DS=desconto ISSQN\n"
    "AT=acr\xE9scimo ICMS          AS=acr\xE9scimo ISSQN\n"
    "CT=canc.ICMS               CS=canc. ISSQN\n"
    "ON=opera\xE7\xE3o n\xE3o-fiscal\n";

TEST(FiscalMemoryReading, ACompleteReadingByCrzListsEverySectionOfTheMemory) {
  LiveEmulation printer(WithMemory(ThreeDays));
  const EcfState& s = printer.State();
  // s refers to the live state and changes with the run, so the counter is copied beforehand.
  const u32 cooBefore = s.coo;
  const LiveStep step = printer.Run(LiveCommand::Code(0x08, Reading("000001", "000003", 'I')));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(s.coo, cooBefore + 1);
  const std::string printed = LiveEmulation::ToLf(step.printed);
  EXPECT_NE(printed.find("LEITURA MEM\xD3RIA FISCAL"), std::string::npos);
  EXPECT_NE(printed.find("              REDU\xC7\xC3O: 0001 a 0003\n"), std::string::npos);

  char gt[Int96::FormatBufferSize(24)];
  std::string want;
  want += Printf("Contador Geral de Opera\xE7\xE3o N\xE3o-Fiscal:    %06lld\n", s.gnf);
  // The literal is split after the escape because a hex escape takes in every hex digit that
  // follows, and the e of "es" is one. The other split literals have the same reason. The counters
  // are read from the state after the run, so no starting values are assumed.
  want += Printf("Contador de Redu\xE7\xF5" "es Z:                     %04lld\n", s.crz);
  want += Printf("Contador de Rein\xED" "cio de Opera\xE7\xE3o:            %03lld\n", s.cro);
  want += Printf("Contador de Fita-detalhe:                 %06lld\n", s.cfd);
  want += Centered("REIN\xCD" "CIO OPERA\xC7\xC3O");
  want += "CRO                       DATA       HORA\n";
  want += "001                     " + Time(kT0 + 60) + " \n";
  want += Centered("IMPRESS\xC3O FITA DETALHE");
  // ThreeDays adds no rows to this section, which leaves its headings and a bare CNPJ line.
  want += "CFD    DATA       HORA       COOi   COOf\nCNPJ:\n";
  want += Centered("USU\xC1RIOS");
  // The time is that of the first restart after the user record, kT0 + 60, and not the kT0 of the
  // record itself.
  want += "Usu\xE1rio:0001    CRO:001     " + Time(kT0 + 60) + " \n";
  want += "CNPJ: 12345678000195      \n";
  want += "IE: 123456789           \n";
  want += "IM: 987654              \n";
  // This is the only user and so the last one, which shows the printer's live grand total instead
  // of one from a reduction.
  want += std::string("GT:                     ") + s.grandTotal.Format(gt, '.', 24) + "\n";
  want += Centered("REDU\xC7\xF5" "ES DI\xC1RIAS");   // the stored text has a small o-tilde
  want += "                  Usu\xE1rio:0001\n";
  want += "CRZ   CRO   COO                 DATA     HORA\n";
  want += "                     VENDA BRUTA DI\xC1RIA ( R$)\n";
  want += kLegend + Dashes();
  // Newest first: the February day closes its month.
  want += "0003  001   000012          " + Time(kZ3) + " \n";
  // The gross sale is the growth of the grand total since the previous reduction: 39500 - 33500 =
  // 6000.
  want += "                            R$ " + Money(6000, '.', 17) + "\n";
  want += "T18,00%=50,00 S05,00%=10,00 ON=20,00 \n";
  want += "\nTotal do m\xEAs 02 de 2024\nVenda Bruta ( R$)             " + Money(6000, '.', 18) + "\n";
  want += "T18,00%=50,00 S05,00%=10,00 ON=20,00 \n";
  want += "0002  001   000008          " + Time(kZ2) + " \n";
  want += "                            R$ " + Money(23000, '.', 17) + "\n";
  // A daily line keeps the rates in their stored order, 18 before 12. The totals sort them in
  // ascending order, so the same pair appears the other way round there.
  want += "DT=1,00 T18,00%=200,00 T12,00%=30,00 \n";
  want += "0001  001   000005          " + Time(kZ1) + " \n";
  want += "                            R$ " + Money(10500, '.', 17) + "\n";
  want += "T18,00%=100,00 F1=5,00 \n";
  // Closing: January, then the period.
  want += "\nTotal do m\xEAs 01 de 2024\nVenda Bruta ( R$)             " + Money(33500, '.', 18) + "\n";
  // January adds its two days: 18,00% gives 100,00 + 200,00 = 300,00. The gross sale is 105,00 +
  // 230,00 = 335,00.
  want += "DT=1,00 T12,00%=30,00 T18,00%=300,00 F1=5,00 \n";
  want += "\nTotal do per\xEDodo:\nVenda Bruta ( R$)             " + Money(39500, '.', 18) + "\n";
  // The printer breaks lines at 48 columns.
  want += "DT=1,00 T12,00%=30,00 T18,00%=350,00 F1=5,00 S05\n,00%=10,00 ON=20,00 \n";
  want += "\n";
  // 2042 is 2047 less the five record slots that ThreeDays fills, so the user and restart records
  // reduce the figure too.
  want += "N\xFAmero de Redu\xE7\xF5" "es Restantes:               2042\n";
  want += Centered("DADOS GERAIS");
  want += Centered("SOFTWARE B\xC1SICO");
  want += "01.00.02                    " + Time(kT0) + " \n";
  want += "MOEDA:  R                   " + Time(kT0) + " \n";
  want += "QUANTIDADE: 02              " + Time(kT0) + " \n";
  want += "VALOR UNIT\xC1RIO: 03          " + Time(kT0) + " \n";
  want += "MFD:\nMFD00000000000000001 B\n";
  want += "\nCODIFICA\xC7\xC3O GT\na partir de " + Time(kT0) + " \n";
  want += "0=A, 1=B, 2=C, 3=D, 4=E, 5=F, 6=G, 7=H, 8=I, 9=J\n";
  EXPECT_EQ(Body(printed), want);
  // The work record is global and is checked after the run: its stored checksum must match its
  // contents, and step must hold the value a finished document leaves.
  EXPECT_EQ(g_LmfWorkRecord.crc, g_LmfWorkRecord.ComputeCrc());
  EXPECT_EQ(g_LmfWorkRecord.step, 6u);
}

// The users section between its title and the reductions' title.
std::string UsersSection(const std::string& printed) {
  // The search for the capitalised, centred title does not match the "Usuário:" lines. The section
  // ends at the reductions title, so that title has to be printed even when the memory holds no
  // reduction.
  const std::size_t from = printed.find(Centered("USU\xC1RIOS"));
  const std::size_t to = printed.find(Centered("REDU\xC7\xF5" "ES DI\xC1RIAS"));
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return printed.substr(from, to - from);
}

// Each user gets the grand total that closed the user before it (the
// nearest earlier Z reduction, or 0 after a user whose byte 90 is 0) and the
// first restart after its own record (or none).
TEST(FiscalMemoryReading, EachUserTakesTheGrandTotalBeforeItAndTheFirstRestartAfterIt) {
  LiveEmulation printer(WithMemory([](FiscalMemoryImageBuilder& b) {
    ThreeDays(b);  // slots 0..4: user, restart, three Z reductions
    testsupport::MfUserFields user;
    user.currency = " R";
    user.byte90 = 1;  // the totals go on past this user
    user.userNumber = 2;
    user.cnpj = "22222222000122";
    b.PutUser(5, user, 3, kZ3 + 60);
    // User 2 sits in slot 5 and takes this restart, the first after it, and not the next one in
    // slot 7. The users from slot 8 on have no later restart and print the XXX placeholders.
    b.PutRestart(6, ' ', 2, 0, 3, kZ3 + 120);
    b.PutRestart(7, ' ', 3, 0, 3, kZ3 + 180);
    // The same struct is reused, so byte90 is still 1 for user 3. Likewise, the 0 set for user 4
    // carries over to user 5.
    user.userNumber = 3;
    user.cnpj = "33333333000133";
    b.PutUser(8, user, 3, kZ3 + 240);       // the totals go on past user 2: 395,00
    user.userNumber = 4;
    user.byte90 = 0;
    user.cnpj = "44444444000144";
    b.PutUser(9, user, 3, kZ3 + 300);       // after user 3 (byte 90 = 1) still 395,00
    user.userNumber = 5;
    user.cnpj = "55555555000155";
    b.PutUser(10, user, 3, kZ3 + 360);      // user 4 has byte 90 = 0: 0
  }));
  const LiveStep step = printer.Run(LiveCommand::Code(0x08, Reading("000001", "000003", 'I')));
  ASSERT_EQ(step.reply, 0u);
  const std::string gt3 = "GT:                     " + Money(39500, '.', 24) + "\n";
  const std::string gt0 = "GT:                     " + Money(0, '.', 24) + "\n";
  // The restart text is passed in whole because a real time is followed by a space and the
  // placeholder is not.
  auto userLines = [](const std::string& number, const std::string& restart, const std::string& cnpj) {
    return "Usu\xE1rio:" + number + "    " + restart + "\nCNPJ: " + cnpj + "\nIE: 123456789           \n" +
           "IM: 987654              \n";
  };
  std::string want = Centered("USU\xC1RIOS");
  want += userLines("0001", "CRO:001     " + Time(kT0 + 60) + " ", "12345678000195      ");
  // The GT line under a user shows the total found for the next user's record. Thus 395,00 stands
  // under users 1 to 3, the 0 found for user 5 stands under user 4, and user 5, the last, shows
  // the live grand total.
  want += gt3;
  want += userLines("0002", "CRO:002     " + Time(kZ3 + 120) + " ", "22222222000122      ");
  want += gt3;
  want += userLines("0003", "CRO:XXX     XX/XX/XXX XX:XX:XX", "33333333000133      ");
  want += gt3;
  want += userLines("0004", "CRO:XXX     XX/XX/XXX XX:XX:XX", "44444444000144      ");
  want += gt0;
  want += userLines("0005", "CRO:XXX     XX/XX/XXX XX:XX:XX", "55555555000155      ");
  char gt[Int96::FormatBufferSize(24)];
  want += std::string("GT:                     ") + printer.State().grandTotal.Format(gt, '.', 24) + "\n";
  EXPECT_EQ(UsersSection(LiveEmulation::ToLf(step.printed)), want);
}

// A memory whose every record slot holds a user (no restart, no
// reduction): each user is listed, without a restart, after a zero grand
// total; the benchmark of the same memory shows the time linear in the
// records.
TEST(FiscalMemoryReading, AMemoryOfOnlyUserRecordsListsEveryUser) {
  u32 slots = 0;
  LiveEmulation printer(WithMemory([&slots](FiscalMemoryImageBuilder& b) {
    testsupport::MfIdentificationFields id;
    for (u32 copy = 0; copy < 3; ++copy) b.PutIdentification(copy, id);
    testsupport::MfUserFields user;
    user.userNumber = 0;  // numbered in order by the reading
    // The slot count comes from the geometry, so the test fills the memory whatever its size. It
    // is captured by reference for the checks after the run.
    slots = b.Geometry().RecordSlots();
    for (u32 slot = 0; slot < slots; ++slot) b.PutUser(slot, user, 0, kT0 + slot);
  }));
  const LiveStep step = printer.Run(LiveCommand::Code(0x08, Reading("010124", "311224", 'I')));
  ASSERT_EQ(step.reply, 0u);
  const std::string users = UsersSection(LiveEmulation::ToLf(step.printed));
  std::size_t listed = 0;
  // A user without a restart prints CRO:XXX once, so counting the matches counts the users.
  for (std::size_t at = users.find("CRO:XXX"); at != std::string::npos; at = users.find("CRO:XXX", at + 1)) ++listed;
  EXPECT_EQ(listed, slots);
  EXPECT_NE(users.find(Printf("Usu\xE1rio:%04lld    CRO:XXX", slots)), std::string::npos);
  // The numbering must stop at the last slot, with no extra user after it.
  EXPECT_EQ(users.find(Printf("Usu\xE1rio:%04lld", slots + 1)), std::string::npos);
}

TEST(FiscalMemoryReading, ASimplifiedReadingPrintsTheTotalsButNoDailyLines) {
  LiveEmulation printer(WithMemory(ThreeDays));
  const LiveStep step = printer.Run(LiveCommand::Code(0x08, Reading("010124", "290224", 'i')));
  ASSERT_EQ(step.reply, 0u);
  const std::string printed = LiveEmulation::ToLf(step.printed);
  EXPECT_NE(printed.find(Centered("SIMPLIFICADA")), std::string::npos);
  EXPECT_NE(printed.find("         DATA: 01/01/2024 a 29/02/2024\n"), std::string::npos);
  // The start of a daily line, reduction number and restart counter, must be absent, while the
  // month and period totals below match those of the complete reading.
  EXPECT_EQ(printed.find("0003  001"), std::string::npos);
  EXPECT_NE(printed.find("\nTotal do m\xEAs 02 de 2024\n"), std::string::npos);
  EXPECT_NE(printed.find("\nTotal do per\xEDodo:\nVenda Bruta ( R$)             " + Money(39500, '.', 18)),
            std::string::npos);
}

TEST(FiscalMemoryReading, AReadingByDateCoversOnlyTheDaysOfThePeriod) {
  LiveEmulation printer(WithMemory(ThreeDays));
  const LiveStep step = printer.Run(LiveCommand::Code(0x08, Reading("150124", "310124", 'I')));
  ASSERT_EQ(step.reply, 0u);
  const std::string printed = LiveEmulation::ToLf(step.printed);
  EXPECT_NE(printed.find("0002  001   000008"), std::string::npos);
  EXPECT_EQ(printed.find("0001  001   000005"), std::string::npos);
  EXPECT_EQ(printed.find("0003  001   000012"), std::string::npos);
  // The total is 335,00 - 105,00 = 230,00. The reduction of 10 January is outside the period, but
  // its grand total is still the starting point; without it the sum would be 335,00.
  EXPECT_NE(printed.find("\nTotal do per\xEDodo:\nVenda Bruta ( R$)             " + Money(23000, '.', 18)),
            std::string::npos);
}

TEST(FiscalMemoryReading, AMemoryOfAnotherPrinterStopsTheDocumentAfterTheWarning) {
  LiveEmulation printer(WithMemory([](FiscalMemoryImageBuilder& b) {
    ThreeDays(b);
    testsupport::MfIdentificationFields other;
    other.serialNumber = "OTHER000000000000009";
    // Overwrites the three copies that ThreeDays wrote, so none still holds the printer's own
    // serial number.
    for (u32 copy = 0; copy < 3; ++copy) b.PutIdentification(copy, other);
  }));
  const LiveStep step = printer.Run(LiveCommand::Code(0x08, Reading("000001", "000003", 'I')));
  // The mismatch is reported on paper and not in the reply: the command still succeeds.
  ASSERT_EQ(step.reply, 0u);
  const std::string printed = LiveEmulation::ToLf(step.printed);
  EXPECT_NE(printed.find("N.S. na emiss\xE3o: TV000000000000000001\n"
                         "N.S. da MF:      OTHER000000000000009\n"
                         "N\xC3O \xC9 POSSIVEL RECONSTITUIR ESTE DOCUMENTO.\n"),
            std::string::npos);
  EXPECT_EQ(printed.find("Contador Geral"), std::string::npos);
  EXPECT_NE(printed.find("TAVIDREL"), std::string::npos);   // the foot follows
}

TEST(FiscalMemoryReading, FewReductionsLeftPrintTheExhaustionWarning) {
  // The two cases sit on either side of the limit: with 60 reductions left the warning prints,
  // with 61 it does not.
  for (auto [used, warned] : {std::pair<u32, bool>{2047 - 60, true}, {2047 - 61, false}}) {
    LiveEmulation printer(WithMemory(ThreeDays));
    // Setting the count in the state takes the place of filling almost two thousand record slots.
    printer.Edit([&](EcfState& s) { s.identification.mfCounterHead[7] = static_cast<u16>(used); });
    const LiveStep step = printer.Run(LiveCommand::Code(0x08, Reading("000001", "000003", 'I')));
    ASSERT_EQ(step.reply, 0u);
    const bool found = step.printed.find("MEM\xD3RIA EM ESGOTAMENTO - INFORMAR AO CREDENCIADO") != std::string::npos;
    EXPECT_EQ(found, warned) << used;
  }
}

TEST(FiscalMemoryReading, ValidationCodes) {
  struct Case { std::string parameters; u16 replayMode; u32 reply; };
  // Reply 0 means accepted. The refusals are an unknown kind (4), one character too many (3), a
  // non-digit (98), an invalid first date (52), an invalid last date (53) and a first bound after
  // the last (214). Replay modes 1 and 2 accept such a reversed range. The range 124 to 224 passes
  // although the memory holds three reductions, so the bounds need not exist.
  const Case cases[] = {
      {Reading("010124", "310124", 'I'), 0, 0},
      {Reading("010124", "310124", 'X'), 0, 4},
      {"010124310124I0", 0, 3},
      {Reading("01a124", "310124", 'I'), 0, 98},
      {Reading("320124", "310124", 'I'), 0, 52},
      {Reading("010124", "311324", 'I'), 0, 53},
      {Reading("010125", "311224", 'I'), 0, 214},
      {Reading("010125", "311224", 'I'), 1, 0},
      {Reading("000009", "000003", 'I'), 0, 214},
      {Reading("000009", "000003", 'r'), 2, 0},
      {Reading("000124", "000224", 'I'), 0, 0},   // "00": by CRZ 124 to 224, not the date 00/01/24
  };
  for (const Case& c : cases) {
    // A new printer for each case keeps the counters and the replay mode of one case out of the
    // next.
    LiveEmulation printer(WithMemory(ThreeDays));
    printer.SetRendering(false);
    if (c.replayMode != 0) printer.SetReplayMode(c.replayMode);
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x08, c.parameters)).reply, c.reply) << c.parameters;
  }
}

TEST(FiscalMemoryReading, AReturnedReadingLeavesTheCounterAndClearsExtra1) {
  LiveEmulation printer(WithMemory(ThreeDays));
  printer.SetRendering(false);
  const u32 coo = printer.State().coo;
  auto record = testsupport::MakeRecord(LiveCommand::Code(0x08, Reading("000001", "000003", 'R')).bytes, printer.Now());
  // A nonzero start value, so that the zero expected afterwards proves the command wrote the
  // field. The record is built by hand to keep it available after the run.
  record->extra1 = 7;
  ASSERT_EQ(printer.Run(*record).reply, 0u);
  EXPECT_EQ(record->extra1, 0);
  EXPECT_EQ(printer.State().coo, coo);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x08, Reading("000001", "000003", 'I'))).reply, 0u);
  // One step for two readings: the printed one counts and the returned one does not.
  EXPECT_EQ(printer.State().coo, coo + 1);
}

// ---- the period totals ------------------------------------------------------

struct ZTotals {
  // Everything starts at zero, and a rate of 0 makes no entry in the table, so a test sets just
  // the positions it needs.
  Int96 partial[22] = {};
  Int96 fixed[8] = {};
  u16 rates[16] = {};
  u8 issqn[16] = {};
};

TEST(ReducaoZPeriodTotals, RatesMergeSortAndOverflowAsTheTableAllows) {
  ReducaoZTotals t;
  ZTotals a;
  a.rates[0] = 1800; a.partial[0] = Int96(100);
  a.rates[1] = 700;  a.partial[1] = Int96(10);
  a.rates[2] = 700;  a.issqn[2] = 1; a.partial[2] = Int96(20);   // same rate, other kind
  a.fixed[7] = Int96(1000);                                       // GT
  t.AddReducaoZ(a.partial, a.fixed, a.rates, a.issqn);
  ASSERT_EQ(t.GetRateEntryCount(), 3);
  // Entries are ordered by rate, and at equal rates kind 0 comes before kind 1. The two 7% amounts
  // therefore stay apart.
  EXPECT_EQ(t.GetRateValue(0), 700);
  EXPECT_EQ(t.GetRateKind(0), 0);
  EXPECT_EQ(t.GetRateValue(1), 700);
  EXPECT_EQ(t.GetRateKind(1), 1);
  EXPECT_EQ(t.GetRateValue(2), 1800);
  // The gross sale comes from the grand total in fixed[7], not from the partials, which add up to
  // 130.
  EXPECT_EQ(*t.GetVendaBruta(), Int96(1000));

  ZTotals b;
  b.rates[0] = 1800; b.partial[0] = Int96(5);    // adds to the 18 % entry
  b.rates[1] = 1200; b.partial[1] = Int96(7);    // a new rate, sorted in
  b.fixed[7] = Int96(1500);
  // Sets the reference for the next reduction, which then adds 1500 - 1000 = 500 to the gross sale
  // of 1000. It has to be set before AddReducaoZ.
  t.SetPeriodGrandTotal(Int96(1000));
  t.AddReducaoZ(b.partial, b.fixed, b.rates, b.issqn);
  ASSERT_EQ(t.GetRateEntryCount(), 4);
  EXPECT_EQ(t.GetRateValue(2), 1200);
  // The 12% entry goes in at index 2 and moves 18% to index 3, where 100 + 5 = 105.
  EXPECT_EQ(*t.GetRateTotal(3), Int96(105));
  EXPECT_EQ(*t.GetVendaBruta(), Int96(1500));

  // Add never adds the reference grand total.
  ReducaoZTotals sum;
  sum.SetPeriodGrandTotal(Int96(3));
  sum.Add(t);
  EXPECT_EQ(*sum.GetPeriodGrandTotal(), Int96(3));
  EXPECT_EQ(*sum.GetVendaBruta(), Int96(1500));
  EXPECT_EQ(sum.GetRateEntryCount(), 4);

  // With 80 entries a further new rate is not counted.
  ReducaoZTotals full;
  // Eighty different rates, one per reduction, fill the table exactly.
  for (u16 r = 1; r <= 80; ++r) {
    ZTotals one;
    one.rates[0] = r;
    one.partial[0] = Int96(1);
    full.AddReducaoZ(one.partial, one.fixed, one.rates, one.issqn);
  }
  ASSERT_EQ(full.GetRateEntryCount(), 80);
  ZTotals extra;
  extra.rates[0] = 9999;
  extra.partial[0] = Int96(50);
  full.AddReducaoZ(extra.partial, extra.fixed, extra.rates, extra.issqn);
  EXPECT_EQ(full.GetRateEntryCount(), 80);
  // The new rate has not displaced an existing entry either, although it would sort last.
  for (i16 i = 0; i < 80; ++i) EXPECT_NE(full.GetRateValue(i), 9999);
}

TEST(ReducaoZPeriodTotals, AnEmptyTablePrintsItsTitleAndAZeroGrossSale) {
  LiveEmulation printer;
  ReducaoZTotals t;
  const std::string text = LiveEmulation::ToLf(printer.Capture([&] { t.Print("Total:\n", ' ', 'R'); }));
  // The amount is right-aligned in 18 columns, 14 spaces and "0,00". With no items to list, the
  // items line is just its newline, which gives the second one at the end.
  EXPECT_EQ(text, "\nTotal:\nVenda Bruta ( R$)             " + std::string(14, ' ') + "0,00\n\n");
}

}  // namespace
