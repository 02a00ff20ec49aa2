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
#include <string_view>

#include "state/EcfState.h"
#include "state/EcfStateModuleValues.h"
#include "emulation/ReceiptCommon.h"
#include "format/CommandRecord.h"
#include "format/DocumentText.h"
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

// The rate of a tax totalizer ("18,00%"), written into rate.
using RateBuffer = char[Int96::FormatBufferSize(6)];
const char* RateText(const EcfState& state, u8 index, RateBuffer& rate) {
  return Int96(static_cast<u32>(state.GetTaxRate(index))).Format(rate, '%', 6);
}

char RateKind(const EcfState& state, u8 index) { return state.IsIssqnTotalizer(index) ? 'S' : 'T'; }

// The unit characters: up to two, ending at a zero byte.
std::string_view UnitText(const ItemSaleCommand& item) {
  const std::size_t length = item.unit[0] == 0 ? 0 : item.unit[1] == 0 ? 1 : 2;
  return {reinterpret_cast<const char*>(item.unit), length};
}

// The 10-column totalizer column of the two-line and passenger forms.
void PutTotalizerColumn(DocumentText& text, const EcfState& state, u8 t, bool passenger) {
  if (t >= kTotalizerF) {
    text.Put(FixedTotalizerColumn(t));
    return;
  }
  RateBuffer rate;
  if (DumpHasConv2907()) {
    if (passenger && DumpHasReducedItemLine()) {
      // The column of this combination follows the others: three blanks,
      // the kind and the rate number, blank-padded to 10 columns.
      text.Put("   ").PutChar(RateKind(state, t)).PutDigits(t + 1, 2).Put("    ");
    } else {
      text.PutDigits(t + 1, 2).PutChar(RateKind(state, t)).Put(RateText(state, t, rate)).Put(" ");
    }
  } else {
    text.PutChar(RateKind(state, t)).Put(RateText(state, t, rate)).Put("   ");
  }
}

// Step 4 of the two-line form: the surcharge, discount and value lines.
void PrintItemAmounts(const ItemSaleCommand& item, const Int96& gross, const Int96& net) {
  const bool surcharge = !item.surcharge.IsZero();
  const bool discount = !item.discount.IsZero();
  if (surcharge) {
    // The amount right-aligned in 12 columns with '+' just before its first digit.
    const std::string field = PlusField(item.surcharge, 'V', 11);
    PrintText("\n");
    DocumentText().Put("acr\x82scimo ").Put(field).Put("            ").PutAmount(gross, 'V', 13).Print();
    PrintText("G\n");
  }
  if (discount) {
    if (!surcharge) {
      DocumentText().PutAmount(gross, 'V', 13).Print();
      PrintText("G\n");
    }
    DocumentText shown;
    if (item.discountPercent.IsZero()) {
      shown.Put("desconto   ").PutAmount(-item.discount, 'V', 11);
    } else {
      shown.Put("desconto   ").PutAmount(item.discountPercent, '%', 11);
    }
    shown.Put("            ").PutAmount(net, 'V', 13).Put("\n").Print();
  }
  if (!surcharge && !discount) {
    DocumentText().PutAmount(net, 'V', 13).Print();
    PrintText("G\n");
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

std::string_view Text(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

}  // namespace

namespace {

// The compact line as it is built: pieces are taken while the whole stays
// within 56 characters.
class CompactLine {
 public:
  CompactLine() {}  // the text is set as pieces are taken
  // Appends the pieces when they fit beside the text; false, and nothing
  // appended, otherwise.
  bool Append(std::initializer_list<std::string_view> pieces) {
    std::size_t total = 0;
    for (const std::string_view piece : pieces) total += piece.size();
    if (used_ + total > kCompactLineMax) return false;
    for (const std::string_view piece : pieces) {
      std::memcpy(text_ + used_, piece.data(), piece.size());
      used_ += piece.size();
    }
    return true;
  }
  bool Append(const DocumentText& piece) { return Append({piece.View()}); }
  std::size_t Used() const { return used_; }
  std::string_view View() const { return {text_, used_}; }

 private:
  char text_[kCompactLineMax];
  std::size_t used_ = 0;
};

}  // namespace

bool EcfState::PrintCompactItemLine(CommandRecord* record) {
  const ItemSaleCommand item = LoadInternalCommand<ItemSaleCommand>(*record);
  if (!item.surcharge.IsZero() || !item.discount.IsZero() || !compactItemLines) return false;
  const u8 t = item.totalizer;
  const bool reduced = DumpHasReducedItemLine();
  CompactLine line;
  if (!line.Append(DocumentText().PutDigits(receiptItemCount, reduced ? 1 : 3).Put(" "))) return false;
  if (!line.Append({Text(item.itemCode, sizeof item.itemCode)})) return false;
  const std::string_view description = Text(item.description, sizeof item.description);
  if (description.size() >= kCompactDescriptionLimit) return false;
  if (!line.Append({" ", description, " "})) return false;
  char amount[Int96::FormatBufferSize(0)];
  if (!line.Append({item.quantity.Format(amount, 'F', 0)})) return false;
  if (!line.Append({UnitText(item)})) return false;
  if (item.quantity != Int96(10000)) {
    if (!line.Append({"x", item.unitPrice.Format(amount, 'f', 0)})) return false;
  }
  RateBuffer rate;
  if (t >= kTotalizerF) {
    if (!line.Append({kFixedCompact[t - kTotalizerF]})) return false;
  } else if (DumpHasConv2907()) {
    if (reduced) {
      if (!line.Append(DocumentText().Put(" ").PutChar(RateKind(*this, t)).PutNumber(t + 1).Put(" "))) return false;
    } else {
      if (!line.Append(DocumentText().Put(" ").PutDigits(t + 1, 2))) return false;
      if (!line.Append(DocumentText().PutChar(RateKind(*this, t)).Put(RateText(*this, t, rate)).Put(" "))) return false;
    }
  } else {
    if (!line.Append(DocumentText().Put(" ").PutChar(RateKind(*this, t)).Put(RateText(*this, t, rate)).Put(" "))) {
      return false;
    }
  }
  // The gross value, right-aligned to end at column 56; the line is refused
  // when its 'f' or its 'V' form does not fit. The 'V' form (two decimals)
  // is never longer than the 'f' form (two to four), so only the 'f' form
  // is measured.
  const Int96 gross = ScratchAmount(kScratchGross);
  const std::string_view value = gross.Format(amount, 'f', 0);
  const std::size_t room = kCompactLineMax - line.Used();
  if (value.size() > room) return false;
  if (!line.Append({DocumentText().PutBlanks(static_cast<int>(room - value.size())).View(), value})) return false;

  // Condensed on, the line, condensed off, ESC ' ' with a zero parameter.
  DocumentText().Put("\x1B\x0F\x1B \x01").Put(line.View()).Put("\x1BH\x1B ").PutChar(0).Print();
  PrintText("G\n");
  DocumentText().Put("\x1B\x0F\x1B \x01\x1BH\x1B ").PutChar(0).Print();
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
    const auto currency = [this] {
      DocumentText().Put(" ").PutBounded(identification.currencySymbol, 2).Put("$").Print();
    };
    if (receiptItemCount == 1) {
      PrintText("TARIFA");
      PrintBlanks(14);
      currency();
    } else {
      const std::string_view description = Text(item.description, sizeof item.description);
      PrintText(description);
      const std::size_t column = (description.size() + 4) % 48;
      if (column <= 24) {
        PrintBlanks(static_cast<u16>(24 - column));
      } else {
        PrintText("\n");
        PrintBlanks(20);
      }
      currency();
    }
    DocumentText column;
    PutTotalizerColumn(column, *this, t, true);
    column.Print();
    PrintItemAmounts(item, gross, net);
    saved.Restore(record);
    return true;
  }

  if (PrintCompactItemLine(record)) return true;

  DocumentText().PutDigits(receiptItemCount, 3).Put(" ").Print();
  const std::string_view code = Text(item.itemCode, sizeof item.itemCode);
  const std::string_view description = Text(item.description, sizeof item.description);
  if (code.size() + description.size() + 5 <= 48) {
    PrintText(code);
    PrintBlanks(leftAlignmentEnabled ? 1 : static_cast<u16>(44 - code.size() - description.size()));
    PrintText(description);
    if (leftAlignmentEnabled) PrintText("\n");
  } else {
    DocumentText().Put(code).Put(" ").Put(description).Put("\n").Print();
  }
  const std::string_view unit = UnitText(item);
  if (unit.size() < 2) PrintBlanks(static_cast<u16>(2 - unit.size()));
  DocumentText quantity;
  quantity.PutAmount(item.quantity, 'F', 8).Put(unit).Put(" X ").PutAmount(item.unitPrice, 'f', -11);
  PutTotalizerColumn(quantity, *this, t, false);
  quantity.Print();
  PrintItemAmounts(item, gross, net);
  saved.Restore(record);
  return true;
}
