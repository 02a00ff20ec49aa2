// CSpedManager: the SPED Fiscal file (the digital bookkeeping file of ICMS
// and IPI) of the documents that one ECF issued in a period.
//
// The manager is a register manager (cotepe/RegManager.h): the SPED logger
// (SpedLogger.h) hands every replayed command to the same collectors, which
// leave the receipts in the work file CF.dat, their items in VI.dat and the
// Z reductions, totalizers and taxpayer records in memory. GenerateFile then
// writes the file from them.
//
// The file is made of text lines, one register each, CR LF after each line:
//
//   |C405|02012024|1|7|37|12345,67|234,50|
//    ^reg ^fields separated by "|", the line opening and closing with "|"
//
// Dates are DDMMYYYY; amounts have a decimal comma and two decimals,
// quantities three. The registers, in file order (the ECF file holds only
// C400 to C495; the complete file every block):
//
//   block 0  0000 0001 0005 0100 0190* 0200* 0990
//   block C  C001 C400 { C405 C410 C420 C425* C460* C470* C490* }* C495* C990
//   blocks D, E, G, H, 1: their opening and closing registers, E100 and E110
//            (the ICMS of the C490 lines) in E, 1010 in 1
//   block 9  9001 9900* 9990 9999
//
// The profile letter picks the registers of the documents: 'A' C460 and
// C470, 'B' C425, 'T' all of them and C495 (C495 also for the UF BA).
//
// Money: every amount is an integer of cents read from the work records'
// decimal texts (or cut from the Int96 ten-thousandths of an item), summed
// in 64 bits, and printed from the integer: no floating point. PIS and
// COFINS are the amount times the caller's rate (a text in ten-thousandths:
// 65 is 0.65 %), cut to the cent; ICMS is the base times the rate of the
// totalizer, rounded to the cent.
//
// Counters: every written line adds 1 to its block's counter and to its
// register's; the closing registers (x990, 9900, 9999) are written from
// them, so they count exactly the lines that are in the file.
//
// Files: the output goes through a temporary in its directory and replaces
// the target only when every line was written (GenerateFile reports a
// failure and leaves no partial file); it may not name an input of the call
// (SetInputPaths).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cotepe/RegManager.h"
#include "format/EcfTime.h"
#include "format/Types.h"
#include "platform/OleTypes.h"

// One entry of the item summary (C495): an item code under one kind of
// totalizer, with its sums over the period (thousandths for the quantity,
// cents for the values).
struct SpedItemSummary {
  std::string totalizer;   // the first item's totalizer code
  std::string code;        // item code, at most 19 characters
  std::string unit;
  i64 quantity = 0;
  i64 cancelledQuantity = 0;  // stays 0
  i64 value = 0;
  i64 discount = 0;
  i64 cancellations = 0;      // stays 0
  i64 surcharge = 0;
  i64 icmsBase = 0;
  i64 exempt = 0;
  i64 notTaxed = 0;
  i64 substitution = 0;
};

// The line counters, one per block and per counted register.
enum SpedCounter : u32 {
  kSpedBlock0, kSped0001, kSped0005, kSped0100, kSped0190, kSped0200, kSped0205,
  kSpedBlockC, kSpedC400, kSpedC405, kSpedC410, kSpedC420, kSpedC425, kSpedC460, kSpedC470, kSpedC490, kSpedC495,
  kSpedBlockD, kSpedBlockE, kSpedBlockG, kSpedBlockH, kSpedBlock1, kSped1010, kSpedBlock9, kSped9900,
  kSpedCounterCount
};

// What a caller passes to GenerateFile besides the path and the period.
struct SpedFileSettings {
  char profile = 'B';
  const char* cfop = nullptr;             // first 4 characters kept
  const char* observationCode = nullptr;  // at most 6
  const char* pisRate = nullptr;          // decimal text, ten-thousandths
  const char* cofinsRate = nullptr;
  const char* name = nullptr;             // at most 100
  const char* municipalityCode = nullptr; // at most 7; "0000000" when empty
  bool complete = false;                  // every block, not only C400..C495
};

class CSpedManager : public CRegManager {
 public:
  CSpedManager() = default;
  ~CSpedManager() override;

  // Writes the file at outPath for the days start..end (both at 00:00:00).
  // True when the whole file was written and put in place; false, with
  // *error set and logged, when it cannot be created or written (no file is
  // then left, and an older one stays as it was).
  bool GenerateFile(const std::string& outPath, const COleDateTime& start, const COleDateTime& end,
                    const SpedFileSettings& settings, std::string* error);

  // --- the field formatters ---------------------------------------------------
  // Characters up to and including the last that is not a blank.
  static int TextLength(const char* text);
  static int TextLengthMax(const char* text, int max);
  // The text from its first to its last non-blank character, every "|"
  // written "!", cut to max characters.
  static std::string SanitizeField(const char* text, std::size_t max);
  // The first length characters of digits as a number, printed with no
  // decimals (scale 0) or as reais with two decimals: scale 3 and 5 read
  // thousandths and hundred-thousandths (cut to the cent), any other scale
  // cents.
  static std::string FormatAmount(const char* digits, int length, int scale);
  // Thousandths as a quantity with three decimals: 0001500 -> 1,500.
  static std::string FormatQuantity(const char* digits, int length);
  // Cents and thousandths already read.
  static std::string FormatCents(i64 cents);
  static std::string FormatThousandths(i64 value);
  // The ICMS situation code of a totalizer code (000, 030, 040, 041, 090).
  static std::string CstForTotalizer(const char* code);
  // The rate of a taxed totalizer code (01T1800 -> 18,00), else 0,00.
  static std::string RateForTotalizer(const char* code);
  // ICMS of a base in cents at a rate written 18,00: rounded to the cent.
  static std::string ComputeIcms(const char* rateText, const char* baseText);
  static i64 IcmsCents(const char* rateText, i64 baseCents);
  // PIS (kind 'P') or COFINS ('C') of an amount of cents at the rate of the
  // generation, cut to the cent; "0" when the rate is not above 0.
  std::string ComputeContribution(const char* centsText, char kind) const;
  std::string ComputeContribution(i64 cents, char kind) const;
  // A buyer's CPF or CNPJ: a CNPJ keeps its 14 digits, a CPF (11 digits or
  // fewer from the first non-zero one) its last 11; a text without a
  // non-zero digit is returned unchanged.
  static std::string FormatBuyerId(const char* text);

  // --- what a generation left (tests read them) ---------------------------------
  u32 Counter(SpedCounter c) const { return counters_[c]; }
  i64 IcmsTotalCents() const { return icmsTotal_; }
  char Profile() const { return profile_; }
  const std::string& Name() const { return name_; }
  const std::string& MunicipalityCode() const { return municipalityCode_; }
  // PIS and COFINS rates in hundred-millionths of the amount (the caller's
  // text times 10,000: the text 65 is 650,000, that is 0.65 %).
  i64 PisRate() const { return pisRate_; }
  i64 CofinsRate() const { return cofinsRate_; }

  // Restores the load-time state (the module reset).
  void RestoreSpedLoadTimeState();

 protected:
  // Appends one line (its trailing blanks dropped) and CR LF; false when
  // no file is open or the write failed.
  bool WriteLine(const std::string& line);
  // Writes the fields as one register line ("|" before, between and after
  // them) and counts it in the block and, when given, in the register.
  bool WriteRegister(const std::vector<std::string>& fields, SpedCounter block,
                     SpedCounter reg = kSpedCounterCount);

  // Blocks (SpedBlock0.cpp, SpedBlockC.cpp, SpedBlocks.cpp).
  bool WriteBlock0(const COleDateTime& start, const COleDateTime& end);
  // Visits every record of a work file in order (through the buffered
  // reader); false when it cannot be opened or a read fails (the failure
  // is kept and fails the file).
  template <typename Record, typename Visit>
  bool ReadWorkRecords(CotepeWorkFileId id, Visit visit);
  bool WriteBlockC(const COleDateTime& start, const COleDateTime& end, bool complete);
  bool WriteBlockD();
  bool WriteBlockE(const COleDateTime& start, const COleDateTime& end);
  bool WriteBlockG();
  bool WriteBlockH();
  bool WriteBlock1();
  bool WriteBlock9();

  // Block 0 registers.
  void Write0000(const COleDateTime& start, const COleDateTime& end);
  void Write0190();
  void Write0200();
  // Block C registers of the Z reduction at zIndex, from the documents and
  // items of its COO window (zDocuments_, zItems_).
  void WriteC405(std::size_t zIndex);
  void WriteC410();
  void WriteC420(std::size_t zIndex);
  void WriteC425(const char* totalizerCode);
  void WriteC460();
  void WriteC470(const CotepeDocumentRecord& document);
  void WriteC490(std::size_t zIndex);
  void CollectItemSummary();
  void WriteC495();
  void Write9900();

  // The unit written for an item (0190, 0200, C425, C470): its unit up to
  // the last non-blank, "UN" when empty, at most 6 characters.
  static std::string ItemUnit(const CotepeItemRecord& item);
  // The item code written (0200, C425, C470, C495 ...): at most 60.
  static std::string ItemCode(const CotepeItemRecord& item);

  std::vector<CotepeItemRecord> zItems_;         // of the Z reduction being written
  std::vector<CotepeDocumentRecord> zDocuments_; // of that Z reduction
  std::vector<SpedItemSummary> summary_;         // over the period (profile 'T', UF BA)

  char profile_ = 'B';
  std::string cfop_;
  std::string observationCode_;
  std::string name_;
  std::string municipalityCode_;
  i64 pisRate_ = 0;
  i64 cofinsRate_ = 0;
  i64 icmsTotal_ = 0;   // cents, the ICMS of the C490 lines
  std::array<u32, kSpedCounterCount> counters_{};
};

// A date as DDMMYYYY.
std::string SpedDayText(const COleDateTime& date);
// A fixed-width field (terminated or not) as a text.
std::string SpedField(const char* field, std::size_t width);

// The SPED manager of the exports, built when the library loads.
extern CSpedManager g_SpedManager;
