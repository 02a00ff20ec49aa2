// The work files of the register data: plain sequences of fixed-width
// records, one record size per file, written while the detail tape is
// replayed and read back by the writers of the register file.
//
//   file      record                                   written when
//   VI.dat    CotepeItemRecord (284)                   a fiscal receipt ends
//   CF.dat    CotepeDocumentRecord (158), receipts     a fiscal receipt ends
//   VINF.dat  CotepeNonFiscalItemRecord (104)          a non-fiscal document ends
//   CNF.dat   CotepeDocumentRecord (158), non-fiscal   a non-fiscal document ends
//   OD.dat    CotepeOtherDocumentRecord (55)           each other document
//   MP.dat    CotepePaymentRecord (69), both kinds     any document ends
//
// The six files of one generation lie in a directory of their own, made
// (mkdtemp, mode 0700) when the files are created and removed with them, so
// that no other process, no earlier call and no link planted beside them can
// touch or redirect them. Every create, write and close is checked; a failure
// is kept and reported by the operations that wrote.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "format/Types.h"

// The six work files, in the order in which the manager keeps them.
enum CotepeWorkFileId : u8 {
  kCotepeFileVI = 0,
  kCotepeFileCF = 1,
  kCotepeFileOD = 2,
  kCotepeFileMP = 3,
  kCotepeFileVINF = 4,
  kCotepeFileCNF = 5,
  kCotepeWorkFileCount = 6,
};

// The documented name of a work file ("VI.dat" ...).
const char* CotepeWorkFileName(CotepeWorkFileId id);

// One work file being written: created new and empty, appended to, closed.
class CotepeWorkFile {
 public:
  CotepeWorkFile() = default;
  ~CotepeWorkFile();
  CotepeWorkFile(const CotepeWorkFile&) = delete;
  CotepeWorkFile& operator=(const CotepeWorkFile&) = delete;

  // Creates path as a new file (never an existing one or a link). False,
  // with *error set, when it cannot be made.
  bool Create(const std::string& path, std::string* error);
  // Appends the bytes; false when the file is not open or the write fails
  // (the failure is kept: Failed() stays true).
  bool Append(const void* data, std::size_t length);
  // Flushes and closes; false when that fails or an earlier write failed.
  // Closing a file that is not open answers whether it never failed.
  bool Close();

  // Closes the file (its result dropped) and forgets its path and
  // failures, as before Create.
  void Forget();

  bool IsOpen() const { return file_ != nullptr; }
  bool Failed() const { return failed_; }
  const std::string& Path() const { return path_; }
  // The system's text of the last failure (empty when none).
  const std::string& LastError() const { return error_; }
  // Whether the first failure was already reported (one log line a file).
  bool FailureLogged() const { return failureLogged_; }
  void MarkFailureLogged() { failureLogged_ = true; }

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool failureLogged_ = false;
  std::string path_;
  std::string error_;
};

// Reads a work file back record by record.
class CotepeWorkFileReader {
 public:
  CotepeWorkFileReader() = default;
  ~CotepeWorkFileReader();
  CotepeWorkFileReader(const CotepeWorkFileReader&) = delete;
  CotepeWorkFileReader& operator=(const CotepeWorkFileReader&) = delete;

  // False when the file cannot be opened for reading.
  bool Open(const std::string& path, std::size_t recordSize);
  // The next whole record into out (recordSize bytes); false at the end of
  // the file. A short record at the end is not delivered: Truncated() then
  // tells so.
  bool Next(void* out);
  template <typename Record>
  bool Next(Record* out) {
    return Next(static_cast<void*>(out));
  }
  void Close();
  bool Truncated() const { return truncated_; }

 private:
  std::FILE* file_ = nullptr;
  std::size_t recordSize_ = 0;
  bool truncated_ = false;
};
