// make_field_stream: writes an MPEG-2 elementary stream of field pictures
// (see FieldStreamWriter.h for what it holds).
//
//   make_field_stream [--size WxH] [--bottom-first] [--gops N] [--gop-frames N]
//                     [--b-frames N] [--dual-prime] [--seed N]
//                     [--reconstruction FILE.yuv] [--coverage FILE] OUT.m2v
//
// --reconstruction writes the frames a decoder should output (raw 4:2:0, in
// display order); --coverage writes how often each case of the syntax
// occurs, one "count<TAB>case" a line. Exit status 2 on bad arguments.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "FieldStreamWriter.h"

namespace {

using cinelle::test::FieldStream;
using cinelle::test::FieldStreamOptions;

struct Arguments {
  FieldStreamOptions options;
  std::string output, reconstruction, coverage;
};

int usage() {
  std::cerr
      << "usage: make_field_stream [--size WxH] [--bottom-first] [--gops N] [--gop-frames N]\n"
         "                         [--b-frames N] [--dual-prime] [--seed N]\n"
         "                         [--reconstruction FILE.yuv] [--coverage FILE] OUT.m2v\n";
  return 2;
}

bool parseArguments(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--bottom-first") {
      a.options.topFieldFirst = false;
    } else if (arg == "--dual-prime") {
      a.options.dualPrime = true;
    } else if (arg == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &a.options.width, &a.options.height) != 2) return false;
    } else if (arg == "--gops" && hasValue) {
      a.options.gops = std::stoi(argv[++i]);
    } else if (arg == "--gop-frames" && hasValue) {
      a.options.gopFrames = std::stoi(argv[++i]);
    } else if (arg == "--b-frames" && hasValue) {
      a.options.bFrames = std::stoi(argv[++i]);
    } else if (arg == "--seed" && hasValue) {
      a.options.seed = std::stoull(argv[++i]);
    } else if (arg == "--reconstruction" && hasValue) {
      a.reconstruction = argv[++i];
    } else if (arg == "--coverage" && hasValue) {
      a.coverage = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && a.output.empty()) {
      a.output = arg;
    } else {
      return false;
    }
  }
  return !a.output.empty();
}

bool writeFiles(const Arguments& a, const FieldStream& s) {
  std::ofstream out(a.output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
  if (!out.flush()) return false;
  if (!a.reconstruction.empty()) {
    std::ofstream yuv(a.reconstruction, std::ios::binary);
    for (const auto& f : s.frames)
      for (int c = 0; c < 3; ++c)
        yuv.write(reinterpret_cast<const char*>(f.plane(c).data()),
                  std::streamsize(f.plane(c).size()));
    if (!yuv.flush()) return false;
  }
  if (!a.coverage.empty()) {
    std::ofstream cov(a.coverage);
    for (const auto& [what, n] : s.coverage) cov << n << '\t' << what << '\n';
    if (!cov.flush()) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  try {
    if (!parseArguments(argc, argv, a)) return usage();
  } catch (const std::exception&) {
    return usage();
  }
  try {
    const FieldStream s = cinelle::test::makeFieldStream(a.options);
    if (!writeFiles(a, s)) {
      std::cerr << "make_field_stream: cannot write " << a.output << "\n";
      return 1;
    }
  } catch (const std::invalid_argument& e) {
    std::cerr << "make_field_stream: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
