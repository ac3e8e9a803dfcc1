// The command line of a subcommand, walked by one table: the options, each
// with the values it takes and what it does with them, and what is done with
// each operand. `--` ends the options, -h (--help) prints the help; -q
// (--quiet) and, for commands that open a movie, --no-index-file are taken
// wherever they stand before `--`.
//
//   const CommandSyntax syntax{"info", kInfoHelp};
//   ArgumentWalker args(syntax, {flagOption({"--json"}, json)}, oneMovie(syntax, path));
//   if (const int status = args.walk(argc, argv); status != kGoOn) return status;
//   openMovie(path, args.policy(), movie);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Movie.h"

namespace cinelle::cli {

// What a step of the walk answers to go on; anything else is the exit status.
inline constexpr int kGoOn = -1;

struct CommandSyntax {
  const char* command;  // the subcommand word
  const char* help;
  bool opensMovie = true;  // takes --no-index-file
  // Every wrong command line prints the help after its message (otherwise
  // only an unknown option does).
  bool helpWithErrors = false;
  // Words that look like options but are operands (null: none).
  bool (*isOperand)(const std::string& word) = nullptr;
};

struct OptionRule {
  std::vector<std::string> names;
  const char* needs = nullptr;  // its values, for "NAME needs ..." (null: it takes none)
  int values = 0;
  // Takes the option as written and its values; kGoOn or an exit status.
  std::function<int(const std::string& name, char** values)> take;
};

// Prints "cinelle COMMAND: MESSAGE" (and the help when the command says so)
// to standard error; returns kUsage.
int usageError(const CommandSyntax& syntax, const std::string& message);
// Prints the help to standard error; returns kUsage.
int usageHelp(const CommandSyntax& syntax);
// The operand of a command that names one movie: stored in path; a second
// one is refused ("only one movie may be named").
std::function<int(const std::string& word)> oneMovie(const CommandSyntax& syntax,
                                                     std::string& path);
// An option without values that sets flag.
OptionRule flagOption(std::vector<std::string> names, bool& flag);
// An option with one value, stored in value.
OptionRule valueOption(std::vector<std::string> names, const char* needs, std::string& value);
// The -j option of the commands that work on several threads (see parseThreadCount).
OptionRule threadsOption(const CommandSyntax& syntax, int& threads);

class ArgumentWalker {
 public:
  using Operand = std::function<int(const std::string& word)>;

  ArgumentWalker(CommandSyntax syntax, std::vector<OptionRule> options, Operand operand);

  // Walks the words after the subcommand; kGoOn when the command is to run,
  // otherwise its exit status (kOk after the help).
  int walk(int argc, char** argv);
  IndexPolicy policy() const { return policy_; }

 private:
  const OptionRule* find(const std::string& name) const;

  CommandSyntax syntax_;
  std::vector<OptionRule> options_;
  Operand operand_;
  IndexPolicy policy_ = IndexPolicy::UseFile;
};

}  // namespace cinelle::cli
