// The start that every export over a dump shares: a nested call is refused,
// a signed input is unpacked into its working copy, and the dump is
// identified (model, geometry, whether it starts with tape pages).
//
// A signed input S is read through S + "temp" (its unpacked data); the
// signature text goes to S + "TEMPRSA". Both are removed when the
// ExportInput ends, on every exit of the export.
#pragma once

#include <string>

#include "reports/ExportContext.h"

class ExportInput {
 public:
  ExportInput() = default;
  ExportInput(const ExportInput&) = delete;
  ExportInput& operator=(const ExportInput&) = delete;

  // kReportDone when Path() can be read; kReportNotOpened for a nested
  // call, a missing path or a signed input that could not be unpacked.
  // identify: run IdentifyDumpModel on the file to read.
  int Prepare(const char* dumpPath, bool identify = true);

  // The file the export reads: the input, or the unpacked data of a signed
  // input.
  const char* Path() const { return working_.c_str(); }
  // The input as the caller named it.
  const std::string& Input() const { return input_; }
  bool Signed() const { return !unpacked_.Path().empty(); }

 private:
  ExportCall running_;
  std::string input_;
  std::string working_;
  ScopedFileRemoval unpacked_;
  ScopedFileRemoval signatureText_;
};
