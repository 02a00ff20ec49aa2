// CXmlManager: the writer of the XML file of fiscal receipts.
//
// One module-wide instance (g_XmlManager) owns the output of an XML export
// and writes every piece of it while the walk runs. The file, code page 1252,
// LF line ends, TAB indentation:
//
//   <?xml version="1.0" encoding="windows-1252"?>
//
//
//   <documentos>
//
//   <cupom_fiscal>
//   	<hora_inicio>15/03/2024 08:05:00</hora_inicio>     DD/MM/YYYY hh:mm:ss
//   	<coo>2</coo>
//   	<ccf>1</ccf>
//   	<venda_de_item>                                    once per item sale
//   		<ordem>1</ordem>                               1, 2, ... in the receipt
//   		<codigo>7891234567890</codigo>
//   		<descricao>ARROZ TIPO 1 5KG</descricao>        '#' and '&' taken out
//   		<quantidade>1,00</quantidade>
//   		<valor_unitario>22,90</valor_unitario>
//   		<valor_bruto>22,90</valor_bruto>               qty x price cut to cents, + surcharge
//   		<aliquota>T18,00%</aliquota>                   T/S rate, FF, II or NN
//   	</venda_de_item>
//   	<cancelamento_de_item>                             a cancelled item
//   		<item_cancelado>2</item_cancelado>
//   	</cancelamento_de_item>
//   	<subtotal>..</subtotal> <acrescimo>..</acrescimo> <desconto>..</desconto> <total>..</total>
//   	<soma_pgto>50,00</soma_pgto>
//   	<troco>0,00</troco>
//   </cupom_fiscal>
//
//   <cancelamento_de_cupom_fiscal>
//   	<coo_do_cupom_cancelado>4</coo_do_cupom_cancelado>
//   </cancelamento_de_cupom_fiscal>
//
//
//   </documentos>
//
// (Each element line stands on its own line; the subtotal group is four
// lines.) Amounts have four implied decimals and are printed with a decimal
// comma, two to four decimals ("0,00", "12,345"); rates with two decimals
// and a '%'. Texts taken from the dump (item codes and descriptions) are
// bounded by their fields, escaped for XML ('&', '<', '>'), and bytes that
// XML or the code page cannot carry become '?' (control bytes become blanks).
//
// The output is written through a safe writer: the file appears, whole, only
// when WriteFooter commits it; a failed write, a walk that did not finish or
// an export that failed leaves no file (and an older file of that name as it
// was).
#pragma once

#include <string>
#include <vector>

#include "format/Int96.h"
#include "format/Types.h"
#include "platform/SafeFile.h"

struct CommandRecord;
struct EcfState;

// The tax totalizer indexes of the substitution, exempt and non-taxed items
// (ICMS 16..18, ISSQN 19..21).
constexpr u8 kXmlTotalizerF = 16;
constexpr u8 kXmlTotalizerNs = 21;

class CXmlManager {
 public:
  CXmlManager() = default;
  virtual ~CXmlManager() = default;
  CXmlManager(const CXmlManager&) = delete;
  CXmlManager& operator=(const CXmlManager&) = delete;

  // Starts a new file at path (inputs: files of the call that the output
  // must not replace) with the declaration and the opening root element,
  // and resets the counters. False, with *error, when it cannot be begun.
  bool CreateFile(const std::string& path, const std::vector<std::string>& inputs, std::string* error);
  // Appends one piece; a failure is kept and makes WriteFooter fail.
  void AppendText(const std::string& text);

  void WriteReceiptStart(const CommandRecord* record, const EcfState* state);
  void WriteItemSale(const CommandRecord* record, const EcfState* state);
  void WritePreviousItemCancel(const CommandRecord* record, const EcfState* state);
  void WriteItemCancel(const CommandRecord* record, const EcfState* state);
  // The totals of a closing whose adjustments the record carries (the
  // start of the closing, in its internal form).
  void WriteTotals(const CommandRecord* record, const EcfState* state);
  // The totals of a closing with the adjustments given (a closing in steps,
  // whose total command carries none).
  void WriteTotals(const Int96& surcharge, const Int96& discount, const EcfState* state);
  // Closes the open receipt with the paid sum and the change given (nothing
  // when no receipt is open).
  void WriteReceiptEnd(const Int96& paid, const Int96& change);
  void WriteReceiptCancel(const CommandRecord* record, const EcfState* state);

  // Appends the closing root element and puts the file in place: true when
  // every piece was written and the file committed, else false with *error
  // (the file then does not appear).
  bool WriteFooter(std::string* error);
  // Drops the file being written (an export that failed).
  void Abort();

  u32 ReceiptOpen() const { return receiptOpen_; }
  u32 ItemCounter() const { return itemCounter_; }
  const std::string& Path() const { return path_; }

  // Back to the load-time state (module reset).
  void Reset();

 private:
  std::string path_;
  platform::BufferedFileWriter file_;
  bool failed_ = false;
  u32 receiptOpen_ = 0;   // 1 from a receipt's opening to its closing element
  u32 itemCounter_ = 1;   // the ordem of the next item sale
};

extern CXmlManager g_XmlManager;

// Text helpers of the file (exposed for the tests).
// At most limit bytes of text (up to its first zero byte), escaped for an
// XML element in code page 1252.
std::string XmlEscapedText(const char* text, std::size_t limit);
// The amount with a decimal comma, two to four decimals.
std::string XmlAmount(const Int96& amount);
// The aliquota text of a tax totalizer index: "FF", "II", "NN", or 'T' (ICMS)
// or 'S' (ISSQN) and the rate ("T18,00%").
std::string XmlRateText(u8 totalizer, const EcfState& state);
