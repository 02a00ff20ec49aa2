// The dumps of the benchmarks (see BenchDumps.h).
#include "BenchDumps.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <regex>

#include "fixtures/DumpWalk.h"
#include "fixtures/ShopScript.h"
#include "fixtures/TempDir.h"
#include "format/DumpGeometry.h"
#include "format/ModuleGlobals.h"
#include "platform/ModuleState.h"
#include "signing/Md5Checksum.h"
#include "state/EcfState.h"

#ifndef TAVI_SAMPLES_SOURCE
#define TAVI_SAMPLES_SOURCE ""
#endif
#ifndef TAVI_MONTH_SAMPLE
#define TAVI_MONTH_SAMPLE ""
#endif

namespace bench {
namespace {

// One directory serves the whole process, made on the first call. The change of working directory
// is a static initialiser too, so it runs once, after the directory exists. From then on relative
// paths resolve there, so the sample paths built into the program need to be absolute.
testsupport::TempDir& Directory() {
  static testsupport::TempDir dir;
  static const bool entered = ::chdir(dir.Path().c_str()) == 0;
  (void)entered;
  return dir;
}

// The least of nine runs, since other load on the machine can only add time. A single failed run
// makes the result 0, which Make takes as no usable digest time.
double BestDigestSeconds(const std::string& path) {
  double best = 0;
  for (int run = 0; run < 9; ++run) {
    const auto start = std::chrono::steady_clock::now();
    if (!DigestMapping(path)) return 0;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The first run has to seed best: it starts at 0, and no measured time would be less.
    if (run == 0 || s < best) best = s;
  }
  return best;
}

u64 CountCommands(const std::string& path, std::string* error) {
  std::unique_ptr<EcfState> state(new EcfState());
  testsupport::DumpWalk walk;
  g_ItemThirdAmount = 1;  // the shop's item entries carry a third amount
  const bool ok = walk.Run(path, kDefaultMfImageSize, state.get(), nullptr, nullptr, error);
  const u64 commands = ok ? walk.Commands() : 0;
  // The walk ran with g_ItemThirdAmount set, so the module state is reset before anything else
  // uses it, whether the walk succeeded or not.
  platform::ResetModuleState();
  return commands;
}

BenchDump Make(u32 days) {
  BenchDump d;
  const std::string path = Directory().File("month-" + std::to_string(days) + ".mfd");
  if (days == 30 && std::string(TAVI_MONTH_SAMPLE) != "") {
    testsupport::WriteFileBytes(path, testsupport::ReadFileBytes(TAVI_MONTH_SAMPLE));
  } else {
    // Dumps that are the same everywhere: the script's times are UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string script = testsupport::ReadFileBytes(std::string(TAVI_SAMPLES_SOURCE) + "/month.tvs");
    // The newlines on both sides make only a whole line match: for 10 days, a line "days 30"
    // becomes "days 10". Without a match the script would keep its own day count.
    const std::string text =
        std::regex_replace(script, std::regex("\ndays [0-9]+\n"), "\ndays " + std::to_string(days) + "\n");
    std::vector<testsupport::ScriptCommand> commands;
    testsupport::ScriptError bad;
    if (!testsupport::ParseShopScript(text, &commands, &bad)) {
      d.error = "month.tvs: " + bad.Text();
      return d;
    }
    if (!testsupport::RunShopScript(commands, path, testsupport::ShopRunOptions(), nullptr, &d.error)) return d;
    // The live run leaves module state behind, which must not reach the walk that counts the
    // commands.
    platform::ResetModuleState();
  }
  d.bytes = testsupport::ReadFileBytes(path).size();
  if (d.bytes == 0) {
    d.error = "the dump of " + std::to_string(days) + " days is missing (build the sample_dumps target)";
    return d;
  }
  d.commands = CountCommands(path, &d.error);
  d.digestSeconds = BestDigestSeconds(path);
  // The path is set last, once both the count and the digest have worked, so callers need to test
  // only for an empty path.
  if (d.commands != 0 && d.digestSeconds > 0) d.path = path;
  return d;
}

}  // namespace

const BenchDump& MonthScriptDump(u32 days) {
  static std::map<u32, BenchDump> dumps;
  auto found = dumps.find(days);
  // Make runs only when the key is absent. A failed dump is kept as well and not tried again. Map
  // nodes stay in place, so references handed out earlier survive later insertions.
  if (found == dumps.end()) found = dumps.emplace(days, Make(days)).first;
  return found->second;
}

bool DigestMapping(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  // An empty file is refused here because mmap rejects a length of zero.
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  const std::string digest = CMD5Checksum::DigestBuffer(map, size);
  ::munmap(map, size);
  // An MD5 digest is 16 bytes, thus 32 characters in hex.
  return digest.size() == 32;
}

std::string OutputPath(const std::string& name) { return Directory().File(name); }

}  // namespace bench
