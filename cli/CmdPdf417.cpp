// tavidrel pdf417: a detail-tape image from bitmaps of printed PDF417 symbols
// (TaviOpenPdf417ToMfd, TaviAddBmpFile, TaviClosePdf417ToMfd).
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "pdf417/Pdf417Batch.h"
#include "tavidrel.h"

namespace {

// The image is replaced through a rename, so a written image is a new file.
bool SameFileAsBefore(const struct stat& before, bool existed, const char* path) {
  struct stat after;
  if (::stat(path, &after) != 0) return !existed;
  return existed && after.st_ino == before.st_ino && after.st_dev == before.st_dev;
}

int RunPdf417(const cli::Call& call) {
  const cli::Args& args = call.positionals();
  const std::string& image = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (const int rc = cli::CheckInputFile(call, "bitmap", args[i])) return rc;
  }
  if (const int rc = cli::CheckOutputFile(call, "image", image)) return rc;
  struct stat before;
  const bool existed = ::stat(image.c_str(), &before) == 0;
  int code = TaviOpenPdf417ToMfd(image.c_str());
  if (code != 0) return cli::Result(call, code, 0, "the batch could not be opened");
  for (std::size_t i = 1; i < args.size(); ++i) {
    code = TaviAddBmpFile(args[i].c_str());
    if (code != 0) return cli::Result(call, code, 0, "the bitmap '" + args[i] + "' could not be added");
  }
  code = TaviClosePdf417ToMfd();
  if (code != 0) return cli::Result(call, code, 0, "no batch was open, or the image could not be written");
  if (g_Pdf417Batch.SymbolsKept() == 0)
    return cli::Nothing(call, "no PDF417 symbol of the bitmaps was decoded into the image '" + image + "'");
  if (SameFileAsBefore(before, existed, image.c_str()))
    return cli::Failed(call, "the image '" + image + "' was not written");
  return cli::kExitOk;
}

}  // namespace

TAVI_CLI_COMMAND({"pdf417", "<image> <bitmap>...", 2, -1,
                  "decode the PDF417 symbols of bitmaps (BMP) into the detail-tape image of their section", {},
                  "  <image>   the detail-tape image to write\n"
                  "  <bitmap>  BMP files of the printed symbols, in any order\n"
                  "Problems met in a bitmap are reported on standard error.\n",
                  &RunPdf417});
