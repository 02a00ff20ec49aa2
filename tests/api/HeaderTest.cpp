// The public header declares every export with the argument types that
// front ends call it with. A definition whose signature drifts from these
// fails to build here or clashes with the declaration (C linkage allows one
// signature per name).
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "tavidrel.h"

namespace {

using Text = const char*;
using Buffer = char*;
using u8 = std::uint8_t;
using u32 = std::uint32_t;

// The function types the exports must have. Off 32-bit Windows the calling
// convention macros are empty, so the types below are plain C++ function
// types; on 32-bit Windows the convention is part of the type.
using PathPair = int TAVI_STDCALL(Text, Text);
using Range = int TAVI_STDCALL(Text, Text, u8, u32, u32);
using Dates = int TAVI_STDCALL(Text, Text, Text, Text);
using MdbWhole = int TAVI_STDCALL(Text, Buffer);
using MdbRange = int TAVI_STDCALL(Text, Buffer, u8, u32, u32);
using MdbDates = int TAVI_STDCALL(Text, Buffer, Text, Text);
using DateSearch = int TAVI_STDCALL(Text, u8, u32, u32, Buffer, Buffer);
using DavListing = int TAVI_STDCALL(Text, Text, Text);
using TipoE = int TAVI_STDCALL(Text, Text, Text, Text, Text, Text, Text, Text, Text, Text, Text,
                               Text, Text, Text, Text, Text, Text, Text, Text, Text, Text);
using TipoEPartial = int TAVI_STDCALL(Text, Text, Text, Text, Text, Text, Text, Text, Text, Text,
                                      Text, Text, Text, Text, Text, Text, Text, Text, Text, Text,
                                      Text, Text);
using Sintegra = int TAVI_STDCALL(Text, Text, int, int, Text, Text, u32, Text, Text, Text, Text,
                                  Text, Text, Text, u8);
using SpedEcf = int TAVI_STDCALL(Text, Text, Text, Text, u8, Text, Text, Text, Text);
using SpedComplete = int TAVI_STDCALL(Text, Text, Text, Text, u8, Text, Text, Text, Text, Text,
                                      Text);
using MfReport = int TAVI_STDCALL(Text, Text, Text, Text, Text);
using MfIntegrity = int TAVI_STDCALL(Text, Text, int);
using Recovery = int TAVI_STDCALL(Text, Text, Text);
using DownloadSelect = int TAVI_STDCALL(Text, Text, Text, Text, Text, Text);
using DownloadByAddress = int TAVI_STDCALL(Text, Text, Text, Text, Text, Text, std::int32_t);
using PrintTape = int TAVI_STDCALL(Text, Text, Text, Text, Text);
using Validate = int TAVI_STDCALL(Text, Text);
using ValidatePdf417 = int TAVI_STDCALL(Text, Text, Text);
using OnePath = int TAVI_STDCALL(Text);
using PrinterIdentity = int TAVI_STDCALL(Text, Buffer, Buffer);
using Version = int TAVI_STDCALL(Buffer);
using NoArguments = int TAVI_STDCALL();
using ReadingDialog = int TAVI_STDCALL(u32, Text);

// Text and RTF reports of the detail tape.
static_assert(std::is_same_v<decltype(TaviGeraTxtPorCOO), Range>);
static_assert(std::is_same_v<decltype(TaviGeraTxtPorData), Dates>);
static_assert(std::is_same_v<decltype(TaviGeraTxtTotal), PathPair>);
static_assert(std::is_same_v<decltype(TaviGeraTxtTotalPrintFlash), PathPair>);
static_assert(std::is_same_v<decltype(TaviGeraRtfPorCOO), Range>);
static_assert(std::is_same_v<decltype(TaviGeraRtfPorData), Dates>);
static_assert(std::is_same_v<decltype(TaviGeraRtfTotal), PathPair>);
// XML file of receipts.
static_assert(std::is_same_v<decltype(TaviGeraXmlPorCOO), Range>);
static_assert(std::is_same_v<decltype(TaviGeraXmlPorData), Dates>);
static_assert(std::is_same_v<decltype(TaviGeraXmlTotal), PathPair>);
// Access database: the database path is writable.
static_assert(std::is_same_v<decltype(TaviGeraMdbTotal), MdbWhole>);
static_assert(std::is_same_v<decltype(TaviGeraMdbPorCOO), MdbRange>);
static_assert(std::is_same_v<decltype(TaviGeraMdbPorData), MdbDates>);
// Searches and listings.
static_assert(std::is_same_v<decltype(TaviFindDateDownloadCOO), DateSearch>);
static_assert(std::is_same_v<decltype(TaviFindDateDownloadCRZ), DateSearch>);
static_assert(std::is_same_v<decltype(TaviGeraDAVsEmitidos), DavListing>);
// Register files: 21 texts, the partial export 22.
static_assert(std::is_same_v<decltype(TaviGeraRegistrosTipoE), TipoE>);
static_assert(std::is_same_v<decltype(TaviGeraRegistrosTipoE_V2), TipoE>);
static_assert(std::is_same_v<decltype(TaviGeraRegistrosTipoE_CAT52), TipoE>);
static_assert(std::is_same_v<decltype(TaviGeraRegistrosTipoE_CAT52_V2), TipoE>);
static_assert(std::is_same_v<decltype(TaviGeraRegistrosParciaisTipoE), TipoEPartial>);
// Tax files.
static_assert(std::is_same_v<decltype(TaviGeraSintegra), Sintegra>);
static_assert(std::is_same_v<decltype(TaviGeraSpedFiscalECF), SpedEcf>);
static_assert(std::is_same_v<decltype(TaviGeraSpedFiscalCompleto), SpedComplete>);
// Fiscal-memory reports.
static_assert(std::is_same_v<decltype(TaviRelatorioMFTxt), MfReport>);
static_assert(std::is_same_v<decltype(TaviRelatorioMFRtf), MfReport>);
static_assert(std::is_same_v<decltype(TaviDLLVerifyMFFileIntegrity), MfIntegrity>);
static_assert(std::is_same_v<decltype(TaviRecuperaSituacaoFiscal), Recovery>);
// Downloads.
static_assert(std::is_same_v<decltype(TaviDownloadMF), PathPair>);
static_assert(std::is_same_v<decltype(TaviDownloadMFD), DownloadSelect>);
static_assert(std::is_same_v<decltype(TaviDownloadMFDByAddress), DownloadByAddress>);
static_assert(std::is_same_v<decltype(TaviDownloadSB), PathPair>);
static_assert(std::is_same_v<decltype(TaviDownloadPrinterNFCE), PathPair>);
static_assert(std::is_same_v<decltype(TaviDownloadPublicKey), PathPair>);
static_assert(std::is_same_v<decltype(TaviDownloadRQK), DownloadSelect>);
static_assert(std::is_same_v<decltype(TaviDownloadMFK), PathPair>);
static_assert(std::is_same_v<decltype(TaviDownloadSBK), PathPair>);
static_assert(std::is_same_v<decltype(TaviImprimeFitaDetalhe), PrintTape>);
// Signatures and identification.
static_assert(std::is_same_v<decltype(TaviValidate), Validate>);
static_assert(std::is_same_v<decltype(TaviValidatePDF417), ValidatePdf417>);
static_assert(std::is_same_v<decltype(TaviDLLGeraRegistroEAD), OnePath>);
static_assert(std::is_same_v<decltype(TaviDLLGetPrinterInfoFromPDFMFDFile), PrinterIdentity>);
static_assert(std::is_same_v<decltype(TaviDLLGetPrinterModelAndSerialNumber), PrinterIdentity>);
// Version.
static_assert(std::is_same_v<decltype(TaviVersaoDll), Version>);
// PDF417 capture.
static_assert(std::is_same_v<decltype(TaviOpenPdf417ToMfd), OnePath>);
static_assert(std::is_same_v<decltype(TaviAddBmpFile), OnePath>);
static_assert(std::is_same_v<decltype(TaviClosePdf417ToMfd), NoArguments>);
static_assert(std::is_same_v<decltype(TaviLeituraPDF417Dlg), ReadingDialog>);

TEST(HeaderTest, VersionExportIsDefinedWithTheDeclaredSignature) {
  // The one export defined so far links through the declaration above.
  char out[10];
  EXPECT_EQ(TaviVersaoDll(out), 0);
  EXPECT_EQ(TaviVersaoDll(nullptr), 7);
}

}  // namespace
