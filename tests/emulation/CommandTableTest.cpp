// The three command tables against the listing of the rows in use: names,
// masks, the default operations of the rows without handlers of their own,
// and the recording columns.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "emulation/CommandTable.h"


namespace {

// Checks the three static command tables row by row without running a command: what each row holds
// is compared with listings written out by hand. The listings give the name and mask of the rows
// in use, and two shorter ones give the recording columns of the main table. One template walks a
// whole table against its listing, asks two lookup functions what the recording columns should
// hold, and requires the defaults in the rows left out. The later tests compare handler pointers
// for groups of rows. Nothing here changes a table, so the tests can run in any order; a changed
// row usually needs its listing changed with it.
struct ListedRow {
  // Index into the table the listing belongs to. In the main table a command byte is its own
  // index, and a '>' command sits at 80 plus its second byte: '<' is 60, so its row is 140. In the
  // sub-tables the index is the last character minus '0', so 'a' gives 97 - 48 = 49.
  u16 row;
  const char* name;
  // Expected value of the row's preconditions field, compared as a whole number. A mask of 0 does
  // not mark a row as unused: many listed rows have it, and only absence from the listing does.
  u32 mask;
};

// Transcribed from the listing of the rows in use; every other row refuses
// its command with 1 and has mask 0.
const ListedRow kListedMain[] = {
    {0, "OpenFiscalReceipt", 0x84e7a},  // 0x00
    {1, "ProgramCurrencySymbol", 0x1842b8},  // 0x01
    {2, "SetDateTime", 0xabb39},  // 0x02
    {3, "ProgramCliche", 0x852b9},  // 0x03
    {4, "ProgramUserData", 0x8c2f9},  // 0x04
    {5, "ZReduction", 0xb5e78},  // 0x05
    {6, "XReading", 0x85b38},  // 0x06
    {7, "ProgramTaxRate", 0x185ab8},  // 0x07
    {8, "FiscalMemoryReading", 0x8db38},  // 0x08
    {9, "SellItem", 0x85676},  // 0x09
    {11, "MfReadingRequest", 0x0},  // 0x0B
    {13, "CancelLastItem", 0x85676},  // 0x0D
    {14, "CancelFiscalReceipt", 0x84e72},  // 0x0E
    {16, "UnsupportedCommand10", 0x0},  // 0x10
    {17, "ProgramEcfAndStoreNumber", 0x842b9},  // 0x11
    {18, "DaylightSavingTime", 0x1842b8},  // 0x12
    {19, "CheckedCommand13", 0x0},  // 0x13
    {20, "ManagementReportText", 0x8523a},  // 0x14
    {21, "CloseLinkedDocument", 0x8523a},  // 0x15
    {22, "AcceptedCommand16", 0x0},  // 0x16
    {23, "AcceptedCommand17", 0x0},  // 0x17
    {25, "NonFiscalEntryWithPayments", 0x85e7a},  // 0x19
    {26, "ReadTaxRates", 0x0},  // 0x1A
    {27, "ReadDayTotals", 0x0},  // 0x1B
    {29, "ReadSubtotal", 0x0},  // 0x1D
    {30, "ReadCoo", 0x0},  // 0x1E
    {31, "CancelItem", 0x85676},  // 0x1F
    {32, "StartClosing", 0x85676},  // 0x20
    {34, "CloseReceipt", 0x4672},  // 0x22
    {35, "ReadVariable", 0x0},  // 0x23
    {36, "ProgramTaxRateTable", 0x842b9},  // 0x24
    {37, "OpenPassengerTicket", 0x84e7a},  // 0x25
    {38, "ProgramTaxRateKinds", 0x842b9},  // 0x26
    {40, "ProgramNonFiscalTotalizer", 0x1842f8},  // 0x28
    {56, "SellItemPrice3", 0x85676},  // 0x38
    {57, "UnsupportedCommand39", 0x0},  // 0x39
    {58, "UnsupportedCommand3A", 0x0},  // 0x3A
    {59, "UnsupportedCommand3B", 0x0},  // 0x3B
    {60, "ProgramLineSpacing", 0x18da38},  // 0x3C
    {61, "ProgramCutFeedLines", 0x18da38},  // 0x3D
    {63, "SellItemExtended", 0x85676},  // 0x3F
    {64, "UnsupportedCommand40", 0x0},  // 0x40
    {66, "OpenCreditDebitVoucher", 0x85e7a},  // 0x42
    {67, "DocumentText", 0x8567a},  // 0x43
    {69, "Command45", 0x8210},  // 0x45
    {71, "ProgramPaymentMethod", 0x4250},  // 0x47
    {72, "PayWithMethod", 0x0},  // 0x48
    {73, "ProgramPaymentMethods", 0x4290},  // 0x49
    {74, "PaymentMethodReversal", 0x85e7a},  // 0x4A
    {75, "CcdReversal", 0x85e7a},  // 0x4B
    {76, "UnsupportedCommand4C", 0x0},  // 0x4C
    {77, "OpenNonFiscalReceipt", 0x85e7a},  // 0x4D
    {78, "NonFiscalEntry", 0x4567a},  // 0x4E
    {79, "NonFiscalAdjustment", 0x4567a},  // 0x4F
    {81, "CancelNonFiscalReceipt", 0x4e7a},  // 0x51
    {82, "ProgramManagementReportName", 0x1842f8},  // 0x52
    {83, "OpenManagementReport", 0x85e7a},  // 0x53
    {84, "AutoZReduction", 0x85a39},  // 0x54
    {85, "AdditionalReceipt", 0x8463a},  // 0x55
    {86, "InitializeMfd", 0x3a320},  // 0x56
    {87, "ReadAllTotals", 0x0},  // 0x57
    {88, "AcceptedCommand58", 0x0},  // 0x58
    {89, "PrintCodeLine", 0x0},  // 0x59
    {90, "PayInInstalments", 0x0},  // 0x5A
    {91, "CcdSecondCopy", 0x85e7a},  // 0x5B
    {92, "CcdReprint", 0x85e7a},  // 0x5C
    {93, "ItemAdjustment", 0x85676},  // 0x5D
    {94, "UnsupportedCommand5E", 0x0},  // 0x5E
    {95, "ReadMfCounts", 0x0},  // 0x5F
    {97, "DownloadMfdRange", 0x0},  // 0x61
    {98, "AcceptedCommand62", 0x0},  // 0x62
    {99, "PrintDetailTape", 0x89b79},  // 0x63
    {100, "AcceptedCommand64", 0x0},  // 0x64
    {101, "ResetSettings", 0x53b9},  // 0x65
    {102, "LastCcdReversal", 0x85e7a},  // 0x66
    {103, "Subtotal", 0x85676},  // 0x67
    {104, "PendingSubtotalAdjustment", 0x85676},  // 0x68
    {105, "CancelPendingAdjustment", 0x85676},  // 0x69
    {106, "Total", 0x85676},  // 0x6A
    {107, "NonFiscalSubtotal", 0x4567a},  // 0x6B
    {108, "NonFiscalSubtotalAdjustment", 0x4567a},  // 0x6C
    {109, "CancelNonFiscalPendingAdjustment", 0x4567a},  // 0x6D
    {110, "NonFiscalTotal", 0x4567a},  // 0x6E
    {114, "CancelItemAdjustment", 0x85676},  // 0x72
    {115, "AcceptedCommand73", 0x0},  // 0x73
    {116, "CancelNonFiscalItem", 0x4567a},  // 0x74
    {117, "NonFiscalItemAdjustment", 0x4567a},  // 0x75
    {118, "CancelNonFiscalItemAdjustment", 0x4567a},  // 0x76
    {119, "PrintTaxpayerHeader", 0x84e7a},  // 0x77
    {120, "UnsupportedCommand78", 0x0},  // 0x78
    {121, "PartialCut", 0x1842b8},  // 0x79
    {123, "IssDiscount", 0x85a39},  // 0x7B
    {124, "UnsupportedCommand7C", 0x0},  // 0x7C
    {126, "ReadMfCounters", 0x0},  // 0x7E
    {128, "AcceptedCommandExt0", 0x0},  // '>' '0'
    {129, "UnsupportedCommandExt1", 0x0},  // '>' '1'
    {132, "SetPendingItemText", 0x0},  // '>' '4'
    {134, "AcceptedCommandExt6", 0x0},  // '>' '6'
    {135, "AcceptedCommandExt7", 0x0},  // '>' '7'
    {136, "AcceptedCommandExt8", 0x0},  // '>' '8'
    {137, "OfflineTreatment", 0x1842f8},  // '>' '9'
    {138, "ToggleCutSuppression", 0x0},  // '>' ':'
    {139, "LeftAlignment", 0x1842f8},  // '>' ';'
    {140, "CompactItemLines", 0x184278},  // '>' '<'
    {141, "LowPaperSensor", 0x1842f8},  // '>' '='
    {142, "ProgramGuardedMode", 0x85a39},  // '>' '>'
    {143, "TotalCut", 0x1842b8},  // '>' '?'
    {144, "ProgramApplicationId", 0x184238},  // '>' '@'
    {145, "LoadHeaderBlock", 0x852b9},  // '>' 'A'
    {146, "ConfirmHeaderBlock", 0x852b9},  // '>' 'B'
    {147, "DownloadMfdRangeExt", 0x0},  // '>' 'C'
    {148, "AcceptedCommandExtD", 0x0},  // '>' 'D'
    {149, "ReadMfdRange", 0x0},  // '>' 'E'
    {150, "ProgramServiceFlag", 0x1842b8},  // '>' 'F'
    {151, "ServiceCommandG", 0x0},  // '>' 'G'
    {152, "GuillotineTime", 0x882b8},  // '>' 'H'
    {155, "FeedAndCut", 0x0},  // '>' 'K'
    {163, "ReopenCcdSecondCopy", 0x85e7a},  // '>' 'S'
    {164, "ProgramUserDataAtInterventionExit", 0x8c2f9},  // '>' 'T'
    {165, "CancelUserDataProgramming", 0x8c2f9},  // '>' 'U'
    {166, "ProgramUnitDecimals", 0x852b9},  // '>' 'V'
    {168, "AcceptedCommandExtX", 0x0},  // '>' 'X'
    {169, "AcceptedCommandExtY", 0x0},  // '>' 'Y'
    {170, "AcceptedCommandExtZ", 0x0},  // '>' 'Z'
    {171, "DownloadMfdRangeExt2", 0x0},  // '>' '['
    {172, "AcceptedCommandExtBackslash", 0x0},  // '>' backslash
    {173, "AcceptedCommandExtBracket", 0x0},  // '>' ']'
    {175, "ServiceCommandUnderscore", 0x0},  // '>' '_'
    {176, "ItemSale", 0x85676},  // 0xB0
    {177, "SubtotalAdjustment", 0x85676},  // 0xB1
    {178, "Payment", 0x4672},  // 0xB2
    {179, "CreditDebitVoucher", 0x85e7a},  // 0xB3
    {180, "OperationStartRecorded", 0x4210},  // 0xB4
    {181, "InterventionEntryReading", 0x2c920},  // 0xB5
    {182, "InterventionExitReading", 0xc060},  // 0xB6
    {183, "SoftwareBasicVersionRecorded", 0x8da58},  // 0xB7
    {184, "AwaitingZReductionRecorded", 0x4210},  // 0xB8
    {185, "NonFiscalAdjustAndTotal", 0x4567a},  // 0xB9
    {186, "DateTimeChangeRecorded", 0x0},  // 0xBA
    {187, "DetailTapePrintRecorded", 0x0},  // 0xBB
    {188, "InterventionEntry", 0x0},  // 0xBC
    {189, "InterventionExit", 0x0},  // 0xBD
    {190, "DetailTapePrintRecorded2", 0x0},  // 0xBE
    {191, "DaylightSavingToggleRecorded", 0x0},  // 0xBF
    {192, "PowerFailureReturn", 0x0},  // 0xC0
    {193, "ManagementReportBlock", 0x0},  // 0xC1
    {194, "ClicheConfirmed", 0x0},  // 0xC2
    {195, "OperationStartSet", 0x4210},  // 0xC3
    {196, "EquipmentOpened", 0xc920},  // 0xC4
    {197, "UserDataRecorded", 0x8c2f9},  // 0xC5
};
// Rows are the third character minus '0', so '4' to '6' give 4 to 6. Row 5 keeps a nonzero mask
// although its validation refuses the command, so a mask here does not show that a command is
// accepted.
const ListedRow kListedG[] = {
    {4, "ServiceDownloadMode", 0x0},  // '>' 'G' '4'
    {5, "ServiceCommandG5", 0x8021},  // '>' 'G' '5'
    {6, "ServiceSubcommandG6", 0x20},  // '>' 'G' '6'
};
// The gap between 0 and 49 is the distance from '0' to 'a' in the character set. The rows from 1
// to 48 are not listed and so must hold the unused defaults.
const ListedRow kListedUnderscore[] = {
    {0, "ServiceCommandU0", 0x0},  // '>' '_' '0'
    {49, "ServiceCommandUA", 0x0},  // '>' '_' 'a'
    {50, "ServiceCommandUB", 0x0},  // '>' '_' 'b'
    {51, "ServiceCommandUC", 0x0},  // '>' '_' 'c'
    {52, "ServiceCommandUD", 0x0},  // '>' '_' 'd'
    {53, "ServiceCommandUE", 0x0},  // '>' '_' 'e'
    {54, "ServiceCommandUF", 0x0},  // '>' '_' 'f'
};

// Rows that behave exactly like the default operations.
constexpr u16 Ext(char x) { return static_cast<u16>(80 + static_cast<u8>(x)); }
// These rows have the same handlers as an unused row but carry names of their own, so they stay in
// the main listing as well. Taking one out of that listing would make the table check expect the
// name "Unused".
const u16 kRefusedRows[] = {0x10, 0x39, 0x3A, 0x3B, 0x40, 0x4C, 0x5E, 0x78, 0x7C, Ext('1')};
// Accepted here covers validation, apply and render only. Some of these rows still have an entry
// in the recording column: 0x62, 0x64 and 0x73 hold RecordNothingAndRefresh, which the table check
// compares separately.
const u16 kAcceptedRows[] = {0x16, 0x17, 0x58, 0x62, 0x64, 0x73, Ext('0'), Ext('6'), Ext('7'),
                             Ext('8'), Ext('D'), Ext('X'), Ext('Y'), Ext('Z'), Ext('\\'),
                             Ext(']')};
// The information queries: accepted without checks, nothing printed.
const u16 kQueryRows[] = {0x1A, 0x1B, 0x1D, 0x1E, 0x57, 0x5F, 0x7E};

// Columns 3 and 4, transcribed from the recording tables: every row not
// listed holds the default (RecordNothing, WriteNothing); in the sub-tables
// only '>' '_' 'b' records (nothing, with a refresh of the backup writer).
struct ListedColumn {
  // Index into the main table only; the lookup ignores this list for the sub-tables, whose rows
  // 0x00 and up would otherwise match by number.
  u16 row;
  CParentLogger::RecordOperation record;
};
using P = CParentLogger;
// A row missing here is still checked, against RecordNothing. Row 0x09 is absent and must
// therefore record nothing, while 0xB0 must hold RecordItemSale. The order of entries is free, but
// each row should appear once, because the search stops at the first match and a second entry
// would never be compared.
const ListedColumn kListedRecording[] = {
    {0x00, &P::RecordInPackageTimed},     {0x01, &P::RecordInPackage},       {0x02, &P::RecordDateTime},
    {0x03, &P::RecordClosing},            {0x04, &P::RecordAndStartSection}, {0x05, &P::RecordReducaoZ},
    {0x06, &P::RecordClosingTwoTimes},    {0x07, &P::RecordInPackage},       {0x08, &P::RecordFiscalMemoryReading},
    {0x0E, &P::RecordReceiptCancel},      {0x11, &P::RecordInPackage},       {0x12, &P::RecordInPackageTimed},
    {0x14, &P::RecordDictionaryCommand},  {0x15, &P::RecordClosing},         {0x19, &P::RecordClosingTwoTimes},
    {0x1F, &P::RecordInPackage},          {0x20, &P::RecordInPackage},       {0x22, &P::RecordDictionaryCommand},
    {0x24, &P::RecordInPackage},          {0x25, &P::RecordInPackageTimed},  {0x26, &P::RecordInPackage},
    {0x28, &P::RecordInPackage},          {0x3C, &P::RecordInPackage},       {0x3D, &P::RecordInPackage},
    {0x3F, &P::RecordClosingTwoTimes},    {0x43, &P::RecordDictionaryCommand}, {0x47, &P::RecordInPackage},
    {0x48, &P::RecordInPackage},          {0x49, &P::RecordInPackage},       {0x4A, &P::RecordClosingTwoTimes},
    {0x4D, &P::RecordInPackageTimed},     {0x4E, &P::RecordInPackage},       {0x51, &P::RecordClosingTwoTimes},
    {0x52, &P::RecordInPackage},          {0x53, &P::RecordInPackageTimed},  {0x54, &P::RecordInPackage},
    {0x55, &P::RecordClosingTwoTimes},    {0x5A, &P::RecordInPackage},       {0x5B, &P::RecordClosingTwoTimes},
    {0x5C, &P::RecordClosingTwoTimes},    {0x5D, &P::RecordInPackage},       {0x61, &P::RecordNothingAndRefresh},
    {0x62, &P::RecordNothingAndRefresh},  {0x63, &P::RecordDetailTapePrint}, {0x64, &P::RecordNothingAndRefresh},
    {0x65, &P::RecordInPackage},          {0x67, &P::RecordInPackage},       {0x68, &P::RecordInPackage},
    {0x69, &P::RecordInPackage},          {0x6A, &P::RecordInPackage},       {0x6B, &P::RecordInPackage},
    {0x6C, &P::RecordInPackage},          {0x6D, &P::RecordInPackage},       {0x6E, &P::RecordInPackage},
    {0x72, &P::RecordInPackage},          {0x73, &P::RecordNothingAndRefresh}, {0x74, &P::RecordInPackage},
    {0x75, &P::RecordInPackage},          {0x76, &P::RecordInPackage},       {0x79, &P::RecordInPackageTimed},
    {0x7B, &P::RecordInPackage},          {Ext('9'), &P::RecordInPackage},   {Ext(';'), &P::RecordInPackage},
    {Ext('<'), &P::RecordInPackage},      {Ext('='), &P::RecordInPackage},   {Ext('>'), &P::RecordInPackage},
    {Ext('?'), &P::RecordInPackageTimed}, {Ext('@'), &P::RecordInPackageTimed}, {Ext('C'), &P::RecordNothingAndRefresh},
    {Ext('E'), &P::RecordTimeRecordReset}, {Ext('F'), &P::RecordInPackage},  {Ext('G'), &P::RecordSubCommandG},
    {Ext('S'), &P::RecordInPackageTimed}, {Ext('V'), &P::RecordInPackageTimed}, {Ext('['), &P::RecordNothingAndRefresh},
    {Ext('_'), &P::RecordSubCommandUnderscore}, {0xB0, &P::RecordItemSale}, {0xB1, &P::RecordSubtotalAdjustment},
    {0xB2, &P::RecordDictionaryCommand},  {0xB3, &P::RecordInPackageTimed},  {0xB4, &P::RecordInPackageTimed},
    {0xB5, &P::RecordClosingTwoTimes},    {0xB6, &P::RecordClosingTwoTimes}, {0xB7, &P::RecordAndStartSection},
    {0xB8, &P::RecordClosingTwoTimes},    {0xB9, &P::RecordInPackage},       {0xBB, &P::RecordInPackageTimed},
    {0xC0, &P::RecordInPackage},          {0xC1, &P::RecordClosingTwoTimes}, {0xC2, &P::RecordHeaderTextBlock},
    {0xC3, &P::RecordInPackage},          {0xC4, &P::RecordInPackageTimed},  {0xC5, &P::RecordAndStartSection},
};
// Kept apart from the recording list because the two columns vary independently: row 0x01 has a
// record operation but no linear form, so it appears in that list and not in this one.
struct ListedOpcode {
  u16 row;
  LinearMfdEncoder::Operation write;
};
using E = LinearMfdEncoder;
// Rows are grouped by operation rather than by number, which the linear search allows. Absence
// means WriteNothing: 0x22 must hold WritePayment, while 0xB2, which has a record operation, is
// not listed and must write nothing here.
const ListedOpcode kListedLinearForm[] = {
    {0x00, &E::WriteTimedMark},       {0x05, &E::WriteTimedMark},       {0x08, &E::WriteTimedMark},
    {0x14, &E::WriteDocumentMark},    {0x19, &E::WriteDocumentMark},    {0x4D, &E::WriteDocumentMark},
    {0x51, &E::WriteDocumentMark},    {0x53, &E::WriteDocumentMark},    {Ext('S'), &E::WriteDocumentMark},
    {0xB3, &E::WriteDocumentMark},    {0xB0, &E::WriteItemSale},        {0xB1, &E::HoldSubtotalAdjustment},
    {0x22, &E::WritePayment},         {0x1F, &E::WriteRawCommand},      {0x5D, &E::WriteRawCommand},
    {0x67, &E::WriteRawCommand},      {0x68, &E::WriteRawCommand},      {0x69, &E::WriteRawCommand},
    {0x6A, &E::WriteRawCommand},      {0x72, &E::WriteRawCommand},      {0x06, &E::WriteRawCommandTimed},
    {0x0E, &E::WriteRawCommandTimed}, {0x15, &E::WriteRawCommandTimed}, {0xB5, &E::WriteRawCommandTimed},
    {0xB6, &E::WriteRawCommandTimed}, {0xC1, &E::WriteRawCommandTimed},
};

// Gives the record operation a row must hold. The table is recognised by its address, so callers
// have to pass the start of the real global array; a copy would match neither comparison and every
// row would be expected to hold the default.
CParentLogger::RecordOperation ExpectedRecording(const CommandTableRow* table, std::size_t row) {
  if (table == g_CommandTable) {
    for (const ListedColumn& l : kListedRecording) {
      if (l.row == row) return l.record;
    }
  }
  // The one exception outside the main table, at index 98 - 48 = 50. Main table rows without an
  // entry also reach this line, but fail the address comparison and go on to the default.
  if (table == g_SubCommandTableUnderscore && row == 'b' - '0') return &P::RecordNothingAndRefresh;
  return &P::RecordNothing;
}

// Works like ExpectedRecording for the linear form column, but has no sub-table exception: every
// row of both sub-tables is expected to hold WriteNothing.
LinearMfdEncoder::Operation ExpectedLinearForm(const CommandTableRow* table, std::size_t row) {
  if (table == g_CommandTable) {
    for (const ListedOpcode& l : kListedLinearForm) {
      if (l.row == row) return l.write;
    }
  }
  return &E::WriteNothing;
}

// Takes both arrays by reference so that their lengths are deduced from their types; a plain
// pointer would not compile. The first pass goes through the listing and checks names and masks,
// the second goes through the whole table, so a row put into use without being listed fails too.
template <std::size_t N, std::size_t M>
void ExpectTableMatchesListing(const CommandTableRow (&table)[N], const ListedRow (&listed)[M]) {
  // Filled by the first pass and read by the second to tell listed rows from unused ones, so the
  // passes cannot be swapped.
  std::set<u16> inUse;
  for (const ListedRow& l : listed) {
    SCOPED_TRACE(::testing::Message() << "row " << l.row << " " << l.name);
    // Has to be an ASSERT, because the lines below index the table with this row. On failure it
    // leaves this function at once, so the second pass does not run either; that form of assertion
    // also requires the function to return void.
    ASSERT_LT(l.row, N);
    inUse.insert(l.row);
    EXPECT_STREQ(table[l.row].name, l.name);
    EXPECT_EQ(table[l.row].preconditions, l.mask);
  }
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(::testing::Message() << "row " << i);
    const CommandTableRow& row = table[i];
    // Each row stores its own index, so a row inserted or dropped in the middle of the table shows
    // up here for every row that moved.
    EXPECT_EQ(row.row, i);
    // Holds for unused rows as well: they carry default operations instead of null pointers.
    EXPECT_TRUE(row.validate != nullptr && row.apply != nullptr && row.render != nullptr);
    // The two recording columns are checked before the skip below, so they are compared for listed
    // and unlisted rows alike. Passing the address of the first element lets the lookup recognise
    // the table.
    EXPECT_TRUE(row.recordInMfd == ExpectedRecording(&table[0], i));
    EXPECT_TRUE(row.writeMfdOpcode == ExpectedLinearForm(&table[0], i));
    // Listed rows stop here, since their names and masks were compared in the first pass and their
    // handlers are a matter for the other tests. What follows is the exact content of an unused
    // row.
    if (inUse.count(static_cast<u16>(i)) != 0) continue;
    EXPECT_STREQ(row.name, "Unused");
    EXPECT_TRUE(row.validate == &EcfState::RefuseCommand);
    EXPECT_TRUE(row.apply == &EcfState::ApplyNothing);
    EXPECT_TRUE(row.render == &EcfState::RenderNothing);
    EXPECT_EQ(row.preconditions, 0u);
  }
}

// Compares the three handlers of one row. The apply operation is not a parameter because every
// caller expects ApplyNothing; name, mask and recording columns are left to the table check. The
// row's name is put in the trace, so a failure inside a loop can be placed.
void ExpectDefaults(const CommandTableRow& row, ValidateOperation validate, RenderOperation render) {
  SCOPED_TRACE(row.name);
  EXPECT_TRUE(row.validate == validate);
  EXPECT_TRUE(row.apply == &EcfState::ApplyNothing);
  EXPECT_TRUE(row.render == render);
}

}  // namespace

TEST(CommandTableTest, MainTableMatchesTheListing) {
  ExpectTableMatchesListing(g_CommandTable, kListedMain);
}

TEST(CommandTableTest, SubTableGMatchesTheListing) {
  ExpectTableMatchesListing(g_SubCommandTableG, kListedG);
}

TEST(CommandTableTest, SubTableUnderscoreMatchesTheListing) {
  ExpectTableMatchesListing(g_SubCommandTableUnderscore, kListedUnderscore);
}

// The groups of rows are indexed straight into the tables with no bounds check, so an entry added
// to one of them must lie inside its table.
TEST(CommandTableTest, RowsWithoutHandlersOfTheirOwnHoldTheDefaults) {
  for (u16 r : kRefusedRows) ExpectDefaults(g_CommandTable[r], &EcfState::RefuseCommand, &EcfState::RenderNothing);
  for (u16 r : kAcceptedRows) ExpectDefaults(g_CommandTable[r], &EcfState::AcceptCommand, &EcfState::RenderNothing);
  // 0x13: the common check alone.
  ExpectDefaults(g_CommandTable[0x13], &EcfState::ValidateCommandCommon, &EcfState::RenderNothing);
  // Not done through ExpectDefaults, because that would also demand ApplyNothing. Only validation
  // and render are fixed here; the apply operation of these rows is not compared.
  for (u16 r : kQueryRows) {
    SCOPED_TRACE(g_CommandTable[r].name);
    EXPECT_TRUE(g_CommandTable[r].validate == &EcfState::AcceptCommand);
    EXPECT_TRUE(g_CommandTable[r].render == &EcfState::RenderNothing);
  }
  // '>' 'G' '5' is refused although its row carries a mask; '6' runs the
  // common check and prints nothing through a render of its own.
  ExpectDefaults(g_SubCommandTableG[5], &EcfState::RefuseCommand, &EcfState::RenderNothing);
  ExpectDefaults(g_SubCommandTableG[6], &EcfState::ValidateCommandCommon,
                 &EcfState::RenderServiceSubcommandG6);
  // '>' '_' '0' and 'a' to 'f' are accepted without checks.
  ExpectDefaults(g_SubCommandTableUnderscore[0], &EcfState::AcceptCommand, &EcfState::RenderNothing);
  // Runs from 49 to 54 with both ends included, matching the listed rows 'a' to 'f'. Row 0 is not
  // next to them and is checked on its own above.
  for (u16 r = 'a' - '0'; r <= 'f' - '0'; ++r) {
    ExpectDefaults(g_SubCommandTableUnderscore[r], &EcfState::AcceptCommand, &EcfState::RenderNothing);
  }
}

// Compares only the pointers in the two main table rows, 80 + 71 = 151 for 'G' and 80 + 95 = 175
// for '_'. It does not run the handlers, so which sub-table row they pick is not tested here.
TEST(CommandTableTest, ServiceRowsForwardToTheSubTables) {
  const CommandTableRow& g = g_CommandTable[Ext('G')];
  EXPECT_TRUE(g.validate == &EcfState::ValidateServiceCommandG);
  EXPECT_TRUE(g.apply == &EcfState::ApplyServiceCommandG);
  EXPECT_TRUE(g.render == &EcfState::RenderServiceCommandG);
  const CommandTableRow& u = g_CommandTable[Ext('_')];
  EXPECT_TRUE(u.validate == &EcfState::ValidateServiceCommandUnderscore);
  EXPECT_TRUE(u.apply == &EcfState::ApplyServiceCommandUnderscore);
  EXPECT_TRUE(u.render == &EcfState::RenderServiceCommandUnderscore);
}


// Every command has its handlers: the only rows whose validation is the
// common precondition check alone are those whose commands are checked by
// their masks and nothing else (and none of the three tables holds a row
// that validates with the common check, applies nothing and prints nothing
// while it names a command of its own).
TEST(CommandTableTest, OnlyTheNamedRowsValidateWithTheCommonCheckAlone) {
  // Names from all three tables share this one set, ServiceSubcommandG6 being the entry from a
  // sub-table. Giving another row the common check means adding its name here; giving one of these
  // rows a validation of its own means removing it.
  const std::set<std::string> expected = {
      "XReading",         "CheckedCommand13",           "ResetSettings",       "CancelUserDataProgramming",
      "OperationStartRecorded", "InterventionExitReading", "AwaitingZReductionRecorded", "OperationStartSet",
      "EquipmentOpened",  "UserDataRecorded",           "ServiceSubcommandG6"};
  std::set<std::string> found;
  // Takes a pointer and a count because the three tables are passed through one lambda. It
  // captures the result set by reference, so the three calls add to the same set. Rows are
  // gathered by name, so two rows with the same name would count once.
  auto collect = [&](const CommandTableRow* rows, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (rows[i].validate == &EcfState::ValidateCommandCommon) found.insert(rows[i].name);
    }
  };
  // The row counts come from constants and not from the array types, so each must agree with its
  // table: too small a count would leave rows unchecked, too large a one would read past the end.
  collect(g_CommandTable, kCommandTableRows);
  collect(g_SubCommandTableG, kSubCommandTableGRows);
  collect(g_SubCommandTableUnderscore, kSubCommandTableUnderscoreRows);
  // Equality works in both directions: an unexpected row with the common check fails, and so does
  // an expected one that has lost it. Sets are sorted, so neither the order of the names above nor
  // that of the tables matters.
  EXPECT_EQ(found, expected);
}
