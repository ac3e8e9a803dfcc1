// bench_time OUT COMMAND [ARG...]: runs COMMAND once, its standard streams as
// given, and writes one line to OUT: "WALL USER SYSTEM PEAK_KIB", seconds to
// the microsecond (the wall-clock time from just before the start to the
// reaping of the child; user and system time and peak resident memory from
// the kernel's accounting of the child). Exits with the command's status
// (127 when it cannot be started, 128 + N when signal N ended it), so that
// a failing command fails the benchmark. /usr/bin/time gives centiseconds,
// too coarse for commands that run some tens of milliseconds.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

extern char** environ;

namespace {

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_time OUT COMMAND [ARG...]\n");
    return 2;
  }
  const double start = now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    std::fprintf(stderr, "bench_time: cannot start %s\n", argv[2]);
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0)
    if (errno != EINTR) return 2;
  const double wall = now() - start;
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "bench_time: cannot write %s\n", argv[1]);
    return 2;
  }
  std::fprintf(out, "%.6f %.6f %.6f %ld\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
               usage.ru_maxrss);
  std::fclose(out);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
