// Edit-list files (".edl"): the clips of an output movie, one line per clip
// in output order, as the editor writes them with "\"%s\" %d %d": the source
// file name in double quotes, a blank, the in frame, a blank, the out frame
// (both frames included in the clip). The editor and `cinelle cut` read
// them through this one reader, so that a list gives the same clips in both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cinelle {

struct EditListClip {
  // A relative name in the file is joined to the list's folder here; an
  // empty name (a row the editor saved without a source) stays empty.
  std::string source;
  int in = 0;
  int out = 0;
  int line = 0;  // in the list file, from 1
};

// Lists larger than this are refused: a movie picked by mistake is not read
// into memory.
inline constexpr long long kMaxEditListSize = 64ll << 20;

// Reads the edit list in the file listName into clips (emptied first).
// Lines end with "\n" or "\r\n", and the last one may have no line end;
// lines holding only blanks are passed over; blanks and tabs may surround
// the fields and stand between them. Frames are decimal numbers from 0 to
// 2147483647, the in frame not after the out frame.
// Returns false, with clips empty, after pushing one ErrorRecord: "Cannot
// open file NAME", the checkRegularFile message, or for the first line that
// is not a clip "Line N of the edit list NAME: " what is wrong, ":\n" and
// the line (shortened to 80 characters).
bool readEditList(const std::string& listName, std::vector<EditListClip>& clips);

// The same for text already read from the file listName.
bool parseEditList(std::string_view text, const std::string& listName,
                   std::vector<EditListClip>& clips);

}  // namespace cinelle
