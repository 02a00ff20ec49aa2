#include "cotepe/RegWorkFiles.h"

#include <cerrno>
#include <cstring>

#include "platform/PosixFile.h"

namespace {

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

bool CotepeWorkFileReader::Open(const std::string& path, std::size_t recordSize) {
  Close();
  truncated_ = false;
  recordSize_ = recordSize;
  if (path.empty() || recordSize == 0) return false;
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

bool CotepeWorkFileReader::Next(void* out) {
  if (file_ == nullptr) return false;
  const std::size_t got = std::fread(out, 1, recordSize_, file_);
  if (got == recordSize_) return true;
  if (got != 0) truncated_ = true;
  return false;
}

void CotepeWorkFileReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}
