#include "Arguments.h"

#include <iostream>

#include "Progress.h"
#include "Subcommands.h"

namespace cinelle::cli {

ArgumentWalker::ArgumentWalker(CommandSyntax syntax, std::vector<OptionRule> options,
                               Operand operand)
    : syntax_(syntax), options_(std::move(options)), operand_(std::move(operand)) {}

const OptionRule* ArgumentWalker::find(const std::string& name) const {
  for (const OptionRule& rule : options_)
    for (const std::string& n : rule.names)
      if (n == name) return &rule;
  return nullptr;
}

int usageError(const CommandSyntax& syntax, const std::string& message) {
  std::cerr << "cinelle " << syntax.command << ": " << message << "\n";
  if (syntax.helpWithErrors) std::cerr << syntax.help;
  return kUsage;
}

int usageHelp(const CommandSyntax& syntax) {
  std::cerr << syntax.help;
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

OptionRule flagOption(std::vector<std::string> names, bool& flag) {
  return {std::move(names), nullptr, 0, [&flag](const std::string&, char**) {
            flag = true;
            return kGoOn;
          }};
}

OptionRule valueOption(std::vector<std::string> names, const char* needs, std::string& value) {
  return {std::move(names), needs, 1, [&value](const std::string&, char** values) {
            value = values[0];
            return kGoOn;
          }};
}

int ArgumentWalker::walk(int argc, char** argv) {
  // The options of every command come out first, wherever they stand.
  std::vector<char*> words;
  bool ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string w = argv[i];
    ended = ended || w == "--";
    if (!ended && syntax_.opensMovie && w == "--no-index-file")
      policy_ = IndexPolicy::IgnoreFile;
    else if (!ended && (w == "-q" || w == "--quiet"))
      setProgressQuiet(true);
    else
      words.push_back(argv[i]);
  }
  ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string w = words[i];
    if (w == "--" && !ended) {
      ended = true;
      continue;
    }
    const bool option = isOptionWord(w, ended) && !(syntax_.isOperand && syntax_.isOperand(w));
    int status = kGoOn;
    if (!option) {
      status = operand_(w);
    } else if (w == "--help" || w == "-h") {
      std::cout << syntax_.help;
      return kOk;
    } else if (const OptionRule* rule = find(w)) {
      if (i + size_t(rule->values) >= words.size())
        return usageError(syntax_, w + " needs " + rule->needs);
      status = rule->take(w, words.data() + i + 1);
      i += size_t(rule->values);
    } else {
      usageError(syntax_, "unknown option '" + w + "'");
      if (!syntax_.helpWithErrors) std::cerr << syntax_.help;
      return kUsage;
    }
    if (status != kGoOn) return status;
  }
  return kGoOn;
}

}  // namespace cinelle::cli
