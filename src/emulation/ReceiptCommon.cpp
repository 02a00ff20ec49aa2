// Pieces shared by the fiscal receipt commands (see ReceiptCommon.h).
#include "emulation/ReceiptCommon.h"

#include "format/FieldHelpers.h"
#include "format/ModelFeatures.h"

namespace receipt {

// The space put in front guarantees a column for the sign even when the digits fill the whole
// width. "   1,50" becomes "   +1,50", one character longer than width.
std::string PlusField(const Int96& amount, char style, i16 width) {
  std::string field = " " + Formatted(amount, style, width);
  const std::size_t first = field.find_first_not_of(' ');
  if (first != std::string::npos && first > 0) field[first - 1] = '+';
  return field;
}

const char* FixedTotalizerColumn(u8 index) {
  static const char* const kColumns[6] = {"   F1     ", "   I1     ", "   N1     ",
                                          "   FS1    ", "   IS1    ", "   NS1    "};
  // The range check comes before the subtraction, so an index outside the fixed totalizers gives
  // an empty text and never reaches the array.
  return index >= kTotalizerF && index < kPartialTotalizers ? kColumns[index - kTotalizerF] : "";
}

Int96 TwoDecimalAmount(const u8* digits, u16 count) {
  Int96 v(0);
  // The digits "1250" mean 12.50 and are stored as 125000.
  v.ParseDigitsTimes100(reinterpret_cast<const char*>(digits), count);
  return v;
}

void CleanConsumerFields(CommandRecord* record, u16 id, u16 name, u16 address) {
  if (*Param(record, id) != 0) BlankControlChars(Param(record, id), kConsumerIdLength);
  if (*Param(record, name) != 0) BlankControlChars(Param(record, name), kConsumerNameLength);
  u8* text = Param(record, address);
  if (text[0] != 0) {
    // Blanking stops at the address's zero, so the terminator and the bytes behind it stay as they
    // are; without a zero the full 80 bytes are handled.
    const void* zero = std::memchr(text, 0, kConsumerAddressLength);
    const u16 length = zero != nullptr ? static_cast<u16>(static_cast<const u8*>(zero) - text)
                                       : kConsumerAddressLength;
    BlankControlChars(text, length);
  }
}

namespace {
void CopyText(char* out, const char* in, std::size_t width) {
  // Reads at most width bytes, so a field that fills its width without a zero is still copied
  // whole; out must have room for width + 1.
  const std::size_t n = strnlen(in, width);
  std::memcpy(out, in, n);
  out[n] = 0;
}
}  // namespace

ConsumerTexts::ConsumerTexts(const CommandRecord* record, u16 idAt, u16 nameAt, u16 addressAt) {
  CopyText(id, ParamText(record, idAt), kConsumerIdLength);
  CopyText(name, ParamText(record, nameAt), kConsumerNameLength);
  CopyText(address, ParamText(record, addressAt), kConsumerAddressLength);
}

bool DumpHasConv2907() { return DumpModelHasFeature(ModelFeature::kConv2907, ""); }

bool DumpHasReducedItemLine() { return DumpModelHasFeature(ModelFeature::kReducedItemLine, ""); }

bool StateHasAdjustmentTreatment(const EcfState& state) {
  // One byte longer than the state's field and zeroed, so the text is terminated even when the
  // version fills the field.
  char firmware[sizeof state.firmwareVersion + 1] = {};
  std::memcpy(firmware, state.firmwareVersion, sizeof state.firmwareVersion);
  return ModelHasFeature(ModelFeature::kConv2907TratamentoAcrDesc, state.identification.model, firmware);
}

void ResetPendingAdjustments(EcfState& state) {
  state.subtotalIssued = 0;
  std::memset(state.paddingAfterSubtotalIssued, 0, sizeof state.paddingAfterSubtotalIssued);
  state.pendingSubtotalDiscount = Int96(0);
  state.pendingSubtotalSurcharge = Int96(0);
  state.pendingSurchargeCancelled = Int96(0);
}

Int96 IcmsRatio(const EcfState& state) {
  const Int96 net = state.receiptTotals.GetNetSales();
  // Avoids a division by zero. For a net of 100.00 with an ISSQN part of 25.00 the result is
  // 0.7500.
  if (net.IsZero()) return Int96(0);
  const Int96 issqn = state.receiptTotals.GetIssqnTotal(state.GetProgramming());
  return (net - issqn).DivideDecimal(net);
}

}  // namespace receipt
