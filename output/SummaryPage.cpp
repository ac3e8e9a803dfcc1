/*
 * Builds an HTML summary page of chosen frames and writes it to a file. The page is a table of
 * image cells, five to a row, each showing a picture file name and the frame number under it.
 * summaryPictureName gives the file name each cell links to, summaryPageText builds the whole page
 * as text, and writeSummaryPage writes that text through an OutputFile.
 */
#include "SummaryPage.h"

#include <cstdio>

#include "ErrorList.h"
#include "OutputFile.h"

namespace cinelle {
namespace {

// Replaces the five characters with meaning in HTML text and quoted attributes; every other byte,
// UTF-8 included, is copied unchanged.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string summaryPictureName(int frame) {
  char name[32];
  // Frame 42 gives "shot_00042.jpg"; larger numbers simply get more digits.
  std::snprintf(name, sizeof name, "shot_%05d.jpg", frame);
  return name;
}

std::string summaryPageText(const std::string& movieName, const std::vector<int>& frames) {
  const std::string title = "Summary of " + htmlEscape(movieName);
  std::string page =
      "<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=utf-8\"><TITLE>" +
      title + "</TITLE></HEAD><BODY>\n<HR><H3>" + title + "</H3><HR>\n<TABLE>\n";
  for (size_t i = 0; i < frames.size(); ++i) {
    // A new row starts before cells 0, 5, 10 and so on.
    if (i % 5 == 0) page += "<TR>\n";
    char cell[160];
    std::snprintf(cell, sizeof cell, "<TD><TABLE><TR><TD><IMG src=\"%s\"><TR><TD>%05d</TABLE>\n",
                  summaryPictureName(frames[i]).c_str(), frames[i]);
    page += cell;
  }
  return page + "</TABLE>\n</BODY>\n</HTML>\n";
}

int writeSummaryPage(const std::string& path, const std::string& movieName,
                     const std::vector<int>& frames) {
  const std::string page = summaryPageText(movieName, frames);
  OutputFile out(path);
  // Each check runs only after the one before it succeeds, so a failed open skips the write and a
  // short write skips the commit; any failure gives the same error and -1.
  if (!out.isOpen() || std::fwrite(page.data(), 1, page.size(), out.handle()) != page.size() ||
      !out.commit()) {
    pushError("Cannot write to " + path);
    return -1;
  }
  return 0;
}

}  // namespace cinelle
