// Entry of build/bin/cinelle-pro: prepares the arguments and hands over to
// the Tcl/Tk main routine with the embedded GUI script.
#include <tcl.h>

#include <clocale>
#include <string>
#include <vector>

#include "Startup.h"

// The GUI script, generated at build time from scripts/*.tcl.
extern const char* const kCinelleScript[];

extern "C" int Tcl_AppInit(Tcl_Interp* interp) { return cinelle::app::appInit(interp, kCinelleScript); }

int main(int argc, char** argv) {
  Tcl_SetPanicProc(cinelle::app::panicHandler);
  std::setlocale(LC_ALL, "C");

  // Argument 0 becomes the absolute path of the program file.
  std::string program = cinelle::app::programPath(argc > 0 ? argv[0] : nullptr);
  std::vector<char*> args(argv, argv + argc);
  if (args.empty()) args.push_back(nullptr);
  args[0] = program.data();
  args.push_back(nullptr);

  cinelle::app::runMain(static_cast<int>(args.size()) - 1, args.data(), Tcl_AppInit);
}
