// The command line of a subcommand, read by getopt_long from one table: the
// options, each with the values it takes, what it does with them and the
// line of help that describes it, and what is done with each operand. Options
// stand anywhere before `--`, take their value as the next word, after `=`
// (--from=10) or joined to a short name (-j2), and a long name may be
// shortened while it stays unambiguous (--adapt). -h (--help) prints the
// help, --version the version; -q (--quiet), -v (--verbose) and, for
// commands that open a movie, --no-index-file are common to the commands.
// Negative numbers and what the command's isOperand names are operands.
//
// The help is made from the same tables: the usage lines from the command's
// operands and its options, then the command's description, then one line per
// option (its names, its values and its description, wrapped to 80 columns).
//
//   const CommandSyntax syntax{.command = "info", .operands = "MOVIE", .about = kInfoAbout};
//   ArgumentWalker args(syntax, {flagOption({"--json"}, json, "print one JSON object")},
//                       oneMovie(syntax, path));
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
// What a step answers when the command line is wrong and the help says why:
// the walker prints the help to standard error and answers kUsage.
inline constexpr int kShowUsage = -2;

struct CommandSyntax {
  const char* command;  // the subcommand word
  // The operands on the usage line ("MOVIE"); one form per line when the
  // command has several. An option a form names is not repeated after any.
  const char* operands;
  const char* about;       // the description after the usage lines, lines ended
  bool opensMovie = true;  // takes --no-index-file
  // Every wrong command line prints the help after its message (otherwise
  // only an unknown option does).
  bool helpWithErrors = false;
  // Words that look like options but are operands (null: none).
  bool (*isOperand)(const std::string& word) = nullptr;
};

struct OptionRule {
  std::vector<std::string> names;  // the first one is shown on the usage line
  const char* needs = nullptr;     // its values, for "NAME needs ..." (null: it takes none)
  int values = 0;
  // Takes the option as written and its values; kGoOn or an exit status.
  std::function<int(const std::string& name, char** values)> take;
  // The help: the names of its values ("FILE", "ROW COL"; null: none) and
  // what the option does, in one line that the help wraps.
  const char* argument = nullptr;
  const char* description = "";
  // Options of one non-zero group exclude one another; the usage line shows
  // them as [--cuts | --dissolves].
  int group = 0;
};

// Prints "cinelle COMMAND: MESSAGE" to standard error; returns kUsage. While
// the walk runs, the walker adds the help when the command says so.
int usageError(const CommandSyntax& syntax, const std::string& message);
// The operand of a command that names one movie: stored in path; a second
// one is refused ("only one movie may be named").
std::function<int(const std::string& word)> oneMovie(const CommandSyntax& syntax,
                                                     std::string& path);
// An option without values that sets flag.
OptionRule flagOption(std::vector<std::string> names, bool& flag, const char* description);
// An option with one value, stored in value.
OptionRule valueOption(std::vector<std::string> names, const char* argument, const char* needs,
                       std::string& value, const char* description);
// The -j option of the commands that work on several threads (see parseThreadCount).
OptionRule threadsOption(const CommandSyntax& syntax, int& threads, const char* description);

class ArgumentWalker {
 public:
  using Operand = std::function<int(const std::string& word)>;

  ArgumentWalker(CommandSyntax syntax, std::vector<OptionRule> options, Operand operand);
  // The common options' rules refer to the walker.
  ArgumentWalker(const ArgumentWalker&) = delete;
  ArgumentWalker& operator=(const ArgumentWalker&) = delete;

  // Walks the words after the subcommand; kGoOn when the command is to run,
  // otherwise its exit status (kOk after the help).
  int walk(int argc, char** argv);
  IndexPolicy policy() const { return policy_; }

  // The command's help, made from its syntax and its option table.
  std::string help() const;
  // A wrong command line found after the walk: the message, and the help
  // when the command says so; returns kUsage.
  int usageError(const std::string& message) const;
  // Prints the help to standard error; returns kUsage.
  int usageHelp() const;

 private:
  // -q, -v and --no-index-file.
  std::vector<OptionRule> commonOptions();
  // getopt_long's code of a long option: kLongCode plus its index in longNames_.
  static constexpr int kLongCode = 0x100;
  const OptionRule* ruleOf(int code, std::string& written) const;
  std::string unknownOption(const std::string& word) const;

  CommandSyntax syntax_;
  std::vector<OptionRule> options_;
  std::vector<OptionRule> common_;
  Operand operand_;
  IndexPolicy policy_ = IndexPolicy::UseFile;
  // The long names (without "--") of the options and the common options.
  std::vector<std::pair<std::string, const OptionRule*>> longNames_;
};

}  // namespace cinelle::cli
