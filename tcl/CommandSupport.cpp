/*
 * Fills Tcl command results from text, integers, reals and 64-bit triples, builds the wrong # args
 * error, and turns pending ErrorList records into the result. finishAction is the usual end of a
 * handler: it answers "OK" or the drained records, both with TCL_OK. The number parsers read only
 * a leading number by hand, so trailing text is ignored and overflow saturates instead of failing.
 */
#include "CommandSupport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ErrorList.h"

namespace cinelle::tcl {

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
  // Fixed notation with 6 digits matches "%f", so 2.5 becomes "2.500000"; 400 bytes holds even the
  // largest double written in full, which has 309 integer digits.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  setResult(interp, ec == std::errc() ? std::string_view(buffer, end - buffer) : "0.000000");
  return TCL_OK;
}

int setTripleResult(Tcl_Interp* interp, int64_t a, int64_t b, int64_t c) {
  // Three braced 64-bit numbers fit easily: "{-9223372036854775808}" is 22 characters, so three of
  // them plus two spaces make 68.
  char text[80];
  std::snprintf(text, sizeof text, "{%lld} {%lld} {%lld}", static_cast<long long>(a),
                static_cast<long long>(b), static_cast<long long>(c));
  setResult(interp, text);
  return TCL_OK;
}

int wrongArgs(Tcl_Interp* interp, std::string_view words, std::string_view usage) {
  // For words "clip get" and usage "<i>" the result is: wrong # args: should be "clip get <i>"
  // followed by a newline.
  std::string text = "wrong # args: should be \"";
  text += words;
  text += ' ';
  text += usage;
  text += "\"\n";
  return fail(interp, text);
}

std::string drainErrorText() { return ErrorList::drain(); }

void drainErrors(Tcl_Interp* interp) { appendResult(interp, drainErrorText()); }

int failWithErrors(Tcl_Interp* interp) {
  drainErrors(interp);
  return TCL_ERROR;
}

int finishAction(Tcl_Interp* interp) {
  if (ErrorList::empty()) {
    setResult(interp, "OK");
  } else {
    // drainErrors appends, so the old result is cleared first; otherwise the records would follow
    // whatever a handler had already set.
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
  // Only one sign is taken, so "--5" stops at the second '-' with no digits and gives 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Saturate, so that huge numbers stay defined.
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (; isDigit(*p); ++p) {
    const int digit = *p - '0';
    // value*10+digit would pass kMax exactly when value > (kMax-digit)/10; from then on value
    // stays kMax for every further digit, and a negative number saturates to -kMax.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

int parseInt(const char* text) {
  const long long value = parseWide(text);
  // "3000000000" saturates to 2147483647, and "-3000000000" to -2147483648.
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
    // A lone "." has no digits and gives 0, while "5." and ".5" both count as numbers.
    if (digits || f > q + 1) {
      digits = true;
      q = f;
    }
  }
  if (!digits) return 0.0;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    // The exponent is taken only when a digit follows, so "1e" and "1e+" read as 1.
    if (isDigit(*e)) {
      while (isDigit(*e)) ++e;
      q = e;
    }
  }
  double value = 0.0;
  // from_chars starts after the sign, which is applied at the end; it sees exactly the prefix
  // found above, so it cannot stop early.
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

}  // namespace cinelle::tcl
