// Records E14 to E21: the documents replayed from the detail tape, read
// back from the work files, and the named totals of the reductions Z.
//
//   E14  fiscal receipts                  CF.dat    data read, a model row with a
//   E15  their items                      VI.dat      detail-tape memory (any row
//   E16  other documents                  OD.dat      in mode 4)
//   E17  non-fiscal totals of the Zs      list      no gate
//   E18  payment-method totals of the Zs  list      no gate
//   E19  non-fiscal documents             CNF.dat   data read, a row with a
//   E20  their entries                    VINF.dat    detail-tape memory, every mode
//   E21  payments                         MP.dat    as E14
//
// A work file that cannot be opened gives no line at all; a short record at
// its end is not used. A writer that wrote no line writes one placeholder
// line, unless the CAT52 flag is set. Printed texts (buyer, description,
// totalizer and payment names) are translated from the printer's code page.
#include <cstdio>
#include <cstring>

#include "cotepe/RegFileFields.h"
#include "cotepe/RegManager.h"

namespace {

constexpr u32 kE14 = 13, kE15 = 14, kE16 = 15, kE17 = 16, kE18 = 17, kE19 = 18, kE20 = 19, kE21 = 20;

// Numbers the lines of one document: restarts at 1 when the document number
// or the user number changes.
class LineNumbering {
 public:
  std::string Next(const std::string& document, const std::string& user) {
    if (document != document_ || user != user_) {
      counter_ = 1;
      document_ = document;
      user_ = user;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%03u", counter_++);
    return text;
  }

 private:
  std::string document_ = "******";
  std::string user_ = "**";
  u32 counter_ = 1;
};

}  // namespace

// Fields 8 to 19 of E14 and E19, the same positions of the document record.
void CRegManager::SetDocumentFields(CRegRegistro& line, u32 recordIndex, const CotepeDocumentRecord& d) const {
  line.SetField(recordIndex, 8, FieldText(d.date, 8), 0);
  line.SetField(recordIndex, 9, FieldText(d.subtotal, 14), 0);
  line.SetField(recordIndex, 10, FieldText(d.discount, 13), 0);
  line.SetField(recordIndex, 11, CharText(d.discountKind), 0);
  line.SetField(recordIndex, 12, FieldText(d.surcharge, 13), 0);
  line.SetField(recordIndex, 13, CharText(d.surchargeKind), 0);
  line.SetField(recordIndex, 14, FieldText(d.netTotal, 14), 0);
  line.SetField(recordIndex, 15, CharText(d.cancelled), 0);
  line.SetField(recordIndex, 16, FieldText(d.cancelledSurcharge, 13), 0);
  line.SetField(recordIndex, 17, CharText(d.adjustmentOrder), 0);
  line.SetField(recordIndex, 18, TranslatedText(FieldText(d.buyerName, 40)), 0);
  line.SetField(recordIndex, 19, FieldText(d.buyerId, 14), 0);
}

// The placeholder of E14 and E19.
void CRegManager::WriteDocumentPlaceholder(u32 recordIndex) {
  const u32 w = counterWidth_;
  CRegRegistro line = NewLine();
  SetLineHead(line, recordIndex);
  line.SetField(recordIndex, 5, "00", 0);
  line.SetField(recordIndex, 6, "000000", w);
  line.SetField(recordIndex, 7, "000000", w);
  line.SetField(recordIndex, 8, "        ", 0);
  line.SetField(recordIndex, 9, "00000000000000", 0);
  line.SetField(recordIndex, 10, "0000000000000", 0);
  line.SetField(recordIndex, 11, " ", 0);
  line.SetField(recordIndex, 12, "0000000000000", 0);
  line.SetField(recordIndex, 13, " ", 0);
  line.SetField(recordIndex, 14, "00000000000000", 0);
  line.SetField(recordIndex, 15, " ", 0);
  line.SetField(recordIndex, 16, "0000000000000", 0);
  line.SetField(recordIndex, 17, " ", 0);
  line.SetField(recordIndex, 18, std::string(40, ' '), 0);
  line.SetField(recordIndex, 19, "00000000000000", 0);
  WriteRecordLine(line);
}

u32 CRegManager::WriteE14() {
  if (!DetailTapeAllowed(false)) return 0;
  CotepeWorkFileReader reader;
  if (!OpenWorkFile(reader, kCotepeFileCF, sizeof(CotepeDocumentRecord))) return 0;
  const u32 w = counterWidth_;
  bool any = false;
  CotepeDocumentRecord d;
  while (reader.Next(&d)) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE14);
    line.SetField(kE14, 5, UserNumberOrIdentification(d.userNumber), 0);
    line.SetField(kE14, 6, FieldText(d.counter, 6), w);
    line.SetField(kE14, 7, FieldText(d.coo, 6), w);
    SetDocumentFields(line, kE14, d);
    WriteRecordLine(line);
    any = true;
  }
  if (!any && cat52_ == 0) WriteDocumentPlaceholder(kE14);
  return 1;
}

u32 CRegManager::WriteE15() {
  if (!DetailTapeAllowed(false)) return 0;
  CotepeWorkFileReader reader;
  if (!OpenWorkFile(reader, kCotepeFileVI, sizeof(CotepeItemRecord))) return 0;
  const u32 w = counterWidth_;
  bool any = false;
  LineNumbering numbering;
  CotepeItemRecord item;
  while (reader.Next(&item)) {
    const std::string ccf = FieldText(item.ccf, 6);
    const std::string user = FieldText(item.userNumber, 2);
    const std::string code = FieldText(item.code, 14);
    const std::string description = FieldText(item.description, 100);
    const std::string number = numbering.Next(ccf, user);

    CRegRegistro line = NewLine();
    SetLineHead(line, kE15);
    // An item without code and description shows the model with every
    // blank as '?', over the whole field.
    if (code.empty() && description.empty()) {
      std::string model = FieldText(mfIdentification_.model);
      model.resize(20, ' ');
      for (char& ch : model)
        if (ch == ' ') ch = '?';
      line.SetField(kE15, 4, model, 0);
    }
    line.SetField(kE15, 5, UserNumberOrIdentification(item.userNumber), 0);
    line.SetField(kE15, 6, FieldText(item.coo, 6), w);
    line.SetField(kE15, 7, ccf, w);
    line.SetField(kE15, 8, number, 0);
    line.SetField(kE15, 9, code, 0);
    line.SetField(kE15, 10, TranslatedText(description), 0);
    line.SetField(kE15, 12, FieldText(item.unit, 2), 0);
    line.SetField(kE15, 11, FieldText(item.quantity, 7), 0);
    // The unit price is kept with nine digits, in thousandths (two
    // decimals in the file) or in ten-thousandths (three decimals); the
    // field holds eight: the first eight digits, the lowest one dropped
    // (never rounded). The manager's unit-price form (constantTwo_) is 2 in
    // every path; the form 3 keeps the text as it stands, which gives the
    // same eight digits.
    line.SetField(kE15, 13, FieldText(item.unitPrice, 8), 0);
    line.SetField(kE15, 14, FieldText(item.discount, 8), 0);
    line.SetField(kE15, 15, FieldText(item.surcharge, 8), 0);
    line.SetField(kE15, 16, FieldText(item.netTotal, 14), 0);
    line.SetField(kE15, 17, FieldText(item.totalizer, 7), 0);
    line.SetField(kE15, 18, CharText(item.cancelled), 0);
    line.SetField(kE15, 19, "0000000", 0);
    line.SetField(kE15, 20, "0000000000000", 0);
    line.SetField(kE15, 21, FieldText(item.cancelledSurcharge, 13), 0);
    line.SetField(kE15, 22, CharText(item.rounding), 0);
    line.SetField(kE15, 23, CharText(item.quantityDecimals), 0);
    line.SetField(kE15, 24, CharText(item.priceDecimals), 0);
    WriteRecordLine(line);
    any = true;
  }
  if (!any && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE15);
    line.SetField(kE15, 5, "00", 0);
    line.SetField(kE15, 6, "000000", w);
    line.SetField(kE15, 7, "000000", w);
    line.SetField(kE15, 8, "000", 0);
    line.SetField(kE15, 9, std::string(14, ' '), 0);
    line.SetField(kE15, 10, std::string(100, ' '), 0);
    // The unit before the quantity, as in the item lines.
    line.SetField(kE15, 12, "   ", 0);
    line.SetField(kE15, 11, "0000000", 0);
    line.SetField(kE15, 13, "00000000", 0);
    line.SetField(kE15, 14, "00000000", 0);
    line.SetField(kE15, 15, "00000000", 0);
    line.SetField(kE15, 16, "00000000000000", 0);
    line.SetField(kE15, 17, "       ", 0);
    line.SetField(kE15, 18, " ", 0);
    line.SetField(kE15, 19, "0000000", 0);
    line.SetField(kE15, 20, "0000000000000", 0);
    line.SetField(kE15, 21, "0000000000000", 0);
    line.SetField(kE15, 22, " ", 0);
    line.SetField(kE15, 23, "0", 0);
    line.SetField(kE15, 24, "0", 0);
    WriteRecordLine(line);
  }
  return 1;
}

u32 CRegManager::WriteE16() {
  if (!DetailTapeAllowed(false)) return 0;
  CotepeWorkFileReader reader;
  if (!OpenWorkFile(reader, kCotepeFileOD, sizeof(CotepeOtherDocumentRecord))) return 0;
  const u32 w = counterWidth_;
  bool any = false;
  CotepeOtherDocumentRecord d;
  while (reader.Next(&d)) {
    std::string time = FieldText(d.time, 6);
    if (cat52_ != 0 && time == "000000") time = "000001";
    CRegRegistro line = NewLine();
    SetLineHead(line, kE16);
    line.SetField(kE16, 5, UserNumberOrIdentification(d.userNumber), 0);
    line.SetField(kE16, 6, FieldText(d.coo, 6), w);
    line.SetField(kE16, 7, FieldText(d.gnf, 6), w);
    line.SetField(kE16, 8, FieldText(d.grg, 6), w);
    line.SetField(kE16, 9, FieldText(d.cdc, 4), 0);
    line.SetField(kE16, 10, FieldText(d.crz, 6), 0);
    line.SetField(kE16, 11, FieldText(d.kind, 2), 0);
    line.SetField(kE16, 12, FieldText(d.date, 8), 0);
    line.SetField(kE16, 13, time, 0);
    WriteRecordLine(line);
    any = true;
  }
  if (!any && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE16);
    line.SetField(kE16, 5, "00", 0);
    line.SetField(kE16, 6, "000000", w);
    line.SetField(kE16, 7, "000000", w);
    line.SetField(kE16, 8, "000000", w);
    line.SetField(kE16, 9, "0000", 0);
    line.SetField(kE16, 10, "000000", 0);
    line.SetField(kE16, 11, "  ", 0);
    line.SetField(kE16, 12, "        ", 0);
    line.SetField(kE16, 13, "      ", 0);
    WriteRecordLine(line);
  }
  return 1;
}

// E17 and E18: one line per named total of the reductions.
u32 CRegManager::WriteNamedTotals(u32 recordIndex, const std::vector<CotepeNamedTotalRecord>& totals) {
  for (const CotepeNamedTotalRecord& total : totals) {
    CRegRegistro line = NewLine();
    SetLineHead(line, recordIndex);
    line.SetField(recordIndex, 5, FieldText(total.userNumber, 2), 0);
    line.SetField(recordIndex, 6, FieldText(total.crz, 6), 0);
    line.SetField(recordIndex, 7, TranslatedText(FieldText(total.name, 15)), 0);
    line.SetField(recordIndex, 8, FieldText(total.amount, 13), 0);
    WriteRecordLine(line);
  }
  if (totals.empty() && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, recordIndex);
    line.SetField(recordIndex, 5, "00", 0);
    line.SetField(recordIndex, 6, "000000", 0);
    line.SetField(recordIndex, 7, std::string(15, ' '), 0);
    line.SetField(recordIndex, 8, "0000000000000", 0);
    WriteRecordLine(line);
  }
  return 1;
}

u32 CRegManager::WriteE17() { return WriteNamedTotals(kE17, nonFiscalTotals_); }
u32 CRegManager::WriteE18() { return WriteNamedTotals(kE18, paymentTotals_); }

u32 CRegManager::WriteE19() {
  if (!DetailTapeAllowed(true)) return 0;
  CotepeWorkFileReader reader;
  if (!OpenWorkFile(reader, kCotepeFileCNF, sizeof(CotepeDocumentRecord))) return 0;
  const u32 w = counterWidth_;
  bool any = false;
  CotepeDocumentRecord d;
  while (reader.Next(&d)) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE19);
    line.SetField(kE19, 5, FieldText(d.userNumber, 2), 0);
    line.SetField(kE19, 6, FieldText(d.coo, 6), w);
    line.SetField(kE19, 7, FieldText(d.counter, 6), w);
    SetDocumentFields(line, kE19, d);
    WriteRecordLine(line);
    any = true;
  }
  if (!any && cat52_ == 0) WriteDocumentPlaceholder(kE19);
  return 1;
}

u32 CRegManager::WriteE20() {
  if (!DetailTapeAllowed(true)) return 0;
  CotepeWorkFileReader reader;
  if (!OpenWorkFile(reader, kCotepeFileVINF, sizeof(CotepeNonFiscalItemRecord))) return 0;
  const u32 w = counterWidth_;
  bool any = false;
  LineNumbering numbering;
  CotepeNonFiscalItemRecord entry;
  while (reader.Next(&entry)) {
    const std::string gnf = FieldText(entry.gnf, 6);
    const std::string user = FieldText(entry.userNumber, 2);
    CRegRegistro line = NewLine();
    SetLineHead(line, kE20);
    line.SetField(kE20, 5, user, 0);
    line.SetField(kE20, 6, FieldText(entry.coo, 6), w);
    line.SetField(kE20, 7, gnf, w);
    line.SetField(kE20, 8, numbering.Next(gnf, user), 0);
    line.SetField(kE20, 9, TranslatedText(FieldText(entry.totalizerName, 15)), 0);
    line.SetField(kE20, 10, FieldText(entry.value, 13), 0);
    line.SetField(kE20, 11, FieldText(entry.discount, 13), 0);
    line.SetField(kE20, 12, FieldText(entry.surcharge, 13), 0);
    line.SetField(kE20, 13, FieldText(entry.netValue, 13), 0);
    line.SetField(kE20, 14, CharText(entry.cancelled), 0);
    line.SetField(kE20, 15, FieldText(entry.cancelledSurcharge, 13), 0);
    WriteRecordLine(line);
    any = true;
  }
  if (!any && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE20);
    line.SetField(kE20, 5, "00", 0);
    line.SetField(kE20, 6, "000000", w);
    line.SetField(kE20, 7, "000000", w);
    line.SetField(kE20, 8, "000", 0);
    line.SetField(kE20, 9, std::string(15, ' '), 0);
    for (u32 field = 10; field <= 13; ++field) line.SetField(kE20, field, "0000000000000", 0);
    line.SetField(kE20, 14, " ", 0);
    line.SetField(kE20, 15, "0000000000000", 0);
    WriteRecordLine(line);
  }
  return 1;
}

u32 CRegManager::WriteE21() {
  if (!DetailTapeAllowed(false)) return 0;
  CotepeWorkFileReader reader;
  if (!OpenWorkFile(reader, kCotepeFileMP, sizeof(CotepePaymentRecord))) return 0;
  const u32 w = counterWidth_;
  bool any = false;
  CotepePaymentRecord p;
  while (reader.Next(&p)) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE21);
    line.SetField(kE21, 5, UserNumberOrIdentification(p.userNumber), 0);
    line.SetField(kE21, 6, FieldText(p.coo, 6), w);
    line.SetField(kE21, 7, FieldText(p.ccf, 6), w);
    line.SetField(kE21, 8, FieldText(p.gnf, 6), w);
    line.SetField(kE21, 9, TranslatedText(FieldText(p.methodName, 15)), 0);
    line.SetField(kE21, 10, FieldText(p.amount, 13), 0);
    line.SetField(kE21, 11, CharText(p.reversed), 0);
    line.SetField(kE21, 12, FieldText(p.reversedAmount, 13), 0);
    WriteRecordLine(line);
    any = true;
  }
  if (!any && cat52_ == 0) {
    CRegRegistro line = NewLine();
    SetLineHead(line, kE21);
    line.SetField(kE21, 5, "00", 0);
    line.SetField(kE21, 6, "000000", w);
    line.SetField(kE21, 7, "000000", w);
    line.SetField(kE21, 8, "000000", w);
    line.SetField(kE21, 9, std::string(15, ' '), 0);
    line.SetField(kE21, 10, "0000000000000", 0);
    line.SetField(kE21, 11, " ", 0);
    line.SetField(kE21, 12, "0000000000000", 0);
    WriteRecordLine(line);
  }
  return 1;
}
