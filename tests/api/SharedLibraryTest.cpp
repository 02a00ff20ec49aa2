// The shared library exports the C interface and nothing else: every
// exported function is one of the documented exports, and the ones built so
// far are there and callable through dlopen as a front end would call them.
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <string>

namespace {

const std::set<std::string> kDocumentedExports = {
    "TaviGeraTxtPorCOO", "TaviGeraTxtPorData", "TaviGeraTxtTotal", "TaviGeraTxtTotalPrintFlash",
    "TaviGeraRtfPorCOO", "TaviGeraRtfPorData", "TaviGeraRtfTotal", "TaviGeraXmlPorCOO",
    "TaviGeraXmlPorData", "TaviGeraXmlTotal", "TaviGeraMdbPorCOO", "TaviGeraMdbPorData",
    "TaviGeraMdbTotal", "TaviFindDateDownloadCOO", "TaviFindDateDownloadCRZ",
    "TaviGeraDAVsEmitidos", "TaviGeraRegistrosTipoE", "TaviGeraRegistrosTipoE_V2",
    "TaviGeraRegistrosTipoE_CAT52", "TaviGeraRegistrosTipoE_CAT52_V2",
    "TaviGeraRegistrosParciaisTipoE", "TaviGeraSintegra", "TaviGeraSpedFiscalECF",
    "TaviGeraSpedFiscalCompleto", "TaviRelatorioMFTxt", "TaviRelatorioMFRtf",
    "TaviDLLVerifyMFFileIntegrity", "TaviRecuperaSituacaoFiscal", "TaviDownloadMF",
    "TaviDownloadMFD", "TaviDownloadMFDByAddress", "TaviDownloadSB", "TaviDownloadPrinterNFCE",
    "TaviDownloadPublicKey", "TaviDownloadRQK", "TaviDownloadMFK", "TaviDownloadSBK",
    "TaviImprimeFitaDetalhe", "TaviValidate", "TaviValidatePDF417", "TaviDLLGeraRegistroEAD",
    "TaviDLLGetPrinterInfoFromPDFMFDFile", "TaviDLLGetPrinterModelAndSerialNumber",
    "TaviVersaoDll", "TaviOpenPdf417ToMfd", "TaviAddBmpFile", "TaviClosePdf417ToMfd",
    "TaviLeituraPDF417Dlg"};

// Exported (defined, global) function symbols of the library, from nm.
std::set<std::string> ExportedFunctions() {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only '") + TAVI_SHARED_LIBRARY + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], type[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3 &&
        (type[0] == 'T' || type[0] == 'W' || type[0] == 'i'))
      names.insert(name);
  }
  ::pclose(pipe);
  return names;
}

}  // namespace

TEST(SharedLibraryTest, ExportsOnlyDocumentedFunctions) {
  ASSERT_EQ(kDocumentedExports.size(), 48u);
  std::set<std::string> exported = ExportedFunctions();
  ASSERT_FALSE(exported.empty()) << "nm found no exports in " << TAVI_SHARED_LIBRARY;
  for (const std::string& name : exported)
    EXPECT_TRUE(kDocumentedExports.count(name) == 1) << "undocumented export: " << name;
  for (const char* built :
       {"TaviVersaoDll", "TaviValidate", "TaviValidatePDF417", "TaviDLLGeraRegistroEAD", "TaviGeraTxtPorCOO",
        "TaviGeraTxtPorData", "TaviGeraTxtTotal", "TaviGeraTxtTotalPrintFlash", "TaviGeraRtfPorCOO",
        "TaviGeraRtfPorData", "TaviGeraRtfTotal", "TaviFindDateDownloadCOO", "TaviFindDateDownloadCRZ",
        "TaviGeraDAVsEmitidos", "TaviDLLGetPrinterModelAndSerialNumber", "TaviDLLGetPrinterInfoFromPDFMFDFile",
        "TaviRelatorioMFTxt", "TaviRelatorioMFRtf", "TaviDLLVerifyMFFileIntegrity", "TaviOpenPdf417ToMfd",
        "TaviAddBmpFile", "TaviClosePdf417ToMfd", "TaviDownloadMF", "TaviDownloadMFD", "TaviDownloadMFDByAddress",
        "TaviDownloadSB", "TaviDownloadPrinterNFCE", "TaviDownloadPublicKey", "TaviDownloadRQK", "TaviDownloadMFK",
        "TaviDownloadSBK", "TaviImprimeFitaDetalhe", "TaviGeraXmlPorCOO", "TaviGeraXmlPorData", "TaviGeraXmlTotal",
        "TaviGeraMdbTotal", "TaviGeraMdbPorCOO", "TaviGeraMdbPorData", "TaviGeraRegistrosTipoE",
        "TaviGeraRegistrosTipoE_V2", "TaviGeraRegistrosTipoE_CAT52", "TaviGeraRegistrosTipoE_CAT52_V2",
        "TaviGeraRegistrosParciaisTipoE", "TaviRecuperaSituacaoFiscal",
        "TaviGeraSintegra", "TaviGeraSpedFiscalECF", "TaviGeraSpedFiscalCompleto",
        "TaviLeituraPDF417Dlg"})
    EXPECT_TRUE(exported.count(built) == 1) << "missing export: " << built;
}

TEST(SharedLibraryTest, LoadsAndAnswersThroughDlopen) {
  void* library = ::dlopen(TAVI_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using VersionFn = int (*)(char*);
  auto version = reinterpret_cast<VersionFn>(::dlsym(library, "TaviVersaoDll"));
  ASSERT_NE(version, nullptr);
  char out[10] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(version(out), 0);
  EXPECT_EQ(std::string(out), "01000000");
  EXPECT_EQ(out[9], '\0');
  EXPECT_EQ(version(nullptr), 7);
  // A download export answers an argument error without touching a port.
  using DownloadFn = int (*)(const char*, const char*, const char*, const char*, const char*, const char*);
  auto download = reinterpret_cast<DownloadFn>(::dlsym(library, "TaviDownloadMFD"));
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(download("/nonexistent-port", "never.mfd", "2", "20", "10", "1"), 11);
  // Internal code stays hidden.
  EXPECT_EQ(::dlsym(library, "_Z11Crc16KermitPKvj"), nullptr);
  ::dlclose(library);
}
