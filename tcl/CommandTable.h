// The table of a multi-option command: per option its word, argument count,
// usage and help texts, what it needs before it can run, and its handler.
// One run() serves every command: it answers the help text, refuses unknown
// options and wrong argument counts, checks what the option needs, then
// calls the handler.
#pragma once

#include <tcl.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cinelle::tcl {

class CommandTable;
class Session;

// One call of a command: its interpreter, the interpreter's session and the
// words as typed (argv[0] the command word, argv[1] the option word).
struct Call {
  Tcl_Interp* interp;
  Session& session;
  const CommandTable& table;
  int argc;
  const char** argv;

  // "WORD OPTION", as the call names itself in messages.
  std::string words() const { return std::string(argv[0]) + ' ' + argv[1]; }
};

// Returns the Tcl status of the call; the result is set.
using Handler = int (*)(const Call& call);

// What an option needs before its handler runs; a call without it stops
// with the answer given here and the handler is not called.
enum Need : unsigned {
  kNeedsNothing = 0,
  // Refused with a Tcl error while a command's callbacks run (video
  // genIndex, the clip passes): it would free or move what they use.
  kNeedsIdle = 1u << 0,
  // A movie opened by `video open`; else "No movie is open." as the result.
  kNeedsMovie = 1u << 1,
  // The first argument is a frame of the movie; else "Invalid frame." (the
  // index's lookups would answer the first GOP for a negative frame).
  kNeedsFrame = 1u << 2,
  // The display photo of `video openTkPhoto`; else a Tcl error. Asked for
  // before the argument count.
  kNeedsPhoto = 1u << 3,
  // The same for options that draw into a photo of their own:
  // "Call openTkPhoto or openQPhoto first.".
  kNeedsAnyPhoto = 1u << 4,
  // The shot index of `clip new`; else kNoShotIndex as the result.
  kNeedsShotIndex = 1u << 5,
  // The output of `copier new`; else kNoRecorder as the result.
  kNeedsRecorder = 1u << 6,
};

inline constexpr int kAnyCount = -1;

// The answers of a missing shot index and a missing output.
inline constexpr const char* kNoShotIndex = "There is no shot index: give clip new first.";
inline constexpr const char* kNoRecorder =
    "No output file is open: give copier new <recfile> first.";

// A row of a table, written with designated initialisers; a field left out
// takes its default, an option without arguments that ignores extra words:
//   {.name = "nFrames", .handler = nFrames, .needs = kNeedsMovie},
//   {.name = "open", .usage = "<file>", .help = " <file>", .minArgs = 3, .maxArgs = 3,
//    .handler = open, .needs = kNeedsIdle},
struct Option {
  const char* name;
  const char* usage = "";  // shown in the wrong # args message
  // Follows the option word in the help text ("" for nothing, " <file>"
  // for an argument); nullptr leaves the option out of the help text.
  const char* help = "";
  int minArgs = 2;          // counting the command word and the option word
  int maxArgs = kAnyCount;  // kAnyCount: no upper limit
  Handler handler;
  unsigned needs = kNeedsNothing;
};

class CommandTable {
 public:
  // invalidSuffix follows the option word in the invalid-option message.
  CommandTable(std::string invalidSuffix, std::initializer_list<Option> options);

  // The option of an exact, case-sensitive option word, or nullptr.
  const Option* find(std::string_view word) const;

  // "---------------HELP!--------------\n" and one line per listed option,
  // in table order.
  std::string helpText(const char* commandWord) const;

  // One call: the help text without an option word, the invalid-option or
  // wrong # args error, a missing need's answer, or the handler's. What the
  // core prints meanwhile goes to the session's message buffer.
  int run(Session& session, Tcl_Interp* interp, int argc, const char* argv[]) const;

  // Registers the command word in interp, served by this table with the
  // interpreter's session.
  void create(Tcl_Interp* interp, const char* word) const;

 private:
  std::string invalidSuffix_;
  std::vector<Option> options_;
};

// The handler of every `help` option: the table's help text.
int answerHelp(const Call& call);

}  // namespace cinelle::tcl
