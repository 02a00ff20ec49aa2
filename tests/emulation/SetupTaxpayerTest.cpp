// Taxpayer data, numbers, application text and decimal places sent to the
// printer: replies live and in replay, the fiscal-memory writes that the
// emulated memory refuses (with its message box), what the state keeps and
// what is printed. Also: programming a printer through the commands gives
// the state that setting the fields gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulation/SetupCommon.h"
#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "fiscalmemory/EmulatedMf.h"
#include "fixtures/LiveEmulation.h"
#include "SetupTestSupport.h"
#include "support/RecordingMessageSink.h"

namespace {

using namespace setuptest;
using testsupport::LiveCommand;
using testsupport::LiveEmulation;
using testsupport::LiveFiscalMemory;
using testsupport::LivePrinterProfile;
using testsupport::LiveStep;
using testsupport::MakeRecord;
using testsupport::RecordingMessageSink;

// Reads a fixed-width field by its size, without relying on a terminating zero; the padding takes
// part in the comparison.
std::string Field(const char* field, std::size_t size) { return std::string(field, size); }

// Each registration is padded to its 20-byte field, so that CNPJ, IE and IM joined in this order
// give the 60 bytes from which the access code is derived.
const std::string kNewCnpj = Padded("98.765.432/0001-10", 20);
const std::string kNewIe = Padded("555.666.777.888", 20);
const std::string kNewIm = Padded("11.111-1", 20);

// The access code of the harness's printer for the given registrations.
std::string AccessCode(const std::string& registrations60) {
  // The code depends on the printer as well as on the taxpayer: these two values have to agree
  // with the harness's printer, or commands built with the code would be answered with 158.
  const std::string serial = Padded("TV000000000000000001", 20);
  const std::string brand = Padded("TAVIDREL", 15);
  u8 code[10];
  DeriveUserDataAccessCode(serial.data(), brand.data(), registrations60.data(), code);
  return std::string(reinterpret_cast<const char*>(code), 10);
}

// 04, long form: registrations, code word, kind, UF, access code, currency,
// decimals (a byte value).
std::string UserData(const std::string& cnpj, const std::string& ie, const std::string& im,
                     const std::string& code = "", char kind = 'f', const std::string& uf = "RJ",
                     const std::string& currency = " R", char decimals = 3) {
  // An empty code asks for the matching one, so a test passes its own text to send a mismatch. The
  // result has 86 bytes: 60 of registrations, 10 of code word, 1 of kind, 2 of UF, 10 of access
  // code, 2 of currency and 1 of decimals. The first 83 of them are the short form.
  const std::string registrations = cnpj + ie + im;
  return registrations + "ABCDEFGHIJ" + kind + uf + (code.empty() ? AccessCode(registrations) : code) +
         currency + decimals;
}

std::string CounterHead(const EcfState& s) {
  return std::string(reinterpret_cast<const char*>(s.identification.mfCounterHead), 22);
}

// Builds the same profile twice, once by setting fields and once through commands, and demands
// equal state images. The second round includes names that fill their fields: 16 characters for a
// payment method, 17 for a report and 19 for a totalizer.
TEST(SetupTaxpayerTest, ProgrammingThroughCommandsGivesTheStateOfTheFields) {
  for (const bool longNames : {false, true}) {
    LivePrinterProfile profile;
    if (longNames) {
      profile.paymentMethods = {{"Cartao de Credit", true}, {"Vale Alimentacao", false}};
      profile.managementReports = {"Conferencia Caixa", "Sangrias do Dia"};
      profile.nonFiscalTotalizers = {"Recebimento Carne 1", "Troca", "Vale Presente"};
      profile.taxRates = {{1700, false}, {500, true}, {250, true}};
      profile.daylightSaving = 'V';
      profile.unitDecimals = 3;
      profile.ecfNumber = 17;
      profile.storeNumber = 420;
    }
    LiveEmulation::StateImage direct;
    {
      // The inner block destroys the first printer before the second is built; its copied image is
      // what lives on.
      LiveEmulation printer(profile);
      direct = printer.Bytes();
    }
    profile.programByCommands = true;
    LiveEmulation printer(profile);
    const LiveEmulation::StateImage programmed = printer.Bytes();
    ASSERT_EQ(programmed.size(), direct.size());
    // Comparing byte by byte names the offset of the first difference, which can then be traced to
    // a field of EcfState.
    for (std::size_t i = 0; i < direct.size(); ++i) {
      ASSERT_EQ(programmed[i], direct[i]) << "offset " << i << (longNames ? " (long names)" : "");
    }
    EXPECT_TRUE(printer.State().IsChecksumValid());
    EXPECT_EQ(printer.State().replayMode, 0);
  }
}

TEST(SetupTaxpayerTest, UserDataReplies) {
  struct Case {
    const char* what;
    std::string parameters;
    u32 reply;
  };
  const std::string current = Padded("12.345.678/0001-95", 20) + Padded("111.222.333.444", 20) +
                              Padded("98.765-4", 20);
  // Rows that spoil another field still carry the access code that matches their registrations, so
  // the reply comes from that field. The decimals are a byte value, so the character '3' (51)
  // gives 200. In the last row CNPJ and IE lose their punctuation but keep their digits, which
  // does not count as a change of taxpayer: it passes without a fresh detail tape although the IM
  // is new, where new numbers give 201.
  const std::vector<Case> cases = {
      {"short form", UserData(kNewCnpj, kNewIe, kNewIm).substr(0, 83), 201},
      {"other length", UserData(kNewCnpj, kNewIe, kNewIm) + "x", 3},
      {"currency with a control byte", UserData(kNewCnpj, kNewIe, kNewIm, "", 'f', "RJ", "\x01R"), 97},
      {"blank currency", UserData(kNewCnpj, kNewIe, kNewIm, "", 'f', "RJ", "  "), 199},
      {"decimals '3'", UserData(kNewCnpj, kNewIe, kNewIm, "", 'f', "RJ", " R", '3'), 200},
      {"blank CNPJ", UserData(std::string(20, ' '), kNewIe, kNewIm), 167},
      {"blank IE", UserData(kNewCnpj, std::string(20, ' '), kNewIm), 167},
      {"kind below 32", UserData(kNewCnpj, kNewIe, kNewIm, "", '\x1f'), 97},
      {"blank UF", UserData(kNewCnpj, kNewIe, kNewIm, "", 'f', "  "), 168},
      {"the same registrations", UserData(current.substr(0, 20), current.substr(20, 20), current.substr(40)), 153},
      {"wrong access code", UserData(kNewCnpj, kNewIe, kNewIm, "0123456789"), 158},
      {"a change without a fresh detail tape", UserData(kNewCnpj, kNewIe, kNewIm), 201},
      {"the same registrations written otherwise",
       UserData(Padded("12345678000195", 20), Padded("111222333444", 20), kNewIm), 0},
  };
  for (const Case& c : cases) {
    LiveEmulation printer;
    printer.Edit([](EcfState& s) { s.interventionMode = 1; });
    EXPECT_EQ(printer.Run(LiveCommand::Code(0x04, c.parameters)).reply, c.reply) << c.what;
  }
}

TEST(SetupTaxpayerTest, UserDataLiveWriteIsRefusedByTheFiscalMemory) {
  // The sink has to exist before the command runs, to catch the message box that the refused write
  // brings up.
  RecordingMessageSink sink;
  LiveEmulation printer(WithTypicalFiscalMemory());
  ASSERT_EQ(printer.FiscalMemoryStatus(), kMfStatusReady);
  printer.SetRoute(LiveEmulation::Route::kDispatch);
  printer.Edit([](EcfState& s) { s.interventionMode = 1; });
  // Without this flag the change of taxpayer would stop at 201 and never reach the write to the
  // fiscal memory.
  g_UserDataJustInitialized = 1;  // a freshly initialised detail tape
  const LiveEmulation::StateImage before = printer.Bytes();
  const LiveStep step = printer.Run(LiveCommand::Code(0x04, UserData(kNewCnpj, kNewIe, kNewIm)));
  // Two results are told apart here: reply 0 says that the command passed its checks, while
  // applyResult says whether carrying it out succeeded.
  ASSERT_EQ(step.reply, 0u);
  ASSERT_TRUE(step.applyResult.has_value());
  EXPECT_FALSE(*step.applyResult);
  EXPECT_FALSE(sink.Shown().empty());  // the memory's refusal
  EXPECT_EQ(printer.State().mfWriteFailed, 1);
  // The error box is printed; the render prints the unchanged user lines.
  const std::string text = Lf(step);
  EXPECT_NE(text.find("Erro durante a escrita na M.F."), std::string::npos) << text;
  // Nothing but the failure flag changed.
  LiveEmulation::StateImage after = printer.Bytes();
  // Clearing the one byte that is expected to differ allows the whole image to be compared at
  // once.
  after[offsetof(EcfState, mfWriteFailed)] = 0;
  EXPECT_EQ(after, before);
}

// A replay of this command needs neither intervention nor the fresh-tape flag, and even a wrong
// access code passes.
TEST(SetupTaxpayerTest, UserDataReplayedTakesTheNewTaxpayerAndRestartsTheState) {
  LiveEmulation printer;
  printer.SetReplayMode(1);
  // The values are set away from zero so that the restart shows both effects: coo and the grand
  // total have to be cleared, while cro, crz and the daylight saving flag have to survive.
  printer.Edit([](EcfState& s) {
    s.coo = 120;
    s.cro = 4;
    s.crz = 33;
    s.grandTotal = Int96(123456789);
    s.daylightSaving = 'V';
  });
  std::string parameters = UserData(kNewCnpj, kNewIe, kNewIm, "wrong code", 'b', "RJ", "US", 2);
  // The recorded command ends with a 22-byte counter head. Two of its bytes are made to differ
  // from the printer's own, so the checks can tell that the head was taken from the record.
  EcfIdentification expectedHead = printer.State().identification;
  expectedHead.mfCounterHead[3] = 7;
  expectedHead.mfCounterHead[10] = 2;
  parameters += std::string(reinterpret_cast<const char*>(expectedHead.mfCounterHead), 22);
  auto record = MakeRecord(LiveCommand::Code(0x04, parameters).bytes, printer.Now());
  const LiveStep step = printer.Run(*record);
  ASSERT_EQ(step.reply, 0u);
  const EcfState& s = printer.State();
  EXPECT_EQ(Field(s.identification.cnpj, 20), kNewCnpj);
  EXPECT_EQ(Field(s.identification.ie, 20), kNewIe);
  EXPECT_EQ(Field(s.identification.im, 20), kNewIm);
  EXPECT_EQ(Field(s.identification.codeWord, 10), "ABCDEFGHIJ");  // replay keeps the recorded word
  EXPECT_EQ(s.identification.printerKind, 'B');                    // upper case
  EXPECT_EQ(Field(s.identification.taxpayerUf, 2), "RJ");
  EXPECT_EQ(Field(s.identification.currencySymbol, 2), "US");
  EXPECT_EQ(s.identification.mfCounterHead[3], 7);
  EXPECT_EQ(s.identification.mfCounterHead[10], 2);
  EXPECT_EQ(s.unitDecimals, 2);
  EXPECT_EQ(s.identification.mfUnitDecimals, 2);
  // The restart: counters and totals cleared, cro, crz and clock kept.
  EXPECT_EQ(s.coo, 0u);
  EXPECT_TRUE(s.grandTotal.IsZero());
  EXPECT_EQ(s.cro, 4);
  EXPECT_EQ(s.crz, 33);
  EXPECT_EQ(s.taxRateCount, 0);
  EXPECT_EQ(s.daylightSaving, 'V');
  EXPECT_EQ(s.replayMode, 1);  // the replay goes on
  EXPECT_EQ(s.operationStart, printer.Now());
  EXPECT_EQ(record->documentTime, record->time);
  EXPECT_EQ(Lf(step), "ALTERA\xC7\xC3O DE USU\xC1RIO\nCNPJ:" + kNewCnpj + "\nIE:  " + kNewIe + "\nIM:  " +
                          kNewIm + "\nUF:  RJ\nCodifica\xE7\xE3o GT:ABCDEFGHIJ\nEmite BILHETE DE PASSAGEM\n"
                          "MOEDA:  US\nCASAS DECIMAIS NA QUANTIDADE E VALOR UNIT\xC1RIO: 0\n2\n");  // 49 columns
}

// The data sent with 'T' is held in g_PendingUserData for the exit of intervention, under a CRC
// over its contents; 'U' cancels it and leaves the crc at 0.
TEST(SetupTaxpayerTest, UserDataForTheExitOfIntervention) {
  LiveEmulation printer;  // user number 0 in the identification
  printer.Edit([](EcfState& s) {
    s.interventionMode = 1;
    s.cro = 6;
  });
  const std::string registrations = kNewCnpj + kNewIe + kNewIm;
  // 60 bytes of registrations, 1 of kind, 2 of UF, 10 of access code and 2 of currency make the
  // 75.
  const std::string command = registrations + "b" + "MG" + AccessCode(registrations) + "US";
  ASSERT_EQ(command.size(), 75u);
  EXPECT_EQ(printer.Run(LiveCommand::Extended('T', command)).reply, 201u);  // a change, no fresh tape
  g_UserDataJustInitialized = 1;
  std::string wrongCode = command;
  // The offsets are counted from the start of the full command, whose header takes 3 bytes. 66 - 3
  // is 63, the first byte of the access code after 60 + 1 + 2; in the same way 61 and 62 below are
  // the UF.
  wrongCode[66 - 3] ^= 1;
  EXPECT_EQ(printer.Run(LiveCommand::Extended('T', wrongCode)).reply, 158u);
  std::string blankUf = command;
  blankUf[64 - 3] = blankUf[65 - 3] = ' ';
  EXPECT_EQ(printer.Run(LiveCommand::Extended('T', blankUf)).reply, 168u);

  LiveStep step = printer.Run(LiveCommand::Extended('T', command));
  ASSERT_EQ(step.reply, 0u);
  const PendingUserData& p = g_PendingUserData;
  EXPECT_EQ(Field(p.cnpj, 20), kNewCnpj);
  EXPECT_EQ(Field(p.im, 20), kNewIm);
  EXPECT_EQ(Field(p.codeWord, 10), "QWERTYUIOP");
  EXPECT_EQ(p.printerKind, 'B');
  // The restart counter is prepared one ahead of the present cro: 6 becomes 7.
  EXPECT_EQ(p.restartCounter[0], 7);
  EXPECT_EQ(p.userNumber, 1);  // no user yet
  EXPECT_EQ(p.keepGrandTotal, 0);
  EXPECT_EQ(p.daylightSaving, ' ');
  EXPECT_EQ(p.crc, p.ComputeCrc());
  const std::string text = Lf(step);
  EXPECT_EQ(text.substr(0, 49), std::string(16, '*') + "DADOS DE USU\xC1RIO" + std::string(16, '*') + "\n");
  EXPECT_NE(text.find("Esta Opera\xE7\xE3o ir\xE1: ZERAR O VALOR DO GRANDE TOTAL\n\n\n"), std::string::npos);
  // The literals are cut after \xCD and \xC9 because the D and C that follow are hexadecimal
  // digits and would join the escape.
  EXPECT_NE(text.find("NA SA\xCD" "DA DE INTERVEN\xC7\xC3O T\xC9" "CNICA"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 10), std::string(10, '\n'));

  step = printer.Run(LiveCommand::Extended('U'));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(p.crc, 0u);
  EXPECT_EQ(Lf(step), std::string(9, '*') + "DADOS DE ALTERA\xC7\xC3O DE USU\xC1RIO" + std::string(10, '*') + "\n" +
                          std::string(19, '*') + "CANCELADOS" + std::string(19, '*') + "\n" + std::string(6, '\n'));
}

// 0xC5 in replay: bytes 4..95 of PendingUserData from record byte 14, then
// the counter head.
std::string RecordedUserData(const EcfState& s, u8 keep, u8 reset, const std::string& im) {
  // Starting from zeros gives the fields not set below a known value in the record.
  PendingUserData p = {};
  p.daylightSaving = 'V';
  std::memcpy(p.cnpj, kNewCnpj.data(), 20);
  std::memcpy(p.ie, kNewIe.data(), 20);
  std::memcpy(p.im, im.data(), 20);
  std::memcpy(p.codeWord, "QWERTYUIOP", 10);
  p.printerKind = 'F';
  std::memcpy(p.uf, "BA", 2);
  std::memcpy(p.currency, " R", 2);
  p.keepGrandTotal = keep;
  p.resetCounters = reset;
  return std::string(reinterpret_cast<const char*>(&p) + 4, 92) + CounterHead(s);
}

TEST(SetupTaxpayerTest, RecordedUserDataKeepsCroAndCrz) {
  struct Case {
    u8 keep;
    u8 reset;
    std::string im;
  };
  // The rows set the two flags against each other: keep 0 with reset 1 clears the grand total and
  // the five counters, keep 1 with reset 0 leaves both. In either case cro and crz stay at 5 and
  // 21.
  for (const Case& c : {Case{0, 1, kNewIm}, Case{1, 0, std::string(20, ' ')}}) {
    LiveEmulation printer;  // rates T18 T12 T07 S05
    printer.SetReplayMode(2);
    printer.Edit([](EcfState& s) {
      s.coo = 50;
      s.gnf = 4;
      s.ccf = 40;
      s.grg = 3;
      s.cfd = 2;
      s.cro = 5;
      s.crz = 21;
      s.grandTotal = Int96(990000);
    });
    // A nonzero crc is planted so that the check for 0 below proves that the command cleared it.
    g_PendingUserData.crc = 1;
    const LiveStep step = printer.Run(LiveCommand::Code(0xC5, RecordedUserData(printer.State(), c.keep, c.reset, c.im)));
    ASSERT_EQ(step.reply, 0u);
    const EcfState& s = printer.State();
    EXPECT_EQ(Field(s.identification.cnpj, 20), kNewCnpj);
    EXPECT_EQ(Field(s.identification.taxpayerUf, 2), "BA");
    EXPECT_EQ(s.daylightSaving, 'V');
    EXPECT_EQ(s.cro, 5);
    EXPECT_EQ(s.crz, 21);
    EXPECT_EQ(s.coo, c.reset ? 0u : 50u);
    EXPECT_EQ(s.gnf, c.reset ? 0u : 4u);
    EXPECT_EQ(s.ccf, c.reset ? 0u : 40u);
    EXPECT_EQ(s.grg, c.reset ? 0u : 3u);
    EXPECT_EQ(s.cfd, c.reset ? 0u : 2u);
    EXPECT_EQ(s.grandTotal.IsZero(), c.keep == 0);
    EXPECT_EQ(g_PendingUserData.crc, 0u);
    // Without an IM every programmed rate becomes ICMS; with one they stay.
    EXPECT_EQ(s.taxRates[3].issqn, c.im == kNewIm ? 1 : 0);
    EXPECT_EQ(Lf(step).substr(0, 26), "ALTERA\xC7\xC3O DE USU\xC1RIO\nCNPJ:");
  }
}

TEST(SetupTaxpayerTest, CurrencyEcfNumberAndApplicationText) {
  LiveEmulation printer;  // currency " R"
  // For the currency, 18 marks the symbol already in use and 1 a valid but different one; a wrong
  // length gives 3 and a control byte 97.
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x01, " R")).reply, 18u);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x01, "US")).reply, 1u);  // no other currency
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x01, "U")).reply, 3u);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x01, "U\x02")).reply, 97u);

  printer.Edit([](EcfState& s) { s.interventionMode = 1; });
  // Seven digits hold three for the ECF and four for the store, so "0120034" gives 12 and 34. A
  // zero in either part is refused with 67.
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x11, "0000034")).reply, 67u);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x11, "0120000")).reply, 67u);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x11, "012003")).reply, 3u);
  EXPECT_EQ(printer.Run(LiveCommand::Code(0x11, "01200x4")).reply, 98u);
  LiveStep step = printer.Run(LiveCommand::Code(0x11, "0120034"));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(printer.State().ecfNumber, 12);
  EXPECT_EQ(printer.State().storeNumber, 34);
  EXPECT_EQ(Lf(step), "Programado ECF:012 e LOJA:0034\n");

  // The text has 22 characters, one of them a newline, padded to 84. The state keeps the newline
  // but the printed text drops it, which leaves 83 characters, split into 48 and 35.
  const std::string app = Padded("PDV Exemplo 2.1\nLoja 3", 84);
  EXPECT_EQ(printer.Run(LiveCommand::Extended('@', app.substr(1))).reply, 3u);
  step = printer.Run(LiveCommand::Extended('@', app));
  ASSERT_EQ(step.reply, 0u);
  EXPECT_EQ(Field(printer.State().applicationText, 84), app);
  // The 83 characters run over the 48 columns of a line.
  const std::string shown = "PDV Exemplo 2.1Loja 3" + std::string(84 - 22, ' ');
  EXPECT_EQ(Lf(step), "Identifica\xE7\xE3o do aplicativo:\n" + shown.substr(0, 48) + "\n" + shown.substr(48) +
                          std::string(8, '\n'));
}

TEST(SetupTaxpayerTest, UnitDecimals) {
  {
    LiveEmulation printer;  // no fiscal memory: no decimals record reads as empty
    printer.Edit([](EcfState& s) { s.interventionMode = 1; });
    // Both digits have to agree, or the reply is 4, as for "23". The value itself is checked
    // earlier: "24" disagrees too, yet gives 200. "33" passes both checks and stops at 18 because
    // there is no empty record to write.
    EXPECT_EQ(printer.Run(LiveCommand::Extended('V', "24")).reply, 200u);
    EXPECT_EQ(printer.Run(LiveCommand::Extended('V', "23")).reply, 4u);
    EXPECT_EQ(printer.Run(LiveCommand::Extended('V', "333333")).reply, 3u);
    EXPECT_EQ(printer.Run(LiveCommand::Extended('V', "33")).reply, 18u);
    // Replay: the record's last byte is the index the live printer appended.
    printer.SetReplayMode(1);
    ASSERT_EQ(printer.Run(LiveCommand::Extended('V', std::string("33\x05", 3))).reply, 0u);
    EXPECT_EQ(printer.State().identification.decimalsRecordIndex, 5);
    EXPECT_EQ(printer.State().unitDecimals, 3);
    ASSERT_EQ(printer.Run(LiveCommand::Extended('V', std::string("22\x06", 3))).reply, 0u);
    EXPECT_EQ(printer.State().unitDecimals, 2);
    EXPECT_EQ(printer.State().identification.mfUnitDecimals, 2);
  }
  RecordingMessageSink sink;
  LiveEmulation printer(WithTypicalFiscalMemory());
  printer.SetRoute(LiveEmulation::Route::kDispatch);
  printer.Edit([](EcfState& s) { s.interventionMode = 1; });
  // The same "33" that gave 18 without a fiscal memory gets past the checks here and fails later,
  // at the write.
  const LiveStep step = printer.Run(LiveCommand::Extended('V', "33"));
  ASSERT_EQ(step.reply, 0u);  // record 0 is empty
  EXPECT_FALSE(*step.applyResult);  // the emulated memory refuses the write
  EXPECT_EQ(sink.Shown().size(), 1u);
  EXPECT_EQ(printer.State().mfWriteFailed, 1);
  EXPECT_EQ(printer.State().unitDecimals, 2);  // unchanged
}

}  // namespace
