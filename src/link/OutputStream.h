// COutputStream: where the printer link writes what it receives, and
// CWinOutputStream, the stream of a download file.
//
// The file stream writes through the safe writer (platform/SafeFile.h): Open
// starts a temporary file beside the named one, Write appends to it, and
// Close puts it in place of the named file (created, or replacing what was
// there, which Open thus empties). Abandon drops the temporary and leaves
// any earlier file of that name as it was: a transfer that fails abandons
// its stream, so a partial download never stands under the output's name.
// The destructor closes a stream that is still open, as Close does. A
// stream that is never opened touches no file.
#pragma once

#include <string>

#include "format/Types.h"
#include "platform/SafeFile.h"

class COutputStream {
 public:
  explicit COutputStream(const char* name);
  virtual ~COutputStream() = default;
  COutputStream(const COutputStream&) = delete;
  COutputStream& operator=(const COutputStream&) = delete;

  virtual BOOL Open() = 0;
  // TRUE when what was written is in place (and for a closed stream).
  virtual BOOL Close() = 0;
  // Writes the characters of a zero-terminated text, without the zero.
  virtual BOOL WriteText(const char* text) = 0;
  virtual BOOL Write(const u8* buf, u32 len) = 0;
  // Drops what was written since Open (the stream ends closed). By default
  // the same as Close, for streams that cannot take data back.
  virtual void Abandon() { Close(); }

  // The name, whole: a long path is never cut to another file's name.
  const char* GetName() const { return name_.c_str(); }

 private:
  std::string name_;
};

class CWinOutputStream : public COutputStream {
 public:
  explicit CWinOutputStream(const char* fileName);
  ~CWinOutputStream() override;

  BOOL Open() override;
  BOOL Close() override;
  BOOL WriteText(const char* text) override;
  BOOL Write(const u8* buf, u32 len) override;
  void Abandon() override;

  bool IsOpen() const { return file_.IsActive(); }
  const std::string& LastError() const { return error_; }

 private:
  platform::SafeFileWriter file_;
  std::string error_;
};
