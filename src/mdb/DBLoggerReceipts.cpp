// The rows of the commands that open a fiscal receipt (0, "CUPOM FISCAL")
// or a passenger ticket (37, "BILHETE DE PASSAGEM"), and the mark of an
// additional receipt (85, "CUPOM ADICIONAL").
//
// Command 0, at most 141 bytes:
//
//   bytes     content
//   2..30     consumer CNPJ or CPF, 29 characters
//   31..60    consumer name, 30 characters, OEM code page
//   61..140   consumer address, 80 characters, OEM code page
//
// Command 37, 262 to 404 bytes (262 on optional), OEM code page:
//
//   bytes     content                     bytes     content
//   5..44     origin, 40                  259..261  platform, 3
//   45..84    destination, 40             262       modality and category digit
//   85..124   route, 40                   263..264  destination UF, 2
//   205..244  agent, 40                   265..293  passenger's RG, 29
//   245..256  boarding DD MM YY hh mm ss  294..323  passenger's name, 30
//   257..258  seat, 2                     324..403  passenger's address, 80
//
// A receipt's row is keyed by its COO and start time; the later commands of
// the receipt find it again as the newest row of the COO.
#include <cstring>

#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr u16 kReceiptLength = 141;
constexpr u16 kTicketLength = 404;

struct TicketField {
  u16 at;
  u16 width;
};
constexpr TicketField kOrigin{5, 40};
constexpr TicketField kDestination{45, 40};
constexpr TicketField kRoute{85, 40};
constexpr TicketField kAgent{205, 40};
constexpr u16 kBoarding = 245;
constexpr TicketField kSeat{257, 2};
constexpr TicketField kPlatform{259, 3};
constexpr u16 kModality = 262;
constexpr TicketField kDestinationUf{263, 2};
constexpr TicketField kPassengerRg{265, 29};
constexpr TicketField kPassengerName{294, 30};
constexpr TicketField kPassengerAddress{324, 80};

// The text of the modality and category digit.
const char* ModalityText(u8 digit) {
  switch (digit) {
    case '1': return "Ferrovi\xE1rio Intermunicipal";
    case '2': return "Aquavi\xE1rio Intermunicipal";
    case '3': return "Rodovi\xE1rio Interestadual";
    case '4': return "Ferrovi\xE1rio Interestadual";
    case '5': return "Aquavi\xE1rio Interestadual";
    case '6': return "Rodovi\xE1rio Internacional";
    case '7': return "Ferrovi\xE1rio Internacional";
    case '8': return "Aquavi\xE1rio Internacional";
    default: return "Rodovi\xE1rio Intermunicipal";
  }
}

// Zero bytes from the command's length up to (not including) end.
void ZeroFillTo(CommandRecord* record, u16 end) {
  if (record->length < end) std::memset(record->command + record->length, 0, end - record->length);
}

// A two-character decimal field: leading blanks skipped, reading stops at
// the first character that is not a digit.
int TwoDigitField(const u8* p) {
  int i = 0;
  while (i < 2 && p[i] == ' ') ++i;
  int value = 0;
  for (; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
  return value;
}

// The boarding date and time, or Null when the six fields name no valid
// date and time (a month "00", blanks in place of digits).
COleVariant Boarding(const CommandRecord& record) {
  const u8* p = record.command + kBoarding;
  COleDateTime when;
  if (when.SetDateTime(2000 + TwoDigitField(p + 4), TwoDigitField(p + 2), TwoDigitField(p), TwoDigitField(p + 6),
                       TwoDigitField(p + 8), TwoDigitField(p + 10)) != 0) {
    return COleVariant::Null();
  }
  return COleVariant(when);
}

std::string TaxpayerUf(const EcfState& state) {
  return FieldText(reinterpret_cast<const u8*>(state.identification.taxpayerUf), sizeof state.identification.taxpayerUf);
}

std::string Text(const CommandRecord& record, TicketField f) { return CommandOemText(record, f.at, f.width); }

// A passenger field of its full width, its control bytes blanked, when its
// first byte is set.
void SetPassengerField(CDaoRecordset& row, const char* name, CommandRecord* record, TicketField f, bool convert) {
  u8* p = record->command + f.at;
  if (p[0] == 0) return;
  BlankControlChars(p, f.width);
  const std::string text(reinterpret_cast<const char*>(p), f.width);
  SetText(row, name, convert ? OemToAnsi(text) : text);
}

}  // namespace

bool CDBLogger::LogFiscalReceipt(CommandRecord* record, EcfState* state) {
  if (!WriteDocumentRow(record, state)) return false;
  return TAVI_DAO_GUARD([&] {
    const bool added = Append(appenders_, Database(), "CuponsFiscais", [&](CDaoRecordset& row) {
      ZeroFillTo(record, kReceiptLength);
      row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
      row.SetFieldValue("contCOO", Long(state->GetCoo()));
      row.SetFieldValue("contCCF", Long(state->GetCcf()));
      row.SetFieldValue("contCRZ", Long(state->GetCrz()));
      WriteConsumerFields(row, record, state);
      row.SetFieldValue("DescontoISSDesabilitado", COleVariant::Boolean(state->issDiscountBlocked != 0));
    });
    if (added) NoteReceiptRow(state->GetCoo(), false);
    return true;
  });
}

bool CDBLogger::LogPassengerTicket(CommandRecord* record, EcfState* state) {
  if (!WriteDocumentRow(record, state)) return false;
  return TAVI_DAO_GUARD([&] {
    const bool added = Append(appenders_, Database(), "BilhetesPassagem", [&](CDaoRecordset& row) {
      ZeroFillTo(record, kTicketLength);
      row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
      row.SetFieldValue("contCOO", Long(state->GetCoo()));
      // The printer's receipt counter counts the tickets.
      row.SetFieldValue("contCBP", Long(state->GetCcf()));
      SetPassengerField(row, "RG_Passageiro", record, kPassengerRg, false);
      SetPassengerField(row, "Nome", record, kPassengerName, true);
      SetPassengerField(row, "Endereco", record, kPassengerAddress, true);
      row.SetFieldValue("Modalidade_Categoria", COleVariant(ModalityText(record->command[kModality])));
      SetText(row, "Percurso", Text(*record, kRoute));
      const std::string uf = TaxpayerUf(*state);
      SetText(row, "Origem", TrimRight(Text(*record, kOrigin)) + "/" + uf);
      const std::string destinationUf =
          record->command[kDestinationUf.at] != 0 ? CommandText(*record, kDestinationUf.at, kDestinationUf.width) : uf;
      SetText(row, "Destino", TrimRight(Text(*record, kDestination)) + "/" + destinationUf);
      SetText(row, "Agente", Text(*record, kAgent));
      row.SetFieldValue("Embarque", Boarding(*record));
      SetText(row, "Poltrona", Text(*record, kSeat));
      SetText(row, "Plataforma", Text(*record, kPlatform));
    });
    if (added) NoteReceiptRow(state->GetCoo(), true);
    return true;
  });
}

bool CDBLogger::LogAdditionalFiscalReceipt(CommandRecord* /*record*/, EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    EditFirst(editors_, Database(),
              std::string("SELECT TOP 1 CupomAdicional FROM ") + ReceiptTable(*state) +
                  " WHERE contCOO = ? ORDER BY HoraInicio DESC",
              {Long(state->GetLastReceiptCoo())},
              [](CDaoRecordset& row) { row.SetFieldValue("CupomAdicional", COleVariant::Boolean(true)); });
    return true;
  });
}
