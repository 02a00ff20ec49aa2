/*
 * Reads the words of a report command into ReportOptions and builds the bar that follows its
 * progress lines. One pass takes the options with their values and sets the other words aside;
 * their count and the clashes between options are judged afterwards, so the order on the line does
 * not matter. On failure, fields already filled keep their values.
 */
#include "ReportOptions.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace cli {

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // The scan must reach the terminator, so 12x is refused; out is written only on success.
  if (*end != '\0' || v > max || text[0] == '-') return false;
  *out = v;
  return true;
}

ProgressBar ReportBar(unsigned long first, unsigned long last, bool range) {
  // The bar registers its own address and cannot be copied, so it is built directly in the
  // caller's object.
  return ProgressBar([=](const std::string& line) {
    ProgressBar::Reading r;
    unsigned long coo = 0;
    if (std::sscanf(line.c_str(), "COO: %lu", &coo) != 1) return r;
    r.shown = true;
    if (range && last > first) {
      // A COO before first counts as nothing done instead of wrapping below zero. With first 100
      // and last 300, COO 150 gives 50 * 30 / 200 = 7 columns.
      const unsigned long done = coo <= first ? 0 : coo - first;
      const unsigned long span = last - first;
      r.filled = static_cast<int>((done > span ? span : done) * ProgressBar::kWidth / span);
    }
    char label[32];
    std::snprintf(label, sizeof label, "COO %06lu", coo);
    r.label = label;
    return r;
  });
}

bool ParseReportOptions(const Args& args, ReportOptions* o, std::string* error) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--coo") {
      if (i + 2 >= args.size() || !ParseNumber(args[i + 1], 0xFFFFFFFFul, &o->first) ||
          !ParseNumber(args[i + 2], 0xFFFFFFFFul, &o->last)) {
        *error = "--coo takes two document numbers";
        return false;
      }
      o->coo = true;
      // Skips the two values; the loop's own step then passes the option.
      i += 2;
    } else if (a == "--user") {
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], 255, &o->user)) {
        *error = "--user takes a number from 0 to 255";
        return false;
      }
      ++i;
    } else if (a == "--date") {
      if (i + 2 >= args.size()) {
        *error = "--date takes two dates";
        return false;
      }
      o->start = args[i + 1];
      o->end = args[i + 2];
      o->date = true;
      i += 2;
    } else if (a == "--print-flash") {
      o->printFlash = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      *error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    *error = "expects a dump and an output file";
    return false;
  }
  if (o->coo && o->date) {
    *error = "--coo and --date exclude each other";
    return false;
  }
  if (o->printFlash && (o->coo || o->date)) {
    *error = "--print-flash is for the whole tape";
    return false;
  }
  o->dump = positional[0];
  o->out = positional[1];
  return true;
}

}  // namespace cli
