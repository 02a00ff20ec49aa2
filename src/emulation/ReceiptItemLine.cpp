// The printed item line of command 0xB0, in its three forms:
//
//   one condensed line (compactItemLines set, no surcharge and no discount,
//   at most 56 characters): number, code, description, quantity, unit,
//   "x" unit price (unless the quantity is 1), totalizer, gross value ending
//   at column 56;
//   two lines: "NNN code ... description", then quantity, unit, " X ", unit
//   price, the 10-column totalizer and the amounts;
//   the passenger ticket: the description (or "TARIFA") and the currency,
//   then the totalizer and the amounts.
//
// The gross and the net come from the apply handler (scratch offsets 16 and
// 28). The render trims trailing blanks of the code and the description in
// the record; the two-line forms put the saved texts back afterwards.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ReceiptCommon.h"
#include "format/CommandRecord.h"
#include "format/FieldHelpers.h"
#include "format/InternalCommands.h"
#include "format/PrintFormat.h"
#include "format/VirtualPrinter.h"

using namespace receipt;

namespace {

constexpr std::size_t kCompactLineMax = 56;
constexpr std::size_t kCompactDescriptionLimit = 54;
constexpr u16 kScratchGross = 16;
constexpr u16 kScratchNet = 28;
constexpr u16 kCodeOffset = offsetof(ItemSaleCommand, itemCode);
constexpr u16 kDescriptionOffset = offsetof(ItemSaleCommand, description);

const char* const kFixedCompact[6] = {" F1 ", " I1 ", " N1 ", " FS1 ", " IS1 ", " NS1 "};

std::string RateText(const EcfState& state, u8 index) {
  return Formatted(Int96(static_cast<u32>(state.GetTaxRate(index))), '%', 6);
}

char RateKind(const EcfState& state, u8 index) { return state.IsIssqnTotalizer(index) ? 'S' : 'T'; }

// The unit characters: up to two, ending at a zero byte.
std::string UnitText(const ItemSaleCommand& item) {
  std::string unit;
  if (item.unit[0] != 0) {
    unit += static_cast<char>(item.unit[0]);
    if (item.unit[1] != 0) unit += static_cast<char>(item.unit[1]);
  }
  return unit;
}

// The 10-column totalizer column of the two-line and passenger forms.
std::string TotalizerColumn(const EcfState& state, u8 t, bool passenger) {
  if (t >= kTotalizerF) return FixedTotalizerColumn(t);
  char text[32];
  const std::string rate = RateText(state, t);
  if (DumpHasConv2907()) {
    if (passenger && DumpHasReducedItemLine()) {
      // The column of this combination follows the others: three blanks,
      // the kind and the rate number, blank-padded to 10 columns.
      FormatText(text, sizeof text, "   %c%.2d    ", RateKind(state, t), t + 1);
    } else {
      FormatText(text, sizeof text, "%.2d%c%s ", t + 1, RateKind(state, t), rate.c_str());
    }
  } else {
    FormatText(text, sizeof text, "%c%s   ", RateKind(state, t), rate.c_str());
  }
  return text;
}

// Step 4 of the two-line form: the surcharge, discount and value lines.
void PrintItemAmounts(const ItemSaleCommand& item, const Int96& gross, const Int96& net) {
  const bool surcharge = !item.surcharge.IsZero();
  const bool discount = !item.discount.IsZero();
  if (surcharge) {
    // The amount right-aligned in 12 columns with '+' just before its first digit.
    const std::string field = PlusField(item.surcharge, 'V', 11);
    PrintToDocument("\n");
    PrintToDocument("acr\x82scimo %s            %s", field.c_str(), Formatted(gross, 'V', 13).c_str());
    PrintToDocument("G\n");
  }
  if (discount) {
    if (!surcharge) {
      PrintToDocument("%s", Formatted(gross, 'V', 13).c_str());
      PrintToDocument("G\n");
    }
    const std::string shown = item.discountPercent.IsZero() ? Formatted(-item.discount, 'V', 11)
                                                            : Formatted(item.discountPercent, '%', 11);
    PrintToDocument("desconto   %s            %s\n", shown.c_str(), Formatted(net, 'V', 13).c_str());
  }
  if (!surcharge && !discount) {
    PrintToDocument("%s", Formatted(net, 'V', 13).c_str());
    PrintToDocument("G\n");
  }
}

// Saves the code and description bytes of the record and trims them.
struct SavedTexts {
  u8 code[sizeof(ItemSaleCommand::itemCode)];
  u8 description[sizeof(ItemSaleCommand::description)];

  void Save(CommandRecord* record, bool trimCode) {
    std::memcpy(code, record->command + kCodeOffset, sizeof code);
    std::memcpy(description, record->command + kDescriptionOffset, sizeof description);
    if (trimCode) TrimField(record->command + kCodeOffset, sizeof code);
    TrimField(record->command + kDescriptionOffset, sizeof description);
  }
  void Restore(CommandRecord* record) const {
    std::memcpy(record->command + kCodeOffset, code, sizeof code);
    std::memcpy(record->command + kDescriptionOffset, description, sizeof description);
  }
  // Trailing blanks of the zero-terminated text in the field become zeros.
  static void TrimField(u8* field, std::size_t size) {
    const std::size_t length = strnlen(reinterpret_cast<const char*>(field), size);
    if (length > 0) TrimTrailingBlanks(field, static_cast<u16>(length));
  }
};

std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

bool AppendIfFits(char* line, const char* text) {
  if (std::strlen(line) + std::strlen(text) > kCompactLineMax) return false;
  std::strcat(line, text);
  return true;
}

namespace {

// AppendIfFits for the concatenation of up to three pieces of given
// lengths, built in place instead of as a string.
bool AppendPiecesIfFits(char* line, std::initializer_list<std::pair<const char*, std::size_t>> pieces) {
  const std::size_t used = std::strlen(line);
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.second;
  if (used + total > kCompactLineMax) return false;
  char* at = line + used;
  for (const auto& piece : pieces) {
    std::memcpy(at, piece.first, piece.second);
    at += piece.second;
  }
  *at = '\0';
  return true;
}

}  // namespace

bool EcfState::PrintCompactItemLine(CommandRecord* record) {
  const ItemSaleCommand item = LoadInternalCommand<ItemSaleCommand>(*record);
  if (!item.surcharge.IsZero() || !item.discount.IsZero() || !compactItemLines) return false;
  const u8 t = item.totalizer;
  char line[kCompactLineMax + 1] = {};
  char piece[64];
  FormatText(piece, sizeof piece, DumpHasReducedItemLine() ? "%d " : "%.3d ", receiptItemCount);
  if (!AppendIfFits(line, piece)) return false;
  if (!AppendPiecesIfFits(line, {{item.itemCode, strnlen(item.itemCode, sizeof item.itemCode)}})) return false;
  const std::size_t descriptionLength = strnlen(item.description, sizeof item.description);
  if (descriptionLength >= kCompactDescriptionLimit) return false;
  if (!AppendPiecesIfFits(line, {{" ", 1}, {item.description, descriptionLength}, {" ", 1}})) return false;
  char amount[Int96::FormatBufferSize(0)];
  item.quantity.Format(amount, 'F', 0);
  if (!AppendPiecesIfFits(line, {{amount, std::strlen(amount)}})) return false;
  const char unit[2] = {static_cast<char>(item.unit[0]), static_cast<char>(item.unit[1])};
  const std::size_t unitLength = item.unit[0] == 0 ? 0 : item.unit[1] == 0 ? 1 : 2;  // as UnitText
  if (!AppendPiecesIfFits(line, {{unit, unitLength}})) return false;
  if (item.quantity != Int96(10000)) {
    item.unitPrice.Format(amount, 'f', 0);
    if (!AppendPiecesIfFits(line, {{"x", 1}, {amount, std::strlen(amount)}})) return false;
  }
  if (t >= kTotalizerF) {
    if (!AppendIfFits(line, kFixedCompact[t - kTotalizerF])) return false;
  } else if (DumpHasConv2907()) {
    if (DumpHasReducedItemLine()) {
      FormatText(piece, sizeof piece, " %c%d ", RateKind(*this, t), t + 1);
      if (!AppendIfFits(line, piece)) return false;
    } else {
      FormatText(piece, sizeof piece, " %.2d", t + 1);
      if (!AppendIfFits(line, piece)) return false;
      FormatText(piece, sizeof piece, "%c%s ", RateKind(*this, t), RateText(*this, t).c_str());
      if (!AppendIfFits(line, piece)) return false;
    }
  } else {
    FormatText(piece, sizeof piece, " %c%s ", RateKind(*this, t), RateText(*this, t).c_str());
    if (!AppendIfFits(line, piece)) return false;
  }
  const Int96 gross = ScratchAmount(kScratchGross);
  const std::size_t used = std::strlen(line);
  if (used + std::strlen(gross.Format(amount, 'V', 0)) > kCompactLineMax) return false;
  char shown[Int96::FormatBufferSize(static_cast<i16>(kCompactLineMax))];
  gross.Format(shown, 'f', static_cast<i16>(kCompactLineMax - used));
  if (!AppendPiecesIfFits(line, {{shown, std::strlen(shown)}})) return false;

  PrintToDocument("\x1B\x0F\x1B \x01%s\x1BH\x1B %c", line, 0);
  PrintToDocument("G\n");
  PrintToDocument("\x1B\x0F\x1B \x01\x1BH\x1B %c", 0);
  return true;
}

bool EcfState::RenderItemSale(CommandRecord* record) {
  if (record->command[offsetof(ItemSaleCommand, totalizer)] >= kPartialTotalizers) return true;
  const bool passenger = identification.IsBilhetePassagem();
  SavedTexts saved;
  saved.Save(record, !passenger);
  const ItemSaleCommand item = LoadInternalCommand<ItemSaleCommand>(*record);
  const Int96 gross = ScratchAmount(kScratchGross);
  const Int96 net = ScratchAmount(kScratchNet);
  const u8 t = item.totalizer;

  if (passenger) {
    if (receiptItemCount == 1) {
      PrintToDocument("TARIFA");
      PrintBlanks(14);
      PrintToDocument(" %.2s$", identification.currencySymbol);
    } else {
      const std::string description = Text(item.description, sizeof item.description);
      PrintToDocument("%s", description.c_str());
      const std::size_t column = (description.size() + 4) % 48;
      if (column <= 24) {
        PrintBlanks(static_cast<u16>(24 - column));
      } else {
        PrintToDocument("\n");
        PrintBlanks(20);
      }
      PrintToDocument(" %.2s$", identification.currencySymbol);
    }
    PrintToDocument("%s", TotalizerColumn(*this, t, true).c_str());
    PrintItemAmounts(item, gross, net);
    saved.Restore(record);
    return true;
  }

  if (PrintCompactItemLine(record)) return true;

  PrintToDocument("%.3d ", receiptItemCount);
  const std::string code = Text(item.itemCode, sizeof item.itemCode);
  const std::string description = Text(item.description, sizeof item.description);
  if (code.size() + description.size() + 5 <= 48) {
    PrintToDocument("%s", code.c_str());
    PrintBlanks(leftAlignmentEnabled ? 1 : static_cast<u16>(44 - code.size() - description.size()));
    PrintToDocument("%s", description.c_str());
    if (leftAlignmentEnabled) PrintToDocument("\n");
  } else {
    PrintToDocument("%s %s\n", code.c_str(), description.c_str());
  }
  const std::string unit = UnitText(item);
  if (unit.size() < 2) PrintBlanks(static_cast<u16>(2 - unit.size()));
  PrintToDocument("%s%s X %s%s", Formatted(item.quantity, 'F', 8).c_str(), unit.c_str(),
                  Formatted(item.unitPrice, 'f', -11).c_str(), TotalizerColumn(*this, t, false).c_str());
  PrintItemAmounts(item, gross, net);
  saved.Restore(record);
  return true;
}
