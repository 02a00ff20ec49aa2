// The start that every export over a dump shares: a nested call is refused,
// the input is checked, a signed input is unpacked into its working copy,
// and the dump is identified (model, geometry, whether it starts with tape
// pages). The same object decides which outputs the call may write.
//
// A signed input S is read through S + "temp" (its unpacked data), made
// from its data part SignedDataName(S); the signature text goes to
// S + "TEMPRSA". These working copies are removed when the ExportInput
// ends, on every exit of the export. A name that a working copy would take
// and that something already holds (a user's file, say) refuses the call:
// the copy would replace it and then remove it.
//
// The files of a call, that no output may name: the input, the three
// working copies of a signed input, and the repaired copies of the dump
// check (read path + ".tvmrkfix" and ".tvmrkfixb").
#pragma once

#include <string>
#include <vector>

#include "reports/ExportContext.h"

class ExportInput {
 public:
  ExportInput() = default;
  ExportInput(const ExportInput&) = delete;
  ExportInput& operator=(const ExportInput&) = delete;

  // kReportDone when Path() can be read; kReportNotOpened, with a log line,
  // for a nested call, a missing path, an input that is not a regular file
  // (refused before anything opens it: a FIFO would block the open), a
  // signed-file check that could not read the input, a working name that
  // is taken, or a signed input that could not be unpacked.
  // identify: run IdentifyDumpModel on the file to read.
  int Prepare(const char* dumpPath, bool identify = true);

  // The file the export reads: the input, or the unpacked data of a signed
  // input.
  const char* Path() const { return working_.c_str(); }
  // The input as the caller named it.
  const std::string& Input() const { return input_; }
  bool Signed() const { return !unpacked_.Path().empty(); }

  // The files of this call (see the file head).
  std::vector<std::string> Files() const;
  // Whether outPath may be written by this call: not one of its files and
  // not anything but a regular file (a directory, FIFO or device at the
  // name stays as it is). False, with a log line, otherwise.
  bool AllowsOutput(const std::string& outPath) const;

 private:
  ExportCall running_;
  std::string input_;
  std::string working_;
  ScopedFileRemoval unpacked_;
  ScopedFileRemoval signatureText_;
};

// The output names one of the library's own files (the download registry,
// the key files, the settings, the log and progress files) or something
// that is not a regular file (a link, a directory, a FIFO, a device): no
// export writes there.
bool NamesLibraryFile(const std::string& outPath);
