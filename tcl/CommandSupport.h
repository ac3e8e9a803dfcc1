// What every Tcl command of Cinelle Pro shares: option tables, help text,
// argument-count and invalid-option errors, lenient number parsing, "OK"
// results, turning pending ErrorList records into the command result, and
// the process-wide progress callback.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cinelle::tcl {

inline constexpr int kAnyCount = -1;

struct OptionSpec {
  const char* name;
  const char* usage;  // shown in the wrong # args message
  const char* help;   // shown in the help text ("" for none)
  int minArgs;        // counting the command word and the option word
  int maxArgs;        // kAnyCount: no upper limit
};

// The ordered option table of a multi-option command. The option number is
// the index in the table.
class OptionTable {
 public:
  OptionTable(std::string invalidSuffix, std::initializer_list<OptionSpec> options);

  // Option number of an exact, case-sensitive option word, or -1.
  int find(std::string_view word) const;
  const OptionSpec& operator[](int number) const { return options_[number]; }
  int size() const { return static_cast<int>(options_.size()); }

  // "---------------HELP!--------------\n" and one line per option.
  std::string helpText(const char* commandWord) const;

  // Common start of a multi-option command: resets the result, answers the
  // help text when no option is given, looks the option up and checks its
  // argument count. Returns the option number, or -1 with *status and the
  // result already set.
  int dispatch(Tcl_Interp* interp, int argc, const char* argv[], int* status) const;

 private:
  std::string invalidSuffix_;
  std::vector<OptionSpec> options_;
};

// Results.
void setResult(Tcl_Interp* interp, std::string_view text);
// Sets text as the result of a call that fails: TCL_ERROR.
int fail(Tcl_Interp* interp, std::string_view text);
void appendResult(Tcl_Interp* interp, std::string_view text);
int setIntResult(Tcl_Interp* interp, int value);
int setRealResult(Tcl_Interp* interp, double value);  // "%f"
// "{a} {b} {c}"; file positions may need all 64 bits.
int setTripleResult(Tcl_Interp* interp, int64_t a, int64_t b, int64_t c);

// "wrong # args: should be \"WORDS USAGE\"\n" with TCL_ERROR.
int wrongArgs(Tcl_Interp* interp, std::string_view words, std::string_view usage);

// Appends every pending ErrorList record to the result, newest first; a
// record with a location is followed by "\n    at line N of FILE.\n".
void drainErrors(Tcl_Interp* interp);
// The text drainErrors would append, emptying the list.
std::string drainErrorText();

// Ends an action: "OK" when the ErrorList is empty, otherwise the drained
// records. Always TCL_OK: core failures are not Tcl errors.
int finishAction(Tcl_Interp* interp);

// Lenient numbers: optional white space, sign and digits (a real may have a
// fraction and an exponent); reading stops at the first other character and
// text without a leading number gives 0.
int parseInt(const char* text);
long long parseWide(const char* text);  // the same for file positions
double parseReal(const char* text);

// The progress callback script of the most recent command that accepted
// one. Storing a script longer than kMaxCallback characters pushes
// "callback string too long" and fails.
inline constexpr std::size_t kMaxCallback = 256;
bool storeCallback(const char* script);
const std::string& storedCallback();
// Evaluates the stored script with " n" appended at global level in the
// interpreter given as clientData; ignores the outcome, returns 0.
int progressCallback(void* clientData, int n);
// The same with a count beyond 32 bits (file positions).
int reportProgress(Tcl_Interp* interp, long long n);

// A command whose callback scripts run while it works on the movie, the shot
// index or a detector (video genIndex, the clip passes). While one runs, a
// script must not free or move what it uses: such calls are refused with
// refuseWhileRunning. Runs do not nest: the refusal comes first.
class RunningCommand {
 public:
  explicit RunningCommand(std::string words);
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
  // The words of the running command ("video genIndex"), or "" when none runs.
  static const std::string& current();
};

// When a command with callbacks is running: the result "`WORDS' cannot be
// used while `RUNNING' is running." and true (the caller returns TCL_ERROR).
bool refuseWhileRunning(Tcl_Interp* interp, std::string_view words);

// True, with the record "Cannot write WHAT over the movie `FILE'." pushed,
// when file is the movie loaded by `video open` under any name.
bool writesOverMovie(const std::string& file, std::string_view what);

}  // namespace cinelle::tcl
