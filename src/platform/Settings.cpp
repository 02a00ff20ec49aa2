/*
 * Reads and writes INI text below a directory taken from the environment. Nothing is cached: each
 * lookup resolves the path and reads the file again, so a stored value is seen by the next lookup.
 * A lookup walks the lines from the top and the first match wins, and the integer form parses the
 * text that this gives. Storing loads the lines, edits them in memory and hands the joined text
 * over in one write.
 */
#include "platform/Settings.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/PosixFile.h"
#include "platform/SafeFile.h"

namespace platform {
namespace {

constexpr std::size_t kMaxSettingsBytes = 1 << 20;

std::string HomeRelative(const char* envName, const char* homeSuffix) {
  const char* env = std::getenv(envName);
  // A variable that is set but empty counts as unset. A set one is taken as it is, without the
  // suffix.
  if (env != nullptr && *env != '\0') return env;
  const char* home = std::getenv("HOME");
  // Without HOME the path becomes relative to the working directory, for example
  // "./.config/tavidrel".
  return std::string(home != nullptr && *home != '\0' ? home : ".") + homeSuffix;
}

std::string Trim(const std::string& s) {
  // The carriage return is in the set because ReadLines splits at LF alone, so lines of a CR LF
  // file still end in CR here.
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::string text;
  std::vector<std::string> lines;
  if (!ReadWholeFile(path, text, kMaxSettingsBytes, nullptr)) return lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::string ConfigDir() { return HomeRelative("TAVIDREL_CONFIG_DIR", "/.config/tavidrel"); }
std::string DataDir() { return HomeRelative("TAVIDREL_DATA_DIR", "/.local/share/tavidrel"); }
std::string SettingsFilePath() { return ConfigDir() + "/tavidrel.ini"; }

std::string GetSetting(const std::string& section, const std::string& key,
                       const std::string& def) {
  // Keys above the first header belong to the section with the empty name.
  std::string current;
  for (const std::string& raw : ReadLines(SettingsFilePath())) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A lone "[" fails the test for the closing bracket, so the line has at least two characters
      // and size() - 2 cannot wrap.
      current = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || !EqualsNoCase(current, section)) continue;
    // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c".
    if (EqualsNoCase(Trim(line.substr(0, eq)), key)) return Trim(line.substr(eq + 1));
  }
  return def;
}

long long GetSettingInt(const std::string& section, const std::string& key, long long def) {
  std::string text = GetSetting(section, key, "");
  if (text.empty()) return def;
  char* end = nullptr;
  // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8. Trailing text, as in "12ab",
  // gives def.
  long long v = std::strtoll(text.c_str(), &end, 0);
  return (end != nullptr && *end == '\0') ? v : def;
}

namespace {

// Sets one key of a section of the INI file at path, keeping every other
// line; the section is added at the end when it is missing.
void SetLine(std::vector<std::string>& lines, const std::string& section, const std::string& key,
             const std::string& value) {
  bool inSection = false;
  // Stays at the end of the list when the section is the last one. For "[A]", "x=1", "[B]" and
  // section A it becomes 2, so a new key goes in just before "[B]".
  std::size_t sectionEnd = lines.size();
  bool sectionFound = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = Trim(lines[i]);
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      if (inSection) {
        sectionEnd = i;
        break;
      }
      inSection = EqualsNoCase(Trim(line.substr(1, line.size() - 2)), section);
      if (inSection) sectionFound = true;
      continue;
    }
    std::size_t eq = line.find('=');
    // A commented-out entry such as ";x=1" has the key ";x" here, so it does not match "x" and is
    // kept.
    if (inSection && eq != std::string::npos && EqualsNoCase(Trim(line.substr(0, eq)), key)) {
      lines[i] = key + "=" + value;
      return;
    }
  }
  if (sectionFound) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), key + "=" + value);
  } else {
    lines.push_back("[" + section + "]");
    lines.push_back(key + "=" + value);
  }
}

bool SetLines(const std::string& path, const std::string& section, const ProfileEntries& entries) {
  std::vector<std::string> lines = ReadLines(path);
  // The entries work on the same list in turn, so a key given twice ends with its later value.
  for (const auto& [key, value] : entries) SetLine(lines, section, key, value);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  if (!MakeDirectories(ConfigDir())) return false;
  return WriteFileSafely(path, text.data(), text.size(), {}, nullptr);
}

}  // namespace

bool SetSetting(const std::string& section, const std::string& key, const std::string& value) {
  return SetLines(SettingsFilePath(), section, {{key, value}});
}

bool SetProfileStrings(const std::string& fileName, const std::string& section, const ProfileEntries& entries) {
  // Refused before the path is built, so that the file lies directly in the configuration
  // directory.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
    return false;
  }
  return SetLines(ConfigDir() + "/" + fileName, section, entries);
}

}  // namespace platform
