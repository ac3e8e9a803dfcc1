// Entry of build/bin/cinelle-pro: prepares the arguments and hands over to
// the Tcl/Tk main routine with the embedded GUI script.
#include <tcl.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "Startup.h"

// The GUI script, generated at build time from scripts/*.tcl.
extern const char* const kCinelleScript[];

extern "C" int Tcl_AppInit(Tcl_Interp* interp) {
  return cinelle::app::appInit(interp, kCinelleScript);
}

namespace {
// --version and --help answer without a window (and without a display).
bool answeredAlone(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--version") {
      std::printf("cinelle-pro %d.%d.%d\n", cinelle::app::kMajorVersion,
                  cinelle::app::kMinorVersion, cinelle::app::kReleaseVersion);
      return true;
    }
    if (word == "--help" || word == "-h") {
      std::printf(
          "Usage: cinelle-pro [MOVIE] [token=value...]\n"
          "Browses, indexes, analyses and cuts MPEG movies in a window (X11).\n"
          "  MOVIE           the movie to load at start-up\n"
          "  f=FILE          the same\n"
          "  photo=KIND      the kind of photo image used for display\n"
          "  colour=SCHEME   the colour scheme of the windows\n"
          "  script=FILE     a Tcl script sourced once the main window is up\n"
          "  --help          print this help and exit\n"
          "  --version       print the version and exit\n"
          "See cinelle-pro(1); the command-line tool is cinelle(1).\n");
      return true;
    }
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  Tcl_SetPanicProc(cinelle::app::panicHandler);
  std::setlocale(LC_ALL, "C");
  if (answeredAlone(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;

  // Argument 0 becomes the absolute path of the program file.
  std::string program = cinelle::app::programPath(argc > 0 ? argv[0] : nullptr);
  std::vector<char*> args(argv, argv + argc);
  if (args.empty()) args.push_back(nullptr);
  args[0] = program.data();
  args.push_back(nullptr);

  cinelle::app::runMain(static_cast<int>(args.size()) - 1, args.data(), Tcl_AppInit);
}
