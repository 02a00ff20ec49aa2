// The shared library exports the C interface and nothing else: every
// exported function is one of the documented exports, and the ones built so
// far are there and callable through dlopen as a front end would call them.
// The code below the exports lies in the private library beside it, which
// the loader finds from the public library's own place; the exports and
// whoever calls the private library directly (the command) share one copy
// of the module-wide state. This program links neither library: it loads
// them as a front end does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <link.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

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

// The real path of a file, or the text itself when it cannot be resolved.
std::string RealPath(const char* path) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The dynamic section's entries of one tag (NEEDED, RUNPATH, SONAME), from
// readelf.
std::vector<std::string> DynamicEntries(const char* file, const std::string& tag) {
  std::vector<std::string> values;
  std::string command = std::string("readelf -d '") + file + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return values;
  char line[1024];
  const std::string key = "(" + tag + ")";
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (text.find(key) == std::string::npos) continue;
    const std::size_t open = text.find('['), close = text.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open)
      values.push_back(text.substr(open + 1, close - open - 1));
  }
  ::pclose(pipe);
  return values;
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The mangled name of platform::SetMessageSink, the message sink's setter.
constexpr const char* kSetMessageSink =
    "_ZN8platform14SetMessageSinkESt8functionIFiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_jEE";
using MessageSink = std::function<int(const std::string&, const std::string&, unsigned)>;
using SetMessageSinkFn = MessageSink (*)(MessageSink);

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
  // Internal code is not in the public library: a lookup through its handle
  // (which also searches what it needs) finds it in the private one.
  void* internal = ::dlsym(library, "_Z11Crc16KermitPKvj");
  ASSERT_NE(internal, nullptr);
  Dl_info where{};
  ASSERT_NE(::dladdr(internal, &where), 0);
  EXPECT_EQ(RealPath(where.dli_fname), RealPath(TAVI_PRIVATE_LIBRARY));
  ::dlclose(library);
}

// The public library names the private one by a name that carries the full
// version, and finds it in tavidrel/ beside itself: loaded from its own path,
// with no search path set, the private library that comes in is that one.
TEST(SharedLibraryTest, FindsThePrivateLibraryBesideItself) {
  const std::string privateName = FileName(TAVI_PRIVATE_LIBRARY);
  EXPECT_EQ(privateName, "libtavidrel-private-" TAVI_PROJECT_VERSION ".so");
  EXPECT_EQ(DynamicEntries(TAVI_PRIVATE_LIBRARY, "SONAME"), std::vector<std::string>{privateName});
  const std::vector<std::string> needed = DynamicEntries(TAVI_SHARED_LIBRARY, "NEEDED");
  EXPECT_NE(std::find(needed.begin(), needed.end(), privateName), needed.end()) << "NEEDED lacks " << privateName;
  EXPECT_EQ(DynamicEntries(TAVI_SHARED_LIBRARY, "RUNPATH"), std::vector<std::string>{"$ORIGIN/tavidrel"});

  const char* searchPath = std::getenv("LD_LIBRARY_PATH");
  ASSERT_TRUE(searchPath == nullptr || searchPath[0] == '\0') << "the test must run without a search path";
  void* library = ::dlopen(TAVI_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  link_map* map = nullptr;
  ASSERT_EQ(::dlinfo(library, RTLD_DI_LINKMAP, &map), 0) << ::dlerror();
  // The whole list of loaded objects: a private library that an earlier load
  // brought in stays loaded (it holds unique symbols), before this one.
  while (map->l_prev != nullptr) map = map->l_prev;
  std::string loaded;
  for (link_map* m = map; m != nullptr; m = m->l_next)
    if (FileName(m->l_name) == privateName) loaded = m->l_name;
  EXPECT_EQ(RealPath(loaded.c_str()), RealPath(TAVI_PRIVATE_LIBRARY));
  EXPECT_EQ(DirectoryOf(RealPath(loaded.c_str())), DirectoryOf(RealPath(TAVI_SHARED_LIBRARY)) + "/tavidrel");
  ::dlclose(library);
}

// The module-wide state exists once: a message sink installed through the
// private library (as the command installs its own) receives the message that
// an export shows, here the refusal of an empty dump.
TEST(SharedLibraryTest, ExportsAndThePrivateLibraryShareTheMessageSink) {
  void* library = ::dlopen(TAVI_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  void* privateLibrary = ::dlopen(TAVI_PRIVATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(privateLibrary, nullptr) << ::dlerror();
  auto setSink = reinterpret_cast<SetMessageSinkFn>(::dlsym(privateLibrary, kSetMessageSink));
  ASSERT_NE(setSink, nullptr) << ::dlerror();
  using TxtTotalFn = int (*)(const char*, const char*);
  auto txtTotal = reinterpret_cast<TxtTotalFn>(::dlsym(library, "TaviGeraTxtTotal"));
  ASSERT_NE(txtTotal, nullptr);

  char directory[] = "/tmp/tavi-shared-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string dump = std::string(directory) + "/empty.mfd";
  const std::string out = std::string(directory) + "/empty.txt";
  const int fd = ::open(dump.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);

  std::vector<std::string> shown;
  MessageSink previous = setSink([&shown](const std::string& text, const std::string& caption, unsigned) {
    shown.push_back("[" + caption + "] " + text);
    return 1;
  });
  const int code = txtTotal(dump.c_str(), out.c_str());
  setSink(std::move(previous));

  EXPECT_NE(code, 0);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "[Erro] Arquivo com tamanho nulo"), shown.end())
      << "the export's message did not reach the sink installed through the private library";
  EXPECT_NE(::access(out.c_str(), F_OK), 0);
  ::unlink(dump.c_str());
  ::unlink((std::string(directory) + "/Tavidrel.log").c_str());
  ::rmdir(directory);
  ::dlclose(privateLibrary);
  ::dlclose(library);
}
