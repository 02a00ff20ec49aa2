// The event log of the report database: the texts of each command whose
// only row is its event, the time and COO of the row, and a failing write
// that takes the command's rows back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "DBLoggerFixture.h"

namespace {

using testsupport::DBLoggerFixture;
using Rows = DBLoggerFixture::Rows;
using DBLoggerEventsTest = DBLoggerFixture;
constexpr u32 kAt = DBLoggerFixture::kAt;

// The database keeps its texts in UTF-8; the expected texts below are
// written in code page 1252 as the logger writes them (no byte of 0x80..0x9F
// among them, so Latin-1 is the same).
std::string Utf8(const std::string& latin1) {
  std::string out;
  for (const char ch : latin1) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST_F(DBLoggerEventsTest, EachEventCommandLogsItsTexts) {
  const struct {
    const char* what;
    u8 code;
    std::string parameters;
    std::function<void(EcfState&)> set;
    const char* event;
    const char* details;
  } kCases[] = {
      // The daylight-saving answer comes from byte 14 only when the command
      // has it: a 14-byte command says N whatever its buffer holds after it.
      {"clock, 14 bytes", 2, "150324093005", nullptr, "Data e Hora",
       "Dia: 15 M\xEAs: 03 Ano:24\nHora: 09 Minuto: 30 Segundo: 05\nHor\xE1rio de ver\xE3o? N"},
      {"clock, summer flag", 2, "1503240930051", nullptr, "Data e Hora",
       "Dia: 15 M\xEAs: 03 Ano:24\nHora: 09 Minuto: 30 Segundo: 05\nHor\xE1rio de ver\xE3o? S"},
      {"clock, flag 0", 2, "1503240930050", nullptr, "Data e Hora",
       "Dia: 15 M\xEAs: 03 Ano:24\nHora: 09 Minuto: 30 Segundo: 05\nHor\xE1rio de ver\xE3o? N"},
      {"fiscal-memory data", 11, "", nullptr, "Leitura dos dados da mem\xF3ria fiscal", "(vazio)"},
      {"summer time on", 18, "", [](EcfState& s) { s.daylightSaving = 'V'; }, "Entrada no hor\xE1rio de ver\xE3o",
       "(vazio)"},
      {"summer time off", 18, "", [](EcfState& s) { s.daylightSaving = ' '; }, "Sa\xED" "da do hor\xE1rio de ver\xE3o",
       "(vazio)"},
      {"summer mark zero", 18, "", [](EcfState& s) { s.daylightSaving = 0; }, "Sa\xED" "da do hor\xE1rio de ver\xE3o",
       "(vazio)"},
      {"line spacing signed", 60, "\xC8", nullptr, "Espa\xE7" "amento entre linhas", "Espa\xE7o programado: -56"},
      {"receipt spacing", 61, "\x05", nullptr, "Espa\xE7" "amento entre cupons", "Linhas entre cupons: 5"},
      {"X by serial", 69, "", nullptr, "Leitura X pela porta serial", "(vazio)"},
      {"automatic Z on", 84, "0", nullptr, "Redu\xE7\xE3o Z autom\xE1tica habilitada", "(vazio)"},
      {"automatic Z off", 84, "1", nullptr, "Redu\xE7\xE3o Z autom\xE1tica desabilitada", "(vazio)"},
      {"download by COO", 97, "C000123000456", nullptr, "Download de conte\xFA" "do da MFD",
       "Documentos obtidos:\nCOO inicial: 000123; COO final: 000456"},
      // A number ends at its first zero byte.
      {"download by short COO", 97, std::string("C12\0\0\0\0" "000456", 13), nullptr, "Download de conte\xFA" "do da MFD",
       "Documentos obtidos:\nCOO inicial: 000012; COO final: 000456"},
      {"download by blank-led COO", 97, "C   123   456", nullptr, "Download de conte\xFA" "do da MFD",
       "Documentos obtidos:\nCOO inicial: 000123; COO final: 000456"},
      {"download by date", 97, "D010324150324", nullptr, "Download de conte\xFA" "do da MFD",
       "Documentos obtidos:\nData inicial: 01/03/24; Data final: 15/03/24"},
      {"download logical", 97, "F", nullptr, "Download de conte\xFA" "do da MFD",
       "Documentos obtidos:\nTodos os documentos da MFD (conte\xFA" "do l\xF3gico)"},
      {"download physical", 97, "L", nullptr, "Download de conte\xFA" "do da MFD",
       "Documentos obtidos:\nTodos os documentos da MFD (conte\xFA" "do f\xEDsico)"},
      {"fiscal-memory download", 98, "", nullptr, "Download do conte\xFA" "do da mem\xF3ria fiscal", "(vazio)"},
      {"tape print by date", 99, "D010324150324", nullptr, "Impress\xE3o da Fita-Detalhe",
       "Documentos emitidos:\nData inicial: 01/03/24; Data final: 15/03/24"},
      {"tape print by COO", 99, "C000001000009", nullptr, "Impress\xE3o da Fita-Detalhe",
       "Documentos emitidos:\nCOO inicial: 000001; COO final: 000009"},
      {"tape print other byte", 99, "X000001000009", nullptr, "Impress\xE3o da Fita-Detalhe",
       "Documentos emitidos:\nCOO inicial: 000001; COO final: 000009"},
      {"firmware download", 100, "", nullptr, "Download do software b\xE1sico", "(vazio)"},
      {"settings cleared", 101, "", nullptr, "Configura\xE7\xF5" "es zeradas", "(vazio)"},
      {"tape erased", 111, "", nullptr, "Apagamento da mem\xF3ria de fita-detalhe",
       "ESTE \xC9 UM COMANDO TEMPOR\xC1RIO QUE DEVE ESTAR HABILITADO SOMENTE DURANTE O PER\xCDODO DE "
       "DESENVOLVIMENTO E TESTES!"},
      {"ISSQN discount refused", 123, "", [](EcfState& s) { s.issDiscountBlocked = 1; },
       "Desconto em ISSQN PROIBIDO!", "(vazio)"},
      {"ISSQN discount allowed", 123, "", [](EcfState& s) { s.issDiscountBlocked = 0; },
       "Desconto em ISSQN permitido", "(vazio)"},
      {"CMOS", 125, "", nullptr, "CMOS zerada", "(vazio)"},
      {"unblocked", 180, "", nullptr, "ECF liberado para uso; contando tempo operacional", "(vazio)"},
      {"firmware version", 183, "", [](EcfState& s) { std::memcpy(s.firmwareVersion, "010203", 6); },
       "Vers\xE3o do SB gravado na MF", "Identifica\xE7\xE3o da vers\xE3o: 01.02.03"},
      {"waiting for Z", 184, "", nullptr, "ECF bloqueado em espera pela emiss\xE3o da Redu\xE7\xE3o Z", "(vazio)"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.set) c.set(*state_);
    auto r = Record(c.code, c.parameters, kAt + static_cast<u32>(n), kAt + 100);
    // What the buffer holds behind the command is not the command's.
    r->command[2 + c.parameters.size()] = '1';
    ASSERT_TRUE(Run(*r));
    const Rows rows = Query("SELECT EstampaTempo, COO, Evento, Detalhes FROM InicializacaoIntervencao ORDER BY rowid");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
    EXPECT_EQ(rows.back()[2], Utf8(c.event));
    EXPECT_EQ(rows.back()[3], Utf8(c.details));
    ++n;
  }
}

TEST_F(DBLoggerEventsTest, TheRowTakesTheCommandsStartAndTheCooAfterIt) {
  state_->coo = 41;  // the last document: the command prints none
  EXPECT_TRUE(Run(Record(125, "", kAt + 5, kAt + 9)));
  // A command recorded with its end only starts there.
  EXPECT_TRUE(Run(Record(101, "", 0, kAt + 20)));
  EXPECT_EQ(Query("SELECT EstampaTempo, COO FROM InicializacaoIntervencao ORDER BY rowid"),
            (Rows{{"2024-03-15 09:00:05", "41"}, {"2024-03-15 09:00:20", "41"}}));
}

TEST_F(DBLoggerEventsTest, AnEventThatCannotBeWrittenTakesItsCommandBack) {
  doc_->m_pDatabase->ExecInternal("DROP TABLE InicializacaoIntervencao", "test");
  EXPECT_FALSE(Run(Record(125)));
  EXPECT_EQ(One("SELECT count(*) FROM AppTableA"), "0");
  // The missing table is reported.
  EXPECT_NE(Log().find("Erro: 3078"), std::string::npos) << Log();
}

}  // namespace
