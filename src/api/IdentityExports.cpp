// The printer-identity exports.
#include <string>

#include "reports/DumpIdentification.h"
#include "reports/ExportContext.h"
#include "signing/SignatureTrailer.h"
#include "tavidrel.h"

extern "C" {

TAVI_API int TAVI_STDCALL TaviDLLGetPrinterModelAndSerialNumber(const char* path, char* model, char* serial) {
  try {
    ExportCall running;
    if (running.Busy()) return 1;
    if (path == nullptr) return GetPrinterModelAndSerial(path, model, serial);
    std::string working = path;
    ScopedFileRemoval unpacked;
    ScopedFileRemoval signatureText;
    if (IsSignedFile(path)) {
      working = std::string(path) + "temp";
      unpacked.Set(working);
      signatureText.Set(std::string(path) + "TEMPRSA");
      if (g_ExportContext.PrepareSignedInput(path, working.c_str()) != 0) return 1;
    }
    return GetPrinterModelAndSerial(working.c_str(), model, serial);
  } catch (...) {
    return 1;
  }
}

TAVI_API int TAVI_STDCALL TaviDLLGetPrinterInfoFromPDFMFDFile(const char* path, char* model21, char* serial21) {
  try {
    ExportCall running;
    if (running.Busy()) return 1;
    return GetPrinterInfoFromMfdFile(path, model21, serial21);
  } catch (...) {
    return 1;
  }
}

}  // extern "C"
