// Listings of a movie's records as the `video` command and `cinelle print`
// print them: the whole index, or the sequence header, the GOP with its
// pictures, or the picture at one frame. A macroblock is printed by the
// decoder (printMacroblock).
#pragma once

#include <ostream>

#include "MovieIndex.h"

namespace cinelle {

// The sequence-header list and the GOP list, every record read first so that
// a loaded index prints as one just built.
void printIndex(MovieIndex& index, std::ostream& out);

// Each prints the records at frame and returns true, or prints nothing and
// returns false when the movie has no such frame.
bool printSequence(MovieIndex& index, int frame, std::ostream& out);
bool printGop(MovieIndex& index, int frame, std::ostream& out);
bool printPicture(MovieIndex& index, int frame, std::ostream& out);

}  // namespace cinelle
