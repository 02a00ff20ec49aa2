/*
 * Writes fixed-width records to files and reads them back one at a time. The writer goes from
 * Create through Append to Close; a failure on the way stays set until the next Create or Forget,
 * so the result of Close covers the earlier writes too. The reader goes from Open through repeated
 * Next calls, which serve records from a buffer and refill it once less than a whole record is
 * left.
 */
#include "cotepe/RegWorkFiles.h"

#include <cerrno>
#include <cstring>

#include "platform/PosixFile.h"

namespace {

// Indexed by CotepeWorkFileId, so the order must follow the enum.
const char* const kWorkFileNames[kCotepeWorkFileCount] = {"VI.dat", "CF.dat", "OD.dat",
                                                          "MP.dat", "VINF.dat", "CNF.dat"};

}  // namespace

const char* CotepeWorkFileName(CotepeWorkFileId id) {
  return id < kCotepeWorkFileCount ? kWorkFileNames[id] : "";
}

CotepeWorkFile::~CotepeWorkFile() { Close(); }

bool CotepeWorkFile::Create(const std::string& path, std::string* error) {
  Close();
  path_ = path;
  failed_ = false;
  failureLogged_ = false;
  error_.clear();
  // "x": the file is made here or the call fails; an existing name (or a
  // link put in its place) is never opened.
  file_ = std::fopen(path.c_str(), "wbx");
  if (file_ == nullptr) {
    failed_ = true;
    error_ = platform::ErrorText(errno);
    if (error) *error = path + ": " + error_;
    return false;
  }
  return true;
}

void CotepeWorkFile::Forget() {
  Close();
  failed_ = false;
  failureLogged_ = false;
  path_.clear();
  error_.clear();
}

bool CotepeWorkFile::Append(const void* data, std::size_t length) {
  if (file_ == nullptr) {
    failed_ = true;
    // Keeps the reason of a failed Create, which later appends would otherwise hide.
    if (error_.empty()) error_ = "not open";
    return false;
  }
  if (length == 0) return !failed_;
  if (std::fwrite(data, 1, length, file_) != length) {
    failed_ = true;
    error_ = platform::ErrorText(errno);
    return false;
  }
  return true;
}

bool CotepeWorkFile::Close() {
  if (file_ == nullptr) return !failed_;
  const bool flushed = std::fflush(file_) == 0;
  // Saved at once because fclose may overwrite errno.
  const int flushErrno = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) {
    failed_ = true;
    error_ = platform::ErrorText(flushed ? errno : flushErrno);
  }
  return !failed_;
}

CotepeWorkFileReader::~CotepeWorkFileReader() { Close(); }

void CotepeWorkFileReader::Fail(const std::string& why) {
  failed_ = true;
  // The struct may be shared by several readers: the first failure stays, later ones set only
  // failed_.
  if (failure_ != nullptr && !failure_->failed) {
    failure_->failed = true;
    failure_->what = path_ + ": " + why;
  }
}

bool CotepeWorkFileReader::Open(const std::string& path, std::size_t recordSize, CotepeWorkReadFailure* failure) {
  Close();
  truncated_ = false;
  failed_ = false;
  atEnd_ = false;
  start_ = end_ = 0;
  recordSize_ = recordSize;
  path_ = path;
  failure_ = failure;
  // A generation that made no work files has no records to read back.
  if (path.empty()) return false;
  // With size 0 Next would succeed forever; a record larger than the buffer could never be
  // completed, and its loop would not end.
  if (recordSize == 0 || recordSize > kBufferSize) {
    Fail("bad record size");
    return false;
  }
  int error = 0;
  if (!file_.Open(path, &error)) {
    Fail(platform::ErrorText(error));
    return false;
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
  return true;
}

bool CotepeWorkFileReader::Next(void* out) {
  if (!file_.IsOpen() || failed_) return false;
  // With records of 284 bytes a full buffer of 65536 holds 230 of them (65320 bytes); the
  // remaining 216 move to the front and up to 65320 new bytes follow.
  while (end_ - start_ < recordSize_ && !atEnd_) {
    // Keep the part of a record at the end of the buffer, fill up behind it.
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    std::size_t got = 0;
    if (!file_.ReadUpTo(buffer_.get() + end_, kBufferSize - end_, &got)) {
      Fail(platform::ErrorText(errno));
      return false;
    }
    if (got < kBufferSize - end_) atEnd_ = true;  // ReadUpTo stops short only at the end
    end_ += got;
  }
  if (end_ - start_ < recordSize_) {
    if (end_ != start_) {
      truncated_ = true;
      Fail("the last record is cut short");
    }
    return false;
  }
  std::memcpy(out, buffer_.get() + start_, recordSize_);
  start_ += recordSize_;
  return true;
}

void CotepeWorkFileReader::Close() {
  file_.Close();
  // failed_ and truncated_ stay, so they can still be asked after closing.
  start_ = end_ = 0;
}
