// Start-up pieces of the program: the home path, the product variables, the
// warning about a missing HOME setting, the script runner's failure trace
// and the panic handler.
#include <gtest/gtest.h>
#include <tcl.h>
#include <tk.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Startup.h"

namespace cinelle::app {
namespace {

// Lets a unique_ptr own each interpreter, so it is deleted even when an ASSERT leaves the test
// early.
struct InterpDeleter {
  void operator()(Tcl_Interp* interp) const { Tcl_DeleteInterp(interp); }
};
using InterpPtr = std::unique_ptr<Tcl_Interp, InterpDeleter>;

// Reads a global array element, or a plain global variable when key is null. A missing variable
// comes back as "<unset>", so a failed comparison shows a readable value instead of building a
// std::string from null.
std::string var(Tcl_Interp* interp, const char* name, const char* key) {
  const char* value = Tcl_GetVar2(interp, name, key, TCL_GLOBAL_ONLY);
  return value ? value : "<unset>";
}

// With a setting, that setting is the home as given, even when empty or absent from disk. Without
// one, the home is the parent of the program's folder: "/work/main/build/bin/cinelle-pro" has the
// folder ".../build/bin" and so the home "/work/main/build". A bare name or "./name" gives "..",
// and "/bin/..." gives "".
TEST(HomePath, FromTheSettingOrTheProgramLocation) {
  const struct {
    std::optional<std::string> setting;
    const char* argv0;
    const char* home;
  } cases[] = {
      {"/opt/cinelle", "/usr/bin/cinelle-pro", "/opt/cinelle"},
      {"/does/not/exist", "/usr/bin/cinelle-pro", "/does/not/exist"},
      {"", "/usr/bin/cinelle-pro", ""},
      {std::nullopt, "/work/main/build/bin/cinelle-pro", "/work/main/build"},
      {std::nullopt, "C:/Cinelle/bin/cinelle.exe", "C:/Cinelle"},
      {std::nullopt, "/bin/cinelle-pro", ""},
      {std::nullopt, "bin/cinelle-pro", "."},
      {std::nullopt, "./cinelle-pro", ".."},
      {std::nullopt, "cinelle-pro", ".."},
      {std::nullopt, "a/b/c/d/prog", "a/b/c"},
  };
  // Each mismatch reports the program path and the setting, or "(none)" when there is no setting.
  for (const auto& c : cases)
    EXPECT_EQ(homePath(c.setting, c.argv0), c.home) << c.argv0 << " setting " << c.setting.value_or("(none)");
}

// A 200-character setting comes back as its first 127 characters.
TEST(HomePath, LongPathsAreCutTo127Characters) {
  const std::string setting(200, 'h');
  EXPECT_EQ(homePath(setting, "/x/bin/p"), std::string(127, 'h'));
  // The cut comes before the program's folder is looked for: what is left,
  // "/ddd...", is taken for a program in a folder named "".
  const std::string deep = "/" + std::string(130, 'd') + "/bin/program";
  EXPECT_EQ(homePath(std::nullopt, deep), ".");
}

TEST(HomePath, InstalledDataFolderBesideTheProgram) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps parallel runs apart. remove_all first clears anything
  // left by an earlier run with the same id.
  const fs::path prefix = fs::temp_directory_path() / ("cinelle-home-" + std::to_string(::getpid()));
  fs::remove_all(prefix);
  fs::create_directories(prefix / "bin");
  const std::string program = (prefix / "bin" / "cinelle-pro").string();
  // Without the data folder the design's rule holds; with it, the folder is the home.
  EXPECT_EQ(homePath(std::nullopt, program), prefix.string());
  // installedHome yields nothing while share/cinelle-pro is missing. Once that folder exists, it
  // yields the folder's path.
  EXPECT_FALSE(installedHome(program));
  fs::create_directories(prefix / "share" / "cinelle-pro");
  EXPECT_EQ(homePath(std::nullopt, program), (prefix / "share" / "cinelle-pro").string());
  EXPECT_EQ(installedHome(program), (prefix / "share" / "cinelle-pro").string());
  // A setting still wins.
  EXPECT_EQ(homePath(std::string("/opt/x"), program), "/opt/x");
  // A file of that name is not a data folder.
  fs::remove_all(prefix / "share" / "cinelle-pro");
  // A regular file is made at the data folder's path, to show that only a directory moves the home
  // there.
  std::FILE* f = std::fopen((prefix / "share" / "cinelle-pro").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(homePath(std::nullopt, program), prefix.string());
  fs::remove_all(prefix);
}

// The argument is ignored here and the running executable's absolute path is returned. The test
// binary must therefore be named startup_test.
TEST(ProgramPath, IsTheAbsoluteProgramFile) {
  const std::string path = programPath("ignored");
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_EQ(std::filesystem::path(path).filename(), "startup_test");
}

// The global array product carries the home path passed in, plus fixed name, version and build
// fields.
TEST(ProductVariables, ArePublishedGlobally) {
  InterpPtr interp{Tcl_CreateInterp()};
  publishProductVariables(interp.get(), "/opt/home");
  EXPECT_EQ(var(interp.get(), "product", "name"), "Cinelle Pro");
  EXPECT_EQ(var(interp.get(), "product", "home_path"), "/opt/home");
  EXPECT_EQ(var(interp.get(), "product", "major_version_number"), "1");
  EXPECT_EQ(var(interp.get(), "product", "minor_version_number"), "5.3");
  EXPECT_EQ(var(interp.get(), "product", "build_date"), "19991202");
}

// Needs a display for Tk_Init. Replacing tk_messageBox lets warnMissingHome return at once, and
// the test then checks that "." is withdrawn and that the box got a warning icon and the message.
TEST(MissingHome, HidesTheRootWindowAndWarns) {
  InterpPtr interp{Tcl_CreateInterp()};
  ASSERT_EQ(Tcl_Init(interp.get()), TCL_OK) << Tcl_GetStringResult(interp.get());
  ASSERT_EQ(Tk_Init(interp.get()), TCL_OK) << Tcl_GetStringResult(interp.get());
  // Record the box instead of waiting for a user to close it.
  ASSERT_EQ(Tcl_Eval(interp.get(), "proc tk_messageBox {args} {set ::box $args; return ok}"), TCL_OK);
  warnMissingHome(interp.get());
  ASSERT_EQ(Tcl_Eval(interp.get(), "list [wm state .] $::box"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp.get()),
               "withdrawn {-icon warning -message {You have not set the registry variable "
               "HKEY_LOCAL_MACHINE\\software\\Quenford\\CinellePro\\1\\HOME. Cinelle Pro may not run "
               "properly.}}");
  // Tears down Tk before the interpreter is deleted.
  Tcl_Eval(interp.get(), "destroy .");
}

// Lines are numbered from 481. Fragments 0 through i each add their newline count plus one: for i
// = 0, "a\nb\n" adds 2 + 1, giving 484; for i = 3, "x\n\n\ny\n" adds 4 + 1.
TEST(ScriptLine, CountsNewlinesPlusOnePerFragment) {
  const char* const table[] = {"a\nb\n", "\f", "one line", "x\n\n\ny\n", nullptr};
  EXPECT_EQ(failingScriptLine(table, 0), 481 + 3);
  EXPECT_EQ(failingScriptLine(table, 1), 481 + 3 + 1);
  EXPECT_EQ(failingScriptLine(table, 2), 481 + 3 + 1 + 1);
  EXPECT_EQ(failingScriptLine(table, 3), 481 + 3 + 1 + 1 + 5);
}

// Fragment 2 has no close bracket. Its line is 481 + 2 + 1 + 2 = 486, and runScript prints the
// error with that line and exits with status 1.
TEST(ScriptRunnerDeathTest, FailingFragmentEndsTheProcessWithATrace) {
  const std::string marker = testing::TempDir() + "after_failure_marker";
  // A marker left by an earlier run would hide whether fragment 3 ran.
  std::remove(marker.c_str());
  const std::string after = "close [open {" + marker + "} w]";
  const char* const table[] = {"set a 1\n", "\f", "set b [lindex\n", after.c_str(), nullptr};
  EXPECT_EXIT(
      {
        InterpPtr interp{Tcl_CreateInterp()};
        runScript(interp.get(), table);
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      "missing close-bracket.*\t\\( Error in file: \"cnscript\", line: 486\\)\n$");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The procedure reaches order through global and ends it with "c". This shows that earlier
// fragments set it at global level, in table order.
TEST(ScriptRunner, AllFragmentsRunInOrderAtGlobalLevel) {
  InterpPtr interp{Tcl_CreateInterp()};
  const char* const table[] = {"set order a\n", "\f", "append order b", "proc p {} {global order; append order c}; p",
                               nullptr};
  runScript(interp.get(), table);
  EXPECT_EQ(var(interp.get(), "order", nullptr), "abc");
}

// The handler formats like printf, adds the "Fatal error: " prefix and a newline, then exits with
// status 1.
TEST(PanicDeathTest, PrintsTheMessageAndExitsWithStatus1) {
  EXPECT_EXIT(panicHandler("cannot continue: %s %d", "code", 42), testing::ExitedWithCode(1),
              "^Fatal error: cannot continue: code 42\n$");
}

}  // namespace
}  // namespace cinelle::app
