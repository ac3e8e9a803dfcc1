// Program start-up: the product variables, the home path, the warning about
// a missing HOME setting, the embedded script runner and the panic handler.
#pragma once

#include <tcl.h>

#include <optional>
#include <string>
#include <string_view>

namespace cinelle::app {

inline constexpr const char* kProductName = "Cinelle Pro";
inline constexpr int kMajorVersion = 1;
inline constexpr int kMinorVersion = 5;
inline constexpr int kReleaseVersion = 3;
inline constexpr const char* kBuildDate = "19991202";
// The first line number reported for a failing script fragment.
inline constexpr int kFirstScriptLine = 481;
// The home path is kept to this many characters.
inline constexpr std::size_t kMaxHomePath = 127;

// The data folder of a program installed under a prefix (PREFIX/bin/program
// with PREFIX/share/cinelle-pro), when that folder exists.
inline constexpr const char* kInstalledDataFolder = "share/cinelle-pro";
std::optional<std::string> installedHome(std::string_view argv0);

// The installation folder: the HOME setting when there is one, otherwise the
// installed data folder beside the program, otherwise the parent of the
// folder holding the program (argv0 with "/" separators).
std::string homePath(const std::optional<std::string>& homeValue, std::string_view argv0);

// Absolute path of the running program, from /proc/self/exe; fallback when
// that cannot be read.
std::string programPath(const char* fallback);

// Sets product(name), product(home_path), product(major_version_number),
// product(minor_version_number) and product(build_date).
void publishProductVariables(Tcl_Interp* interp, const std::string& home);

// The warning text shown when the HOME setting is missing.
std::string missingHomeWarning();
// Hides "." and shows the warning box (Tk must be initialised).
void warnMissingHome(Tcl_Interp* interp);

// Line number reported when fragment `failing` (0-based) of the table fails.
int failingScriptLine(const char* const* table, int failing);

// Evaluates the fragments in order at global level. A failing fragment
// writes errorInfo with the "cnscript" location to standard error and ends
// the process with status 1 (through the script's exit).
void runScript(Tcl_Interp* interp, const char* const* table);

// Tcl's panic procedure: "Fatal error: " and the message on standard error,
// then exit status 1.
[[noreturn]] void panicHandler(const char* format, ...);

// Everything Tcl_AppInit does: initialise Tcl and Tk, publish the product
// variables, register the commands, warn about a missing HOME setting, run
// the script table and the event loop, then "exit 0".
int appInit(Tcl_Interp* interp, const char* const* table);

// The main routine after argv is prepared; never returns.
[[noreturn]] void runMain(int argc, char** argv, Tcl_AppInitProc* appInitProc);

}  // namespace cinelle::app
