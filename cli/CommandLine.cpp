// The option parser of the subcommands (getopt_long over each Command's
// description), their help and the reporting and checking helpers.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "ProgressBar.h"
#include "platform/LiveTemporaries.h"
#include "platform/PosixFile.h"
#include "reports/LogFiles.h"

namespace cli {

namespace {

std::vector<Command>& MutableCommands() {
  static std::vector<Command> commands;
  return commands;
}

// The getopt_long value of the i-th option of a command without a short
// form: above every character, so it cannot clash with one.
constexpr int kLongOnlyBase = 0x100;
constexpr int kHelpValue = 'h';

// The value getopt_long returns for the i-th option of c.
int ValueOf(const Command& c, std::size_t i) {
  const char s = c.options[i].shortName;
  return s != 0 ? s : kLongOnlyBase + static_cast<int>(i);
}

std::string OptionName(const Option& o) { return std::string("--") + o.name; }

std::string Usage(const Command& c) {
  std::string usage = std::string("tavidrel ") + c.name;
  for (const Option& o : c.options) {
    usage += " [" + OptionName(o);
    if (o.values > 0) usage += std::string(" ") + o.metavar;
    usage += "]";
  }
  if (c.positionals[0] != '\0') usage += std::string(" ") + c.positionals;
  return usage;
}

void Message(const Call& call, const std::string& message) {
  EndProgress();
  std::fprintf(stderr, "tavidrel %s: %s\n", call.command().name, message.c_str());
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// SIGINT, SIGTERM, SIGHUP: the temporaries of the outputs being written are
// removed, then the signal takes its default course (the process ends as
// killed by it, which its parent can tell).
extern "C" void RemoveTemporariesAndDie(int signal) {
  platform::RemoveLiveTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void InstallSignalCleanup() {
  struct sigaction action = {};
  action.sa_handler = RemoveTemporariesAndDie;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous = {};
    // A signal that the parent set to be ignored stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

const std::string& Call::Value(const std::string& option, std::size_t i) const {
  static const std::string empty;
  const auto it = options_.find(option);
  if (it == options_.end() || i >= it->second.back().size()) return empty;
  return it->second.back()[i];
}

const std::vector<Args>& Call::Occurrences(const std::string& option) const {
  static const std::vector<Args> none;
  const auto it = options_.find(option);
  return it == options_.end() ? none : it->second;
}

bool Register(const Command& command) {
  MutableCommands().push_back(command);
  return true;
}

const std::vector<Command>& Commands() { return MutableCommands(); }

void PrintCommandHelp(const Command& c, std::FILE* out) {
  std::fprintf(out, "usage: %s\n\n%s\n", Usage(c).c_str(), c.summary);
  if (!c.options.empty()) {
    std::fprintf(out, "\noptions:\n");
    for (const Option& o : c.options) {
      std::string head = OptionName(o);
      if (o.shortName != 0) head = std::string("-") + o.shortName + ", " + head;
      if (o.values > 0) head += std::string(" ") + o.metavar;
      if (head.size() <= 24)
        std::fprintf(out, "  %-24s %s\n", head.c_str(), o.help);
      else
        std::fprintf(out, "  %s\n  %-24s %s\n", head.c_str(), "", o.help);
    }
  }
  if (c.details != nullptr && c.details[0] != '\0') std::fprintf(out, "\n%s", c.details);
  std::fprintf(out,
               "\nexit status: 0 done; 1 failed (the reason is on standard error); 2 wrong command\n"
               "line; 3 done, but nothing matched the selection.\n");
}

int Dispatch(const Command& c, const Args& args) {
  // getopt_long wants a writable argv; argv[0] names the command in its
  // messages (which are off: every message is ours).
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(std::string("tavidrel ") + c.name);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  std::vector<struct option> longOptions;
  // '-': the positional arguments come back in their place (code 1), so the
  // options may stand anywhere whatever POSIXLY_CORRECT says, and the words
  // of a many-valued option are the ones that follow it. ':' tells a missing
  // value apart from an unknown option.
  std::string shortOptions = "-:h";
  for (std::size_t i = 0; i < c.options.size(); ++i) {
    const Option& o = c.options[i];
    longOptions.push_back({o.name, o.values > 0 ? required_argument : no_argument, nullptr, ValueOf(c, i)});
    if (o.shortName != 0) {
      shortOptions += o.shortName;
      if (o.values > 0) shortOptions += ':';
    }
  }
  longOptions.push_back({"help", no_argument, nullptr, kHelpValue});
  longOptions.push_back({nullptr, 0, nullptr, 0});

  const Call bare(c, {}, {});
  std::map<std::string, std::vector<Args>> given;
  Args positionals;
  optind = 0;  // a full restart of getopt's scan
  opterr = 0;
  for (;;) {
    const int got = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (got == -1) break;
    if (got == 1) {
      positionals.push_back(optarg);
      continue;
    }
    if (got == kHelpValue) {
      PrintCommandHelp(c, stdout);
      return kExitOk;
    }
    const std::string word = argv[optind - 1] != nullptr ? argv[optind - 1] : "";
    const Option* found = nullptr;
    for (std::size_t i = 0; i < c.options.size() && found == nullptr; ++i) {
      if ((got == '?' || got == ':' ? optopt : got) == ValueOf(c, i)) found = &c.options[i];
    }
    if (got == '?' && found != nullptr) return UsageError(bare, "option " + OptionName(*found) + " takes no value");
    if (got == '?') {
      const bool shortForm = optopt > 0 && optopt < kLongOnlyBase;
      return UsageError(bare, "unknown option '" + (shortForm ? std::string("-") + static_cast<char>(optopt) : word) + "'");
    }
    if (found == nullptr) return UsageError(bare, "option '" + word + "' takes a value");
    if (got == ':') return UsageError(bare, "option " + OptionName(*found) + " takes " + found->metavar);
    Args values;
    if (found->values > 0) values.push_back(optarg);
    // The further words of a many-valued option follow it on the line.
    while (static_cast<int>(values.size()) < found->values) {
      if (optind >= argc || std::strcmp(argv[optind], "--") == 0)
        return UsageError(bare, "option " + OptionName(*found) + " takes " + found->metavar);
      values.push_back(argv[optind++]);
    }
    given[found->name].push_back(std::move(values));
  }
  // After "--", the rest are positional arguments as they stand.
  positionals.insert(positionals.end(), argv.begin() + optind, argv.begin() + argc);
  const int n = static_cast<int>(positionals.size());
  if (n < c.minPositionals || (c.maxPositionals >= 0 && n > c.maxPositionals)) {
    std::string expected = c.positionals[0] != '\0' ? std::string("expects ") + c.positionals
                                                     : std::string("takes no arguments");
    return UsageError(bare, expected + (n == 0 ? "" : " (" + std::to_string(n) + " given)"));
  }
  // A log that an earlier command left is restarted: what it holds after
  // this command is this command's.
  if (platform::FileExists(kLogFileName)) StartWalkLog();
  return c.run(Call(c, std::move(positionals), std::move(given)));
}

int UsageError(const Call& call, const std::string& message) {
  Message(call, message);
  std::fprintf(stderr, "usage: %s\n(tavidrel %s --help tells more)\n", Usage(call.command()).c_str(),
               call.command().name);
  return kExitUsage;
}

int Failed(const Call& call, const std::string& message) {
  Message(call, message);
  return kExitFailed;
}

int Nothing(const Call& call, const std::string& message) {
  Message(call, message);
  return kExitNothing;
}

void Note(const Call& call, const std::string& message) { Message(call, message); }

int Result(const Call& call, int code, int success, const std::string& explanation) {
  if (code == success) return kExitOk;
  return Failed(call, explanation + " (code " + std::to_string(code) + ")");
}

int ExportFailed(const Call& call, int code, const char* what, const std::string& out, const std::string& dump) {
  // The dump was read and the output's directory checked before the call:
  // the walk's log tells whether the output was the part that failed.
  std::string log;
  if (std::FILE* f = std::fopen(kLogFileName, "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && log.size() < (1u << 20);)
      log.append(buffer, n);
    std::fclose(f);
  }
  const std::string tail = " (code " + std::to_string(code) + "; see Tavidrel.log)";
  bool named = false;  // a line of the log ends with the output's name
  for (std::size_t at = log.find(": " + out); !named && at != std::string::npos; at = log.find(": " + out, at + 1)) {
    const std::size_t after = at + 2 + out.size();
    named = after == log.size() || log[after] == '\r' || log[after] == '\n' || log[after] == ' ';
  }
  const bool output = named || log.find("de ser gravad") != std::string::npos ||
                      log.find("de ser criad") != std::string::npos || log.find("falha ao gravar") != std::string::npos ||
                      log.find("n\xE3o criado") != std::string::npos;
  if (output) return Failed(call, std::string("cannot write ") + what + " " + Quoted(out) + tail);
  return Failed(call, "the walk of the dump " + Quoted(dump) + " failed: no " + what + " was written" + tail);
}

int CheckInputFile(const Call& call, const char* what, const std::string& path) {
  const std::string head = std::string("cannot open ") + what + " " + Quoted(path) + ": ";
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Failed(call, head + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Failed(call, head + std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return Failed(call, head + "not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed(call, head + std::strerror(errno));
  ::close(fd);
  return kExitOk;
}

int CheckOutputFile(const Call& call, const char* what, const std::string& path) {
  const std::string head = std::string("cannot write ") + what + " " + Quoted(path) + ": ";
  if (path.empty()) return Failed(call, head + std::strerror(ENOENT));
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Failed(call, head + std::strerror(EISDIR));
  // The outputs are replaced by a regular file, never through a link.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Failed(call, head + "not a regular file");
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(dir.c_str(), &st) != 0) return Failed(call, head + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return Failed(call, head + std::strerror(ENOTDIR));
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return Failed(call, head + std::strerror(errno));
  return kExitOk;
}

int ParseNumber(const Call& call, const char* what, const std::string& text, unsigned long max,
                unsigned long* out) {
  bool ok = !text.empty() && text.size() <= 10;
  for (const char ch : text) ok = ok && ch >= '0' && ch <= '9';
  const unsigned long v = ok ? std::strtoul(text.c_str(), nullptr, 10) : 0;
  if (!ok || v > max)
    return UsageError(call, std::string(what) + " must be a number from 0 to " + std::to_string(max) + ", not '" +
                                text + "'");
  *out = v;
  return kExitOk;
}

bool ReportIsEmpty(const std::string& path, bool rtf) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bool empty = true;
  int previous = 0;
  for (int c; empty && (c = std::fgetc(f)) != EOF; previous = c) empty = rtf && !(previous == '\\' && c == '\n');
  std::fclose(f);
  return empty;
}

int CheckOrdered(const Call& call, const char* what, unsigned long first, unsigned long last) {
  if (first <= last) return kExitOk;
  return UsageError(call, std::string(what) + " is reversed: " + std::to_string(first) + " comes after " +
                              std::to_string(last));
}

}  // namespace cli
