#include "CliRunner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fixtures/TempDir.h"

namespace clitest {

namespace {

std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// In the child: the environment, the user, the directory, then exec. Never
// returns.
[[noreturn]] void Exec(const std::vector<std::string>& args, const RunOptions& options) {
  // The signals the tests send take their default course, whatever the
  // test runner set.
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  for (const std::string& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
  if (options.asUnprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
  }
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  std::vector<std::string> words;
  words.push_back(CliBinary());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(words);
  ::execv(argv[0], argv.data());
  // The unprivileged user may not reach the build tree (a checkout inside a
  // private directory): say so apart from a missing command.
  ::_exit(options.asUnprivileged && ::getuid() == 65534 && errno == EACCES ? kUnreachableBinary : 127);
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file, or EIO once the terminal's last writer has gone
    }
  }
  return text;
}

}  // namespace

std::string CliBinary() { return TAVI_CLI_BINARY; }
std::string SampleDumps() { return TAVI_SAMPLES_BUILT; }

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

pid_t Start(const std::vector<std::string>& args, const std::string& cwd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    RunOptions options;
    options.cwd = cwd;
    Exec(args, options);
  }
  return pid;
}

Outcome Run(const std::vector<std::string>& args, const RunOptions& options) {
  Outcome outcome;
  if (options.onTerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return outcome;
    const std::string slaveName = ::ptsname(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int slave = ::open(slaveName.c_str(), O_RDWR);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      ::close(master);
      Exec(args, options);
    }
    outcome.out = ReadAll(master);
    ::close(master);
    outcome.status = Wait(pid);
    return outcome;
  }
  // Standard output and error go to files of their own, read afterwards.
  testsupport::TempDir capture;
  const std::string outPath = capture.File("out");
  const std::string errPath = capture.File("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(out, 1);
    ::dup2(err, 2);
    Exec(args, options);
  }
  outcome.status = Wait(pid);
  outcome.out = testsupport::ReadFileBytes(outPath);
  outcome.err = testsupport::ReadFileBytes(errPath);
  return outcome;
}

}  // namespace clitest
