#include "format/TextFile.h"

#include <cstring>

#include "platform/ModuleState.h"

CTextFile g_TextFile;

namespace {
void ResetTextFile() { g_TextFile.Reset(); }
[[maybe_unused]] const bool kRegistered = platform::RegisterReset(&ResetTextFile);

constexpr char kRtfHead[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1046{\\fonttbl"
    "{\\f0\\fnil\\fcharset0 LettrGoth12 BT;}"
    "{\\f1\\fnil\\fprq15\\fcharset0 LettrGoth12 BT;}"
    "{\\f2\\ftech\\fprq5\\fcharset0 LettrGoth12 BT;}}"
    "\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs16 ";
static_assert(sizeof(kRtfHead) - 1 == 202, "the RTF head is 202 bytes");

constexpr char kRtfTrailer[] = "\\par }\n";
}  // namespace

CTextFile::CTextFile() { ResetBuffer(); }

// An output still open at destruction never appears: only Close puts a file
// in place.
CTextFile::~CTextFile() = default;

BOOL CTextFile::Open(const char* path, BOOL rtf) { return Open(path, rtf, {}); }

BOOL CTextFile::Open(const char* path, BOOL rtf, const std::vector<std::string>& inputs) {
  if (open_) Close();
  ResetBuffer();
  failed_ = false;
  error_.clear();
  rtf_ = rtf != FALSE ? TRUE : FALSE;
  if (path == nullptr || !file_.Begin(path, inputs, &error_)) {
    if (path == nullptr) error_ = "no output path";
    failed_ = true;
    open_ = FALSE;
    return FALSE;
  }
  open_ = TRUE;
  if (rtf_) WriteRtfHeader();
  return open_;
}

BOOL CTextFile::Close() {
  if (!open_) return FALSE;
  if (rtf_) WriteRtfTrailer();
  Flush();
  open_ = FALSE;
  bool ok = !failed_;
  if (ok) {
    ok = file_.Commit(&error_);
  } else {
    file_.Abort();
  }
  if (!ok) failed_ = true;
  return ok ? TRUE : FALSE;
}

// Characters are queued and written a full queue at a time: one write per
// character (or per line) made the writer the report's bottleneck.
void CTextFile::PutCharQueued(char c) {
  if (!open_) return;
  if (c == '\n') {
    const char end[2] = {rtf_ ? '\\' : '\r', '\n'};
    Queue(end, sizeof end);
    return;
  }
  if (rtf_ && (c == '\\' || c == '{' || c == '}')) {
    const char escaped[2] = {'\\', c};
    Queue(escaped, sizeof escaped);
    return;
  }
  Queue(&c, 1);
}

void CTextFile::PutTextQueued(const char* text, std::size_t length) {
  if (!open_) return;
  if (!rtf_) {
    Queue(text, length);
    return;
  }
  // RTF: a backslash before each structure character, the runs between
  // them as they stand.
  std::size_t run = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c != '\\' && c != '{' && c != '}') continue;
    Queue(text + run, i - run);
    Queue("\\", 1);
    run = i;  // the character itself starts the next run
  }
  Queue(text + run, length - run);
}

void CTextFile::AppendText(const char* text) {
  if (!open_ || text == nullptr) return;
  Queue(text, std::strlen(text));
}

void CTextFile::Flush() {
  if (fillCount_ != 0) WriteToFile(buffer_, fillCount_);
  ResetBuffer();
}

void CTextFile::Reset() {
  file_.Abort();
  open_ = FALSE;
  rtf_ = FALSE;
  italic_ = large_ = bold_ = small_ = FALSE;
  failed_ = false;
  error_.clear();
  ResetBuffer();
}

void CTextFile::WriteRtfHeader() {
  AppendText(kRtfHead);
  EmitStyle();
}

void CTextFile::WriteRtfTrailer() {
  AppendText(kRtfTrailer);
  Flush();
}

void CTextFile::EmitStyle() {
  if (!rtf_) return;
  char run[32] = "\\plain\\f3";
  std::strcat(run, small_ ? "\\fs16" : large_ ? "\\fs40" : "\\fs20");
  if (italic_) std::strcat(run, "\\i");
  if (bold_) std::strcat(run, "\\b");
  std::strcat(run, " ");
  AppendText(run);
}

void CTextFile::ResetBuffer() {
  fillCount_ = 0;
  buffer_[0] = '\0';
}

void CTextFile::ChangeStyle(BOOL* flag, BOOL on) {
  *flag = on;
  EmitStyle();
}

// Queues length bytes. When they do not fit beside the queued ones, the
// queue is written first; bytes that do not fit an empty queue go straight
// to the file.
void CTextFile::Queue(const char* data, std::size_t length) {
  constexpr std::size_t kCapacity = kBufferSize - 1;  // room for the terminating zero
  if (fillCount_ + length > kCapacity) Flush();
  if (length > kCapacity) {
    WriteToFile(data, length);
    return;
  }
  std::memcpy(buffer_ + fillCount_, data, length);
  fillCount_ += static_cast<u32>(length);
  buffer_[fillCount_] = '\0';
}

// The writer batches the bytes (BufferedFileWriter), so that a report is not
// one system call per character.
void CTextFile::WriteToFile(const char* data, std::size_t length) {
  if (failed_ || !file_.IsActive()) return;
  if (!file_.Write(data, length)) {
    // The writer refuses every later write; committing now reports the
    // error and removes the partial temporary at once.
    failed_ = true;
    file_.Commit(&error_);
  }
}
