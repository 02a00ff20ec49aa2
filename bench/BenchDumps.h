// The dumps the benchmarks walk: the month sample's script (samples/month.tvs,
// a busy shop: about 300 receipts, an X reading, a management report and a Z
// reduction a day) run live for 1, 10, 30 or 120 days. Thirty days is the
// month sample itself, as the build made it. Each dump comes with its command
// count (read back once) and the time that a digest of the same file takes,
// so that every report figure can stand beside reading the file.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "format/Types.h"

namespace bench {

struct BenchDump {
  std::string path;            // empty when the dump could not be made
  std::string error;           // why
  u64 bytes = 0;               // size of the file
  u64 commands = 0;            // commands its detail tape holds
  double digestSeconds = 0;    // map + MD5 over the mapping + unmap, best of several
};

// The month script run for days days (made once per process, in a temporary
// directory that also takes the walks' log files: the process works there).
const BenchDump& MonthScriptDump(u32 days);

// Maps the file at path and digests it with MD5; answers false when the file
// cannot be mapped.
bool DigestMapping(const std::string& path);

// The least and the greatest value of the repetitions, beside their mean and
// median (Google Benchmark applies them to the time and to every counter:
// the least time, the greatest rate).
inline double Least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double Greatest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Where the reports of the benchmarks go.
std::string OutputPath(const std::string& name);

}  // namespace bench
