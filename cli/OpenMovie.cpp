#include "OpenMovie.h"

#include <iostream>
#include <optional>

#include "ErrorList.h"
#include "FileInfo.h"
#include "Progress.h"
#include "StandardStreams.h"

namespace cinelle::cli {

namespace {
// A core message without the name of the function that raised it
// ("Class::function(...) -- ").
std::string withoutRaiser(const std::string& message) {
  const auto dash = message.find(" -- ");
  const auto paren = message.find('(');
  if (dash == std::string::npos || paren == std::string::npos || paren > dash ||
      message.find("::") > paren)
    return message;
  return message.substr(dash + 4);
}
}  // namespace

void reportErrors() {
  while (!ErrorList::empty()) {
    const ErrorRecord r = ErrorList::popLast();
    if (!r.subject.empty()) {
      printFileError(r.subject, r.reason);
      continue;
    }
    std::string text = withoutRaiser(r.message);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::cerr << commandName() << ": " << text << "\n";
  }
}

void printFileError(const std::string& file, const std::string& reason) {
  std::cerr << commandName() << ": " << file << ": " << reason << "\n";
}

namespace {
bool verboseOutput = false;
std::string runningCommand = "cinelle";
}  // namespace

void setCommandWord(const std::string& word) { runningCommand = "cinelle " + word; }
const std::string& commandName() { return runningCommand; }

void setVerbose(bool verbose) { verboseOutput = verbose; }

void reportIndexFile(const std::string& indexFile) {
  if (!verboseOutput) return;
  std::cerr << runningCommand << ": "
            << (indexFile.empty() ? "no index file kept" : "index file " + indexFile) << "\n";
}

namespace {
// The bar is made at the scan's first report, once the file is known to be
// a movie (the size of a FIFO is not asked for); loading an index file
// shows none.
struct ScanBar {
  std::optional<ProgressBar> bar;
  Movie* movie;
};

int reportScan(void* data, int) {
  auto* p = static_cast<ScanBar*>(data);
  if (!p->bar) p->bar.emplace("Indexing", fileSize(p->movie->path()));
  p->bar->update(p->movie->stream().tell());
  return 0;
}
}  // namespace

bool openMovie(const std::string& name, IndexPolicy policy, Movie& movie, int threads) {
  ErrorList::clear();
  // Standard input is read into a temporary file, which keeps no index file.
  const std::string path = movieInput(name);
  if (path.empty()) return false;
  if (name == "-" && policy == IndexPolicy::UseFile) policy = IndexPolicy::IgnoreFile;
  ScanBar scanBar{std::nullopt, &movie};
  const bool opened = movie.open(path, policy, {reportScan, &scanBar, 25, threads});
  if (scanBar.bar) scanBar.bar->finish();
  if (!opened) {
    reportErrors();
    return false;
  }
  std::cerr << movie.indexNotice();
  if (policy == IndexPolicy::UseFile) reportIndexFile(movie.index().indexFile());
  // Records left by the scan are warnings about the stream, not failures.
  reportErrors();
  return true;
}

}  // namespace cinelle::cli
