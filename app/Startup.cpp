/*
 * Starts the Tcl/Tk program. runMain builds the interpreter, sets argv, argc, argv0 and
 * tcl_interactive, then calls the init procedure. appInit then initialises Tcl and Tk, publishes
 * the product array with the home path and registers the commands. It warns when neither the
 * kHomeRegistryPath value nor an installed data folder exists, runs the script table fragment by
 * fragment and enters the event loop. A failing fragment or a panic ends the process with status
 * 1.
 */
#include "Startup.h"

#include <tk.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "MovieIndex.h"
#include "Registration.h"
#include "Settings.h"

namespace cinelle::app {

namespace {
// The design's rule: the parent of the program's folder.
std::string programParent(std::string_view argv0) {
  // argv0 is clipped to kMaxHomePath characters before any slash is sought. Traces:
  // "/opt/cn/bin/prog" gives "/opt/cn", "bin/prog" gives ".", and both "./prog" and a bare "prog"
  // give "..".
  std::string path(argv0.substr(0, kMaxHomePath));
  const auto programSlash = path.rfind('/');
  if (programSlash == std::string::npos) return "..";
  path.resize(programSlash);  // the program's folder
  const auto parentSlash = path.rfind('/');
  if (parentSlash != std::string::npos) {
    path.resize(parentSlash);
    return path;
  }
  // The program's folder is a bare name, relative to the current folder.
  return path == "." ? ".." : ".";
}
}  // namespace

std::optional<std::string> installedHome(std::string_view argv0) {
  // For "/opt/cn/bin/prog" this is "/opt/cn/share/cinelle-pro"; a result longer than kMaxHomePath
  // is refused rather than clipped.
  const std::string folder = programParent(argv0) + "/" + kInstalledDataFolder;
  if (folder.size() > kMaxHomePath) return std::nullopt;
  std::error_code ec;
  // The error_code form makes an unreadable or missing path count as no directory instead of
  // throwing.
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::string homePath(const std::optional<std::string>& homeValue, std::string_view argv0) {
  // A present setting wins over both fallbacks and is clipped to kMaxHomePath characters.
  if (homeValue) return homeValue->substr(0, kMaxHomePath);
  if (auto installed = installedHome(argv0)) return *installed;
  return programParent(argv0);
}

std::string programPath(const char* fallback) {
  std::error_code ec;
  // When the link cannot be read or is relative, fallback is made absolute against the current
  // folder and normalised, and returned as given if that fails too; a null fallback counts as an
  // empty string.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.is_absolute()) return exe.string();
  auto absolute = std::filesystem::absolute(fallback ? fallback : "", ec);
  return ec ? std::string(fallback ? fallback : "") : absolute.lexically_normal().string();
}

void publishProductVariables(Tcl_Interp* interp, const std::string& home) {
  const int flags = TCL_GLOBAL_ONLY;
  char minor[32];
  // Minor and release versions share one string: 5 and 3 give "5.3".
  std::snprintf(minor, sizeof minor, "%d.%d", kMinorVersion, kReleaseVersion);
  Tcl_SetVar2(interp, "product", "name", kProductName, flags);
  Tcl_SetVar2(interp, "product", "home_path", home.c_str(), flags);
  Tcl_SetVar2(interp, "product", "major_version_number", std::to_string(kMajorVersion).c_str(),
              flags);
  Tcl_SetVar2(interp, "product", "minor_version_number", minor, flags);
  Tcl_SetVar2(interp, "product", "build_date", kBuildDate, flags);
}

std::string missingHomeWarning() {
  return std::string("You have not set the registry variable ") + kHomeRegistryPath + ". " +
         kProductName + " may not run properly.";
}

void warnMissingHome(Tcl_Interp* interp) {
  // The main window is withdrawn so the message box appears alone.
  Tcl_Eval(interp, "wm withdraw .");
  Tcl_Obj* words[] = {Tcl_NewStringObj("tk_messageBox", -1), Tcl_NewStringObj("-icon", -1),
                      Tcl_NewStringObj("warning", -1), Tcl_NewStringObj("-message", -1),
                      Tcl_NewStringObj(missingHomeWarning().c_str(), -1)};
  // Each word holds a reference during the evaluation and is released after, which frees the new
  // objects.
  for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
  Tcl_EvalObjv(interp, 5, words, TCL_EVAL_GLOBAL);
  for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
  // Clears the message box's answer from the interpreter result.
  Tcl_ResetResult(interp);
}

int failingScriptLine(const char* const* table, int failing) {
  // Each fragment up to and including the failing one adds its newlines plus one: fragments "a\nb"
  // and "c" with failing 1 give 481 + 2 + 1 = 484. The loop also stops at the null terminator.
  int line = kFirstScriptLine;
  for (int i = 0; i <= failing && table[i]; ++i) {
    for (const char* p = table[i]; *p; ++p)
      if (*p == '\n') ++line;
    ++line;
  }
  return line;
}

void runScript(Tcl_Interp* interp, const char* const* table) {
  Tcl_GetStdChannel(TCL_STDIN);
  Tcl_GetStdChannel(TCL_STDOUT);
  for (int i = 0; table[i]; ++i) {
    if (Tcl_Eval(interp, table[i]) == TCL_OK) continue;
    const std::string where =
        "\n\t( Error in file: \"cnscript\", line: " + std::to_string(failingScriptLine(table, i)) +
        ")";
    // The location is appended before errorInfo is read, so standard error shows the Tcl trace
    // ending with the cnscript line.
    Tcl_AddErrorInfo(interp, where.c_str());
    if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) {
      const char* info = Tcl_GetVar(interp, "errorInfo", TCL_GLOBAL_ONLY);
      Tcl_WriteChars(err, info ? info : "", -1);
      Tcl_WriteChars(err, "\n", 1);
      Tcl_Flush(err);
    }
    Tcl_Eval(interp, "exit 1");
    std::exit(1);  // only reached when the script redefined exit
  }
}

void panicHandler(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::fprintf(stderr, "Fatal error: %s\n", message);
  std::fflush(stderr);
  // _Exit skips atexit handlers and stdio flushing, hence the explicit fflush above.
  std::_Exit(1);
}

int appInit(Tcl_Interp* interp, const char* const* table) {
  if (Tcl_Init(interp) == TCL_ERROR) return TCL_ERROR;
  if (Tk_Init(interp) == TCL_ERROR) return TCL_ERROR;
  Tcl_StaticPackage(interp, "Tk", Tk_Init, nullptr);

  const auto homeValue = readRegistryValue(kHomeRegistryPath);
  // A missing argv0 is treated as an empty path, which programParent turns into "..".
  const char* argv0 = Tcl_GetVar(interp, "argv0", TCL_GLOBAL_ONLY);
  publishProductVariables(interp, homePath(homeValue, argv0 ? argv0 : ""));

  // A registration failure ends start-up with TCL_ERROR, which runMain reports.
  if (Cinelle_RegisterCommands(interp) != TCL_OK) return TCL_ERROR;

  // An installation whose data folder is found beside the program runs
  // properly without the setting.
  if (!homeValue && !installedHome(argv0 ? argv0 : "")) warnMissingHome(interp);

  runScript(interp, table);
  // Tk_MainLoop returns once no main windows remain; "exit 0" then ends the process through Tcl.
  Tk_MainLoop();
  Tcl_Eval(interp, "exit 0");
  return TCL_OK;
}

void runMain(int argc, char** argv, Tcl_AppInitProc* appInitProc) {
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();

  Tcl_Obj* args = Tcl_NewListObj(0, nullptr);
  // argv holds only the words after the program name, and argc their count: a program with two
  // arguments gives argc 2.
  for (int i = 1; i < argc; ++i)
    Tcl_ListObjAppendElement(nullptr, args, Tcl_NewStringObj(argv[i], -1));
  Tcl_SetVar2Ex(interp, "argv", nullptr, args, TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp, "argc", nullptr, Tcl_NewIntObj(argc - 1), TCL_GLOBAL_ONLY);
  Tcl_SetVar2(interp, "argv0", nullptr, argv[0], TCL_GLOBAL_ONLY);
  Tcl_SetVar2(interp, "tcl_interactive", nullptr, "1", TCL_GLOBAL_ONLY);

  if (appInitProc(interp) != TCL_OK) {
    // Nothing can run without the window system: one line and a failure
    // status, for scripts and desktop launchers alike.
    const std::string reason = Tcl_GetStringResult(interp);
    // Any failure message containing "display" is reported as an X display failure; others get the
    // generic line.
    if (reason.find("display") != std::string::npos)
      std::fprintf(stderr, "cinelle-pro: cannot open the X display (is DISPLAY set?): %s\n",
                   reason.c_str());
    else
      std::fprintf(stderr, "Application initialization failed: %s\n", reason.c_str());
    std::fflush(stderr);
    std::exit(1);
  }

  if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
  Tcl_ResetResult(interp);
  Tk_MainLoop();
  Tcl_DeleteInterp(interp);
  std::exit(0);
}

}  // namespace cinelle::app
