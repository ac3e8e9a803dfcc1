/*
 * Parses edit-list text into clips line by line and stops at the first bad line, with one error
 * naming the line number, what is wrong and the line as shown. readEditList opens only a regular
 * file, caps its size through fstat and again while reading, then hands the whole text to
 * parseEditList. Each non-blank line is trimmed and read by parseLine, which uses nextWord and
 * parseFrame for the two frames; shownLine shapes the line for the message, and inFolder joins
 * relative source names to the list's folder.
 */
#include "EditList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ErrorList.h"
#include "FileInfo.h"

namespace cinelle {
namespace {

// "\r" is not a separator, so a CR inside a line belongs to a word.
constexpr std::string_view kBlanks = " \t";
// A lone "\r" at a line's end is taken as a blank.
constexpr std::string_view kLineBlanks = " \t\r";
constexpr size_t kShownLength = 80;

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kLineBlanks);
  if (first == std::string_view::npos) return {};
  // A non-blank exists here, so find_last_not_of finds one: "  a b\r" gives "a b".
  return text.substr(first, text.find_last_not_of(kLineBlanks) - first + 1);
}

// The next word of rest (words stand between blanks and tabs), taken off it;
// empty when there is none.
std::string_view nextWord(std::string_view& rest) {
  const size_t start = rest.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  // With no blank left, find_first_of gives npos and the word runs to the end.
  const size_t end = std::min(rest.find_first_of(kBlanks), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// Decimal digits, leading zeros allowed, up to INT_MAX; no sign.
bool parseFrame(std::string_view word, int& value) {
  if (word.empty()) return false;
  long long v = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v stays far below the long long limit: "2147483648" is refused
    // at its last digit, while "0007" gives 7.
    if (v > INT_MAX) return false;
  }
  value = static_cast<int>(v);
  return true;
}

// Reads one line into clip: "" when it is a clip, otherwise what is wrong.
std::string parseLine(std::string_view line, EditListClip& clip) {
  std::string_view rest = trimmed(line);
  // Blank lines are passed over by parseEditList, so rest holds at least one character and front()
  // has one to give.
  if (rest.find('\0') != std::string_view::npos) return "it is not text";
  if (rest.front() != '"') return "the source file name should be in double quotes";
  const size_t close = rest.find('"', 1);
  if (close == std::string_view::npos) return "the source file name has no closing double quote";
  // Everything between the quotes is the name, blanks included; a name cannot hold a double quote,
  // and "" gives an empty source.
  clip.source.assign(rest.substr(1, close - 1));
  rest.remove_prefix(close + 1);
  // "\"a\"5 6" is refused here.
  if (!rest.empty() && kBlanks.find(rest.front()) == std::string_view::npos)
    return "a blank should follow the closing double quote";
  const std::string_view in = nextWord(rest), out = nextWord(rest);
  if (in.empty()) return "the in and out frames are missing";
  if (!parseFrame(in, clip.in)) return "the in frame should be a number from 0 to 2147483647";
  if (out.empty()) return "the out frame is missing";
  if (!parseFrame(out, clip.out)) return "the out frame should be a number from 0 to 2147483647";
  if (!nextWord(rest).empty()) return "nothing should follow the out frame";
  // Equal frames are accepted: a clip of one frame.
  if (clip.in > clip.out)
    return "the in frame " + std::to_string(clip.in) + " comes after the out frame " +
           std::to_string(clip.out);
  return {};
}

// The line as shown in a message: control characters as "?", at most
// kShownLength bytes, not cut inside a UTF-8 character.
std::string shownLine(std::string_view line) {
  std::string shown;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    // Tabs are kept; other control bytes and DEL become "?"; bytes from 0x80 pass unchanged, so
    // UTF-8 stays whole.
    shown += (byte < 0x20 && c != '\t') || byte == 0x7f ? '?' : c;
  }
  if (shown.size() <= kShownLength) return shown;
  // 77 bytes plus "..." make 80; the cut steps back over continuation bytes (10xxxxxx), so a
  // character whose lead byte sits at the cut is dropped whole.
  size_t cut = kShownLength - 3;
  while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
  return shown.substr(0, cut) + "...";
}

// A relative name is taken in the list's folder.
std::string inFolder(const std::filesystem::path& folder, const std::string& name) {
  // A list named without a folder leaves names as written.
  if (name.empty() || folder.empty() || std::filesystem::path(name).is_absolute()) return name;
  return (folder / name).string();
}

}  // namespace

bool parseEditList(std::string_view text, const std::string& listName,
                   std::vector<EditListClip>& clips) {
  clips.clear();
  const std::filesystem::path folder = std::filesystem::path(listName).parent_path();
  size_t pos = 0;
  // number counts blank lines too, so it matches the line numbers in the file; a final "\n" leaves
  // pos at text.size() and ends the loop without an extra empty line.
  for (int number = 1; pos < text.size(); ++number) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trimmed(line).empty()) continue;
    EditListClip clip;
    const std::string wrong = parseLine(line, clip);
    if (!wrong.empty()) {
      pushError("Line " + std::to_string(number) + " of the edit list " + listName + ": " + wrong +
                ":\n" + shownLine(line));
      // Emptied so a failure never leaves part of a list.
      clips.clear();
      return false;
    }
    clip.source = inFolder(folder, clip.source);
    clip.line = number;
    clips.push_back(std::move(clip));
  }
  return true;
}

bool readEditList(const std::string& listName, std::vector<EditListClip>& clips) {
  clips.clear();
  const std::size_t errors = ErrorList::count();
  // A FIFO could block or be read forever: regular files only.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(openRegularFile(listName), std::fclose);
  // openRegularFile may push its own error, such as for a non-regular file; that one is kept and
  // no second is added.
  if (!file && ErrorList::count() > errors) return false;
  if (!file) {
    // EIO stands in when errno was not set, so the error always has a code.
    pushSystemError("Cannot open file " + listName, listName, errno ? errno : EIO);
    return false;
  }
  struct stat st {};
  // The fstat check refuses a large file before reading; the loop below checks again in case fstat
  // fails or the file grows.
  if (::fstat(::fileno(file.get()), &st) == 0 && st.st_size > kMaxEditListSize) {
    pushError("`" + listName + "' is too large to be an edit list.");
    return false;
  }
  std::string text;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, n);
    if (static_cast<long long>(text.size()) > kMaxEditListSize) {
      pushError("`" + listName + "' is too large to be an edit list.");
      return false;
    }
  }
  // fread returns 0 at both end of file and on error; ferror tells them apart.
  if (std::ferror(file.get())) {
    pushError("Cannot read the edit list " + listName);
    return false;
  }
  return parseEditList(text, listName, clips);
}

}  // namespace cinelle
