/*
 * Builds the receipt file piece by piece and appends each piece to one buffered writer. CreateFile
 * must come first and WriteFooter last; between them the Write methods format values from the
 * record and the state and pass them to AppendText. They share failed_: once it is set, later
 * pieces are dropped and WriteFooter does not commit, so callers need not check single writes.
 * receiptOpen_ and itemCounter_ follow the current receipt and decide whether a closing is written
 * and which number an item gets.
 */
#include "xml/XmlManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format/CommandRecord.h"
#include "format/EcfTime.h"
#include "format/FieldHelpers.h"
#include "format/InternalCommands.h"
#include "platform/ModuleState.h"
#include "state/EcfState.h"

CXmlManager g_XmlManager;

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n\n";
constexpr char kRootOpen[] = "\n<documentos>\n\n";
constexpr char kRootClose[] = "\n</documentos>\n\n";
constexpr char kReceiptClose[] = "</cupom_fiscal>\n\n";

// Command bytes of the item-cancel command: the item number, 4 ASCII digits.
constexpr std::size_t kCancelledItemAt = 2;
constexpr i8 kCancelledItemDigits = 4;

void ResetXmlManager() { g_XmlManager.Reset(); }
// The variable exists to run the registration during static initialisation; g_XmlManager is
// defined above it and so is constructed first.
const bool g_xmlManagerReset = platform::RegisterReset(&ResetXmlManager);

// A byte of code page 1252 that XML 1.0 can carry as it stands: control
// bytes cannot appear in a document at all, and five bytes name no
// character of the code page (a parser that decodes the file rejects them).
char XmlSafeByte(unsigned char c) {
  if (c < 0x20) return ' ';
  if (c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return '?';
  return static_cast<char>(c);
}

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  // vsnprintf returns the length the full text would have, so it is bounded to the 127 characters
  // the buffer can hold.
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                          : sizeof buffer - 1);
}

// The value goes in as it stands, so text from the dump must pass through XmlEscapedText first.
std::string Element(const char* indent, const char* name, const std::string& value) {
  return std::string(indent) + "<" + name + ">" + value + "</" + name + ">\n";
}

// The text without its trailing blanks.
std::string TrimmedField(const char* text, std::size_t limit) {
  std::size_t n = BoundedLength(text, limit);
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, n);
}

}  // namespace

std::string XmlEscapedText(const char* text, std::size_t limit) {
  std::string out;
  const std::size_t n = BoundedLength(text, limit);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = XmlSafeByte(static_cast<unsigned char>(text[i]));
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string XmlAmount(const Int96& amount) {
  char text[Int96::FormatBufferSize(0)];
  return amount.Format(text, 'f', 0);
}

// Totalizers 16 to 21 are answered by letters before any rate is looked up. A 5 % ICMS rate is
// formatted with one leading blank, which is skipped, and gives T5,00%.
std::string XmlRateText(u8 totalizer, const EcfState& state) {
  switch (totalizer) {
    case 16: case 19: return "FF";
    case 17: case 20: return "II";
    case 18: case 21: return "NN";
    default: break;
  }
  char rate[Int96::FormatBufferSize(6)];
  Int96(state.GetTaxRate(totalizer)).Format(rate, '%', 6);
  // The rate is right-aligned in six characters; a rate of 100 % or more
  // fills them.
  const char* digits = rate;
  while (*digits == ' ') ++digits;
  return std::string(state.GetTaxKind(totalizer) == 0 ? "T" : "S") + digits;
}

// The counters and failed_ are reset before Begin, so nothing of an earlier export, even a failed
// one, carries over. When Begin fails, failed_ stays set and later writes do nothing.
bool CXmlManager::CreateFile(const std::string& path, const std::vector<std::string>& inputs, std::string* error) {
  file_.Abort();
  path_ = path;
  failed_ = false;
  receiptOpen_ = 0;
  itemCounter_ = 1;
  if (!file_.Begin(path, inputs, error)) {
    failed_ = true;
    return false;
  }
  AppendText(kDeclaration);
  AppendText(kRootOpen);
  return !failed_;
}

void CXmlManager::AppendText(const std::string& text) {
  if (failed_) return;
  if (!file_.IsActive() || !file_.Write(text)) failed_ = true;
}

// Does not look at receiptOpen_: the caller must have ended the previous receipt, or the elements
// would nest.
void CXmlManager::WriteReceiptStart(const CommandRecord* record, const EcfState* state) {
  receiptOpen_ = 1;
  itemCounter_ = 1;
  const PackedDateTime t(record->time);
  std::string piece = "<cupom_fiscal>\n";
  piece += Element("\t", "hora_inicio",
                   Line("%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute, t.second));
  piece += Element("\t", "coo", Line("%u", static_cast<unsigned>(state->GetCoo())));
  piece += Element("\t", "ccf", Line("%u", static_cast<unsigned>(state->GetCcf())));
  AppendText(piece);
}

void CXmlManager::WriteItemSale(const CommandRecord* record, const EcfState* state) {
  const ItemSaleCommand item = LoadInternalCommand<ItemSaleCommand>(*record);
  std::string description = TrimmedField(item.description, sizeof item.description);
  std::string kept;
  for (char c : description) {
    // With '&' removed here, the escaping below has only '<' and '>' left to replace in a
    // description.
    if (c != '#' && c != '&') kept += c;
  }
  const std::string code = TrimmedField(item.itemCode, sizeof item.itemCode);

  std::string piece = "\t<venda_de_item>\n";
  piece += Element("\t\t", "ordem", Line("%u", static_cast<unsigned>(itemCounter_)));
  // Advanced after use, so itemCounter_ - 1 is the number of the latest sale, on which
  // WritePreviousItemCancel relies.
  ++itemCounter_;
  piece += Element("\t\t", "codigo", XmlEscapedText(code.c_str(), code.size()));
  piece += Element("\t\t", "descricao", XmlEscapedText(kept.c_str(), kept.size()));
  piece += Element("\t\t", "quantidade", XmlAmount(item.quantity));
  piece += Element("\t\t", "valor_unitario", XmlAmount(item.unitPrice));
  // The item's surcharge is added to the product: 2 x 10,00 with a surcharge of 1,00 gives 21,00.
  piece += Element("\t\t", "valor_bruto", XmlAmount(item.quantity.MultiplyDecimal(item.unitPrice) + item.surcharge));
  piece += Element("\t\t", "aliquota", XmlRateText(item.totalizer, *state));
  piece += "\t</venda_de_item>\n";
  AppendText(piece);
}

namespace {

std::string ItemCancelElement(u32 item) {
  return "\t<cancelamento_de_item>\n" + Element("\t\t", "item_cancelado", Line("%u", static_cast<unsigned>(item))) +
         "\t</cancelamento_de_item>\n";
}

std::string TotalsElements(const Int96& subtotal, const Int96& surcharge, const Int96& discount, const Int96& total) {
  return Element("\t", "subtotal", XmlAmount(subtotal)) + Element("\t", "acrescimo", XmlAmount(surcharge)) +
         Element("\t", "desconto", XmlAmount(discount)) + Element("\t", "total", XmlAmount(total));
}

std::string PaymentElements(const Int96& paid, const Int96& change) {
  return Element("\t", "soma_pgto", XmlAmount(paid)) + Element("\t", "troco", XmlAmount(change));
}

}  // namespace

void CXmlManager::WritePreviousItemCancel(const CommandRecord*, const EcfState*) {
  AppendText(ItemCancelElement(itemCounter_ - 1));
}

void CXmlManager::WriteItemCancel(const CommandRecord* record, const EcfState*) {
  // The number is in bytes 2 to 5, so the digits 0012 cancel item 12. The sale element already
  // written stays in the file.
  AppendText(ItemCancelElement(ParseDecimalDigits(record->command + kCancelledItemAt, kCancelledItemDigits)));
}

void CXmlManager::WriteTotals(const CommandRecord* record, const EcfState* state) {
  const SubtotalAdjustmentCommand adjustment = LoadInternalCommand<SubtotalAdjustmentCommand>(*record);
  WriteTotals(adjustment.surcharge, adjustment.discount, state);
}

void CXmlManager::WriteTotals(const Int96& surcharge, const Int96& discount, const EcfState* state) {
  const Int96 total = state->GetNetSale();
  // The net sale is taken as having the adjustments already applied, so the subtotal is worked
  // back from it: 95,00 net with 10,00 discount and 5,00 surcharge gives 100,00.
  const Int96 subtotal = total + discount - surcharge;
  AppendText(TotalsElements(subtotal, surcharge, discount, total));
}

void CXmlManager::WriteReceiptEnd(const Int96& paid, const Int96& change) {
  // Makes a repeated call do nothing, which lets the hook call this at each opening and at the end
  // of the walk without checking.
  if (receiptOpen_ == 0) return;
  AppendText(PaymentElements(paid, change) + kReceiptClose);
  receiptOpen_ = 0;
  itemCounter_ = 1;
}

void CXmlManager::WriteReceiptCancel(const CommandRecord*, const EcfState* state) {
  std::string piece;
  // An open receipt is completed first, so that the cancellation stands after it and not inside
  // it. With the receipt already closed, only the cancellation is written.
  if (receiptOpen_ != 0) {
    const Int96 zero(0);
    piece = TotalsElements(zero, zero, zero, zero) + PaymentElements(zero, zero) + kReceiptClose;
    receiptOpen_ = 0;
  }
  piece += "<cancelamento_de_cupom_fiscal>\n";
  piece += Element("\t", "coo_do_cupom_cancelado", Line("%u", static_cast<unsigned>(state->GetLastReceiptCoo())));
  piece += "</cancelamento_de_cupom_fiscal>\n\n";
  AppendText(piece);
}

bool CXmlManager::WriteFooter(std::string* error) {
  AppendText(kRootClose);
  // Tested after the closing root is appended, so a failure of that last write also prevents the
  // commit.
  if (failed_) {
    file_.Abort();
    if (error != nullptr) *error = "write failed";
    return false;
  }
  std::string why;
  if (!file_.Commit(&why)) {
    failed_ = true;
    if (error != nullptr) *error = why;
    return false;
  }
  return true;
}

// Drops only the file; the flags and counters stay as they are until CreateFile or Reset sets them
// again.
void CXmlManager::Abort() { file_.Abort(); }

void CXmlManager::Reset() {
  file_.Abort();
  path_.clear();
  failed_ = false;
  receiptOpen_ = 0;
  itemCounter_ = 1;
}
