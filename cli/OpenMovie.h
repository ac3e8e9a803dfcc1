// Opening a movie for the command-line tool: the core's Movie with the
// command's index policy, a progress bar while the index is built, and the
// messages on standard error.
#pragma once

#include <string>

#include "Movie.h"

namespace cinelle::cli {

// Opens the movie and gives it an index as the policy says. On failure
// prints the reasons to standard error and returns false; warnings the
// index leaves are printed too. An index built without an index file is
// scanned on `threads` readers.
// Under -v it says where the index file is (reportIndexFile). A path "-"
// is standard input, read whole first (StandardStreams.h).
bool openMovie(const std::string& path, IndexPolicy policy, Movie& movie, int threads = 1);

// Prints the pending error records (newest first) to standard error, one
// "cinelle COMMAND: FILE: reason" or "cinelle COMMAND: MESSAGE" each.
void reportErrors();
// Prints "cinelle COMMAND: FILE: reason" to standard error.
void printFileError(const std::string& file, const std::string& reason);

// -v: say on standard error where the index file was loaded from or saved.
void setVerbose(bool verbose);
// Prints "cinelle COMMAND: index file PATH" under -v ("no index file kept"
// when there is none).
void reportIndexFile(const std::string& indexFile);

// The subcommand word that runs, for the head of messages: commandName() is
// "cinelle WORD" once main has set it, else "cinelle".
void setCommandWord(const std::string& word);
const std::string& commandName();

}  // namespace cinelle::cli
