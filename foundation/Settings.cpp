/*
 * Resolves settings addressed by paths of the form "ROOT\key\name", taking each from an
 * environment variable or from an INI file chosen by the root. Every value found is cached by name
 * until clearRegistryCache empties the cache.
 */
#include "Settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>

namespace cinelle {
namespace {

std::map<std::string, std::string>& cache() {
  static std::map<std::string, std::string> values;
  return values;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string settingsFile(const std::string& root) {
  // The user root maps to a file under XDG_CONFIG_HOME or, when that is unset or empty, under
  // HOME's .config. Any other root maps to the system-wide file.
  if (root == "HKEY_CURRENT_USER") {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/cinelle-pro/registry";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/cinelle-pro/registry";
  }
  return "/etc/cinelle-pro/registry";
}

// Reads one entry of the INI-form settings file; section names compare
// without regard to case, as registry key paths do.
std::optional<std::string> readIni(const std::string& file, const std::string& section,
                                   const std::string& name) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string wanted = lower(section);
  bool inSection = false;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    // A section header switches matching on or off, so entries count only until the next header of
    // another section.
    if (t.front() == '[' && t.back() == ']') {
      inSection = lower(trim(t.substr(1, t.size() - 2))) == wanted;
      continue;
    }
    if (!inSection) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    // Keys compare with case, unlike sections, and the first matching line wins.
    if (trim(t.substr(0, eq)) == name) return trim(t.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readRegistryValue(const std::string& path) {
  auto first = path.find('\\');
  if (first == std::string::npos) return std::nullopt;
  auto last = path.rfind('\\');
  // A path needs at least two separators: "HKEY_CURRENT_USER\Soft\Dir" splits into root
  // HKEY_CURRENT_USER, key Soft and name Dir.
  if (last == first) return std::nullopt;
  const std::string root = path.substr(0, first);
  const std::string key = path.substr(first + 1, last - first - 1);
  const std::string name = path.substr(last + 1);

  auto& values = cache();
  // The cache is keyed by name alone, so two paths with the same last part share one value.
  if (auto it = values.find(name); it != values.end()) return it->second;

  std::string envName = "CINELLE_PRO_";
  // A name of DataDir is read from CINELLE_PRO_DATADIR. A set, non-empty variable is used before
  // either file.
  for (char c : name) envName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* env = std::getenv(envName.c_str());
  std::optional<std::string> value;
  if (env && *env)
    value = std::string(env);
  else
    value = readIni(settingsFile(root), key, name);
  // The machine's settings may be set per user: the user's file comes first.
  if (!env && root == "HKEY_LOCAL_MACHINE")
    if (auto own = readIni(settingsFile("HKEY_CURRENT_USER"), key, name)) value = own;
  // Only found values are cached, so a missing value is looked up again on the next call.
  if (value) values[name] = *value;
  return value;
}

void clearRegistryCache() { cache().clear(); }

const std::string& tempFolder() {
  // Computed once per process, so later changes to TMPDIR or TMP are not seen.
  static const std::string folder = [] {
    for (const char* v : {"TMPDIR", "TMP"}) {
      const char* s = std::getenv(v);
      if (s && *s) return std::string(s);
    }
    return std::string("/tmp");
  }();
  return folder;
}

}  // namespace cinelle
