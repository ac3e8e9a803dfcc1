// The HTML summary page of a movie's shots: a title naming the movie, then a
// table with one cell per shot, its picture and its first frame, a table row
// begun before every fifth cell. The program's Write summary page (through
// `clip summaryPage`) and `cinelle summary` write it here; the pictures lie
// beside the page, named by summaryPictureName.
#pragma once

#include <string>
#include <vector>

namespace cinelle {

// "shot_%05d.jpg": the file name of the picture of the shot starting at frame.
std::string summaryPictureName(int frame);

// The page's text for the movie (its file name, escaped here for HTML) and
// the first frames of its shots, in order.
std::string summaryPageText(const std::string& movieName, const std::vector<int>& frames);

// Writes the page to the file path, whole or not at all: 0, or -1 after
// pushing "Cannot write to PATH" (an existing file is then left as it was).
int writeSummaryPage(const std::string& path, const std::string& movieName,
                     const std::vector<int>& frames);

}  // namespace cinelle
