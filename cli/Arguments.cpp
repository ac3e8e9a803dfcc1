#include "Arguments.h"

#include <getopt.h>

#include <algorithm>
#include <iostream>
#include <sstream>

#include "OpenMovie.h"
#include "Progress.h"
#include "Subcommands.h"
#include "Version.h"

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

namespace {
// Words that getopt_long would take for options but the command takes as
// operands (negative numbers, which the command reports as out of range,
// and what the command's isOperand names) are handed to it as this
// placeholder, and taken back by address.
char kOperandMark[] = "operand";
}  // namespace

// The option rule behind a getopt_long answer: a short option's letter, or
// kLongCode plus the index of its long name in longNames_.
const OptionRule* ArgumentWalker::ruleOf(int code, std::string& written) const {
  if (code >= kLongCode) {
    const auto& [name, rule] = longNames_[size_t(code - kLongCode)];
    written = "--" + name;
    return rule;
  }
  written = std::string("-") + char(code);
  for (const auto* rules : {&options_, &common_}) {
    for (const OptionRule& rule : *rules)
      for (const std::string& n : rule.names)
        if (n == written) return &rule;
  }
  return nullptr;
}

// "unknown option 'W'", or the long names an abbreviation could stand for.
std::string ArgumentWalker::unknownOption(const std::string& word) const {
  const std::string name = word.substr(0, word.find('='));
  std::string matches;
  int count = 0;
  if (name.size() > 2 && name.compare(0, 2, "--") == 0)
    for (const auto& [longName, rule] : longNames_)
      if (longName.compare(0, name.size() - 2, name, 2) == 0) {
        matches += (count++ ? ", --" : " (--") + longName;
      }
  if (count > 1) return "ambiguous option '" + name + "'" + matches + ")";
  if (count == 1 && word.find('=') != std::string::npos) return name + " takes no value";
  return "unknown option '" + word + "'";
}

int ArgumentWalker::walk(int argc, char** argv) {
  // getopt_long's form: the program's name first; operands come back in
  // order (optstring "-"), a missing value as ':'.
  const std::string program = std::string("cinelle ") + syntax_.command;
  std::vector<char*> words{const_cast<char*>(program.c_str())};
  std::vector<const char*> marked;  // the words given as kOperandMark, in order
  bool ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string w = argv[i];
    const bool operandLike =
        !ended && w.size() > 1 && w[0] == '-' &&
        (!isOptionWord(w, false) || (syntax_.isOperand && syntax_.isOperand(w)));
    ended = ended || w == "--";
    words.push_back(argv[i]);
    if (operandLike) marked.push_back(argv[i]);
  }
  words.push_back(nullptr);
  std::string shorts = "-:h";
  std::vector<option> longs{{"help", no_argument, nullptr, 'h'},
                            {"version", no_argument, nullptr, 'V'}};
  longNames_.clear();
  for (const auto* rules : {&options_, &common_})
    for (const OptionRule& rule : *rules)
      for (const std::string& n : rule.names) {
        if (n.size() == 2) shorts += n.substr(1) + (rule.values ? ":" : "");
        if (n.size() > 2) longNames_.emplace_back(n.substr(2), &rule);
      }
  // A code of its own per name: getopt_long finds an abbreviation that fits
  // two names ambiguous only when their codes differ.
  for (size_t i = 0; i < longNames_.size(); ++i)
    longs.push_back({longNames_[i].first.c_str(),
                     longNames_[i].second->values ? required_argument : no_argument, nullptr,
                     kLongCode + int(i)});
  longs.push_back({nullptr, 0, nullptr, 0});
  // Operand-like words are swapped for the mark while getopt_long reads.
  size_t nextMark = 0;
  for (char*& w : words)
    if (nextMark < marked.size() && w == marked[nextMark]) {
      w = kOperandMark;
      ++nextMark;
    }
  auto original = [&](char* w, size_t& taken) -> char* {
    return w == kOperandMark ? const_cast<char*>(marked[taken++]) : w;
  };
  size_t taken = 0;  // marks taken back so far (getopt_long keeps their order)
  opterr = 0;
  optind = 0;
  const int count = int(words.size()) - 1;
  for (;;) {
    const int code = getopt_long(count, words.data(), shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    int status = kGoOn;
    if (code == 1) {
      status = operand_(original(optarg, taken));
    } else if (code == 'h') {
      std::cout << help();
      return kOk;
    } else if (code == 'V') {
      std::cout << "cinelle " << syntax_.command << " " << kVersion << "\n";
      return kOk;
    } else if (code == '?') {
      // optopt: the letter of a short option, else 0 or a long option's code.
      const bool isShort = optopt > 0 && optopt < kLongCode;
      const std::string word = isShort ? std::string("-") + char(optopt) : words[optind - 1];
      cli::usageError(syntax_, unknownOption(word));
      return usageHelp();
    } else if (code == ':') {
      std::string written = std::string("-") + char(optopt), unused;
      if (optopt >= kLongCode) written = words[optind - 1];  // as typed
      const OptionRule* rule = ruleOf(optopt, unused);
      status = cli::usageError(syntax_, written + " needs " + (rule ? rule->needs : "a value"));
    } else {
      std::string written;
      const OptionRule* rule = ruleOf(code, written);
      std::vector<char*> values;
      if (rule->values > 0) values.push_back(original(optarg, taken));
      while (int(values.size()) < rule->values && optind < count)
        values.push_back(original(words[size_t(optind++)], taken));
      if (int(values.size()) < rule->values)
        status = cli::usageError(syntax_, written + " needs " + rule->needs);
      else
        status = rule->take(written, values.data());
    }
    if (status == kShowUsage) return usageHelp();
    if (status == kUsage && syntax_.helpWithErrors) std::cerr << help();
    if (status != kGoOn) return status;
  }
  // Words after "--" are operands.
  for (int i = optind; i < count; ++i)
    if (const int status = operand_(original(words[size_t(i)], taken)); status != kGoOn) {
      if (status == kUsage && syntax_.helpWithErrors) std::cerr << help();
      return status;
    }
  return kGoOn;
}

}  // namespace cinelle::cli
