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
#include <memory>
#include <string>

#include "format/Types.h"
#include "platform/InputFile.h"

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

// The first failure of the readers of one generation: which file and why.
struct CotepeWorkReadFailure {
  bool failed = false;
  std::string what;  // the file's path and the system's text
};

// Reads a work file back record by record, through a buffer of 64 KiB (one
// read call for many records). A read error is never taken for the end of
// the file: Next answers false and Failed() tells the two apart.
class CotepeWorkFileReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  CotepeWorkFileReader() = default;
  ~CotepeWorkFileReader();
  CotepeWorkFileReader(const CotepeWorkFileReader&) = delete;
  CotepeWorkFileReader& operator=(const CotepeWorkFileReader&) = delete;

  // False when the file cannot be opened for reading. failure (may be
  // null): where the first failure of this reader is also recorded (a
  // failed open, a read error, a record cut short), unless one is there.
  // An empty path (a generation that made no work files) opens nothing and
  // is no failure.
  bool Open(const std::string& path, std::size_t recordSize, CotepeWorkReadFailure* failure = nullptr);
  // The next whole record into out (recordSize bytes); false at the end of
  // the file and on a failure.
  bool Next(void* out);
  template <typename Record>
  bool Next(Record* out) {
    return Next(static_cast<void*>(out));
  }
  void Close();
  // A failed open, a read error, or a short record at the end (which is
  // not delivered).
  bool Failed() const { return failed_; }
  bool Truncated() const { return truncated_; }

 private:
  void Fail(const std::string& why);

  platform::InputFile file_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t recordSize_ = 0;
  std::size_t start_ = 0;  // first byte of buffer_ not yet delivered
  std::size_t end_ = 0;    // bytes of buffer_ filled
  bool atEnd_ = false;
  bool failed_ = false;
  bool truncated_ = false;
  std::string path_;
  CotepeWorkReadFailure* failure_ = nullptr;
};
