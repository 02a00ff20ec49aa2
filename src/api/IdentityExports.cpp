// The printer-identity exports.
#include <string>

#include "api/ExportInput.h"
#include "reports/DumpIdentification.h"
#include "reports/ExportContext.h"
#include "tavidrel.h"

extern "C" {

// A null or empty path skips ExportInput, whose Prepare would refuse it, and goes to
// GetPrinterModelAndSerial as it is. That branch takes its own ExportCall, because the nested-call
// check otherwise comes with ExportInput.
TAVI_API int TAVI_STDCALL TaviDLLGetPrinterModelAndSerialNumber(const char* path, char* model, char* serial) {
  try {
    if (path == nullptr || *path == '\0') {
      ExportCall running;
      if (running.Busy()) return 1;
      return GetPrinterModelAndSerial(path, model, serial);
    }
    ExportInput input;
    if (input.Prepare(path, false) != kReportDone) return 1;
    return GetPrinterModelAndSerial(input.Path(), model, serial);
  } catch (...) {
    return 1;
  }
}

// Hands path on as given: ExportInput is not used, so no signed input is unpacked here.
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
