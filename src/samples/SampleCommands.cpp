// Command records for fixtures and sample dumps (see mfd/SampleCommands.h).
#include "samples/SampleCommands.h"

#include "format/InternalCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr u8 kEsc = 0x1B;

// Copies at most width bytes and writes no terminator. Callers pass the field size less one, so
// the last byte keeps what MakeInternalCommand put there.
void PutField(char* at, const std::string& text, std::size_t width) {
  const std::size_t n = std::min(text.size(), width);
  std::memcpy(at, text.data(), n);
}

// A small linear congruential sequence: deterministic sample values.
u32 Next(u32* s) {
  *s = *s * 1103515245u + 12345u;
  // The low bits of a power-of-two congruential state repeat quickly, so they are dropped; the
  // result has 24 bits.
  return (*s >> 8) & 0xFFFFFF;
}

const char* const kDescriptions[] = {"ARROZ TIPO 1 5KG", "FEIJAO CARIOCA", "OLEO DE SOJA 900ML",
                                     "CAFE TORRADO 500G", "ACUCAR CRISTAL", "LEITE INTEGRAL 1L",
                                     "SABAO EM PO", "DETERGENTE NEUTRO", "PAO FRANCES KG",
                                     "BANANA PRATA KG"};
const char* const kMethods[] = {"Dinheiro", "Cartao Credito", "Cartao Debito", "Cheque"};

// The amount, or one cent less than limit when it is not below it (0 when
// limit is a cent or less).
Int96 BelowCapped(const Int96& amount, const Int96& limit) {
  // Amounts carry four decimals, so 100 is one cent: an amount of 5000 against a limit of 2500
  // gives 2400, and an equal amount is cut too.
  if (amount < limit) return amount;
  const Int96 cap = limit - Int96(100);
  return cap.IsNonNegative() ? cap : Int96(0);
}

}  // namespace

CommandRecord MakeSampleCommand(u8 code, const std::vector<u8>& parameters, EcfTime time,
                                EcfTime documentTime) {
  CommandRecord r;
  r.command[0] = kEsc;
  r.command[1] = code;
  // Two bytes are reserved for ESC and the code; parameters beyond the remaining capacity are cut
  // without an error.
  const std::size_t n = std::min<std::size_t>(parameters.size(), CommandRecord::kCommandCapacity - 2);
  // An empty vector may give a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (n > 0) std::memcpy(r.command + 2, parameters.data(), n);
  r.length = static_cast<u16>(2 + n);
  r.time = time;
  r.documentTime = documentTime;
  return r;
}

CommandRecord MakeItemSaleCommand(const SampleItem& item) {
  ItemSaleCommand c = MakeInternalCommand<ItemSaleCommand>(kEsc, kItemSaleCommandCode);
  PutField(c.itemCode, item.code, sizeof c.itemCode - 1);
  PutField(c.description, item.description, sizeof c.description - 1);
  // Only five bits are kept, so an index of 33 would be stored as 1.
  c.totalizer = static_cast<u8>(item.taxIndex & 0x1F);
  c.unitPrice = item.unitPrice;
  c.quantity = item.quantity;
  c.unit[0] = static_cast<u8>(item.unit[0]);
  c.unit[1] = static_cast<u8>(item.unit[1]);
  c.surcharge = item.surcharge;
  c.discount = item.discount;
  c.discountPercent = item.thirdAmount;
  c.rounding = item.rounding;
  CommandRecord r;
  StoreInternalCommand(r, c);
  return r;
}

CommandRecord MakeAmountsCommand(const Int96& a1, const Int96& a2, const Int96& a3, const Int96& a4) {
  SubtotalAdjustmentCommand c =
      MakeInternalCommand<SubtotalAdjustmentCommand>(kEsc, kSubtotalAdjustmentCommandCode);
  // The amounts come first and the percents after them, each pair with the surcharge before the
  // discount.
  c.surcharge = a1;
  c.discount = a2;
  c.surchargePercent = a3;
  c.discountPercent = a4;
  CommandRecord r;
  StoreInternalCommand(r, c);
  return r;
}

CommandRecord MakeTextCommand(u8 code, const std::string& text, EcfTime time) {
  std::vector<u8> bytes(text.begin(), text.end());
  // For 0x22 the record time is zero and the given time becomes the document time; the other codes
  // do the reverse.
  if (code == 0x22) return MakeSampleCommand(code, bytes, EcfTime(0u), time);
  return MakeSampleCommand(code, bytes, time);
}

CommandRecord MakeInstallmentCommand(u8 method, const Int96& amount, u8 count, const std::string& text,
                                     EcfTime time) {
  PaymentCommand c = MakeInternalCommand<PaymentCommand>(kEsc, kPaymentCommandCode);
  c.methodIndex = static_cast<u8>(method & 0x1F);  // the stream codes 5 bits
  c.amount = amount;
  // Five bits hold 0 to 31; a count of 32 would wrap to 0.
  c.instalments = static_cast<u8>(count & 0x1F);
  PutField(c.text, text, sizeof c.text - 1);
  CommandRecord r;
  StoreInternalCommand(r, c);
  r.time = time;
  return r;
}

std::vector<SampleCommand> MakeSampleDay(EcfTime start, u32 receipts, u32* coo, u32 seed) {
  std::vector<SampleCommand> out;
  u32 s = seed * 2654435761u + 1;
  EcfTime t = start;
  // The counter is read through the pointer at each call, so *coo must be raised before the first
  // command of a document is added; later commands of that document then share the number.
  auto add = [&](const CommandRecord& r) { out.push_back({r, *coo}); };
  // Moves the day's one clock and returns the new time. Commands given plain t share the time of
  // the last tick.
  auto tick = [&](u32 seconds) {
    t = t + seconds;
    return t;
  };
  for (u32 n = 0; n < receipts; ++n) {
    ++*coo;
    // Receipt: opening, items, a subtotal adjustment, an installment line
    // and the payment with its text.
    add(MakeSampleCommand(0x00, {}, tick(30 + Next(&s) % 600)));
    const u32 items = 1 + Next(&s) % 6;
    // The receipt's net so far, so that every adjustment stays below what
    // it adjusts, as the printer demands.
    Int96 net(0);
    for (u32 i = 0; i < items; ++i) {
      SampleItem item;
      const u32 pick = Next(&s) % 10;
      char code[16];
      // Ten padded digits after the prefix make 13 characters, which fit with the terminator: pick
      // 3 gives 7890001023757, then stored with a leading A.
      std::snprintf(code, sizeof code, "789%010u", 1000000u + pick * 7919u);
      item.code = pick % 3 == 0 ? std::string("A") + code : code;
      item.description = kDescriptions[pick];
      item.taxIndex = static_cast<u8>(pick % 4);
      item.unitPrice = Int96(static_cast<int>(1000 * (10 + pick * 37)));
      // About one item in four gets a quantity from 0.2500 to 10.0000 in quarter steps; the others
      // keep the default 1.0000.
      if (Next(&s) % 4 == 0) item.quantity = Int96(static_cast<int>(2500 * (1 + Next(&s) % 40)));
      const Int96 value = item.quantity.MultiplyDecimal(item.unitPrice);
      // Capping against the unadjusted value keeps the line above zero: a value of 0.2500 with a
      // drawn discount of 0.5000 is discounted by 0.2400.
      if (Next(&s) % 5 == 0) item.discount = BelowCapped(Int96(static_cast<int>(100 * (1 + Next(&s) % 50))), value);
      if (Next(&s) % 7 == 0) item.surcharge = BelowCapped(Int96(static_cast<int>(100 * (1 + Next(&s) % 30))), value);
      net += value + item.surcharge - item.discount;
      add(MakeItemSaleCommand(item));
    }
    // The subtotal (with a surcharge now and then) fixes the amount due.
    Int96 due = net;
    if (Next(&s) % 3 == 0) {
      const Int96 surcharge = BelowCapped(Int96(static_cast<int>(100 * (Next(&s) % 500))), net);
      due += surcharge;
      // The percent is a separate draw; it is not derived from the surcharge and does not enter
      // the amount due.
      add(MakeAmountsCommand(surcharge, Int96(0), Int96(static_cast<int>(Next(&s) % 1000)), Int96(0)));
    } else {
      add(MakeAmountsCommand(Int96(0), Int96(0), Int96(0), Int96(0)));
    }
    const char* method = kMethods[Next(&s) % 4];
    if (Next(&s) % 4 == 0) {
      // An instalment payment of the whole amount due.
      add(MakeInstallmentCommand(static_cast<u8>(Next(&s) % 4), due, static_cast<u8>(1 + Next(&s) % 12),
                                 "PARCELADO", t));
    }
    add(MakeTextCommand(0x22, method, tick(5 + Next(&s) % 60)));
    // Every few receipts a management report of text lines.
    if (n % 5 == 4) {
      ++*coo;
      add(MakeTextCommand(0x14, "RELATORIO GERENCIAL", tick(20)));
      char line[64];
      std::snprintf(line, sizeof line, "CAIXA %02u OPERADOR %03u", n % 7, Next(&s) % 1000);
      add(MakeTextCommand(0x43, line, t));
      add(MakeTextCommand(0x43, "------------------------------------------------", t));
      const EcfTime end = tick(3);
      add(MakeSampleCommand(0x15, {}, end, end));
    }
  }
  // X reading, then the Z reduction that ends the day.
  ++*coo;
  const EcfTime xTime = tick(60);
  // The document time runs 40 seconds past the record time without moving t; the Z reduction still
  // comes later, 120 seconds after xTime.
  add(MakeSampleCommand(0x06, {}, xTime, xTime + 40));
  ++*coo;
  const EcfTime zTime = tick(120);
  add(MakeSampleCommand(0x05, {}, zTime, zTime + 90));
  // The counter is left at the Z reduction's number. Starting from 0 with five receipts, it ends
  // at 8: five receipts, one report, the X reading and the Z reduction.
  return out;
}
