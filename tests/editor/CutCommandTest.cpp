// `cinelle cut`: clip arguments, edit-list files, refused clips and outputs,
// and damaged sources.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// CINELLE_CORPUS_DIR from the environment overrides the folder built into the test.
std::string corpus(const std::string& name) {
  const char* dir = std::getenv("CINELLE_CORPUS_DIR");
  return std::string(dir ? dir : CINELLE_CORPUS_DIR) + "/" + name;
}

// The tests' folder, also the commands' temporary and data folder; removed
// when the process ends.
struct WorkDir {
  // The process id keeps concurrent test processes from sharing a folder.
  const std::string path = ::testing::TempDir() + "cutcmd_" + std::to_string(::getpid());
  WorkDir() {
    // The command reads CINELLE_PRO_DATA and TMPDIR from the environment it inherits, so both are
    // pointed inside the work folder before any command runs.
    std::filesystem::create_directories(path + "/data");
    ::setenv("CINELLE_PRO_DATA", (path + "/data").c_str(), 1);
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  // The error_code overload keeps remove_all from throwing inside the destructor.
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::string work(const std::string& name) {
  // A function-local static is built on the first call of work(), which creates the folder and
  // sets the variables, and it is destroyed when the process exits.
  static const WorkDir dir;
  return dir.path + "/" + name;
}

struct Result {
  int status = -1;
  std::string output;  // standard error and output
};

Result run(const std::string& args) {
  Result r;
  // The arguments pass through the shell, which is why callers quote paths with q. The 2>&1 puts
  // the command's error messages into output alongside its standard output.
  FILE* p = ::popen((std::string(CINELLE_BIN) + " cut " + args + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int raw = ::pclose(p);
  // A command killed by a signal reports 128 plus the signal number, as shells do, so it can never
  // match the expected 0, 1 or 2.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return r;
}

// Wraps a string in single quotes so the shell passes spaces and colons through unchanged.
std::string q(const std::string& s) { return "'" + s + "'"; }

std::string readAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& name, const std::string& bytes) {
  // The stream is a temporary, so the file is closed by the end of this statement.
  std::ofstream(name, std::ios::binary) << bytes;
}

// ffprobe decodes the first video stream and prints the number of frames it read. n stays -1 when
// nothing parses, for example when the file is missing.
int frameCount(const std::string& file) {
  FILE* p = ::popen(
      ("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
       "-of csv=p=0 " +
       q(file) + " 2>/dev/null")
          .c_str(),
      "r");
  int n = -1;
  if (std::fscanf(p, "%d", &n) != 1) n = -1;
  ::pclose(p);
  return n;
}

bool endsWithEndCodes(const std::string& file) {
  const std::string b = readAll(file);
  // Checks only the last four bytes for the end code 00 00 01 B9, and requires at least eight
  // bytes in all.
  return b.size() >= 8 && b.compare(b.size() - 4, 4, std::string("\0\0\1\xB9", 4)) == 0;
}

TEST(CutCommand, ClipSourceNamesMayHoldColons) {
  // Clip arguments are written as name:in:out. The link's own name holds colons, so the command
  // must take the two numbers from the right end.
  const std::string link = work("a:b:1.mpg"), out = work("colon.mpg");
  std::remove(link.c_str());
  ASSERT_EQ(::symlink(corpus("sys_240_b2_open_g12.mpg").c_str(), link.c_str()), 0);
  // Frames 13 to 40 give 28 frames and frames 0 to 4 give 5.
  const Result r = run(q(out) + " " + q(link + ":13:40") + " " + q(link + ":0:4"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(frameCount(out), 28 + 5);
  EXPECT_TRUE(endsWithEndCodes(out));
}

TEST(CutCommand, EditListFilesGiveTheClipsInOrder) {
  const std::string edl = work("list.edl"), out = work("edl.mpg");
  // The list holds a blank line, and its last line has no line end.
  std::ofstream(edl) << "\"" << corpus("es_240_b2_open_g12.m1v") << "\" 3 20\n"
                     << "\n"
                     << "\"" << corpus("es_240_b2_open_g12.m1v") << "\" 50 59\n"
                     << "\"" << corpus("es_240_b2_open_g12.m1v")
                     << "\" 0 4";  // no line end: read all the same
  const Result r = run(q(out) + " --edl " + q(edl));
  EXPECT_EQ(r.status, 0) << r.output;
  // Frames 3 to 20, 50 to 59 and 0 to 4 give 18, 10 and 5 frames.
  EXPECT_EQ(frameCount(out), 18 + 10 + 5);

  // Rewrites the list with a single clip that has an in frame but no out frame.
  std::ofstream(edl) << "\"" << corpus("es_240_b2_open_g12.m1v") << "\" 3\n";
  const std::string bad = work("bad.mpg");
  const Result r2 = run(q(bad) + " --edl " + q(edl));
  EXPECT_EQ(r2.status, 2);
  EXPECT_NE(r2.output.find("Line 1 of the edit list " + edl + ": the out frame is missing"),
            std::string::npos)
      << r2.output;
  // readAll returns an empty string for a file that does not exist, so this check also holds when
  // no file was created.
  EXPECT_EQ(readAll(bad), "") << "nothing is written for a bad list";
}

TEST(CutCommand, RefusesArgumentsThatAreNotClips) {
  // The cases are: no arguments, an output alone, a clip with one number, a clip whose in is not a
  // number, and an unknown option. Each must give status 2.
  for (const char* args :
       {"", "out.mpg", "out.mpg src.mpg:1", "out.mpg src.mpg:a:3", "out.mpg --bogus"}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.output;
  }
}

TEST(CutCommand, AnOutputThatIsASourceIsRefusedBeforeAnythingIsWritten) {
  const std::string source = work("own.mpg");
  // The source is copied into the work folder so the test can make a second name for it.
  std::system(("cp " + q(corpus("sys_288_b0_g15.mpg")) + " " + q(source)).c_str());
  const std::string before = readAll(source);
  const std::string alias = work("own_link.mpg");
  std::remove(alias.c_str());
  // A hard link gives the output a different path that is the same file as the second clip's
  // source, so comparing names alone would not catch it.
  ASSERT_EQ(::link(source.c_str(), alias.c_str()), 0);
  const Result r =
      run(q(alias) + " " + q(corpus("sys_288_b0_g15.mpg") + ":0:10") + " " + q(source + ":0:10"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("is the source file"), std::string::npos) << r.output;
  // The source's bytes must be unchanged after the refusal.
  EXPECT_EQ(readAll(source), before);
}

TEST(CutCommand, AnOutputThatCannotBeCreatedIsReported) {
  // The folder does not exist, so the output cannot be created.
  const Result r =
      run(q(work("no/such/folder/out.mpg")) + " " + q(corpus("sys_288_b0_g15.mpg") + ":0:10"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Cannot write to file "), std::string::npos) << r.output;
}

// A refused clip fails the whole job: nothing is written, and an existing
// file of the output's name keeps its bytes.
TEST(CutCommand, ARefusedClipLeavesNoOutput) {
  const std::string out = work("mixed.mpg");
  // Gives the output name existing bytes, so the test can see that a failed job leaves them alone.
  writeFile(out, "old");
  // The middle clip is a video-only stream placed between clips of a system stream, and it is the
  // clip that is refused.
  const Result r = run(q(out) + " " + q(corpus("sys_240_b2_open_g12.mpg") + ":13:40") + " " +
                       q(corpus("es_240_b2_open_g12.m1v") + ":0:10") + " " +
                       q(corpus("sys_240_b2_open_g12.mpg") + ":50:60"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Problem processing " + corpus("es_240_b2_open_g12.m1v") +
                          ":\nCannot paste a Video-Only stream to a Systems stream."),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("The output " + out + " is not written: a clip failed."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(readAll(out), "old");

  // A text file given as a source must be reported as not MPEG.
  const Result r2 = run(q(work("notmpeg.mpg")) + " " + q(corpus("not_mpeg.txt") + ":0:10"));
  EXPECT_EQ(r2.status, 1);
  EXPECT_NE(r2.output.find("cinelle cut: " + corpus("not_mpeg.txt") + ": not an MPEG stream"),
            std::string::npos)
      << r2.output;
}

TEST(CutCommand, MixedSizesWarnAndStillAppend) {
  const std::string out = work("sizes.mpg");
  const Result r = run(q(out) + " " + q(corpus("es_240_b2_open_g12.m1v") + ":0:10") + " " +
                       q(corpus("es_288_b0_closed_g15.m1v") + ":0:10"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("WARNING::you are mixing MPEGs of different sizes."), std::string::npos)
      << r.output;
  // Only checks that something substantial was appended.
  EXPECT_TRUE(readAll(out).size() > 1000);
}

TEST(CutCommand, DamagedSourcesGiveCompleteOutputs) {
  struct Case {
    const char* source;
    int in, out;
  } cases[] = {
      {"sys_truncated.mpg", 30, 1000}, {"sys_truncated.mpg", 0, 67},
      {"sys_junk_prefix.mpg", 5, 50},  {"es_truncated.m1v", 20, 1000},
      {"es_junk_prefix.m1v", -5, 30},  {"sys_audio_only.mpg", 0, 10},
  };
  for (const auto& c : cases) {
    const std::string out = work(std::string("damaged_") + c.source);
    const Result r =
        run(q(out) + " " +
            q(corpus(c.source) + ":" + std::to_string(c.in) + ":" + std::to_string(c.out)));
    // Status 0 or 1 passes. Status 2 (bad arguments) or a signal (128 and up) fails.
    EXPECT_LT(r.status, 2) << c.source << ": " << r.output;
    const std::string bytes = readAll(out);
    if (bytes.empty()) continue;  // refused before the output was made
    // A pack start code (00 00 01 BA) marks a system stream, which must end with end codes. Any
    // other output must end with a sequence end code (00 00 01 B7).
    if (bytes.compare(0, 4, std::string("\0\0\1\xBA", 4)) == 0) {
      EXPECT_TRUE(endsWithEndCodes(out)) << c.source;
    } else {
      EXPECT_EQ(bytes.compare(bytes.size() - 4, 4, std::string("\0\0\1\xB7", 4)), 0) << c.source;
    }
  }
}

}  // namespace
