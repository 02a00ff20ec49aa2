// The input decision that every report driver makes before it walks: which
// reader the input goes to and which file is read.
//
//   input                                   reader        file read
//   name ending in ".rfd"                   .rfd logger   the input
//   a dump with 0 or 1 valid header blocks  linear form   the input (a page
//                                                         repair would cut
//                                                         the linear form apart)
//   a dump starting with tape pages         sections      the input
//   any other dump                          sections      the input, or its
//                                                         repaired copy
//
// The repaired copy belongs to the decision: it is removed, with the repair
// lists, when the ReportInput ends, on every exit of the driver. Its names
// (input + ".tvmrkfix", and ".tvmrkfixb" for the gap copy on the way) must
// be free: a file already there is not replaced and then removed, the
// input is refused instead.
//
// The decision also watches the files it hands to the walk: a walk whose
// input changed under it (cut shorter, rewritten in place, replaced), or
// whose mapped reads faulted, must not be reported as done.
#pragma once

#include <cstddef>
#include <string>

#include "format/Types.h"
#include "platform/MappingFaults.h"

class MfdMemory;

enum class ReportInputKind { kRfd, kLinearForm, kSections };

// The name of an ".rfd" detail-tape file (the first row of the table).
bool NamesRfdFile(const std::string& path);

class ReportInput {
 public:
  ReportInput() = default;
  ~ReportInput();
  ReportInput(const ReportInput&) = delete;
  ReportInput& operator=(const ReportInput&) = delete;

  // Decides for inPath (blockHeaderDump: the dump has no fiscal-memory
  // image, as IdentifyDumpModel found) and points g_DumpPath at the file to
  // read. kReportDone, or kReportNotOpened with a log line (no input, a
  // check that failed, header blocks that cannot be read).
  int Decide(const std::string& inPath, bool blockHeaderDump);

  ReportInputKind Kind() const { return kind_; }
  // The input as the caller named it.
  const std::string& Input() const { return input_; }
  // The file the walk reads: the input or its repaired copy.
  const std::string& ReadPath() const { return readPath_; }
  // Valid header blocks of ReadPath() (sections and linear form).
  int HeaderBlocks() const { return headerBlocks_; }
  // The files of this call that no output may name.
  bool Names(const std::string& path) const { return path == input_ || path == readPath_; }
  // The input and the file read are as they were at Decide, and no mapped
  // read faulted since. False, with a log line, otherwise.
  bool Unchanged() const;

 private:
  ReportInputKind kind_ = ReportInputKind::kSections;
  std::string input_;
  std::string readPath_;
  int headerBlocks_ = 0;
  bool repaired_ = false;
  platform::InputWatch watch_;
};

// The serial-number record of a memory is "PDF-417" with blanks or zeros
// after it: the dump was made from PDF417 symbols.
bool IsScannerTag(const u8* record, std::size_t length);
// The same, read from the serial sector of an open memory: 1 or 0, as the
// loggers' scannerImage flag takes it.
u32 ScannerImageFlag(MfdMemory& memory);
