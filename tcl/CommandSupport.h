// What every Tcl command of Cinelle Pro shares: results, the argument-count
// error, lenient number parsing, "OK" results and turning pending ErrorList
// records into the command result.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace cinelle::tcl {

// Results.
void setResult(Tcl_Interp* interp, std::string_view text);
// Sets text as the result of a call that fails: TCL_ERROR.
int fail(Tcl_Interp* interp, std::string_view text);
void appendResult(Tcl_Interp* interp, std::string_view text);
int setIntResult(Tcl_Interp* interp, int value);
int setRealResult(Tcl_Interp* interp, double value);  // "%f"
// "{a} {b} {c}"; file positions may need all 64 bits.
int setTripleResult(Tcl_Interp* interp, int64_t a, int64_t b, int64_t c);

// "wrong # args: should be \"WORDS USAGE\"\n" with TCL_ERROR.
int wrongArgs(Tcl_Interp* interp, std::string_view words, std::string_view usage);

// Appends every pending ErrorList record to the result, newest first; a
// record with a location is followed by "\n    at line N of FILE.\n".
void drainErrors(Tcl_Interp* interp);
// Drains the pending records into the result of a call that fails:
// TCL_ERROR.
int failWithErrors(Tcl_Interp* interp);
// The text drainErrors would append, emptying the list.
std::string drainErrorText();

// Ends an action: "OK" when the ErrorList is empty, otherwise the drained
// records. Always TCL_OK: core failures are not Tcl errors.
int finishAction(Tcl_Interp* interp);

// Lenient numbers: optional white space, sign and digits (a real may have a
// fraction and an exponent); reading stops at the first other character and
// text without a leading number gives 0.
int parseInt(const char* text);
long long parseWide(const char* text);  // the same for file positions
double parseReal(const char* text);

}  // namespace cinelle::tcl
