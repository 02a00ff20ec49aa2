// Message boxes without a window system.
//
// The library tells its user about failures in modal message boxes with fixed
// Portuguese texts. Here a message box is a call into a replaceable sink: the
// default sink writes the caption and text to standard error (and to the log
// hook, when one is installed) and answers every question with its safe
// default, so nothing ever blocks. Tests install a recording sink with
// scripted answers.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Button sets and icons, with the numeric values of the usual flags.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};

// Answers.
enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

using MessageSink =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

// Shows a message box through the current sink and returns its answer.
int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

// The answer that a question gets when nobody can answer it: OK for a plain
// notice, otherwise the choice that changes nothing (Cancel, No, Abort).
int SafeDefaultAnswer(unsigned flags);

// Replaces the sink; an empty function restores the default sink. Returns the
// previous sink so that a test can put it back.
MessageSink SetMessageSink(MessageSink sink);

// Where the default sink also copies its text (the library's log file is
// hooked here once it exists). Empty: standard error only.
using LogHook = std::function<void(const std::string& line)>;
void SetMessageLogHook(LogHook hook);

// A line for whoever reads the log: standard error and the log hook.
void LogLine(const std::string& line);

}  // namespace platform
