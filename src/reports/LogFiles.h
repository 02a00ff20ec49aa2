// The log file and the progress file, through which a front end follows the
// library while an export runs.
//
//   "Tavidrel.log"                           in the current directory: the
//       problems met while a detail tape is walked or a memory downloaded,
//       in code page 1252, every message followed by three CR LF pairs. The
//       file is closed between messages, so that other programs can read it
//       while it grows. Every walk starts it afresh (StartWalkLog).
//   "./Arquivos de Trabalho/progresso.txt"   one short line, rewritten as the
//       work advances, without a line end. The folder is not created: when
//       it is missing no progress file is written.
//
// Neither file reports failures: a file that cannot be written is skipped
// and the export goes on. The progress file is replaced whole (a temporary
// renamed over it), so a front end that polls it never reads half a line.
//
// Module-wide values: the progress title (at most 1,027 characters), the
// progress line (at most 1,055) and the last progress time. They keep their
// values from one export to the next; the module reset empties them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

inline constexpr const char* kLogFileName = "Tavidrel.log";
inline constexpr const char* kProgressFileName = "./Arquivos de Trabalho/progresso.txt";
inline constexpr std::size_t kProgressTitleMax = 1027;
inline constexpr std::size_t kProgressLineMax = 1055;
// A mark is added only while the line stays shorter than this.
inline constexpr std::size_t kProgressLineLimit = 36;

// Appends one message to the log: its text converted from UTF-8 to code page
// 1252 (bytes that are not UTF-8 pass unchanged), each LF written as CR LF,
// then "\r\n\r\n\r\n".
void AppendLogMessage(const std::string& text);
// The bytes that AppendLogMessage appends for text, and the append of such
// bytes as they stand (one message or several in a row).
std::string LogMessageBytes(const std::string& text);
void AppendLogBytes(const std::string& bytes);

// Starts the log of a walk: an existing log is removed and a new one holds
// "Recuperação dos dados da MFD\r\n\r\n" (code page 1252, written as it
// stands).
void StartWalkLog();

// Starts a new progress line: the title (cut to 1,027 characters) becomes
// the progress title and the line; the progress file is rewritten, the
// pending messages are handled, then the thread sleeps 1 ms.
void BeginProgress(const char* title);

// Adds a mark to the progress line while the line stays below 36
// characters; otherwise the line restarts as the progress title alone (the
// mark is dropped). The progress file is rewritten and the pending messages
// handled.
void AddProgressMark(const char* mark);

// Handles the pending messages of the calling thread: runs the message pump
// that the front end installed (none by default).
void PumpWindowMessages();

// The time of the last BeginProgress or AddProgressMark: milliseconds of the
// monotonic clock since the library was loaded.
std::uint32_t GetLastProgressTime();

// The current progress title and line.
const std::string& GetProgressTitle();
const std::string& GetProgressLine();

// The front end's message pump, run by PumpWindowMessages; an empty
// function removes it. Returns the previous one.
using MessagePump = std::function<void()>;
MessagePump SetMessagePump(MessagePump pump);

// Called with the progress line each time it is rewritten (the command-line
// front end draws its progress bar from it); an empty function removes it.
// Returns the previous one.
using ProgressObserver = std::function<void(const std::string& line)>;
ProgressObserver SetProgressObserver(ProgressObserver observer);
