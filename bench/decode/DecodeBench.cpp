// Decoding benchmarks.
//
//   bench_decode rgb MOVIE      decodes every frame to RGB at zoom 1 (timed by run.sh)
//   bench_decode [benchmark options]
//                               random access: one random frame's RGB image, with the
//                               movie named by CINELLE_BENCH_MOVIE; reports the median and
//                               95th percentile per frame as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Decoder.h"
#include "ErrorList.h"
#include "Movie.h"

using namespace cinelle;

namespace {

// A movie opened with its index built (no index file), as the tools open it.
Movie openBuilt(const std::string& path) {
  Movie movie;
  movie.open(path, IndexPolicy::IgnoreFile);
  return movie;
}

int decodeAllToRgb(const char* path) {
  Movie m = openBuilt(path);
  const int n = m.nFrames();
  if (n <= 0) {
    std::fprintf(stderr, "bench_decode: no frames in %s\n", path);
    return 1;
  }
  uint64_t sum = 0;
  for (int f = 0; f < n; ++f) {
    const RGBImage* img = m.decoder().rgbFrame(f, 1.0f);
    if (!img) {
      std::fprintf(stderr, "bench_decode: frame %d cannot be decoded\n", f);
      return 1;
    }
    sum += img->pixels[size_t(f) % (size_t(img->width) * img->height * 3)];
  }
  std::printf("%d frames, checksum %llu\n", n, static_cast<unsigned long long>(sum));
  return 0;
}

void RandomFrameRGB(benchmark::State& state) {
  const char* path = std::getenv("CINELLE_BENCH_MOVIE");
  if (!path) {
    state.SkipWithError("CINELLE_BENCH_MOVIE is not set");
    return;
  }
  static std::unique_ptr<Movie> movie;
  if (!movie || movie->path() != path) movie = std::make_unique<Movie>(openBuilt(path));
  const int n = movie->nFrames();
  if (n <= 0) {
    state.SkipWithError("the movie has no frames");
    return;
  }
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<double> ms;
  for (auto _ : state) {
    const int f = pick(rng);
    const auto t0 = std::chrono::steady_clock::now();
    const RGBImage* img = movie->decoder().rgbFrame(f, 1.0f);
    const auto t1 = std::chrono::steady_clock::now();
    if (!img) {
      state.SkipWithError("a frame cannot be decoded");
      return;
    }
    benchmark::DoNotOptimize(img->pixels[0]);
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    state.SetIterationTime(ms.back() / 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  }
}
BENCHMARK(RandomFrameRGB)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "rgb") == 0) return decodeAllToRgb(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
