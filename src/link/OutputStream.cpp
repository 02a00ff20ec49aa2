// Output streams of the printer link (OutputStream.h).
#include "link/OutputStream.h"

#include <cstring>

COutputStream::COutputStream(const char* name) : name_(name != nullptr ? name : "") {}

CWinOutputStream::CWinOutputStream(const char* fileName) : COutputStream(fileName) {}

CWinOutputStream::~CWinOutputStream() {
  if (file_.IsActive()) Close();
}

BOOL CWinOutputStream::Open() {
  // A second Open without Close drops the first temporary.
  file_.Abort();
  error_.clear();
  if (GetName()[0] == '\0') {
    error_ = "no file name";
    return FALSE;
  }
  return file_.Begin(GetName(), &error_) ? TRUE : FALSE;
}

BOOL CWinOutputStream::Close() {
  if (!file_.IsActive()) return TRUE;
  return file_.Commit(&error_) ? TRUE : FALSE;  // a failed commit drops the temporary
}

BOOL CWinOutputStream::WriteText(const char* text) {
  if (text == nullptr) return FALSE;
  return Write(reinterpret_cast<const u8*>(text), static_cast<u32>(std::strlen(text)));
}

BOOL CWinOutputStream::Write(const u8* buf, u32 len) {
  if (!file_.IsActive() || (buf == nullptr && len != 0)) return FALSE;
  if (len == 0) return TRUE;
  return file_.Write(buf, len) ? TRUE : FALSE;
}

void CWinOutputStream::Abandon() { file_.Abort(); }
