// tavidrel pdf417: a detail-tape image from bitmaps of printed PDF417 symbols
// (TaviOpenPdf417ToMfd, TaviAddBmpFile, TaviClosePdf417ToMfd).
#include <sys/stat.h>

#include <cstdio>

#include "CliCommand.h"
#include "tavidrel.h"

namespace {

const cli::Command kPdf417 = {
    "pdf417", "<image> <bitmap>...",
    "decode the PDF417 symbols of the bitmaps (BMP files) and write the detail-tape image "
    "of their section; problems are reported on standard error",
    nullptr};

// The image is replaced through a rename, so a written image is a new file.
bool SameFileAsBefore(const struct stat& before, bool existed, const char* path) {
  struct stat after;
  if (::stat(path, &after) != 0) return !existed;
  return existed && after.st_ino == before.st_ino && after.st_dev == before.st_dev;
}

int RunPdf417(const cli::Args& args) {
  if (args.size() < 2) return cli::UsageError(kPdf417, "expects an image and at least one bitmap");
  const char* image = args[0].c_str();
  struct stat before;
  const bool existed = ::stat(image, &before) == 0;
  int code = TaviOpenPdf417ToMfd(image);
  if (code != 0) return cli::ExportResult("TaviOpenPdf417ToMfd", code, 0, "the batch could not be opened");
  for (std::size_t i = 1; i < args.size(); ++i) {
    code = TaviAddBmpFile(args[i].c_str());
    if (code != 0) return cli::ExportResult("TaviAddBmpFile", code, 0, "the bitmap could not be added");
  }
  code = TaviClosePdf417ToMfd();
  if (code != 0) return cli::ExportResult("TaviClosePdf417ToMfd", code, 0, "no batch was open");
  if (SameFileAsBefore(before, existed, image)) {
    std::fprintf(stderr, "tavidrel pdf417: the image %s was not written\n", image);
    return 1;
  }
  return 0;
}

}  // namespace

TAVI_CLI_COMMAND(kPdf417.name, kPdf417.usage, kPdf417.summary, &RunPdf417);
