// The report text file: the one sink of every text and RTF report of the
// detail tape.
//
// The virtual printer hands it each rendered character and each change of
// print style; the report drivers open it on the output path before a walk
// and close it afterwards; the DAV listing appends whole lines to it.
//
// Plain mode writes the characters as they come, with CR LF line ends. RTF
// mode writes a fixed head (below), then the characters, each line ending in
// a backslash and a line feed (an RTF paragraph break), with a style run
// whenever a style changes, and the trailer "\par }" LF at the close:
//
//   {\rtf1\ansi\ansicpg1252\deff0\deflang1046{\fonttbl{\f0\fnil\fcharset0
//   LettrGoth12 BT;}{\f1\fnil\fprq15\fcharset0 LettrGoth12 BT;}{\f2\ftech
//   \fprq5\fcharset0 LettrGoth12 BT;}}               (one line, 173 bytes)
//   LF
//   \viewkind4\uc1\pard\f0\fs16                      (28 bytes, ends in a blank)
//   \plain\f3\fs20 A\                                (style run, text, line end)
//   LF
//   ...
//   \par }LF
//
// A style run is "\plain\f3", the size "\fs16" when small is on, else "\fs40"
// when large is on, else "\fs20", then "\i" when italic is on, "\b" when bold
// is on, and a blank. In RTF text the characters '\', '{' and '}' are written
// as a backslash followed by the character, so printed text cannot change
// the document's structure.
//
// The file is written safely: the output goes to a temporary file beside the
// target and replaces the target at Close only when every write succeeded. A
// target that is a symbolic link (or names a declared input) is refused at
// Open. A failed write drops the rest of the output; Close then answers FALSE
// and leaves no file behind (an existing file of that name is untouched).
//
// The style flags survive Open and Close: a style left on at the end of one
// report is still on when the next report opens the file.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "format/Types.h"
#include "platform/SafeFile.h"

class CTextFile {
 public:
  // Size of the pending buffer, its terminating zero included.
  static constexpr u32 kBufferSize = 1024;

  CTextFile();
  virtual ~CTextFile();
  CTextFile(const CTextFile&) = delete;
  CTextFile& operator=(const CTextFile&) = delete;

  // Starts a new output at path (the file appears there at Close). The
  // result becomes the open flag; in RTF mode the head and the current style
  // run are queued. A file still open is closed first. inputs: paths the
  // output must not replace.
  BOOL Open(const char* path, BOOL rtf);
  BOOL Open(const char* path, BOOL rtf, const std::vector<std::string>& inputs);

  // Queues the RTF trailer (RTF mode), writes everything queued, and puts the
  // file in place. TRUE when a file was open and all of it was written; later
  // output is dropped until the next Open.
  BOOL Close();

  // One character. A line feed is preceded by CR (plain) or a backslash
  // (RTF). Nothing when not open.
  void PutChar(char c) {
    // Plain text with room for a line end, at once.
    if (fillCount_ + 2 < plainLimit_) {
      if (c == '\n') buffer_[fillCount_++] = '\r';
      buffer_[fillCount_++] = c;
      buffer_[fillCount_] = '\0';
      return;
    }
    PutCharQueued(c);
  }
  // length characters without a line feed among them, as many PutChar
  // calls would put them, in one call.
  void PutText(const char* text, std::size_t length) {
    // Plain text that fits beside the queued bytes, at once.
    if (fillCount_ + length < plainLimit_) {
      std::memcpy(buffer_ + fillCount_, text, length);
      fillCount_ += static_cast<u32>(length);
      buffer_[fillCount_] = '\0';
      return;
    }
    PutTextQueued(text, length);
  }
  // Room for length plain-text characters in the queue, for a caller that
  // writes them in place and then counts them in with Took(length): where
  // they go, or null when the file is not open as plain text or the queue
  // lacks the room (PutText then queues them as usual).
  char* PlainRoom(std::size_t length) {
    return fillCount_ + length < plainLimit_ ? buffer_ + fillCount_ : PlainRoomAfterFlush(length);
  }
  void Took(std::size_t length) {
    fillCount_ += static_cast<u32>(length);
    buffer_[fillCount_] = '\0';
  }
  // Queues text as it stands (no line-end or RTF treatment) when open.
  void AppendText(const char* text);
  // Writes the queued bytes and empties the queue.
  void Flush();

  // Style changes; a style run is written only when a flag really changes.
  void ItalicOn() { SetStyle(&italic_, TRUE); }
  void ItalicOff() { SetStyle(&italic_, FALSE); }
  void SmallOn() { SetStyle(&small_, TRUE); }
  void SmallOff() { SetStyle(&small_, FALSE); }
  void BoldOn() { SetStyle(&bold_, TRUE); }
  void BoldOff() { SetStyle(&bold_, FALSE); }
  void LargeOn() { SetStyle(&large_, TRUE); }
  void LargeOff() { SetStyle(&large_, FALSE); }

  BOOL IsOpen() const { return open_; }
  BOOL IsRtf() const { return rtf_; }
  BOOL IsItalic() const { return italic_; }
  BOOL IsLarge() const { return large_; }
  BOOL IsBold() const { return bold_; }
  BOOL IsSmall() const { return small_; }
  // The current (or last) output failed: its open, a write or its close.
  bool Failed() const { return failed_; }
  // Why, when Failed().
  const std::string& LastError() const { return error_; }

  // Back to the load-time state: an open output is dropped (no file
  // appears), every flag is cleared and the queue is emptied.
  void Reset();

 private:
  // PlainRoom when the queue lacks the room: the queue is written first, as
  // Queue does.
  char* PlainRoomAfterFlush(std::size_t length);
  void PutCharQueued(char c);
  void PutTextQueued(const char* text, std::size_t length);
  void WriteRtfHeader();
  void WriteRtfTrailer();
  void EmitStyle();
  void ResetBuffer();
  void SetStyle(BOOL* flag, BOOL on) {
    if (*flag != on && open_) ChangeStyle(flag, on);
  }
  void ChangeStyle(BOOL* flag, BOOL on);
  void Queue(const char* data, std::size_t length);
  void WriteToFile(const char* data, std::size_t length);

  char buffer_[kBufferSize];      // bytes queued for the next write, zero-terminated
  u32 fillCount_ = 0;             // number of queued bytes
  platform::BufferedFileWriter file_;  // the temporary that becomes the report at Close
  u32 plainLimit_ = 0;            // kBufferSize while open as plain text, else 0 (the one test of the plain paths)
  BOOL rtf_ = FALSE;              // the file is an RTF document
  BOOL open_ = FALSE;             // the file is open and takes output
  BOOL italic_ = FALSE;           // italic style on
  BOOL large_ = FALSE;            // large font on (double width)
  BOOL bold_ = FALSE;             // bold style on
  BOOL small_ = FALSE;            // small font on (condensed)
  bool failed_ = false;           // the current or last output failed
  std::string error_;             // what failed
};

// The report text file of the library, built at load.
extern CTextFile g_TextFile;
