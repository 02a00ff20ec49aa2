// The event log of the report database: one InicializacaoIntervencao row
// per configuration change, programming command, technical intervention,
// memory download, detail-tape print and the like, with the time the
// command started, the COO counter after it, a short event text and a
// details text ("(vazio)" when there is nothing to tell).
//
// WriteEventRow is also the last step of the programming handlers, which
// write rows of their own first. The commands whose only row is their event
// share LogEvent, which builds the two texts from the command's code, its
// bytes and the state. The texts are code page 1252, as every text of the
// database.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format/CommandRecord.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr const char* kEmpty = "(vazio)";

// A printf format applied to its arguments; a zero byte that a %c puts in
// ends the text there.
template <class... Args>
std::string Printed(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return std::string(text);
}

char CommandByte(const CommandRecord& record, std::size_t at) {
  return at < CommandRecord::kCommandCapacity ? static_cast<char>(record.command[at]) : '\0';
}

// "COO inicial: 000123; COO final: 000456": each number is its six command
// bytes up to a zero byte, read as a decimal number (leading blanks
// skipped, up to the first byte that is not a digit).
std::string CooSelection(const CommandRecord& record) {
  const auto number = [&](std::size_t at) { return std::strtol(CommandText(record, at, 6).c_str(), nullptr, 10); };
  return Printed("COO inicial: %06ld; COO final: %06ld", number(3), number(9));
}

// "Data inicial: DD/MM/AA; Data final: DD/MM/AA" from command bytes 3..14
// as they stand.
std::string DateSelection(const CommandRecord& record) {
  const auto b = [&](std::size_t at) { return CommandByte(record, at); };
  return Printed("Data inicial: %c%c/%c%c/%c%c; Data final: %c%c/%c%c/%c%c", b(3), b(4), b(5), b(6), b(7), b(8),
                   b(9), b(10), b(11), b(12), b(13), b(14));
}

struct EventTexts {
  std::string event;
  std::string details;
};

// The texts of a command whose only row is its event; false for a code
// that has none.
bool EventOf(const CommandRecord& record, const EcfState& state, EventTexts* out) {
  const auto b = [&](std::size_t at) { return CommandByte(record, at); };
  switch (record.command[1]) {
    case 2: {
      // The daylight-saving flag follows the twelve date and time digits.
      const char summer = record.length > 14 && (record.command[14] & 1) != 0 ? 'S' : 'N';
      *out = {"Data e Hora",
              Printed("Dia: %c%c M\xEAs: %c%c Ano:%c%c\nHora: %c%c Minuto: %c%c Segundo: %c%c\nHor\xE1rio de ver\xE3o? %c",
                        b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11), b(12), b(13), summer)};
      return true;
    }
    case 11:
      *out = {"Leitura dos dados da mem\xF3ria fiscal", kEmpty};
      return true;
    case 18:
      *out = {state.daylightSaving == 'V' ? "Entrada no hor\xE1rio de ver\xE3o" : "Sa\xED" "da do hor\xE1rio de ver\xE3o",
              kEmpty};
      return true;
    case 60:
      *out = {"Espa\xE7" "amento entre linhas", Printed("Espa\xE7o programado: %d", static_cast<int>(static_cast<i8>(b(2))))};
      return true;
    case 61:
      *out = {"Espa\xE7" "amento entre cupons", Printed("Linhas entre cupons: %d", static_cast<int>(static_cast<i8>(b(2))))};
      return true;
    case 69:
      *out = {"Leitura X pela porta serial", kEmpty};
      return true;
    case 84:
      *out = {(record.command[2] & 1) == 0 ? "Redu\xE7\xE3o Z autom\xE1tica habilitada"
                                           : "Redu\xE7\xE3o Z autom\xE1tica desabilitada",
              kEmpty};
      return true;
    case 97: {
      std::string selection;
      switch (b(2)) {
        case 'C': selection = CooSelection(record); break;
        case 'D': selection = DateSelection(record); break;
        case 'F': selection = "Todos os documentos da MFD (conte\xFA" "do l\xF3gico)"; break;
        default: selection = "Todos os documentos da MFD (conte\xFA" "do f\xEDsico)"; break;
      }
      *out = {"Download de conte\xFA" "do da MFD", "Documentos obtidos:\n" + selection};
      return true;
    }
    case 98:
      *out = {"Download do conte\xFA" "do da mem\xF3ria fiscal", kEmpty};
      return true;
    case 99:
      *out = {"Impress\xE3o da Fita-Detalhe",
              "Documentos emitidos:\n" + (b(2) == 'D' ? DateSelection(record) : CooSelection(record))};
      return true;
    case 100:
      *out = {"Download do software b\xE1sico", kEmpty};
      return true;
    case 101:
      *out = {"Configura\xE7\xF5" "es zeradas", kEmpty};
      return true;
    case 111:
      *out = {"Apagamento da mem\xF3ria de fita-detalhe",
              "ESTE \xC9 UM COMANDO TEMPOR\xC1RIO QUE DEVE ESTAR HABILITADO SOMENTE DURANTE O PER\xCDODO DE "
              "DESENVOLVIMENTO E TESTES!"};
      return true;
    case 123:
      *out = {state.issDiscountBlocked != 0 ? "Desconto em ISSQN PROIBIDO!" : "Desconto em ISSQN permitido", kEmpty};
      return true;
    case 125:
      *out = {"CMOS zerada", kEmpty};
      return true;
    case 180:
      *out = {"ECF liberado para uso; contando tempo operacional", kEmpty};
      return true;
    case 181:
      *out = {"ENTRADA EM INTERVEN\xC7\xC3O T\xC9" "CNICA", kEmpty};
      return true;
    case 182:
      *out = {"SA\xCD" "DA DE INTERVEN\xC7\xC3O T\xC9" "CNICA", kEmpty};
      return true;
    case 183: {
      const char* v = state.firmwareVersion;
      *out = {"Vers\xE3o do SB gravado na MF",
              Printed("Identifica\xE7\xE3o da vers\xE3o: %c%c.%c%c.%c%c", v[0], v[1], v[2], v[3], v[4], v[5])};
      return true;
    }
    case 184:
      *out = {"ECF bloqueado em espera pela emiss\xE3o da Redu\xE7\xE3o Z", kEmpty};
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CDBLogger::WriteEventRow(const EcfTime* time, long coo, const std::string& event, const std::string& details) {
  return TAVI_DAO_GUARD([&] {
    Append(appenders_, Database(), "InicializacaoIntervencao", [&](CDaoRecordset& row) {
      row.SetFieldValue("EstampaTempo", Date(*time));
      row.SetFieldValue("COO", Long(static_cast<u32>(coo)));
      SetText(row, "Evento", event);
      SetText(row, "Detalhes", details);
    });
    return true;
  });
}

bool CDBLogger::LogEvent(CommandRecord* record, EcfState* state) {
  EventTexts texts;
  if (!EventOf(*record, *state, &texts)) return true;
  const EcfTime start = StartOf(*record);
  return WriteEventRow(&start, static_cast<long>(state->GetCoo()), texts.event, texts.details);
}

bool CDBLogger::LogInterventionStart(CommandRecord* record, EcfState* state) {
  // A day without sales gets the X reading that the printer prints on
  // entering intervention. Its failure is reported and does not decide the
  // command: the event row does.
  Int96 gross;
  if (state->GetDailyGrossSale(&gross)->IsZero()) LogLeituraX(record, state);
  return LogEvent(record, state);
}

bool CDBLogger::LogInterventionEnd(CommandRecord* record, EcfState* state) {
  LogLeituraX(record, state);
  return LogEvent(record, state);
}
