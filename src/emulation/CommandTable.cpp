// The three command tables (see CommandTable.h for the columns, the row
// selection and the mask bits).
//
// Each row: row number, name, validate, apply, render, the two recording
// columns and the precondition mask. Every slot of each table is filled;
// slots without a command hold the Unused row (refused with 1, nothing
// applied or printed, mask 0).
//
// Every row that has a command of its own names its handlers: the command's
// Validate<Name>, Apply<Name> and Render<Name>, or the default operations
// where its command has none of its own (refused, accepted, the common check
// alone, nothing applied, nothing printed).
#include "emulation/CommandTable.h"


namespace {

// Column 0.
constexpr ValidateOperation Refuse = &EcfState::RefuseCommand;
// Accept settles column 0 alone and says nothing about the rest of the row. Row 0x16 does nothing
// further, 0x1A goes on to ApplyReadTaxRates, and 0xC2 applies, prints and records. The rows that
// use it carry mask 0, with one exception: '>' '=' (LowPaperSensor) has 0x1842f8, so its mask must
// not be cleared to match its neighbours.
constexpr ValidateOperation Accept = &EcfState::AcceptCommand;
// Differs from Accept in that its rows normally carry a real mask, for example 0x85b38 for
// XReading and 0x53b9 for ResetSettings. Row 0x13 is the one row that pairs it with mask 0.
// Swapping Common for Accept, or the reverse, changes which commands are let through even though
// both look like defaults.
constexpr ValidateOperation Common = &EcfState::ValidateCommandCommon;
// Belongs to a single row, '>' 'G', which is row 80 + 71 = 151. That row has mask 0 in the main
// table, because the masks of the individual sub commands stand in g_SubCommandTableG, for example
// 0x20 for '>' 'G' '6'.
constexpr ValidateOperation ValidateG = &EcfState::ValidateServiceCommandG;
// Belongs to a single row, '>' '_', which is row 80 + 95 = 175 and the last of the extended rows.
// The third character of the command has its own row in g_SubCommandTableUnderscore, where each
// filled slot is plainly accepted with mask 0.
constexpr ValidateOperation ValidateU = &EcfState::ValidateServiceCommandUnderscore;
// Column 1.
constexpr ApplyOperation NoApply = &EcfState::ApplyNothing;
// Fills the apply cell of '>' 'G' in the main table. The rows of g_SubCommandTableG all hold
// NoApply, so a sub command that has to change state needs its own operation entered there rather
// than in row 151.
constexpr ApplyOperation ApplyG = &EcfState::ApplyServiceCommandG;
// Fills the apply cell of '>' '_' in the main table. As with the G table, the sub rows themselves
// all hold NoApply at present.
constexpr ApplyOperation ApplyU = &EcfState::ApplyServiceCommandUnderscore;
// Column 2.
constexpr RenderOperation NoRender = &EcfState::RenderNothing;
// Stands in row 151 for the whole '>' 'G' family. RenderG6 further down is the render operation of
// one member of that family, so the two must not be exchanged: RenderG belongs in the main table
// and RenderG6 in the sub table.
constexpr RenderOperation RenderG = &EcfState::RenderServiceCommandG;
// Stands in row 175 for the whole '>' '_' family. The sub rows hold NoRender throughout, so none
// of them names output of its own.
constexpr RenderOperation RenderU = &EcfState::RenderServiceCommandUnderscore;
// The one render operation in either sub command table other than NoRender. It sits in row 6 of
// g_SubCommandTableG next to Common, NoApply and mask 0x20, so '>' 'G' '6' prints without applying
// anything.
constexpr RenderOperation RenderG6 = &EcfState::RenderServiceSubcommandG6;
// Columns 3 and 4.
constexpr RecordOperation RecordNothing = &CParentLogger::RecordNothing;
// Column 4 takes members of LinearMfdEncoder, while column 3 takes members of CParentLogger, so a
// row decides separately what each of the two does. Many rows are recorded by the logger and still
// hold WriteNothing here, such as 0x01. The reverse does not occur: a row with a real operation in
// column 4 has a real one in column 3 as well. Keep to that when filling a slot.
constexpr OpcodeOperation WriteNothing = &LinearMfdEncoder::WriteNothing;
// Used by ProgramUserData (0x04), SoftwareBasicVersionRecorded (0xB7) and UserDataRecorded (0xC5).
// The related user data rows '>' 'T' and '>' 'U' have the same mask as 0x04, 0x8c2f9, but hold
// RecordNothing, so they start no section through their own cell.
constexpr RecordOperation RecordAndStartSection = &CParentLogger::RecordAndStartSection;
// Used by ProgramCliche (0x03) and CloseLinkedDocument (0x15) alone. The two agree only in this
// column: the first holds WriteNothing and the second WriteRawCommandTimed, so column 4 cannot be
// derived from column 3.
constexpr RecordOperation RecordClosing = &CParentLogger::RecordClosing;
// The closing variant that most of the closing rows use, from XReading (0x06) to
// ManagementReportBlock (0xC1). A new document type has to choose between this and RecordClosing
// deliberately. Being a sale does not rule it out either: SellItemExtended (0x3F) uses it, while
// the other two sell rows, 0x09 and 0x38, record nothing.
constexpr RecordOperation RecordClosingTwoTimes = &CParentLogger::RecordClosingTwoTimes;
// Held by SetDateTime (0x02) alone. DateTimeChangeRecorded (0xBA) shares ApplySetDateTime and
// RenderSetDateTime with it but has RecordNothing, its own validation and mask 0. A change to the
// shared apply or render therefore reaches both rows, and a change to this recording reaches only
// 0x02.
constexpr RecordOperation RecordDateTime = &CParentLogger::RecordDateTime;
// Held by PrintDetailTape (0x63), which prints but has NoApply. The state change for a detail tape
// print stands in the internal rows 0xBB and 0xBE instead. Both name ApplyDetailTapePrintRecorded
// and differ in this column: RecordInPackageTimed for 0xBB, RecordNothing for 0xBE.
constexpr RecordOperation RecordDetailTapePrint = &CParentLogger::RecordDetailTapePrint;
// Shared by ManagementReportText (0x14), CloseReceipt (0x22), DocumentText (0x43) and Payment
// (0xB2). Their encoder cells differ: WriteDocumentMark for 0x14, WritePayment for 0x22, and
// WriteNothing for the other two.
constexpr RecordOperation RecordDictionaryCommand = &CParentLogger::RecordDictionaryCommand;
// Held by FiscalMemoryReading (0x08) alone, together with WriteTimedMark. The request row
// MfReadingRequest (0x0B) has an apply operation but records nothing and has mask 0.
constexpr RecordOperation RecordFiscalMemoryReading = &CParentLogger::RecordFiscalMemoryReading;
// Held by the internal row ClicheConfirmed (0xC2) alone. The commands that load and confirm a
// header block, '>' 'A' and '>' 'B', have RecordNothing in this column, so changing how a header
// is recorded means looking at 0xC2, not at those two.
constexpr RecordOperation RecordHeaderTextBlock = &CParentLogger::RecordHeaderTextBlock;
// The usual recording for a command that is recorded without a special form. It does not depend on
// the row doing anything else: StartClosing (0x20), PayWithMethod (0x48) and PayInInstalments
// (0x5A) hold it although they apply and print nothing through their own cells.
constexpr RecordOperation RecordInPackage = &CParentLogger::RecordInPackage;
// Chosen for rows such as OpenFiscalReceipt (0x00), PartialCut (0x79) and EquipmentOpened (0xC4).
// It says nothing about the timed operations of column 4: OpenFiscalReceipt pairs it with
// WriteTimedMark, OpenNonFiscalReceipt with WriteDocumentMark and PartialCut with WriteNothing.
constexpr RecordOperation RecordInPackageTimed = &CParentLogger::RecordInPackageTimed;
// Held by ItemSale (0xB0) alone. The sell commands 0x09 and 0x38 stop at validation: their own
// cells apply, print and record nothing. The apply, render, recording and encoding operations of a
// sale are named once, in the internal row.
constexpr RecordOperation RecordItemSale = &CParentLogger::RecordItemSale;
// Appears only in rows with NoApply, NoRender and mask 0: 0x61, 0x62, 0x64, 0x73, '>' 'C', '>' '['
// and sub command '>' '_' 'b'. Such a row can look identical to a plain accepted command, so do
// not tidy this cell into RecordNothing, because the refresh would then no longer be named
// anywhere in the row.
constexpr RecordOperation RecordNothingAndRefresh = &CParentLogger::RecordNothingAndRefresh;
// Held by CancelFiscalReceipt (0x0E) alone. Cancelling a non-fiscal receipt (0x51) goes through
// RecordClosingTwoTimes and WriteDocumentMark instead, so the two cancellations do not share a
// recording path.
constexpr RecordOperation RecordReceiptCancel = &CParentLogger::RecordReceiptCancel;
// Held by ZReduction (0x05) alone, together with WriteTimedMark. AutoZReduction (0x54) and
// AwaitingZReductionRecorded (0xB8) have names close to it but use RecordInPackage and
// RecordClosingTwoTimes, both with WriteNothing.
constexpr RecordOperation RecordReducaoZ = &CParentLogger::RecordReducaoZ;
// Stands in row 151. The rows of g_SubCommandTableG all hold RecordNothing in their own recording
// cell, including the refused '>' 'G' '5'.
constexpr RecordOperation RecordSubCommandG = &CParentLogger::RecordSubCommandG;
// Stands in row 175. Among the '>' '_' sub rows one differs in its own recording cell: 'b' (row
// 50) has RecordNothingAndRefresh where the other rows have RecordNothing.
constexpr RecordOperation RecordSubCommandUnderscore = &CParentLogger::RecordSubCommandUnderscore;
// Held by SubtotalAdjustment (0xB1) alone and paired there with HoldSubtotalAdjustment.
// PendingSubtotalAdjustment (0x68) and the non-fiscal 0x6C use RecordInPackage, so the similar
// names do not mean the same recording.
constexpr RecordOperation RecordSubtotalAdjustment = &CParentLogger::RecordSubtotalAdjustment;
// Held by '>' 'E' (ReadMfdRange, row 80 + 69 = 149) alone. The other range commands, 0x61, '>' 'C'
// and '>' '[', share ValidateMfdRange and use RecordNothingAndRefresh, so '>' 'E' differs from
// them in both its validation and its recording.
constexpr RecordOperation RecordTimeRecordReset = &CParentLogger::RecordTimeRecordReset;
// The counterpart of RecordSubtotalAdjustment in column 4, used by row 0xB1 and no other. The
// neighbouring commands on the subtotal, 0x67 to 0x6A, hold WriteRawCommand, so the order in which
// the encoder sees these rows matters when either operation is changed.
constexpr OpcodeOperation HoldSubtotalAdjustment = &LinearMfdEncoder::HoldSubtotalAdjustment;
// Marks the opening of non-fiscal documents and reports (0x4D, 0x53, '>' 'S'), but also
// ManagementReportText (0x14), NonFiscalEntryWithPayments (0x19), CancelNonFiscalReceipt (0x51)
// and CreditDebitVoucher (0xB3). It is therefore not limited to rows that open a document.
constexpr OpcodeOperation WriteDocumentMark = &LinearMfdEncoder::WriteDocumentMark;
// Held by ItemSale (0xB0) alone, beside RecordItemSale. The rows 0x09, 0x38 and 0x3F hold
// WriteNothing, so a sale has one row that names its encoding and is not written a second time
// through the command's own row.
constexpr OpcodeOperation WriteItemSale = &LinearMfdEncoder::WriteItemSale;
// Held by CloseReceipt (0x22), not by Payment (0xB2), which has WriteNothing. The two rows agree
// in the logger column and in the mask, 0x4672, so this cell is easy to put in the wrong one when
// they are edited together.
constexpr OpcodeOperation WritePayment = &LinearMfdEncoder::WritePayment;
// Used by the receipt commands 0x1F, 0x5D, 0x67 to 0x6A and 0x72, all with RecordInPackage and
// mask 0x85676. Their non-fiscal counterparts (0x6B to 0x6E and 0x74 to 0x76) have WriteNothing
// and mask 0x4567a. Rows 0x69 and 0x6D show it best: they name the same three handlers and differ
// in just these two cells and the name.
constexpr OpcodeOperation WriteRawCommand = &LinearMfdEncoder::WriteRawCommand;
// Used by XReading (0x06), CancelFiscalReceipt (0x0E), CloseLinkedDocument (0x15), the two
// intervention readings (0xB5, 0xB6) and ManagementReportBlock (0xC1). The logger column varies
// among them, so pick this operation by what the encoder needs and not by copying the column
// beside it.
constexpr OpcodeOperation WriteRawCommandTimed = &LinearMfdEncoder::WriteRawCommandTimed;
// Used by OpenFiscalReceipt (0x00), ZReduction (0x05) and FiscalMemoryReading (0x08).
// OpenPassengerTicket (0x25) has the same mask and the same logger operation as 0x00 but
// WriteNothing here, so it does not follow the fiscal receipt in this column.
constexpr OpcodeOperation WriteTimedMark = &LinearMfdEncoder::WriteTimedMark;

// Row of the extended command '>' x.
constexpr u16 Ext(char x) { return static_cast<u16>(kExtendedRowBase + static_cast<u8>(x)); }

// Builds the filler for a slot without a command. The row number is an argument because
// RowsMatchIndexes compares it with the slot: Unused(0x0A) must be entry 10. Extended slots pass
// Ext(x), so Unused(Ext('2')) gives 80 + 50 = 130. Rows named UnsupportedCommand have the same
// cells in the main table but keep a name that tells them apart.
constexpr CommandTableRow Unused(u16 row) {
  // The cells are matched to the fields by position, so a new column in CommandTableRow has to be
  // added here as well as in the written-out rows. The name is a real, non-empty string since
  // EveryRowNamed rejects a null or empty one. Handlers that do nothing are used in place of null
  // pointers, so calling through any cell of the row reaches a function.
  return {row, "Unused", Refuse, NoApply, NoRender, RecordNothing, WriteNothing, 0x0};
}

}  // namespace

// Position is what selects a row, so a command is added by replacing its Unused entry in place,
// never by inserting a line. Slots 0x00 to 0x7F come first, then 48 extended slots, then 32
// internal ones: 128 + 48 + 32 = 208. Slot 0x3E is the code of '>' itself and stays Unused,
// because '>' x has its row at 80 + x. For example '>' 'K' is 80 + 75 = 155. Several rows share
// handlers, such as 0x09 with 0x38, so check the other users before changing one.
constexpr CommandTableRow g_CommandTable[kCommandTableRows] = {
    // 0x00
    {0x00,      "OpenFiscalReceipt",                 &EcfState::ValidateOpenFiscalReceipt, &EcfState::ApplyOpenFiscalReceipt, &EcfState::RenderOpenFiscalReceipt, RecordInPackageTimed,       WriteTimedMark,        0x84e7a},
    {0x01,      "ProgramCurrencySymbol",             &EcfState::ValidateProgramCurrencySymbol, &EcfState::ApplyProgramCurrencySymbol, &EcfState::RenderProgramCurrencySymbol, RecordInPackage,            WriteNothing,          0x1842b8},
    {0x02,      "SetDateTime",                       &EcfState::ValidateSetDateTime, &EcfState::ApplySetDateTime, &EcfState::RenderSetDateTime, RecordDateTime,             WriteNothing,          0xabb39},
    {0x03,      "ProgramCliche",                     &EcfState::ValidateProgramCliche, &EcfState::ApplyProgramCliche, &EcfState::RenderProgramCliche, RecordClosing,              WriteNothing,          0x852b9},
    {0x04,      "ProgramUserData",                   &EcfState::ValidateProgramUserData, &EcfState::ApplyProgramUserData, &EcfState::RenderProgramUserData, RecordAndStartSection,      WriteNothing,          0x8c2f9},
    {0x05,      "ZReduction",                        &EcfState::ValidateZReduction, &EcfState::ApplyZReduction, &EcfState::RenderZReduction, RecordReducaoZ,             WriteTimedMark,        0xb5e78},
    {0x06,      "XReading",                          Common, &EcfState::ApplyXReading, &EcfState::RenderXReading, RecordClosingTwoTimes,      WriteRawCommandTimed,  0x85b38},
    {0x07,      "ProgramTaxRate",                    &EcfState::ValidateProgramTaxRate, &EcfState::ApplyProgramTaxRate, &EcfState::RenderProgramTaxRate, RecordInPackage,            WriteNothing,          0x185ab8},
    {0x08,      "FiscalMemoryReading",               &EcfState::ValidateFiscalMemoryReading, &EcfState::ApplyFiscalMemoryReading, &EcfState::RenderFiscalMemoryReading, RecordFiscalMemoryReading,  WriteTimedMark,        0x8db38},
    {0x09,      "SellItem",                          &EcfState::ValidateSellItem, NoApply, NoRender, RecordNothing,              WriteNothing,          0x85676},
    Unused(0x0A),
    {0x0B,      "MfReadingRequest",                  &EcfState::ValidateMfReadingRequest, &EcfState::ApplyMfReadingRequest, NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(0x0C),
    {0x0D,      "CancelLastItem",                    &EcfState::ValidateCancelLastItem, NoApply, NoRender, RecordNothing,              WriteNothing,          0x85676},
    {0x0E,      "CancelFiscalReceipt",               &EcfState::ValidateCancelFiscalReceipt, &EcfState::ApplyCancelFiscalReceipt, &EcfState::RenderCancelFiscalReceipt, RecordReceiptCancel,        WriteRawCommandTimed,  0x84e72},
    Unused(0x0F),
    // 0x10
    {0x10,      "UnsupportedCommand10",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x11,      "ProgramEcfAndStoreNumber",          &EcfState::ValidateProgramEcfAndStoreNumber, &EcfState::ApplyProgramEcfAndStoreNumber, &EcfState::RenderProgramEcfAndStoreNumber, RecordInPackage,            WriteNothing,          0x842b9},
    {0x12,      "DaylightSavingTime",                &EcfState::ValidateDaylightSavingTime, &EcfState::ApplyDaylightSavingTime, &EcfState::RenderDaylightSavingTime, RecordInPackageTimed,       WriteNothing,          0x1842b8},
    {0x13,      "CheckedCommand13",                  Common,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x14,      "ManagementReportText",              &EcfState::ValidateManagementReportText, &EcfState::ApplyManagementReportText, &EcfState::RenderManagementReportText, RecordDictionaryCommand,    WriteDocumentMark,     0x8523a},
    {0x15,      "CloseLinkedDocument",               &EcfState::ValidateCloseLinkedDocument, &EcfState::ApplyCloseLinkedDocument, &EcfState::RenderCloseLinkedDocument, RecordClosing,              WriteRawCommandTimed,  0x8523a},
    {0x16,      "AcceptedCommand16",                 Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x17,      "AcceptedCommand17",                 Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(0x18),
    {0x19,      "NonFiscalEntryWithPayments",        &EcfState::ValidateNonFiscalEntryWithPayments, &EcfState::ApplyNonFiscalEntryWithPayments, &EcfState::RenderNonFiscalEntryWithPayments, RecordClosingTwoTimes,      WriteDocumentMark,     0x85e7a},
    {0x1A,      "ReadTaxRates",                      Accept,          &EcfState::ApplyReadTaxRates, NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x1B,      "ReadDayTotals",                     Accept,          &EcfState::ApplyReadDayTotals, NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(0x1C),
    {0x1D,      "ReadSubtotal",                      Accept,          &EcfState::ApplyReadSubtotal, NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x1E,      "ReadCoo",                           Accept,          &EcfState::ApplyReadCoo, NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x1F,      "CancelItem",                        &EcfState::ValidateCancelItem, &EcfState::ApplyCancelItem, &EcfState::RenderCancelItem, RecordInPackage,            WriteRawCommand,       0x85676},
    // 0x20
    {0x20,      "StartClosing",                      &EcfState::ValidateStartClosing, NoApply, NoRender, RecordInPackage,            WriteNothing,          0x85676},
    Unused(0x21),
    {0x22,      "CloseReceipt",                      &EcfState::ValidateCloseReceipt, &EcfState::ApplyCloseReceipt, &EcfState::RenderCloseReceipt, RecordDictionaryCommand,    WritePayment,          0x4672},
    {0x23,      "ReadVariable",                      &EcfState::ValidateReadVariable, &EcfState::ApplyReadVariable, NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x24,      "ProgramTaxRateTable",               &EcfState::ValidateProgramTaxRateTable, &EcfState::ApplyProgramTaxRateTable, NoRender, RecordInPackage,            WriteNothing,          0x842b9},
    {0x25,      "OpenPassengerTicket",               &EcfState::ValidateOpenPassengerTicket, &EcfState::ApplyOpenPassengerTicket, &EcfState::RenderOpenPassengerTicket, RecordInPackageTimed,       WriteNothing,          0x84e7a},
    {0x26,      "ProgramTaxRateKinds",               &EcfState::ValidateProgramTaxRateKinds, &EcfState::ApplyProgramTaxRateKinds, &EcfState::RenderProgramTaxRateKinds, RecordInPackage,            WriteNothing,          0x842b9},
    Unused(0x27),
    {0x28,      "ProgramNonFiscalTotalizer",         &EcfState::ValidateProgramNonFiscalTotalizer, &EcfState::ApplyProgramNonFiscalTotalizer, &EcfState::RenderProgramNonFiscalTotalizer, RecordInPackage,            WriteNothing,          0x1842f8},
    Unused(0x29),
    Unused(0x2A),
    Unused(0x2B),
    Unused(0x2C),
    Unused(0x2D),
    Unused(0x2E),
    Unused(0x2F),
    // 0x30
    Unused(0x30),
    Unused(0x31),
    Unused(0x32),
    Unused(0x33),
    Unused(0x34),
    Unused(0x35),
    Unused(0x36),
    Unused(0x37),
    {0x38,      "SellItemPrice3",                    &EcfState::ValidateSellItem, NoApply, NoRender, RecordNothing,              WriteNothing,          0x85676},
    {0x39,      "UnsupportedCommand39",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x3A,      "UnsupportedCommand3A",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x3B,      "UnsupportedCommand3B",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x3C,      "ProgramLineSpacing",                &EcfState::ValidateProgramLineSpacing, &EcfState::ApplyProgramLineSpacing, NoRender, RecordInPackage,            WriteNothing,          0x18da38},
    {0x3D,      "ProgramCutFeedLines",               &EcfState::ValidateProgramCutFeedLines, &EcfState::ApplyProgramCutFeedLines, NoRender, RecordInPackage,            WriteNothing,          0x18da38},
    Unused(0x3E),
    {0x3F,      "SellItemExtended",                  &EcfState::ValidateSellItemExtended, NoApply, NoRender, RecordClosingTwoTimes,      WriteNothing,          0x85676},
    // 0x40
    {0x40,      "UnsupportedCommand40",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(0x41),
    {0x42,      "OpenCreditDebitVoucher",            &EcfState::ValidateOpenCreditDebitVoucher, NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x85e7a},
    {0x43,      "DocumentText",                      &EcfState::ValidateDocumentText, &EcfState::ApplyDocumentText, &EcfState::RenderDocumentText, RecordDictionaryCommand,    WriteNothing,          0x8567a},
    Unused(0x44),
    {0x45,      "Command45",                         &EcfState::ValidateCommand45, NoApply, &EcfState::RenderCommand45, RecordNothing,              WriteNothing,          0x8210},
    Unused(0x46),
    {0x47,      "ProgramPaymentMethod",              &EcfState::ValidateProgramPaymentMethod, &EcfState::ApplyProgramPaymentMethod, NoRender, RecordInPackage,            WriteNothing,          0x4250},
    {0x48,      "PayWithMethod",                     &EcfState::ValidatePayWithMethod, NoApply, NoRender, RecordInPackage,            WriteNothing,          0x0},
    {0x49,      "ProgramPaymentMethods",             &EcfState::ValidateProgramPaymentMethods, &EcfState::ApplyProgramPaymentMethods, NoRender, RecordInPackage,            WriteNothing,          0x4290},
    {0x4A,      "PaymentMethodReversal",             &EcfState::ValidatePaymentMethodReversal, &EcfState::ApplyPaymentMethodReversal, &EcfState::RenderPaymentMethodReversal, RecordClosingTwoTimes,      WriteNothing,          0x85e7a},
    {0x4B,      "CcdReversal",                       &EcfState::ValidateCcdReversal, NoApply, NoRender, RecordNothing,              WriteNothing,          0x85e7a},
    {0x4C,      "UnsupportedCommand4C",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x4D,      "OpenNonFiscalReceipt",              &EcfState::ValidateOpenNonFiscalReceipt, &EcfState::ApplyOpenNonFiscalReceipt, &EcfState::RenderOpenNonFiscalReceipt, RecordInPackageTimed,       WriteDocumentMark,     0x85e7a},
    {0x4E,      "NonFiscalEntry",                    &EcfState::ValidateNonFiscalEntry, &EcfState::ApplyNonFiscalEntry, &EcfState::RenderNonFiscalEntry, RecordInPackage,            WriteNothing,          0x4567a},
    {0x4F,      "NonFiscalAdjustment",               &EcfState::ValidateNonFiscalAdjustment, NoApply, NoRender, RecordNothing,              WriteNothing,          0x4567a},
    // 0x50
    Unused(0x50),
    {0x51,      "CancelNonFiscalReceipt",            &EcfState::ValidateCancelNonFiscalReceipt, &EcfState::ApplyCancelNonFiscalReceipt, &EcfState::RenderCancelNonFiscalReceipt, RecordClosingTwoTimes,      WriteDocumentMark,     0x4e7a},
    {0x52,      "ProgramManagementReportName",       &EcfState::ValidateProgramManagementReportName, &EcfState::ApplyProgramManagementReportName, &EcfState::RenderProgramManagementReportName, RecordInPackage,            WriteNothing,          0x1842f8},
    {0x53,      "OpenManagementReport",              &EcfState::ValidateOpenManagementReport, &EcfState::ApplyOpenManagementReport, &EcfState::RenderOpenManagementReport, RecordInPackageTimed,       WriteDocumentMark,     0x85e7a},
    {0x54,      "AutoZReduction",                    &EcfState::ValidateAutoZReduction, &EcfState::ApplyAutoZReduction, &EcfState::RenderAutoZReduction, RecordInPackage,            WriteNothing,          0x85a39},
    {0x55,      "AdditionalReceipt",                 &EcfState::ValidateAdditionalReceipt, &EcfState::ApplyAdditionalReceipt, &EcfState::RenderAdditionalReceipt, RecordClosingTwoTimes,      WriteNothing,          0x8463a},
    {0x56,      "InitializeMfd",                     &EcfState::ValidateInitializeMfd, NoApply, NoRender, RecordNothing,              WriteNothing,          0x3a320},
    {0x57,      "ReadAllTotals",                     Accept,          &EcfState::ApplyReadAllTotals, NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x58,      "AcceptedCommand58",                 Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x59,      "PrintCodeLine",                     &EcfState::ValidatePrintCodeLine, &EcfState::ApplyPrintCodeLine, &EcfState::RenderPrintCodeLine, RecordNothing,              WriteNothing,          0x0},
    {0x5A,      "PayInInstalments",                  &EcfState::ValidatePayInInstalments, NoApply, NoRender, RecordInPackage,            WriteNothing,          0x0},
    {0x5B,      "CcdSecondCopy",                     &EcfState::ValidateCcdSecondCopy, &EcfState::ApplyCcdSecondCopy, &EcfState::RenderCcdSecondCopy, RecordClosingTwoTimes,      WriteNothing,          0x85e7a},
    {0x5C,      "CcdReprint",                        &EcfState::ValidateCcdReprint, &EcfState::ApplyCcdReprint, &EcfState::RenderCcdReprint, RecordClosingTwoTimes,      WriteNothing,          0x85e7a},
    {0x5D,      "ItemAdjustment",                    &EcfState::ValidateItemAdjustment, &EcfState::ApplyItemAdjustment, &EcfState::RenderItemAdjustment, RecordInPackage,            WriteRawCommand,       0x85676},
    {0x5E,      "UnsupportedCommand5E",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x5F,      "ReadMfCounts",                      Accept,          &EcfState::ApplyReadMfCounts, NoRender,      RecordNothing,              WriteNothing,          0x0},
    // 0x60
    Unused(0x60),
    {0x61,      "DownloadMfdRange",                  &EcfState::ValidateMfdRange, NoApply, NoRender, RecordNothingAndRefresh,    WriteNothing,          0x0},
    {0x62,      "AcceptedCommand62",                 Accept,          NoApply,      NoRender,      RecordNothingAndRefresh,    WriteNothing,          0x0},
    {0x63,      "PrintDetailTape",                   &EcfState::ValidatePrintDetailTape, NoApply, &EcfState::RenderPrintDetailTape, RecordDetailTapePrint,      WriteNothing,          0x89b79},
    {0x64,      "AcceptedCommand64",                 Accept,          NoApply,      NoRender,      RecordNothingAndRefresh,    WriteNothing,          0x0},
    {0x65,      "ResetSettings",                     Common, &EcfState::ApplyResetSettings, &EcfState::RenderResetSettings, RecordInPackage,            WriteNothing,          0x53b9},
    {0x66,      "LastCcdReversal",                   &EcfState::ValidateLastCcdReversal, NoApply, NoRender, RecordNothing,              WriteNothing,          0x85e7a},
    {0x67,      "Subtotal",                          &EcfState::ValidateSubtotal, &EcfState::ApplySubtotal, &EcfState::RenderSubtotal, RecordInPackage,            WriteRawCommand,       0x85676},
    {0x68,      "PendingSubtotalAdjustment",         &EcfState::ValidatePendingSubtotalAdjustment, &EcfState::ApplyPendingSubtotalAdjustment, &EcfState::RenderPendingSubtotalAdjustment, RecordInPackage,            WriteRawCommand,       0x85676},
    {0x69,      "CancelPendingAdjustment",           &EcfState::ValidateCancelPendingAdjustment, &EcfState::ApplyCancelPendingAdjustment, &EcfState::RenderCancelPendingAdjustment, RecordInPackage,            WriteRawCommand,       0x85676},
    {0x6A,      "Total",                             &EcfState::ValidateTotal, &EcfState::ApplyTotal, &EcfState::RenderTotal, RecordInPackage,            WriteRawCommand,       0x85676},
    {0x6B,      "NonFiscalSubtotal",                 &EcfState::ValidateNonFiscalSubtotal, &EcfState::ApplyNonFiscalSubtotal, &EcfState::RenderNonFiscalSubtotal, RecordInPackage,            WriteNothing,          0x4567a},
    {0x6C,      "NonFiscalSubtotalAdjustment",       &EcfState::ValidateNonFiscalSubtotalAdjustment, &EcfState::ApplyNonFiscalSubtotalAdjustment, &EcfState::RenderNonFiscalSubtotalAdjustment, RecordInPackage,            WriteNothing,          0x4567a},
    {0x6D,      "CancelNonFiscalPendingAdjustment",  &EcfState::ValidateCancelPendingAdjustment, &EcfState::ApplyCancelPendingAdjustment, &EcfState::RenderCancelPendingAdjustment, RecordInPackage,            WriteNothing,          0x4567a},
    {0x6E,      "NonFiscalTotal",                    &EcfState::ValidateNonFiscalTotal, &EcfState::ApplyNonFiscalTotal, &EcfState::RenderNonFiscalTotal, RecordInPackage,            WriteNothing,          0x4567a},
    Unused(0x6F),
    // 0x70
    Unused(0x70),
    Unused(0x71),
    {0x72,      "CancelItemAdjustment",              &EcfState::ValidateCancelItemAdjustment, &EcfState::ApplyCancelItemAdjustment, &EcfState::RenderCancelItemAdjustment, RecordInPackage,            WriteRawCommand,       0x85676},
    {0x73,      "AcceptedCommand73",                 Accept,          NoApply,      NoRender,      RecordNothingAndRefresh,    WriteNothing,          0x0},
    {0x74,      "CancelNonFiscalItem",               &EcfState::ValidateCancelNonFiscalItem, &EcfState::ApplyCancelNonFiscalItem, &EcfState::RenderCancelNonFiscalItem, RecordInPackage,            WriteNothing,          0x4567a},
    {0x75,      "NonFiscalItemAdjustment",           &EcfState::ValidateNonFiscalItemAdjustment, &EcfState::ApplyNonFiscalItemAdjustment, &EcfState::RenderNonFiscalItemAdjustment, RecordInPackage,            WriteNothing,          0x4567a},
    {0x76,      "CancelNonFiscalItemAdjustment",     &EcfState::ValidateCancelNonFiscalItemAdjustment, &EcfState::ApplyCancelNonFiscalItemAdjustment, &EcfState::RenderCancelNonFiscalItemAdjustment, RecordInPackage,            WriteNothing,          0x4567a},
    {0x77,      "PrintTaxpayerHeader",               &EcfState::ValidatePrintTaxpayerHeader, &EcfState::ApplyPrintTaxpayerHeader, &EcfState::RenderPrintTaxpayerHeader, RecordNothing,              WriteNothing,          0x84e7a},
    {0x78,      "UnsupportedCommand78",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {0x79,      "PartialCut",                        &EcfState::ValidatePartialCut, &EcfState::ApplyPartialCut, &EcfState::RenderPartialCut, RecordInPackageTimed,       WriteNothing,          0x1842b8},
    Unused(0x7A),
    {0x7B,      "IssDiscount",                       &EcfState::ValidateIssDiscount, &EcfState::ApplyIssDiscount, &EcfState::RenderIssDiscount, RecordInPackage,            WriteNothing,          0x85a39},
    {0x7C,      "UnsupportedCommand7C",              Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(0x7D),
    {0x7E,      "ReadMfCounters",                    Accept,          &EcfState::ApplyReadMfCounters, NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(0x7F),
    // '>' x, row 80 + x
    {Ext('0'),  "AcceptedCommandExt0",               Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext('1'),  "UnsupportedCommandExt1",            Refuse,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(Ext('2')),
    Unused(Ext('3')),
    {Ext('4'),  "SetPendingItemText",                &EcfState::ValidateSetPendingItemText, &EcfState::ApplySetPendingItemText, NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(Ext('5')),
    {Ext('6'),  "AcceptedCommandExt6",               Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext('7'),  "AcceptedCommandExt7",               Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext('8'),  "AcceptedCommandExt8",               Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext('9'),  "OfflineTreatment",                  &EcfState::ValidateOfflineTreatment, &EcfState::ApplyOfflineTreatment, &EcfState::RenderOfflineTreatment, RecordInPackage,            WriteNothing,          0x1842f8},
    {Ext(':'),  "ToggleCutSuppression",              Accept, &EcfState::ApplyToggleCutSuppression, NoRender, RecordNothing,              WriteNothing,          0x0},
    {Ext(';'),  "LeftAlignment",                     &EcfState::ValidateLeftAlignment, &EcfState::ApplyLeftAlignment, &EcfState::RenderLeftAlignment, RecordInPackage,            WriteNothing,          0x1842f8},
    {Ext('<'),  "CompactItemLines",                  &EcfState::ValidateCompactItemLines, &EcfState::ApplyCompactItemLines, NoRender, RecordInPackage,            WriteNothing,          0x184278},
    {Ext('='),  "LowPaperSensor",                    Accept, &EcfState::ApplyLowPaperSensor, &EcfState::RenderLowPaperSensor, RecordInPackage,            WriteNothing,          0x1842f8},
    {Ext('>'),  "ProgramGuardedMode",                &EcfState::ValidateProgramGuardedMode, &EcfState::ApplyProgramGuardedMode, NoRender, RecordInPackage,            WriteNothing,          0x85a39},
    {Ext('?'),  "TotalCut",                          &EcfState::ValidateTotalCut, &EcfState::ApplyTotalCut, &EcfState::RenderTotalCut, RecordInPackageTimed,       WriteNothing,          0x1842b8},
    {Ext('@'),  "ProgramApplicationId",              &EcfState::ValidateProgramApplicationId, &EcfState::ApplyProgramApplicationId, &EcfState::RenderProgramApplicationId, RecordInPackageTimed,       WriteNothing,          0x184238},
    {Ext('A'),  "LoadHeaderBlock",                   &EcfState::ValidateLoadHeaderBlock, &EcfState::ApplyLoadHeaderBlock, &EcfState::RenderLoadHeaderBlock, RecordNothing,              WriteNothing,          0x852b9},
    {Ext('B'),  "ConfirmHeaderBlock",                &EcfState::ValidateConfirmHeaderBlock, &EcfState::ApplyConfirmHeaderBlock, NoRender, RecordNothing,              WriteNothing,          0x852b9},
    {Ext('C'),  "DownloadMfdRangeExt",               &EcfState::ValidateMfdRange, NoApply, NoRender, RecordNothingAndRefresh,    WriteNothing,          0x0},
    {Ext('D'),  "AcceptedCommandExtD",               Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext('E'),  "ReadMfdRange",                      &EcfState::ValidateReadMfdRange, NoApply, NoRender, RecordTimeRecordReset,      WriteNothing,          0x0},
    {Ext('F'),  "ProgramServiceFlag",                &EcfState::ValidateProgramServiceFlag, &EcfState::ApplyProgramServiceFlag, NoRender, RecordInPackage,            WriteNothing,          0x1842b8},
    {Ext('G'),  "ServiceCommandG",                   ValidateG,       ApplyG,       RenderG,       RecordSubCommandG,          WriteNothing,          0x0},
    {Ext('H'),  "GuillotineTime",                    &EcfState::ValidateGuillotineTime, &EcfState::ApplyGuillotineTime, &EcfState::RenderGuillotineTime, RecordNothing,              WriteNothing,          0x882b8},
    Unused(Ext('I')),
    Unused(Ext('J')),
    {Ext('K'),  "FeedAndCut",                        &EcfState::ValidateFeedAndCut, NoApply, &EcfState::RenderFeedAndCut, RecordNothing,              WriteNothing,          0x0},
    Unused(Ext('L')),
    Unused(Ext('M')),
    Unused(Ext('N')),
    Unused(Ext('O')),
    Unused(Ext('P')),
    Unused(Ext('Q')),
    Unused(Ext('R')),
    {Ext('S'),  "ReopenCcdSecondCopy",               &EcfState::ValidateCcdSecondCopy, &EcfState::ApplyReopenCcdSecondCopy, &EcfState::RenderReopenCcdSecondCopy, RecordInPackageTimed,       WriteDocumentMark,     0x85e7a},
    {Ext('T'),  "ProgramUserDataAtInterventionExit", &EcfState::ValidateProgramUserDataAtInterventionExit, &EcfState::ApplyProgramUserDataAtInterventionExit, &EcfState::RenderProgramUserDataAtInterventionExit, RecordNothing,              WriteNothing,          0x8c2f9},
    {Ext('U'),  "CancelUserDataProgramming",         Common, &EcfState::ApplyCancelUserDataProgramming, &EcfState::RenderCancelUserDataProgramming, RecordNothing,              WriteNothing,          0x8c2f9},
    {Ext('V'),  "ProgramUnitDecimals",               &EcfState::ValidateProgramUnitDecimals, &EcfState::ApplyProgramUnitDecimals, NoRender, RecordInPackageTimed,       WriteNothing,          0x852b9},
    Unused(Ext('W')),
    {Ext('X'),  "AcceptedCommandExtX",               Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext('Y'),  "AcceptedCommandExtY",               Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext('Z'),  "AcceptedCommandExtZ",               Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext('['),  "DownloadMfdRangeExt2",              &EcfState::ValidateMfdRange, NoApply, NoRender, RecordNothingAndRefresh,    WriteNothing,          0x0},
    {Ext('\\'), "AcceptedCommandExtBackslash",       Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    {Ext(']'),  "AcceptedCommandExtBracket",         Accept,          NoApply,      NoRender,      RecordNothing,              WriteNothing,          0x0},
    Unused(Ext('^')),
    {Ext('_'),  "ServiceCommandUnderscore",          ValidateU,       ApplyU,       RenderU,       RecordSubCommandUnderscore, WriteNothing,          0x0},
    // internal codes of recorded events
    {0xB0,      "ItemSale",                          &EcfState::ValidateItemSale, &EcfState::ApplyItemSale, &EcfState::RenderItemSale, RecordItemSale,             WriteItemSale,         0x85676},
    {0xB1,      "SubtotalAdjustment",                &EcfState::ValidateSubtotalAdjustment, &EcfState::ApplySubtotalAdjustment, &EcfState::RenderSubtotalAdjustment, RecordSubtotalAdjustment,   HoldSubtotalAdjustment,0x85676},
    {0xB2,      "Payment",                           &EcfState::ValidatePayment, &EcfState::ApplyPayment, &EcfState::RenderPayment, RecordDictionaryCommand,    WriteNothing,          0x4672},
    {0xB3,      "CreditDebitVoucher",                &EcfState::ValidateCreditDebitVoucher, &EcfState::ApplyCreditDebitVoucher, &EcfState::RenderCreditDebitVoucher, RecordInPackageTimed,       WriteDocumentMark,     0x85e7a},
    {0xB4,      "OperationStartRecorded",            Common, &EcfState::ApplyOperationStartRecorded, NoRender, RecordInPackageTimed,       WriteNothing,          0x4210},
    {0xB5,      "InterventionEntryReading",          &EcfState::ValidateInterventionEntryReading, &EcfState::ApplyInterventionEntryReading, &EcfState::RenderInterventionEntryReading, RecordClosingTwoTimes,      WriteRawCommandTimed,  0x2c920},
    {0xB6,      "InterventionExitReading",           Common, &EcfState::ApplyInterventionExitReading, &EcfState::RenderInterventionExitReading, RecordClosingTwoTimes,      WriteRawCommandTimed,  0xc060},
    {0xB7,      "SoftwareBasicVersionRecorded",      &EcfState::ValidateSoftwareBasicVersionRecorded, &EcfState::ApplySoftwareBasicVersionRecorded, &EcfState::RenderSoftwareBasicVersionRecorded, RecordAndStartSection,      WriteNothing,          0x8da58},
    {0xB8,      "AwaitingZReductionRecorded",        Common, &EcfState::ApplyAwaitingZReductionRecorded, &EcfState::RenderAwaitingZReductionRecorded, RecordClosingTwoTimes,      WriteNothing,          0x4210},
    {0xB9,      "NonFiscalAdjustAndTotal",           &EcfState::ValidateNonFiscalAdjustAndTotal, &EcfState::ApplyNonFiscalAdjustAndTotal, &EcfState::RenderNonFiscalAdjustAndTotal, RecordInPackage,            WriteNothing,          0x4567a},
    {0xBA,      "DateTimeChangeRecorded",            &EcfState::ValidateDateTimeChangeRecorded, &EcfState::ApplySetDateTime, &EcfState::RenderSetDateTime, RecordNothing,              WriteNothing,          0x0},
    {0xBB,      "DetailTapePrintRecorded",           Accept, &EcfState::ApplyDetailTapePrintRecorded, NoRender, RecordInPackageTimed,       WriteNothing,          0x0},
    {0xBC,      "InterventionEntry",                 &EcfState::ValidateInterventionEntry, &EcfState::ApplyInterventionEntry, &EcfState::RenderInterventionEntry, RecordNothing,              WriteNothing,          0x0},
    {0xBD,      "InterventionExit",                  Accept, &EcfState::ApplyInterventionExit, &EcfState::RenderInterventionExit, RecordNothing,              WriteNothing,          0x0},
    {0xBE,      "DetailTapePrintRecorded2",          Accept, &EcfState::ApplyDetailTapePrintRecorded, NoRender, RecordNothing,              WriteNothing,          0x0},
    {0xBF,      "DaylightSavingToggleRecorded",      Accept, &EcfState::ApplyDaylightSavingToggleRecorded, NoRender, RecordNothing,              WriteNothing,          0x0},
    {0xC0,      "PowerFailureReturn",                Accept, NoApply, &EcfState::RenderPowerFailureReturn, RecordInPackage,            WriteNothing,          0x0},
    {0xC1,      "ManagementReportBlock",             Accept, &EcfState::ApplyManagementReportBlock, &EcfState::RenderManagementReportBlock, RecordClosingTwoTimes,      WriteRawCommandTimed,  0x0},
    {0xC2,      "ClicheConfirmed",                   Accept, &EcfState::ApplyClicheConfirmed, &EcfState::RenderClicheConfirmed, RecordHeaderTextBlock,      WriteNothing,          0x0},
    {0xC3,      "OperationStartSet",                 Common, &EcfState::ApplyOperationStartSet, NoRender, RecordInPackage,            WriteNothing,          0x4210},
    {0xC4,      "EquipmentOpened",                   Common, NoApply, &EcfState::RenderEquipmentOpened, RecordInPackageTimed,       WriteNothing,          0xc920},
    {0xC5,      "UserDataRecorded",                  Common, &EcfState::ApplyUserDataRecorded, &EcfState::RenderUserDataRecorded, RecordAndStartSection,      WriteNothing,          0x8c2f9},
    Unused(0xC6),
    Unused(0xC7),
    Unused(0xC8),
    Unused(0xC9),
    Unused(0xCA),
    Unused(0xCB),
    Unused(0xCC),
    Unused(0xCD),
    Unused(0xCE),
    Unused(0xCF),
};

// The slot is the third character minus '0': '4' gives 52 - 48 = 4 and '?' gives 63 - 48 = 15, the
// last one. Characters outside '0' to '?' have no slot, so an index has to be range checked before
// it is used here. Row 5 is refused like an Unused row but keeps its own name and mask 0x8021. Row
// 4 has its own validation and nothing else, and row 6 passes the common check and then prints. A
// further sub command replaces its Unused line, keeping the row number.
constexpr CommandTableRow g_SubCommandTableG[kSubCommandTableGRows] = {
    Unused(0),  // '>' 'G' '0'
    Unused(1),  // '>' 'G' '1'
    Unused(2),  // '>' 'G' '2'
    Unused(3),  // '>' 'G' '3'
    {4,  "ServiceDownloadMode", &EcfState::ValidateServiceDownloadMode, NoApply,      NoRender,      RecordNothing, WriteNothing, 0x0},  // '>' 'G' '4'
    {5,  "ServiceCommandG5",    Refuse,          NoApply,      NoRender,      RecordNothing, WriteNothing, 0x8021},  // '>' 'G' '5'
    {6,  "ServiceSubcommandG6", Common,          NoApply,      RenderG6,      RecordNothing, WriteNothing, 0x20},  // '>' 'G' '6'
    Unused(7),  // '>' 'G' '7'
    Unused(8),  // '>' 'G' '8'
    Unused(9),  // '>' 'G' '9'
    Unused(10),  // '>' 'G' ':'
    Unused(11),  // '>' 'G' ';'
    Unused(12),  // '>' 'G' '<'
    Unused(13),  // '>' 'G' '='
    Unused(14),  // '>' 'G' '>'
    Unused(15),  // '>' 'G' '?'
};

// The slot is again the third character minus '0', but the range reaches 'o': 111 - 48 = 63. It
// covers capitals and small letters separately, so 'a' (97 - 48 = 49) is accepted while 'A' (65 -
// 48 = 17) is refused. The names ServiceCommandUA to ServiceCommandUF belong to the small letters
// in slots 49 to 54. The filled rows are accepted with nothing applied or printed. Characters
// below '0' or above 'o' have no slot and must not be used as an index.
constexpr CommandTableRow g_SubCommandTableUnderscore[kSubCommandTableUnderscoreRows] = {
    {0,  "ServiceCommandU0", Accept,          NoApply,      NoRender,      RecordNothing, WriteNothing, 0x0},  // '>' '_' '0'
    Unused(1),  // '>' '_' '1'
    Unused(2),  // '>' '_' '2'
    Unused(3),  // '>' '_' '3'
    Unused(4),  // '>' '_' '4'
    Unused(5),  // '>' '_' '5'
    Unused(6),  // '>' '_' '6'
    Unused(7),  // '>' '_' '7'
    Unused(8),  // '>' '_' '8'
    Unused(9),  // '>' '_' '9'
    Unused(10),  // '>' '_' ':'
    Unused(11),  // '>' '_' ';'
    Unused(12),  // '>' '_' '<'
    Unused(13),  // '>' '_' '='
    Unused(14),  // '>' '_' '>'
    Unused(15),  // '>' '_' '?'
    Unused(16),  // '>' '_' '@'
    Unused(17),  // '>' '_' 'A'
    Unused(18),  // '>' '_' 'B'
    Unused(19),  // '>' '_' 'C'
    Unused(20),  // '>' '_' 'D'
    Unused(21),  // '>' '_' 'E'
    Unused(22),  // '>' '_' 'F'
    Unused(23),  // '>' '_' 'G'
    Unused(24),  // '>' '_' 'H'
    Unused(25),  // '>' '_' 'I'
    Unused(26),  // '>' '_' 'J'
    Unused(27),  // '>' '_' 'K'
    Unused(28),  // '>' '_' 'L'
    Unused(29),  // '>' '_' 'M'
    Unused(30),  // '>' '_' 'N'
    Unused(31),  // '>' '_' 'O'
    Unused(32),  // '>' '_' 'P'
    Unused(33),  // '>' '_' 'Q'
    Unused(34),  // '>' '_' 'R'
    Unused(35),  // '>' '_' 'S'
    Unused(36),  // '>' '_' 'T'
    Unused(37),  // '>' '_' 'U'
    Unused(38),  // '>' '_' 'V'
    Unused(39),  // '>' '_' 'W'
    Unused(40),  // '>' '_' 'X'
    Unused(41),  // '>' '_' 'Y'
    Unused(42),  // '>' '_' 'Z'
    Unused(43),  // '>' '_' '['
    Unused(44),  // '>' '_' '\'
    Unused(45),  // '>' '_' ']'
    Unused(46),  // '>' '_' '^'
    Unused(47),  // '>' '_' '_'
    Unused(48),  // '>' '_' '`'
    {49, "ServiceCommandUA", Accept,          NoApply,      NoRender,      RecordNothing, WriteNothing, 0x0},  // '>' '_' 'a'
    {50, "ServiceCommandUB", Accept,          NoApply,      NoRender,      RecordNothingAndRefresh, WriteNothing, 0x0},  // '>' '_' 'b'
    {51, "ServiceCommandUC", Accept,          NoApply,      NoRender,      RecordNothing, WriteNothing, 0x0},  // '>' '_' 'c'
    {52, "ServiceCommandUD", Accept,          NoApply,      NoRender,      RecordNothing, WriteNothing, 0x0},  // '>' '_' 'd'
    {53, "ServiceCommandUE", Accept,          NoApply,      NoRender,      RecordNothing, WriteNothing, 0x0},  // '>' '_' 'e'
    {54, "ServiceCommandUF", Accept,          NoApply,      NoRender,      RecordNothing, WriteNothing, 0x0},  // '>' '_' 'f'
    Unused(55),  // '>' '_' 'g'
    Unused(56),  // '>' '_' 'h'
    Unused(57),  // '>' '_' 'i'
    Unused(58),  // '>' '_' 'j'
    Unused(59),  // '>' '_' 'k'
    Unused(60),  // '>' '_' 'l'
    Unused(61),  // '>' '_' 'm'
    Unused(62),  // '>' '_' 'n'
    Unused(63),  // '>' '_' 'o'
};

namespace {

// Checks that each row states the number of the slot it stands in. The table is taken by reference
// to an array, so N is deduced from the real size and the loop cannot run short or over. A pointer
// would not match the parameter. Being constexpr, the function can run inside static_assert, and a
// misplaced row then stops the build instead of sending a command to a neighbour's handlers.
template <std::size_t N>
constexpr bool RowsMatchIndexes(const CommandTableRow (&table)[N]) {
  // Runs over the declared size, not over the number of rows written out. If a table lists fewer
  // rows than its size constant, the language fills the remaining slots with zeros. Their row
  // number is then 0, which fails for each index above 0. Too many rows is already a compile
  // error.
  for (std::size_t i = 0; i < N; ++i) {
    // One missing line is enough to fail. Without Unused(0x0A), row 0x0B would move to index 10,
    // and 11 != 10. Swapped lines and a copied line with its old number fail in the same way. The
    // result does not tell which row was wrong, so look at the lines last edited.
    if (table[i].row != i) return false;
  }
  // Reached when the numbers run 0 to N - 1 without a gap, a repeat or a change of order.
  // Handlers, names and masks are not compared here, so a row in the right slot can still name
  // another command's operation, and that has to be checked by reading.
  return true;
}

// Complements RowsMatchIndexes in the one place where that check cannot see an empty entry. A
// zero-filled row in slot 0 has row number 0 and would match its index, but its name is null and
// fails here. Names need not be unique, since the filler rows all share "Unused".
template <std::size_t N>
constexpr bool EveryRowNamed(const CommandTableRow (&table)[N]) {
  // Goes through the rows by reference, so nothing is copied, and covers the whole declared size
  // including any slots the language filled with zeros.
  for (const CommandTableRow& row : table) {
    // The null test has to come first. Reading name[0] through a null pointer is undefined at run
    // time and is not allowed in a constant expression, so with the tests reversed the build would
    // stop with an unrelated error instead of a plain failed assertion. The second test rejects an
    // empty string literal.
    if (row.name == nullptr || row.name[0] == '\0') return false;
  }
  // Reached when each row has a non-null name with at least one character. The wording of the name
  // is not checked against the handlers beside it.
  return true;
}

// Covers the direct, extended and internal rows in one run. For the extended part it also ties Ext
// to the layout: '>' '0' follows 0x7F, so it stands at index 128, and Ext('0') must give 128 for
// the check to hold.
static_assert(RowsMatchIndexes(g_CommandTable));
// With 16 rows written out, this holds only while kSubCommandTableGRows is 16. A larger constant
// would leave zero-filled slots at the end, and slot 16 would then hold row number 0.
static_assert(RowsMatchIndexes(g_SubCommandTableG));
// Holds only while kSubCommandTableUnderscoreRows is 64, the number of rows written out. The rows
// here use plain decimal numbers, so this check is what catches a slip in the long run of Unused
// lines.
static_assert(RowsMatchIndexes(g_SubCommandTableUnderscore));
// Repeats the name check for each table separately, so that a failure points to the table
// concerned. A new table needs both checks added by hand, since nothing registers it here.
static_assert(EveryRowNamed(g_CommandTable));
// Slot 0 of this table is a filler row. Were it left as an empty pair of braces, the row check
// above would still pass, and this one would fail.
static_assert(EveryRowNamed(g_SubCommandTableG));
// The filler rows pass because Unused supplies a name, so the check rejects entries that were left
// empty and not slots without a command.
static_assert(EveryRowNamed(g_SubCommandTableUnderscore));
// The extended rows run from '>' '0' to '>' '_', just before the internal codes.
static_assert(Ext(kExtendedFirst) == 128 && Ext(kExtendedLast) == 175);
// Fixes the start and the end of the internal codes. The last extended row is 175, so 0xB0 = 176
// follows with no gap, and the table ends at 0xCF because 0xD0 = 208 is its size. Widening the
// extended range would push into the internal codes and fail here or in the assertion before it.
// Internal codes in use run up to 0xC5, so a further one can take a slot from 0xC6 to 0xCF without
// changing the size.
static_assert(g_CommandTable[0xB0].row == 176 && kCommandTableRows == 0xD0);

}  // namespace

