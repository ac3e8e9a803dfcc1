// The settings store behind the registry paths the program names: an
// environment variable CINELLE_PRO_<VALUE> wins, otherwise an INI file
// whose section is the key path: the user's ($XDG_CONFIG_HOME/cinelle-pro/
// registry), then for HKEY_LOCAL_MACHINE the machine's
// (/etc/cinelle-pro/registry). Values are cached by value name.
#pragma once

#include <optional>
#include <string>

namespace cinelle {

// path: ROOT\key\path\VALUE. No value when the path has fewer than two
// backslashes or the value is not set.
std::optional<std::string> readRegistryValue(const std::string& path);
// The settings of the program's data folder and home folder.
inline constexpr const char* kDataRegistryPath =
    "HKEY_LOCAL_MACHINE\\software\\Quenford\\CinellePro\\1\\DATA";
inline constexpr const char* kHomeRegistryPath =
    "HKEY_LOCAL_MACHINE\\software\\Quenford\\CinellePro\\1\\HOME";
// Forgets cached values (tests only).
void clearRegistryCache();
// The temporary folder: TMPDIR, else TMP, else /tmp, read once.
const std::string& tempFolder();

}  // namespace cinelle
