// Installation settings and the user profile.
//
// One INI file, tavidrel.ini, under the configuration directory
// ($TAVIDREL_CONFIG_DIR, default ~/.config/tavidrel) holds the profile
// entries (for example section "Scanner Port", key "Port name") and the
// installation settings (key file paths and the like). Every lookup names its
// default, which is the value the library uses when the file or the key is
// missing. The data directory ($TAVIDREL_DATA_DIR, default
// ~/.local/share/tavidrel) stands where files of the system directory live.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

std::string ConfigDir();
std::string DataDir();
std::string SettingsFilePath();

// The value of key in section, or def when absent.
std::string GetSetting(const std::string& section, const std::string& key,
                       const std::string& def);
long long GetSettingInt(const std::string& section, const std::string& key, long long def);

// Stores a value (the file is rewritten safely). False on failure.
bool SetSetting(const std::string& section, const std::string& key, const std::string& value);

// Key and value pairs of one section, in the order in which they are set.
using ProfileEntries = std::vector<std::pair<std::string, std::string>>;
// Stores the entries in a section of another profile file of the
// configuration directory (fileName: a plain name, no directory part),
// keeping its other lines; the file is rewritten safely once. False on
// failure or for a name with a directory part.
bool SetProfileStrings(const std::string& fileName, const std::string& section, const ProfileEntries& entries);

}  // namespace platform
