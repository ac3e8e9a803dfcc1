/*
 * Keeps each thread's reported failures in a vector of its own and hands them out newest first:
 * popLast takes from the back, so printLast, printAll and drain all read in the reverse order of
 * pushing.
 */
#include "ErrorList.h"

#include <cstring>
#include <ostream>
#include <vector>

namespace cinelle::ErrorList {
namespace {
std::vector<ErrorRecord>& records() {
  // Being thread_local, a record pushed on one thread never shows in another thread's count,
  // popLast or drain.
  thread_local std::vector<ErrorRecord> list;
  return list;
}
}  // namespace

void push(ErrorRecord record) { records().push_back(std::move(record)); }
std::size_t count() { return records().size(); }
bool empty() { return records().empty(); }
void clear() { records().clear(); }

ErrorRecord popLast() {
  auto& list = records();
  if (list.empty()) return ErrorRecord{};
  ErrorRecord r = std::move(list.back());
  list.pop_back();
  return r;
}

void print(const ErrorRecord& record, std::ostream& out) {
  out << record.message << '\n';
  if (record.line != 0) out << "    at line " << record.line << " of " << record.file << '\n';
}

void printLast(std::ostream& out) { print(popLast(), out); }

void printAll(std::ostream& out) {
  while (!empty()) printLast(out);
}

std::string drain() {
  std::string text;
  while (!empty()) {
    const ErrorRecord r = popLast();
    text += r.message;
    // Only a located record gets a trailing newline; messages without a line are joined exactly as
    // they stand.
    if (r.line != 0) text += "\n    at line " + std::to_string(r.line) + " of " + r.file + ".\n";
  }
  return text;
}

}  // namespace cinelle::ErrorList

namespace cinelle {
void pushSystemError(std::string message, std::string subject, int errnum) {
  pushFileError(std::move(message), std::move(subject), std::strerror(errnum));
}
}  // namespace cinelle
