// The exports of the PDF417 capture: the bitmap batch and the scanner
// reading dialog.
#include "api/ExportGuard.h"
#include "pdf417/Pdf417Batch.h"
#include "pdf417/Pdf417Reader.h"
#include "tavidrel.h"

namespace {

constexpr int kPdf417Failure = 7;

}  // namespace

extern "C" {

// The batch lives in g_Pdf417Batch between library calls: this one opens it, TaviAddBmpFile adds
// to it and TaviClosePdf417ToMfd closes it. A null path is refused before Open, so it leaves the
// batch as it was.
TAVI_API int TAVI_STDCALL TaviOpenPdf417ToMfd(const char* imagePath) {
  return GuardedExport(kPdf417Failure, [&] {
    if (imagePath == nullptr) return kPdf417Failure;
    g_Pdf417Batch.Open(imagePath);
    return 0;
  });
}

TAVI_API int TAVI_STDCALL TaviAddBmpFile(const char* bitmapPath) {
  return GuardedExport(kPdf417Failure, [&] { return g_Pdf417Batch.AddBitmap(bitmapPath) ? 0 : kPdf417Failure; });
}

TAVI_API int TAVI_STDCALL TaviClosePdf417ToMfd(void) {
  return GuardedExport(kPdf417Failure, [&] { return g_Pdf417Batch.Close() ? 0 : kPdf417Failure; });
}

// Each call builds a fresh ReadingDialog and returns RunUnattended's code unchanged, where the
// batch exports answer only 0 or 7.
TAVI_API int TAVI_STDCALL TaviLeituraPDF417Dlg(uint32_t /*unused*/, const char* imagePath) {
  return GuardedExport(kPdf417Failure, [&] {
    if (imagePath == nullptr || *imagePath == '\0') return kPdf417Failure;
    return ReadingDialog().RunUnattended(imagePath);
  });
}

}  // extern "C"
