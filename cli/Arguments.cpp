#include "Arguments.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "OpenMovie.h"
#include "Progress.h"
#include "Subcommands.h"

namespace cinelle::cli {
namespace {

// Help lines end before column 80.
constexpr size_t kWidth = 79;

// Appends items to text, separated by blanks, starting at column; a line
// that would pass kWidth goes on at column indent (an item longer than a line
// stands alone on its own). Ends the line.
void appendWrapped(std::string& text, const std::vector<std::string>& items, size_t column,
                   size_t indent) {
  bool lineStarted = false;
  for (const std::string& item : items) {
    if (lineStarted && column + 1 + item.size() > kWidth) {
      text.append("\n").append(indent, ' ');
      column = indent;
      lineStarted = false;
    }
    if (lineStarted) {
      text += ' ';
      ++column;
    }
    text += item;
    column += item.size();
    lineStarted = true;
  }
  text += '\n';
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// "NAME ARGUMENT", or the name alone for an option without values.
std::string withArgument(const std::string& name, const char* argument) {
  return argument ? name + " " + argument : name;
}

bool named(const std::vector<std::string>& form, const OptionRule& option) {
  for (const std::string& word : form)
    if (word == option.names.front()) return true;
  return false;
}

// The words of one usage line after "cinelle COMMAND": the operands of the
// form, then every option that no form names (operands: the words of all
// forms), those of one group together: [--cuts | --dissolves] [-o FILE].
std::vector<std::string> usageItems(const std::string& form,
                                    const std::vector<std::string>& operands,
                                    const std::vector<OptionRule>& options) {
  std::vector<std::string> items = words(form);
  for (size_t i = 0; i < options.size(); ++i) {
    const OptionRule& option = options[i];
    if (named(operands, option)) continue;
    bool shown = false;  // in the bracket of an earlier option of its group
    for (size_t j = 0; j < i && option.group != 0; ++j)
      shown = shown || (options[j].group == option.group && !named(operands, options[j]));
    if (shown) continue;
    std::string item = "[";
    for (size_t j = i; j < options.size(); ++j) {
      const OptionRule& other = options[j];
      if (j != i && (option.group == 0 || other.group != option.group || named(operands, other)))
        continue;
      if (j != i) item += " | ";
      item += withArgument(other.names.front(), other.argument);
    }
    items.push_back(item + "]");
  }
  return items;
}

// "-o, --output FILE": every name, then the values.
std::string optionLabel(const OptionRule& option) {
  std::string names;
  for (const std::string& name : option.names) names += (names.empty() ? "" : ", ") + name;
  return withArgument(names, option.argument);
}

}  // namespace

ArgumentWalker::ArgumentWalker(CommandSyntax syntax, std::vector<OptionRule> options,
                               Operand operand)
    : syntax_(syntax),
      options_(std::move(options)),
      common_(commonOptions()),
      operand_(std::move(operand)) {}

std::vector<OptionRule> ArgumentWalker::commonOptions() {
  std::vector<OptionRule> common;
  if (syntax_.opensMovie)
    common.push_back({.names = {"--no-index-file"},
                      .take =
                          [this](const std::string&, char**) {
                            policy_ = IndexPolicy::IgnoreFile;
                            return kGoOn;
                          },
                      .description = "neither load nor save an index file"});
  if (syntax_.opensMovie || std::string(syntax_.command) == "index")
    common.push_back({.names = {"-v", "--verbose"},
                      .take =
                          [](const std::string&, char**) {
                            setVerbose(true);
                            return kGoOn;
                          },
                      .description = "say on standard error where the index file is"});
  common.push_back({.names = {"-q", "--quiet"},
                    .take =
                        [](const std::string&, char**) {
                          setProgressQuiet(true);
                          return kGoOn;
                        },
                    .description = "no progress bar on standard error"});
  return common;
}

const OptionRule* ArgumentWalker::find(const std::vector<OptionRule>& rules,
                                       const std::string& name) const {
  for (const OptionRule& rule : rules)
    for (const std::string& n : rule.names)
      if (n == name) return &rule;
  return nullptr;
}

std::string ArgumentWalker::help() const {
  std::string text;
  const std::string command = std::string("cinelle ") + syntax_.command + " ";
  const std::vector<std::string> forms = lines(syntax_.operands);
  const std::vector<std::string> operands = words(syntax_.operands);
  for (size_t i = 0; i < forms.size(); ++i) {
    const std::string start = (i == 0 ? "Usage: " : "       ") + command;
    text += start;
    appendWrapped(text, usageItems(forms[i], operands, options_), start.size(), start.size());
  }
  text += syntax_.about;
  std::vector<const OptionRule*> listed;
  for (const OptionRule& option : options_) listed.push_back(&option);
  for (const OptionRule& option : common_) listed.push_back(&option);
  size_t column = 0;
  for (const OptionRule* option : listed) column = std::max(column, optionLabel(*option).size());
  column += 4;  // two blanks before the label, two after the longest
  for (const OptionRule* option : listed) {
    const std::string label = "  " + optionLabel(*option);
    text += label + std::string(column - label.size(), ' ');
    appendWrapped(text, words(option->description), column, column);
  }
  return text;
}

int usageError(const CommandSyntax& syntax, const std::string& message) {
  std::cerr << "cinelle " << syntax.command << ": " << message << "\n";
  return kUsage;
}

int ArgumentWalker::usageError(const std::string& message) const {
  cli::usageError(syntax_, message);
  if (syntax_.helpWithErrors) std::cerr << help();
  return kUsage;
}

int ArgumentWalker::usageHelp() const {
  std::cerr << help();
  return kUsage;
}

std::function<int(const std::string& word)> oneMovie(const CommandSyntax& syntax,
                                                     std::string& path) {
  return [&syntax, &path](const std::string& word) {
    if (!path.empty()) return usageError(syntax, "only one movie may be named");
    path = word;
    return kGoOn;
  };
}

OptionRule flagOption(std::vector<std::string> names, bool& flag, const char* description) {
  return {.names = std::move(names),
          .take =
              [&flag](const std::string&, char**) {
                flag = true;
                return kGoOn;
              },
          .description = description};
}

OptionRule valueOption(std::vector<std::string> names, const char* argument, const char* needs,
                       std::string& value, const char* description) {
  return {.names = std::move(names),
          .needs = needs,
          .values = 1,
          .take =
              [&value](const std::string&, char** values) {
                value = values[0];
                return kGoOn;
              },
          .argument = argument,
          .description = description};
}

// One word after the common options are out: an operand, the help, an
// option of the table with its values (i moves past them) or a wrong one.
int ArgumentWalker::step(std::vector<char*>& words, size_t& i, bool& ended) {
  const std::string w = words[i];
  if (w == "--" && !ended) {
    ended = true;
    return kGoOn;
  }
  const bool option = isOptionWord(w, ended) && !(syntax_.isOperand && syntax_.isOperand(w));
  if (!option) return operand_(w);
  if (w == "--help" || w == "-h") {
    std::cout << help();
    return kOk;
  }
  const OptionRule* rule = find(options_, w);
  if (!rule) {
    cli::usageError(syntax_, "unknown option '" + w + "'");
    return kShowUsage;
  }
  if (i + size_t(rule->values) >= words.size())
    return cli::usageError(syntax_, w + " needs " + rule->needs);
  const int status = rule->take(w, words.data() + i + 1);
  i += size_t(rule->values);
  return status;
}

int ArgumentWalker::walk(int argc, char** argv) {
  // The common options come out first, wherever they stand.
  std::vector<char*> words;
  bool ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string w = argv[i];
    ended = ended || w == "--";
    if (const OptionRule* common = ended ? nullptr : find(common_, w))
      common->take(w, nullptr);
    else
      words.push_back(argv[i]);
  }
  ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const int status = step(words, i, ended);
    if (status == kShowUsage) return usageHelp();
    if (status == kUsage && syntax_.helpWithErrors) std::cerr << help();
    if (status != kGoOn) return status;
  }
  return kGoOn;
}

}  // namespace cinelle::cli
