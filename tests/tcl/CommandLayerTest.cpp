// The command-layer pieces that scripts cannot reach directly: the message
// buffer's line splitting, error draining with locations, lenient numbers
// and the callback buffer.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "ErrorList.h"
#include "MessageBuffer.h"
#include "Registration.h"
#include "Session.h"

namespace cinelle::tcl {
namespace {

// Deleter so an InterpPtr calls Tcl_DeleteInterp when it goes out of scope; the session test
// relies on this at the end of its inner block to free what the commands hold.
struct InterpDeleter {
  void operator()(Tcl_Interp* interp) const { Tcl_DeleteInterp(interp); }
};
using InterpPtr = std::unique_ptr<Tcl_Interp, InterpDeleter>;

// An interpreter with the commands registered: the command layer reaches
// Tcl through the stub table bound there.
InterpPtr registeredInterp() {
  InterpPtr interp{Tcl_CreateInterp()};
  // EXPECT rather than ASSERT because the helper returns a value: a failed registration is
  // recorded and the interpreter is still returned.
  EXPECT_EQ(Cinelle_RegisterCommands(interp.get()), TCL_OK);
  return interp;
}

// Fixture giving each test a fresh registered interpreter whose my_print_msg proc collects every
// line it receives into the global list ::got.
class WithInterp : public ::testing::Test {
 protected:
  void SetUp() override {
    // ErrorList is called statically, not through the interpreter, so records left by an earlier
    // test would otherwise show up in this test's drains.
    ErrorList::clear();
    // Every line received is appended to the list ::got.
    ASSERT_EQ(Tcl_Eval(interp.get(), "set ::got {}; proc my_print_msg {t} {lappend ::got $t}"), TCL_OK);
  }
  // Reads ::got back as a C++ vector, one string per list element, so tests can compare exactly
  // what reached my_print_msg.
  std::vector<std::string> received() {
    std::vector<std::string> lines;
    Tcl_Obj* list = Tcl_GetVar2Ex(interp.get(), "got", nullptr, TCL_GLOBAL_ONLY);
    int n = 0;
    Tcl_Obj** items = nullptr;
    Tcl_ListObjGetElements(nullptr, list, &n, &items);
    for (int i = 0; i < n; ++i) lines.emplace_back(Tcl_GetString(items[i]));
    return lines;
  }
  // Member initialisers run before SetUp, so the interpreter already exists when SetUp evaluates
  // its script.
  InterpPtr interp = registeredInterp();
};

TEST_F(WithInterp, EachLineIsSentWithItsNewline) {
  // The prefix opens a brace-quoted word, so each line reaches the proc without substitution, as
  // the bracket and dollar line in UnbalancedBracesLoseOnlyTheirLine shows.
  MessageBuffer buffer(interp.get(), "my_print_msg {");
  std::ostream out(&buffer);
  out << "first line\nsecond\n" << 42 << " third\npartial";
  out.flush();
  EXPECT_EQ(received(), (std::vector<std::string>{"first line\n", "second\n", "42 third\n"}));
  // "partial" has no newline, so its 7 characters stay buffered; flush does not send an
  // unterminated line.
  EXPECT_EQ(buffer.pending(), 7);
  out << " end\n";
  EXPECT_EQ(received().back(), "partial end\n");
}

TEST_F(WithInterp, LongTextIsSentIn1023CharacterPieces) {
  MessageBuffer buffer(interp.get(), "my_print_msg {");
  std::ostream out(&buffer);
  out << std::string(2000, 'a');
  ASSERT_EQ(received(), std::vector<std::string>{std::string(1023, 'a')});
  // Only whole 1023-character pieces are sent without a newline: 2000 - 1023 = 977 characters
  // remain until the newline arrives.
  EXPECT_EQ(buffer.pending(), 977);
  out << '\n';
  EXPECT_EQ(received().back(), std::string(977, 'a') + "\n");
}

// A line with an unbalanced brace breaks the quoted word, so it alone is dropped, and the
// interpreter's result "kept" survives the buffer's evaluations.
TEST_F(WithInterp, UnbalancedBracesLoseOnlyTheirLine) {
  MessageBuffer buffer(interp.get(), "my_print_msg {");
  std::ostream out(&buffer);
  Tcl_SetResult(interp.get(), const_cast<char*>("kept"), TCL_STATIC);
  out << "open { brace\nclosing } brace\nfine [no substitution] $x\n";
  EXPECT_EQ(received(), std::vector<std::string>{"fine [no substitution] $x\n"});
  EXPECT_STREQ(Tcl_GetStringResult(interp.get()), "kept");
}

TEST_F(WithInterp, NullPrefixUsesPuts) {
  // Replaces puts with a recording proc; the rename keeps the original reachable as real_puts.
  ASSERT_EQ(Tcl_Eval(interp.get(), "rename puts real_puts; proc puts {t} {lappend ::got puts:$t}"), TCL_OK);
  MessageBuffer buffer(interp.get(), nullptr);
  std::ostream out(&buffer);
  out << "hello\n";
  EXPECT_EQ(received(), std::vector<std::string>{"puts:hello\n"});
}

TEST_F(WithInterp, ErrorsDrainNewestFirstWithLocations) {
  ErrorList::push(ErrorRecord{"older message", 75, "MovieIndex.cpp", {}, {}});
  pushError("Invalid frame.");
  // finishAction returns TCL_OK even when errors are pending; with an empty list the result is
  // "OK".
  EXPECT_EQ(finishAction(interp.get()), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp.get()), "Invalid frame.older message\n    at line 75 of MovieIndex.cpp.\n");
  EXPECT_TRUE(ErrorList::empty());
  EXPECT_EQ(finishAction(interp.get()), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp.get()), "OK");
}

TEST_F(WithInterp, ProgressCallbackAppendsTheCountAtGlobalLevel) {
  Session& session = Session::of(interp.get());
  // The stored string is a command prefix: the count is appended as one argument, giving "lappend
  // ::got 25".
  ASSERT_TRUE(session.storeCallback("lappend ::got"));
  Tcl_SetResult(interp.get(), const_cast<char*>("kept"), TCL_STATIC);
  EXPECT_EQ(progressCallback(&session, 25), 0);
  EXPECT_EQ(progressCallback(&session, 50), 0);
  EXPECT_EQ(received(), (std::vector<std::string>{"25", "50"}));
  EXPECT_STREQ(Tcl_GetStringResult(interp.get()), "kept");
  ASSERT_TRUE(session.storeCallback("error failing"));
  // A callback that raises a Tcl error still yields 0.
  EXPECT_EQ(progressCallback(&session, 75), 0);
}

TEST_F(WithInterp, CallbackLengthLimit) {
  Session& session = Session::of(interp.get());
  EXPECT_TRUE(session.storeCallback(std::string(256, 'x').c_str()));
  EXPECT_TRUE(ErrorList::empty());
  // 256 characters is the largest accepted length; a longer string is refused, the previous
  // callback is kept, and the reason is pushed onto ErrorList.
  EXPECT_FALSE(session.storeCallback(std::string(257, 'y').c_str()));
  EXPECT_EQ(session.storedCallback(), std::string(256, 'x'));
  EXPECT_EQ(ErrorList::drain(), "callback string too long");
}

// An interpreter deleted while its commands hold a movie, a shot index and
// an output in progress: Tcl frees the session, which completes the output
// and closes every file (the leak checker of the sanitizer build sees the
// rest).
TEST(Sessions, DeletingTheInterpreterFreesWhatItsCommandsHold) {
  const char* streams = std::getenv("CINELLE_TEST_STREAMS");
  if (!streams) GTEST_SKIP() << "CINELLE_TEST_STREAMS is not set";
  const std::string movie = std::string(streams) + "/sys.mpg";
  const std::string output = ::testing::TempDir() + "session-out.mpg";
  // Removes any output left by an earlier run so the exists check below is meaningful.
  std::remove(output.c_str());
  // Counts this process's open descriptors through /proc/self/fd; the iterator's own descriptor is
  // counted in every call alike, so the comparisons still hold.
  const auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = openFiles();
  // Created outside the inner block so it outlives the deleted interpreter and shows that sessions
  // are separate.
  InterpPtr other = registeredInterp();
  {
    InterpPtr interp = registeredInterp();
    const std::string script = "video open " + movie + "; video genIndex; clip new; clip splitCut;" +
                               "copier new " + output + "; copier cut " + movie + " 5 40";
    ASSERT_EQ(Tcl_Eval(interp.get(), script.c_str()), TCL_OK) << Tcl_GetStringResult(interp.get());
    EXPECT_STREQ(Tcl_GetStringResult(interp.get()), "OK");
    EXPECT_GT(openFiles(), before);
    // The copier output is not on disk yet while the interpreter is alive; it appears only when
    // the session is freed.
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  EXPECT_EQ(openFiles(), before);
  EXPECT_GT(std::filesystem::file_size(output), 0u);
  // The other interpreter's session is untouched and works on.
  const std::string check = "video open " + output + "; video genIndex; video nFrames";
  ASSERT_EQ(Tcl_Eval(other.get(), check.c_str()), TCL_OK) << Tcl_GetStringResult(other.get());
  // 36 matches 40 - 5 + 1 frames for the "cut ... 5 40" request.
  EXPECT_STREQ(Tcl_GetStringResult(other.get()), "36");
}

// Leading whitespace and a sign are accepted, parsing stops at the first non-digit, hex is not
// recognised, and overflow clamps to the int range, e.g. "99999999999" gives 2147483647.
TEST(Numbers, IntegersAreReadLeniently) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"42", 42},   {"  42", 42},        {"\t-7x", -7},        {"+3", 3},
               {"12.9", 12}, {"1e3", 1},          {"abc", 0},           {"", 0},
               {"-", 0},     {"0x1F", 0},         {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(parseInt(c.text), c.value) << '"' << c.text << '"';
}

// An incomplete exponent is ignored ("2e+" reads as 2), and "inf", "nan" and hex give 0.
TEST(Numbers, RealsAreReadLeniently) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{"1.5", 1.5},     {" 0.25", 0.25}, {"-2", -2.0},     {"3.", 3.0},   {".5", 0.5},
               {"2e2", 200.0},   {"2E-1x", 0.2},  {"2e", 2.0},      {"2e+", 2.0},  {"1.5.5", 1.5},
               {"abc", 0.0},     {".", 0.0},      {"inf", 0.0},     {"nan", 0.0},  {"0x10", 0.0},
               {"+1.25zoom", 1.25}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseReal(c.text), c.value) << '"' << c.text << '"';
}

TEST(Results, NumbersAreFormattedLikePrintf) {
  InterpPtr interp = registeredInterp();
  setRealResult(interp.get(), 29.97002997);
  // Formatted like printf %f with six decimals, so 29.97002997 rounds to 29.970030.
  EXPECT_STREQ(Tcl_GetStringResult(interp.get()), "29.970030");
  setRealResult(interp.get(), 0.0);
  EXPECT_STREQ(Tcl_GetStringResult(interp.get()), "0.000000");
  setTripleResult(interp.get(), -1, 139264, 0);
  // Each of the three numbers is wrapped in braces, including the negative one.
  EXPECT_STREQ(Tcl_GetStringResult(interp.get()), "{-1} {139264} {0}");
}

}  // namespace
}  // namespace cinelle::tcl
