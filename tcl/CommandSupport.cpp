#include "CommandSupport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "BitStream.h"
#include "Commands.h"
#include "ErrorList.h"
#include "FileInfo.h"
#include "Movie.h"

namespace cinelle::tcl {

OptionTable::OptionTable(std::string invalidSuffix, std::initializer_list<OptionSpec> options)
    : invalidSuffix_(std::move(invalidSuffix)), options_(options) {}

int OptionTable::find(std::string_view word) const {
  for (int i = 0; i < size(); ++i)
    if (word == options_[i].name) return i;
  return -1;
}

std::string OptionTable::helpText(const char* commandWord) const {
  std::string text = "---------------HELP!--------------\n";
  for (const auto& option : options_) {
    text += commandWord;
    text += ' ';
    text += option.name;
    if (*option.help) {
      text += ' ';
      text += option.help;
    }
    text += '\n';
  }
  return text;
}

int OptionTable::dispatch(Tcl_Interp* interp, int argc, const char* argv[], int* status) const {
  Tcl_ResetResult(interp);
  if (argc < 2) {
    setResult(interp, helpText(argv[0]));
    *status = TCL_OK;
    return -1;
  }
  const int number = find(argv[1]);
  if (number < 0) {
    Tcl_ResetResult(interp);
    setResult(interp, std::string("invalid option \"") + argv[1] + invalidSuffix_);
    *status = TCL_ERROR;
    return -1;
  }
  const OptionSpec& option = options_[number];
  if (argc < option.minArgs || (option.maxArgs != kAnyCount && argc > option.maxArgs)) {
    *status = wrongArgs(interp, std::string(argv[0]) + ' ' + argv[1], option.usage);
    return -1;
  }
  return number;
}

void setResult(Tcl_Interp* interp, std::string_view text) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
}

int fail(Tcl_Interp* interp, std::string_view text) {
  setResult(interp, text);
  return TCL_ERROR;
}

void appendResult(Tcl_Interp* interp, std::string_view text) {
  Tcl_AppendToObj(Tcl_GetObjResult(interp), text.data(), static_cast<int>(text.size()));
}

int setIntResult(Tcl_Interp* interp, int value) {
  setResult(interp, std::to_string(value));
  return TCL_OK;
}

int setRealResult(Tcl_Interp* interp, double value) {
  // Like "%f", but independent of the process locale.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  setResult(interp, ec == std::errc() ? std::string_view(buffer, end - buffer) : "0.000000");
  return TCL_OK;
}

int setTripleResult(Tcl_Interp* interp, int64_t a, int64_t b, int64_t c) {
  char text[80];
  std::snprintf(text, sizeof text, "{%lld} {%lld} {%lld}", static_cast<long long>(a),
                static_cast<long long>(b), static_cast<long long>(c));
  setResult(interp, text);
  return TCL_OK;
}

int wrongArgs(Tcl_Interp* interp, std::string_view words, std::string_view usage) {
  std::string text = "wrong # args: should be \"";
  text += words;
  text += ' ';
  text += usage;
  text += "\"\n";
  setResult(interp, text);
  return TCL_ERROR;
}

std::string drainErrorText() { return ErrorList::drain(); }

void drainErrors(Tcl_Interp* interp) { appendResult(interp, drainErrorText()); }

int finishAction(Tcl_Interp* interp) {
  if (ErrorList::empty()) {
    setResult(interp, "OK");
  } else {
    Tcl_ResetResult(interp);
    drainErrors(interp);
  }
  return TCL_OK;
}

namespace {

const char* skipSpace(const char* p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

long long parseWide(const char* text) {
  if (!text) return 0;
  const char* p = skipSpace(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Saturate, so that huge numbers stay defined.
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (; isDigit(*p); ++p) {
    const int digit = *p - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

int parseInt(const char* text) {
  const long long value = parseWide(text);
  return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

double parseReal(const char* text) {
  if (!text) return 0.0;
  const char* p = skipSpace(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Find the longest prefix of the form digits [. digits] [e [sign] digits].
  const char* start = p;
  const char* q = p;
  while (isDigit(*q)) ++q;
  bool digits = q > p;
  if (*q == '.') {
    const char* f = q + 1;
    while (isDigit(*f)) ++f;
    if (digits || f > q + 1) {
      digits = true;
      q = f;
    }
  }
  if (!digits) return 0.0;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    if (isDigit(*e)) {
      while (isDigit(*e)) ++e;
      q = e;
    }
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(start, q, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; answer as strtod does: a negative
    // exponent underflows to 0, anything else overflows.
    value = std::memchr(start, '-', q - start) ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  (void)end;
  return negative ? -value : value;
}

namespace {
std::string& callbackBuffer() {
  static std::string script;
  return script;
}
}  // namespace

bool storeCallback(const char* script) {
  const std::size_t length = std::strlen(script);
  if (length > kMaxCallback) {
    pushError("callback string too long");
    return false;
  }
  callbackBuffer().assign(script, length);
  return true;
}

const std::string& storedCallback() { return callbackBuffer(); }

int progressCallback(void* clientData, int n) {
  return reportProgress(static_cast<Tcl_Interp*>(clientData), n);
}

int reportProgress(Tcl_Interp* interp, long long n) {
  if (!interp) return 0;
  const std::string command = callbackBuffer() + ' ' + std::to_string(n);
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  Tcl_GlobalEval(interp, command.c_str());
  Tcl_RestoreInterpState(interp, saved);
  return 0;
}

namespace {
std::string& runningWords() {
  static std::string words;
  return words;
}
}  // namespace

RunningCommand::RunningCommand(std::string words) { runningWords() = std::move(words); }
RunningCommand::~RunningCommand() { runningWords().clear(); }
const std::string& RunningCommand::current() { return runningWords(); }

bool refuseWhileRunning(Tcl_Interp* interp, std::string_view words) {
  const std::string& running = RunningCommand::current();
  if (running.empty()) return false;
  std::string text = "`";
  text.append(words).append("' cannot be used while `").append(running).append("' is running.");
  setResult(interp, text);
  return true;
}

bool writesOverMovie(const std::string& file, std::string_view what) {
  const Movie* movie = loadedMovie();
  if (!movie || !isSameFile(file, movie->path())) return false;
  pushError("Cannot write " + std::string(what) + " over the movie `" + file + "'.");
  return true;
}

}  // namespace cinelle::tcl
