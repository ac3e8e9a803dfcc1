// The list of reported failures, one per thread (decoding threads hand theirs
// over to the thread that asked for the work). Core code never throws or
// shows anything: it appends an ErrorRecord and returns a failure value; the
// Tcl commands drain the list into their results (newest first).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace cinelle {

struct ErrorRecord {
  std::string message = "No error";
  int line = 0;                 // 0: no source location
  std::string file = "unknown"; // source file of the raising statement
};

namespace ErrorList {
void push(ErrorRecord record);
std::size_t count();
bool empty();
void clear();
ErrorRecord popLast();  // "No error" record when empty
void print(const ErrorRecord& record, std::ostream& out);
void printLast(std::ostream& out);
void printAll(std::ostream& out);
// Empties the list into one text, newest first: each message, followed by
// "\n    at line N of FILE.\n" when the record has a location.
std::string drain();
}  // namespace ErrorList

// Pushes a record without a source location.
inline void pushError(std::string message) { ErrorList::push(ErrorRecord{std::move(message), 0, "unknown"}); }

}  // namespace cinelle

// Pushes a record carrying the raising statement's line and file name.
#define CN_ERROR(msg) ::cinelle::ErrorList::push(::cinelle::ErrorRecord{(msg), __LINE__, __FILE_NAME__})
