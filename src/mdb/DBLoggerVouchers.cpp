// Credit and debit vouchers and their reversals: the Documentos row and the
// DebitoCredito row of the voucher. The printer commands of a voucher (66)
// and of its reversal (102) reach the logger as the internal voucher
// command (179) that the emulation composed from them and keeps in the
// replay buffer; the voucher's text (67) and end (21) come later, on the
// newest row of its COO.
//
// The internal voucher command (InternalCommandRecord, 184 bytes), as read
// here:
//
//   OFFSET  SIZE  FIELD
//   4       1     with byte 36, the instalment: byte 36 - byte 4 + 1
//   5       1     payment method index (0-based)
//   12      12    amount paid, or reversed (Int96)
//   24      12    amount of the purchase (Int96)
//   36      1     instalments (0 = none)
//   42      29    consumer CNPJ or CPF
//   71      30    consumer name (OEM code page)
//   101     80    consumer address (OEM code page)
//   181     1     1 = a reversal
#include <cstring>
#include <string>

#include "emulation/DocumentHelpers.h"
#include "format/CommandRecord.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/CommandReplayBuffer.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr std::size_t kInstalmentBase = 4;
constexpr std::size_t kMethod = 5;
constexpr std::size_t kAmount = 12;
constexpr std::size_t kPurchase = 24;
constexpr std::size_t kInstalments = 36;
constexpr std::size_t kReversal = 181;

constexpr PaddedField kConsumerFields[] = {
    {"CNPJ_CPFConsumidor", 42, 29, false},
    {"Nome", 71, 30, true},
    {"Endereco", 101, 80, true},
};

}  // namespace

bool CDBLogger::LogCreditDebitVoucher(CommandRecord* record, EcfState* state) {
  if (!WriteDocumentRow(record, state)) return false;
  u8 voucher[sizeof(InternalCommandRecord)];
  std::memcpy(voucher, &g_CommandReplayBuffer.internalCommand, sizeof voucher);
  return TAVI_DAO_GUARD([&] {
    // The newest definition of the method is the one in force.
    std::int32_t methodId = 0;
    if (!NewestDefinitionId(Database(), "IDRegMeioPgto", "MeiosPgto", voucher[kMethod] + 1u, &methodId)) {
      return true;
    }
    const bool reversal = voucher[kReversal] == 1;
    Append(appenders_, Database(), "DebitoCredito", [&](CDaoRecordset& row) {
      row.SetFieldValue("HoraInicio", Date(StartOf(*record)));
      row.SetFieldValue("contCOO", Long(state->GetCoo()));
      row.SetFieldValue("contGNF", Long(state->GetGnf()));
      row.SetFieldValue("contCDC", Integer(state->GetCdc()));
      SetPaddedFields(row, voucher, kConsumerFields);
      row.SetFieldValue("NumeroVia", Byte(g_CcdFirstCopyCurrent != 0 ? 1 : 2));
      row.SetFieldValue("FormaPgto", COleVariant(methodId));
      if (reversal) {
        row.SetFieldValue("ValorEstorno", Currency(ScratchAmount(voucher, kAmount)));
      } else {
        row.SetFieldValue("ValorCompra", Currency(ScratchAmount(voucher, kPurchase)));
        row.SetFieldValue("ValorPgto", Currency(ScratchAmount(voucher, kAmount)));
        if (voucher[kInstalments] != 0) {
          row.SetFieldValue("ParcelaAtual", Byte(static_cast<u8>(voucher[kInstalments] - voucher[kInstalmentBase] + 1)));
          row.SetFieldValue("NumeroParcelas", Byte(voucher[kInstalments]));
        }
      }
      row.SetFieldValue("Estorno", COleVariant::Boolean(reversal));
      // The document the voucher goes with printed just before it.
      row.SetFieldValue("contCOOVinculado", Long(state->GetCoo() - 1));
    });
    return true;
  });
}
