// The item rows of fiscal receipts: one ItensPorCupom row per item sold
// (internal command 176, the form in which the emulation hands every item
// sale to the loggers; ItemSaleCommand of format/InternalCommands.h), the
// catalogue ItensCadastrados that holds each item code and description once,
// and the two later edits of an item's row: its cancellation (31, 13) and a
// surcharge or discount given on it after its sale (93).
//
// Tax totalizer index of an item to the key of its Aliquotas row (Tipo is
// the character code of 'T', ICMS, or 'S', ISSQN):
//
//   index    Tipo                              Aliquota
//   0..15    'S' when the rate is ISSQN, 'T'   the programmed rate, "18,00%"
//   16..18   'T'                               "F1", "I1", "N1"
//   19..21   'S'                               "FS1", "IS1", "NS1"
//
// The receipt scratch area of the state (EcfState::GetReceiptScratch):
// after an item sale bytes 28..39 hold the item's total; after command 93
// byte 0 is the kind byte ('A' a surcharge), bytes 2..3 the item number,
// bytes 4..15 a percentage (as a fraction) and bytes 16..27 the amount.
#include <cstring>

#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/InternalCommands.h"
#include "mdb/DBLogger.h"
#include "mdb/DBLoggerRows.h"
#include "mdb/DaoErrorReport.h"
#include "state/EcfState.h"

using namespace mdbrows;

namespace {

constexpr std::size_t kScratchItemTotal = 28;
constexpr std::size_t kScratchKind = 0;
constexpr std::size_t kScratchItemNumber = 2;
constexpr std::size_t kScratchAdjustmentAmount = 16;
constexpr u16 kCancelledItemDigits = 2;  // command 31: four ASCII digits from byte 2
constexpr double kQuantityScale = 10000.0;

// The Aliquotas key of a totalizer index: false for an index that has none.
bool RateKey(const EcfState& state, u8 index, u8* tipo, std::string* rate) {
  static constexpr const char* kFixed[] = {"F1", "I1", "N1", "FS1", "IS1", "NS1"};
  if (index < kTaxRateSlots) {
    *tipo = state.GetTaxKind(index) != 0 ? 'S' : 'T';
    *rate = RateText(state.GetTaxRate(index));
    return true;
  }
  if (index < kPartialTotalizers) {
    *tipo = index < kTotalizerFS ? 'T' : 'S';
    *rate = kFixed[index - kTaxRateSlots];
    return true;
  }
  return false;
}

}  // namespace

std::int32_t CDBLogger::CatalogueId(const std::string& code, const std::string& description,
                                    const std::string& unit) {
  if (code.empty()) return 0;
  // The logger is the only writer of the catalogue: what it has not noted
  // is not in the table, and the lookup costs the same however many items
  // the table holds.
  std::string key = code;
  key += '\0';
  key += description;
  const auto known = catalogue_.find(key);
  if (known != catalogue_.end()) return known->second;
  for (const auto& [k, id] : newCatalogue_) {
    if (k == key) return id;
  }
  const bool added = Append(appenders_, Database(), "ItensCadastrados", [&](CDaoRecordset& row) {
    row.SetFieldValue("Codigo", COleVariant(code));
    SetText(row, "Descricao", description);  // an empty description is stored as Null
    SetText(row, "UnidMedida", unit);
  });
  if (!added) return 0;
  // The id is the table's row id: the row just added is the last one the
  // database added.
  const auto id = static_cast<std::int32_t>(Database()->LastInsertRowId());
  if (inCommand_) {
    newCatalogue_.emplace_back(std::move(key), id);
  } else {
    catalogue_.emplace(std::move(key), id);
  }
  return id;
}

bool CDBLogger::LogItemSale(CommandRecord* record, EcfState* state) {
  return TAVI_DAO_GUARD([&] {
    // Nothing of the sale is written, not even its catalogue entry, when
    // the item table cannot be updated.
    Append(appenders_, Database(), "ItensPorCupom", [&](CDaoRecordset& items) {
      // The texts lose their trailing blanks; the description also every
      // apostrophe, vertical bar and ampersand.
      u8* code = record->command + offsetof(ItemSaleCommand, itemCode);
      u8* description = record->command + offsetof(ItemSaleCommand, description);
      constexpr u16 kCodeWidth = sizeof(ItemSaleCommand::itemCode);
      constexpr u16 kDescriptionWidth = sizeof(ItemSaleCommand::description);
      code[kCodeWidth - 1] = 0;
      description[kDescriptionWidth - 1] = 0;
      TrimTrailingBlanks(description, 0);
      TrimTrailingBlanks(code, 0);
      for (u16 i = 0; i < kDescriptionWidth && description[i] != 0; ++i) {
        if (description[i] == '\'' || description[i] == '|' || description[i] == '&') description[i] = ' ';
      }
      const ItemSaleCommand sale = LoadInternalCommand<ItemSaleCommand>(*record);
      const std::string codeText = FieldText(code, kCodeWidth);
      const std::string descriptionText = OemToAnsi(FieldText(description, kDescriptionWidth));
      const std::string unitText = FieldText(sale.unit, sizeof sale.unit);

      const std::int32_t catalogueId = CatalogueId(codeText, descriptionText, unitText);
      const COleVariant start = DocumentStart(state->GetCoo());

      items.SetFieldValue("contCOOCupom", Long(state->GetCoo()));
      items.SetFieldValue("HoraInicioCupom", start);
      items.SetFieldValue("Ordem", Integer(state->receiptItemCount));
      items.SetFieldValue("CodigoItem", COleVariant(catalogueId));
      items.SetFieldValue("Quantidade", COleVariant(static_cast<float>(static_cast<double>(sale.quantity.Low64()) /
                                                                       kQuantityScale)));
      items.SetFieldValue("ValorUnitario", Currency(sale.unitPrice));
      if (sale.surcharge.IsNonZero()) items.SetFieldValue("ValorAcrescimo", Currency(sale.surcharge));
      if (sale.discount.IsNonZero()) items.SetFieldValue("ValorDesconto", Currency(sale.discount));
      u8 tipo = 0;
      std::string rate;
      if (RateKey(*state, sale.totalizer, &tipo, &rate)) {
        std::int32_t rateId = 0;
        if (RateId(tipo, rate, &rateId)) {
          items.SetFieldValue("SituacaoTributaria", COleVariant(rateId));
        }
      }
      items.SetFieldValue("ValorTotal", Currency(ScratchAmount(state->GetReceiptScratch(), kScratchItemTotal)));
    });
    return true;
  });
}

bool CDBLogger::RateId(u8 tipo, const std::string& rate, std::int32_t* id) {
  // The table changes with the rate programming only: the items of many
  // receipts find their rate here instead of in the table.
  const std::uint64_t version = Database()->TableVersion("Aliquotas");
  if (version != rateIdsVersion_) {
    rateIds_.clear();
    rateIdsVersion_ = version;
  }
  std::string key = rate;
  key += static_cast<char>(tipo);
  const auto known = rateIds_.find(key);
  if (known != rateIds_.end()) {
    if (known->second == 0) return false;
    *id = known->second;
    return true;
  }
  std::int32_t found = 0;
  // The newest definition of a rate is the one in force.
  const bool listed = LookUpId(Database(),
                               "SELECT IDCodAliquota FROM Aliquotas WHERE Tipo = ? AND Aliquota = ? ORDER BY "
                               "IDCodAliquota DESC",
                               {Byte(tipo), COleVariant(rate)}, &found);
  // 0 stands for no row: an id 0 (never numbered) is read again each time.
  if (!listed || found != 0) rateIds_.emplace(std::move(key), listed ? found : 0);
  if (!listed) return false;
  *id = found;
  return true;
}

bool CDBLogger::LogItemCancellation(CommandRecord* record, EcfState* state) {
  const u16 item = ParseDecimalDigits(record->command + kCancelledItemDigits, 4);
  return TAVI_DAO_GUARD([&] {
    EditFirst(editors_, Database(),
              "SELECT TOP 1 Cancelado FROM ItensPorCupom WHERE (contCOOCupom = ? AND Ordem = ?) "
              "ORDER BY HoraInicioCupom DESC",
              {Long(state->GetCoo()), Integer(item)},
              [](CDaoRecordset& row) { row.SetFieldValue("Cancelado", COleVariant::Boolean(true)); });
    return true;
  });
}

bool CDBLogger::LogLaterItemAdjustment(CommandRecord* /*record*/, EcfState* state) {
  const u8* scratch = state->GetReceiptScratch();
  u16 item = 0;
  std::memcpy(&item, scratch + kScratchItemNumber, sizeof item);
  return TAVI_DAO_GUARD([&] {
    EditFirst(editors_, Database(),
              "SELECT TOP 1 AcresDescPosterior, ValorPosterior FROM ItensPorCupom WHERE (contCOOCupom = ? AND "
              "Ordem = ?) ORDER BY HoraInicioCupom DESC",
              {Long(state->GetCoo()), Integer(item)}, [&](CDaoRecordset& row) {
                row.SetFieldValue("AcresDescPosterior", Byte(scratch[kScratchKind]));
                // The amount of the surcharge or discount, also when the
                // command gave a percentage (the field is a currency).
                row.SetFieldValue("ValorPosterior", Currency(ScratchAmount(scratch, kScratchAdjustmentAmount)));
              });
    return true;
  });
}
