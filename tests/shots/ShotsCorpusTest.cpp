// The DC images and the detectors on the ground-truth movies of
// tools/make_shots_corpus.sh (directory in CINELLE_SHOTS_CORPUS).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BitBuffer.h"
#include "DcImage.h"
#include "DcScan.h"
#include "DcWalks.h"
#include "Decoder.h"
#include "Demux.h"
#include "Detectors.h"
#include "ErrorList.h"
#include "GopPictures.h"
#include "Movie.h"
#include "MovieIndex.h"
#include "Picture.h"
#include "PictureSource.h"
#include "ShotChangeDetector.h"

namespace cinelle {
namespace {

std::string corpusPath(const std::string& name) {
  const char* dir = std::getenv("CINELLE_SHOTS_CORPUS");
  return std::string(dir ? dir : "shots-corpus") + "/" + name;
}

struct Truth {
  int frames = 0;
  std::vector<int> cuts;
  std::vector<std::pair<int, int>> dissolves;
};

Truth readTruth(const std::string& movie) {
  Truth t;
  std::ifstream in(corpusPath(movie) + ".truth");
  std::string kind;
  while (in >> kind) {
    if (kind == "frames") {
      in >> t.frames;
    } else if (kind == "cut") {
      int f;
      in >> f;
      t.cuts.push_back(f);
    } else {
      int s, e;
      in >> s >> e;
      t.dissolves.push_back({s, e});
    }
  }
  return t;
}

// A movie opened with its index built (no index file), as the tools open it.
struct OpenMovie {
  explicit OpenMovie(const std::string& name) : index(open(movie, corpusPath(name))) {}
  static MovieIndex& open(Movie& m, const std::string& path) {
    m.open(path, IndexPolicy::IgnoreFile);
    return m.index();
  }
  Movie movie;
  MovieIndex& index;
};

std::vector<int> boundaries(const ShotIndex& shots) {
  std::vector<int> b;
  for (int i = 1; i < shots.count(); ++i) b.push_back(shots[i].start);
  return b;
}

std::vector<int> runDetector(Movie& movie, ShotDetector&& detector) {
  MovieIndex& index = movie.index();
  ShotIndex shots(&index, index.nFrames() - 1);
  MoviePictures pictures(movie);
  detector.split(shots, pictures, nullptr, nullptr, 25);
  detector.cull(shots, pictures, nullptr, nullptr, 1);
  ErrorList::clear();
  return boundaries(shots);
}

// DC images against the block means of the decoded frames: exact up to the
// decoder's rounding and clipping for intra pictures; for predicted ones an
// estimate whose error grows along P chains over fine moving texture (zooms
// over a fractal carpet: about 14 grey levels late in a 15-picture GOP).
TEST(ShotsCorpus, DcImagesAreBlockMeansOfTheDecodedFrames) {
  for (const char* name :
       {"cuts_b2_g12.m1v", "cuts_b0_g15.m1v", "mixed_b2_g12.mpg", "mixed_b2_g12_360x270.m1v"}) {
    OpenMovie movie(name);
    ASSERT_EQ(movie.index.nFrames(), readTruth(name).frames) << name;
    MoviePictures pictures(movie.movie);
    DcImageSource source(pictures);
    double worstIntra = 0, totalPredicted = 0;
    int predicted = 0;
    for (int f = 0; f < movie.index.nFrames(); ++f) {
      const int32_t* dc = source.dcImage(f);
      ASSERT_NE(dc, nullptr) << name << " frame " << f;
      source.holdFrame(f);
      const int type = pictures.picture(f, PictureRead::HeaderOnly)->type;
      const YUVFrame* frame = movie.movie.decoder().frame(f);
      ASSERT_NE(frame, nullptr);
      ASSERT_EQ(frame->width, 8 * source.columns());
      ASSERT_EQ(frame->height, 8 * source.rows());
      double error = 0;
      for (int r = 0; r < source.rows(); ++r)
        for (int c = 0; c < source.columns(); ++c) {
          int sum = 0;
          for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
              sum += frame->y[size_t((8 * r + i) * frame->width + 8 * c + j)];
          error += std::fabs(sum / 64.0 - dc[r * source.columns() + c]);
        }
      error /= source.valueCount();
      source.releaseFrame(f);
      if (type == kIPicture) {
        worstIntra = std::max(worstIntra, error);
      } else {
        totalPredicted += error;
        ++predicted;
      }
    }
    EXPECT_LE(worstIntra, 1.5) << name;
    EXPECT_LE(totalPredicted / predicted, 8.0) << name;
    std::cout << name << ": intra error at most " << worstIntra << ", predicted on average "
              << totalPredicted / predicted << "\n";
  }
}

// Every hard cut between shots with B pictures, or marked by an I picture,
// starts a shot within 2 frames.
TEST(ShotsCorpus, CutDetectorFindsEveryHardCut) {
  for (const char* name : {"cuts_b2_g12.m1v", "cuts_b2_g30_nosc.m1v", "cuts_b0_g15.m1v"}) {
    OpenMovie movie(name);
    const std::vector<int> found = runDetector(movie.movie, CutDetector());
    for (int cut : readTruth(name).cuts) {
      bool hit = false;
      for (int b : found) hit = hit || std::abs(b - cut) <= 2;
      EXPECT_TRUE(hit) << name << ": cut at " << cut;
    }
  }
}

// Dissolves of 15 frames and more: at least half contain a boundary.
TEST(ShotsCorpus, DissolveDetectorFindsLongDissolves) {
  for (const char* name :
       {"dissolves_b2_g12.m1v", "dissolves_b2_g30_nosc.m1v", "dissolves_b0_g15.m1v"}) {
    OpenMovie movie(name);
    const std::vector<int> found = runDetector(movie.movie, DissolveDetector());
    int longOnes = 0, hits = 0;
    for (auto [s, e] : readTruth(name).dissolves) {
      if (e - s + 1 < 15) continue;
      ++longOnes;
      bool hit = false;
      for (int b : found) hit = hit || (b >= s && b <= e);
      hits += hit;
    }
    EXPECT_GE(2 * hits, longOnes) << name;
  }
}

// The movies a manifest lists (first column), kinds limited to `kinds` when
// the manifest has a kind column (the main corpus's second).
std::vector<std::string> manifestMovies(const std::string& dir, bool withKind) {
  std::vector<std::string> movies;
  std::ifstream in(dir + "/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, kind;
    if (line.empty() || line[0] == '#' || !(fields >> name >> kind)) continue;
    if (!withKind || kind == "system" || kind == "video" || kind == "program")
      movies.push_back(dir + "/" + name);
  }
  return movies;
}

struct ScanComparison {
  int frames = 0, compared = 0, differing = 0;
  std::string first;  // where the first difference lies
};

// Every frame's luminance plane from the lean scan against the DC image
// built on the decoder's macroblock records, block by block, for the frames
// both give.
ScanComparison compareScanWithDcImages(const std::string& path) {
  ScanComparison result;
  Movie movie;
  if (!movie.open(path, IndexPolicy::IgnoreFile)) {
    result.first = ErrorList::drain();
    return result;
  }
  MovieIndex& index = movie.index();
  result.frames = index.nFrames();
  std::vector<std::vector<int32_t>> lumas;
  DcFrameScan scan(index, DcRounding::Down);
  scan.run(
      [&](int, const DcPlanes* p) {
        lumas.emplace_back(p ? std::vector<int32_t>(p->luma(), p->luma() + p->lumaCount())
                             : std::vector<int32_t>());
        return true;
      },
      nullptr, nullptr, 25);
  MoviePictures pictures(movie);
  DcImageSource source(pictures);
  for (int f = 0; f < int(lumas.size()); ++f) {
    const std::vector<int32_t>& luma = lumas[size_t(f)];
    const int32_t* dc = source.dcImage(f);
    if (!dc || luma.empty() || int(luma.size()) != source.valueCount()) continue;
    ++result.compared;
    for (int i = 0; i < source.valueCount(); ++i) {
      if (luma[size_t(i)] == dc[i]) continue;
      if (result.differing++ == 0) {
        const PictureHeader* p = pictures.picture(f, PictureRead::HeaderOnly);
        result.first = "frame " + std::to_string(f) + " (type " + std::to_string(p ? p->type : 0) +
                       ") block column " + std::to_string(i % source.columns()) + " row " +
                       std::to_string(i / source.columns()) + ": scan " +
                       std::to_string(luma[size_t(i)]) + ", DC image " + std::to_string(dc[i]);
      }
    }
  }
  ErrorList::clear();
  return result;
}

// The lean scan, rounding down as DC images do, gives the same luminance
// planes as the DC images built on the decoder's macroblock records: every
// frame, every block, over the ground-truth movies and the main corpus
// (every size, GOP structure, both encoders, quantiser matrices, sequence
// changes, damaged streams). Sound movies give every frame from both.
TEST(ShotsCorpus, DcFrameScanAgreesWithDcImages) {
  std::vector<std::string> movies = manifestMovies(corpusPath(""), false);
  ASSERT_FALSE(movies.empty());
  const char* mainCorpus = std::getenv("CINELLE_CORPUS_DIR");
  if (mainCorpus) {
    for (const std::string& m : manifestMovies(mainCorpus, true)) movies.push_back(m);
    // MPEG-2: frame and field pictures, field DCT, every prediction type, DC
    // precisions, intra VLC and alternate scan, program streams (4:2:2 is
    // refused by both).
    for (const std::string& m : manifestMovies(std::string(mainCorpus) + "/mpeg2", true))
      if (m.find("422") == std::string::npos) movies.push_back(m);
  }
  for (const std::string& movie : movies) {
    const ScanComparison c = compareScanWithDcImages(movie);
    EXPECT_EQ(c.differing, 0) << movie << ": " << c.differing << " blocks differ, first at "
                              << c.first;
    const bool damaged = movie.find("truncated") != std::string::npos ||
                         movie.find("junk") != std::string::npos ||
                         movie.find("seqchange_size") != std::string::npos;
    if (!damaged) {
      EXPECT_EQ(c.compared, c.frames) << movie;
    }
  }
}

// The planes of every frame of one scan, as given (empty: unavailable).
std::vector<std::vector<int32_t>> scanPlanes(const std::string& path, int threads, int& damaged) {
  Movie movie;
  std::vector<std::vector<int32_t>> planes;
  if (!movie.open(path, IndexPolicy::IgnoreFile)) return planes;
  DcFrameScan scan(movie.index());
  scan.run(
      [&](int, const DcPlanes* p) {
        planes.push_back(p ? p->values : std::vector<int32_t>());
        return true;
      },
      nullptr, nullptr, 25, threads, &movie);
  damaged = scan.damagedPictures();
  ErrorList::clear();
  return planes;
}

// Runs of GOPs scanned on several threads give the planes one thread gives,
// frame by frame, with B pictures leading open GOPs (built at hand-over on
// the previous run's reference pictures), without B pictures, long GOPs,
// system streams (one of mpeg2enc's), a damaged stream and a change of
// picture size, and MPEG-2 interlaced frame pictures and field pictures.
TEST(ShotsCorpus, ThreadedScanGivesThePlanesOfOneThread) {
  std::vector<std::string> movies;
  for (const char* name : {"mixed_b2_g12.mpg", "dissolves_b0_g15.m1v", "cuts_b2_g30_nosc.m1v",
                           "mixed_m2_ilme_b2_g15.vob"})
    movies.push_back(corpusPath(name));
  if (const char* mainCorpus = std::getenv("CINELLE_CORPUS_DIR")) {
    // Field pictures are never built at hand-over: a run that leads with
    // them is scanned again on one thread.
    for (const char* name : {"es_truncated.m1v", "sys_240_b2_open_g12.mpg", "vcd_mplex.mpg",
                             "es_seqchange_size.m1v", "mpeg2/m2_fields_352x288_tff.m2v"})
      movies.push_back(std::string(mainCorpus) + "/" + name);
  }
  for (const std::string& movie : movies) {
    int damagedOne = 0, damagedMany = 0;
    const auto one = scanPlanes(movie, 1, damagedOne);
    ASSERT_FALSE(one.empty()) << movie;
    for (int threads : {2, 3}) {
      EXPECT_TRUE(one == scanPlanes(movie, threads, damagedMany)) << movie << " on " << threads;
      EXPECT_EQ(damagedOne, damagedMany) << movie;
    }
  }
}

// The median jump of the mean luminance from the last P picture to the
// intra picture after it (where the drift of the predicted pictures' planes
// ends), over a movie, with the planes rounded one way.
double medianRefreshJump(const std::string& name, DcRounding rounding) {
  OpenMovie movie(name);
  double lastReference = 0;
  int lastReferenceType = kUnknownPicture;
  std::vector<double> jumps;
  DcFrameScan scan(movie.index, rounding);
  scan.run(
      [&](int, const DcPlanes* p) {
        if (!p || p->type == kBPicture) return true;
        double sum = 0;
        for (int i = 0; i < p->lumaCount(); ++i) sum += p->luma()[i];
        const double mean = sum / p->lumaCount();
        if (p->type == kIPicture && lastReferenceType == kPPicture)
          jumps.push_back(mean - lastReference);
        lastReference = mean;
        lastReferenceType = p->type;
        return true;
      },
      nullptr, nullptr, 25);
  ErrorList::clear();
  if (jumps.empty()) return 0;
  std::nth_element(jumps.begin(), jumps.begin() + long(jumps.size() / 2), jumps.end());
  return jumps[jumps.size() / 2];
}

// Rounded down, as DC images are, the planes of predicted pictures lose
// about half a grey level each and the next intra picture jumps back up;
// rounded to nearest (the shot-change detector's planes) the mean level
// holds along the chain: chains of 4 to 14 P pictures, with and without B
// pictures and scene-change intra pictures.
TEST(ShotsCorpus, PlanesRoundedToNearestHoldTheMeanLevel) {
  for (const char* name : {"mixed_b0_g15_nosc.m1v", "dissolves_b0_g15.m1v", "mixed_b2_g30_nosc.m1v",
                           "cuts_b2_g12.m1v"}) {
    const double down = medianRefreshJump(name, DcRounding::Down);
    const double nearest = medianRefreshJump(name, DcRounding::Nearest);
    EXPECT_GT(down, 1.0) << name;
    EXPECT_LT(std::fabs(nearest), 0.5) << name << " (rounded down: " << down << ")";
  }
}

// The shot-change detector finds every hard cut within 2 frames, with and
// without B pictures and scene-change I pictures.
TEST(ShotsCorpus, ShotChangeDetectorFindsEveryCut) {
  for (const char* name : {"cuts_b2_g12.m1v", "cuts_b2_g30_nosc.m1v", "cuts_b0_g15.m1v",
                           "mixed_b0_g15_nosc.m1v", "mixed_b2_g12.mpg"}) {
    OpenMovie movie(name);
    const ShotChangeReport report = findShotChanges(movie.index, nullptr, nullptr, 25);
    EXPECT_EQ(report.warning(), "") << name;
    for (int cut : readTruth(name).cuts) {
      bool hit = false;
      for (const ShotChange& c : report.changes) hit = hit || std::abs(c.boundary() - cut) <= 2;
      EXPECT_TRUE(hit) << name << ": cut at " << cut;
    }
  }
}

// The lean scan of a damaged intra picture whose second slice repeats the
// first: the first slice's macroblocks count once and the second's are
// missing, so the picture counts as damaged.
TEST(ShotsCorpus, OverlappingSlicesCountTheirMacroblocksOnce) {
  OpenMovie movie("cuts_b0_g15.m1v");
  DemuxRdBitStream* stream = movie.index.stream();
  const std::vector<PictureHeader> pictures = readGopPictures(*movie.index.gops.getGOP(0), *stream);
  ASSERT_FALSE(pictures.empty());
  const PictureHeader& picture = pictures[0];
  ASSERT_EQ(picture.type, kIPicture);
  ASSERT_TRUE(stream->seek(picture.pos));
  stream->skip(5);
  std::vector<uint8_t> bytes;
  const size_t size = gatherPicture(*stream, bytes);
  const DcPictureCoding coding = DcPictureCoding::of(picture);
  const int total = coding.mbWidth * coding.mbHeight;
  std::vector<DcMacroblock> mbs;
  ASSERT_EQ(scanDcPicture(coding, bytes.data(), size, mbs), total);

  // The first three slices: their start codes and first rows (each slice
  // here covers whole rows).
  std::vector<size_t> at;
  std::vector<int> rows;
  for (size_t i = 0; i + 3 < size && at.size() < 3; ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] >= 1 &&
        bytes[i + 3] <= 0xAF) {
      at.push_back(i);
      rows.push_back(bytes[i + 3]);
    }
  ASSERT_EQ(at.size(), 3u);
  std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + long(at[1]));
  damaged.insert(damaged.end(), bytes.begin() + long(at[0]), bytes.begin() + long(at[1]));
  damaged.insert(damaged.end(), bytes.begin() + long(at[2]), bytes.begin() + long(size));
  const size_t damagedSize = damaged.size();
  damaged.resize(damagedSize + kBitBufferPadding, 0);
  const int lost = (rows[2] - rows[1]) * coding.mbWidth;
  EXPECT_EQ(scanDcPicture(coding, damaged.data(), damagedSize, mbs), total - lost);
  const int firstLost = (rows[1] - 1) * coding.mbWidth;
  for (int k = 0; k < total; ++k)
    EXPECT_EQ(mbs[size_t(k)].read, k < firstLost || k >= firstLost + lost) << k;
}

// Damaged copies of a picture's bytes: a byte changed, a run zeroed, a run
// of 0xFF, cut short, and a slice start code planted.
std::vector<std::vector<uint8_t>> damagedCopies(const std::vector<uint8_t>& sound,
                                                std::mt19937& rng) {
  std::vector<std::vector<uint8_t>> out;
  const size_t size = sound.size();
  if (size < 16) return out;
  auto at = [&] { return std::uniform_int_distribution<size_t>(4, size - 1)(rng); };
  out.push_back(sound);
  out.back()[at()] ^= uint8_t(1 + rng() % 255);
  for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
    out.push_back(sound);
    const size_t from = at();
    std::memset(out.back().data() + from, fill, std::min<size_t>(size - from, 1 + rng() % 24));
  }
  out.push_back(sound);
  out.back().resize(at());
  out.push_back(sound);
  const size_t p = at();
  if (p + 4 < size) {
    out.back()[p] = out.back()[p + 1] = 0;
    out.back()[p + 2] = 1;
    out.back()[p + 3] = uint8_t(1 + rng() % 4);
  }
  return out;
}

// The lean DC walk of the shot-change detector and the decoder's full walk
// read every picture of ground-truth movies, and damaged copies of them,
// alike: the same macroblocks lost, the same types, vectors and DC values.
TEST(ShotsCorpus, DcWalkAgreesWithTheDecoderRecordsAlsoOnDamagedPictures) {
  std::mt19937 rng(2031);
  int pictures = 0, damaged = 0, lossy = 0;
  for (const char* name : {"cuts_b2_g12.m1v", "cuts_b0_g15.m1v", "cuts_b2_g30_nosc.m1v"}) {
    SCOPED_TRACE(name);
    OpenMovie movie(name);
    ASSERT_GT(movie.index.nFrames(), 0);
    for (int n = 0; n < movie.index.nFrames(); ++n) {
      const PictureHeader* picture = movie.movie.decoder().pictures().picture(n, PictureRead::Macroblocks);
      ASSERT_NE(picture, nullptr);
      const PictureState* state = codedPictureState(*picture);
      ASSERT_NE(state, nullptr);
      const std::vector<uint8_t> sound(state->coded.begin(),
                                       state->coded.begin() + long(state->codedSize));
      const test::WalkComparison whole = test::compareWalks(*picture, sound);
      EXPECT_EQ(whole.mismatch, "") << "frame " << n;
      EXPECT_EQ(whole.lost, 0) << "frame " << n;
      ++pictures;
      if (n % 3 != 0) continue;
      for (const std::vector<uint8_t>& bad : damagedCopies(sound, rng)) {
        SCOPED_TRACE("frame " + std::to_string(n) + ", damaged copy " + std::to_string(damaged));
        const test::WalkComparison c = test::compareWalks(*picture, bad);
        EXPECT_EQ(c.mismatch, "");
        lossy += c.lost > 0;
        ++damaged;
      }
    }
  }
  EXPECT_GE(pictures, 300);
  // The damage must make both walks abandon slices.
  EXPECT_GT(lossy, damaged / 4);
}

// The shot-change detector finds every dissolve of the mixed arrangement in
// all four encodings, among them a 40-frame dissolve from a scrolling chart
// into a pan, whose ends are less correlated than the blended pictures
// between them (found by the variance curve with a fitted covariance).
TEST(ShotsCorpus, ShotChangeDetectorFindsEveryDissolveOfTheMixedMovies) {
  for (const char* name : {"mixed_b2_g12.mpg", "mixed_b2_g30_nosc.m1v", "mixed_b0_g15_nosc.m1v",
                           "mixed_b2_g12_360x270.m1v"}) {
    OpenMovie movie(name);
    const ShotChangeReport report = findShotChanges(movie.index, nullptr, nullptr, 25);
    for (const auto& [first, last] : readTruth(name).dissolves) {
      bool hit = false;
      for (const ShotChange& c : report.changes)
        hit = hit || (c.boundary() >= first && c.boundary() <= last);
      EXPECT_TRUE(hit) << name << ": dissolve " << first << "-" << last;
    }
  }
}

// Every boundary the shot-change detector gives lies at a transition of the
// quick movies (within 2 frames of a cut, or inside a dissolve's span); a
// short window just past the end of a dissolve (the 15-frame one from the
// Mandelbrot zoom into the pan over the test card, without B pictures) is
// not a change of its own.
TEST(ShotsCorpus, ShotChangeDetectorGivesNoFalseBoundaries) {
  for (const std::string& path : manifestMovies(corpusPath(""), false)) {
    const std::string name = path.substr(path.rfind('/') + 1);
    OpenMovie movie(name);
    const Truth truth = readTruth(name);
    for (const ShotChange& c : findShotChanges(movie.index, nullptr, nullptr, 25).changes) {
      const int b = c.boundary();
      bool atTransition = false;
      for (int cut : truth.cuts) atTransition = atTransition || std::abs(b - cut) <= 2;
      for (const auto& [first, last] : truth.dissolves)
        atTransition = atTransition || (b >= first && b <= last);
      EXPECT_TRUE(atTransition) << name << ": " << shotChangeKindName(c.kind) << " at " << b << " ("
                                << c.first << "-" << c.last << ")";
    }
  }
}

// The MPEG-2 re-encodes of the ground-truth movies (set mpeg2 of the manifest).
std::vector<std::string> mpeg2Movies() {
  std::vector<std::string> movies;
  std::ifstream in(corpusPath("manifest.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string f[8];
    if (line.empty() || line[0] == '#') continue;
    for (std::string& x : f) fields >> x;
    if (f[7] == "mpeg2") movies.push_back(f[0]);
  }
  return movies;
}

// ffmpeg's decode of a movie's luminance, frame by frame.
std::vector<std::vector<uint8_t>> ffmpegLuma(const std::string& path, int width, int height) {
  std::vector<std::vector<uint8_t>> frames;
  // 4:2:0 as decoded (a grey conversion would stretch the levels to full range).
  const std::string command =
      "ffmpeg -v error -nostdin -i '" + path + "' -an -f rawvideo -pix_fmt yuv420p - 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return frames;
  const size_t luma = size_t(width) * size_t(height);
  std::vector<uint8_t> frame(luma + 2 * size_t((width + 1) / 2) * size_t((height + 1) / 2));
  while (std::fread(frame.data(), 1, frame.size(), p) == frame.size())
    frames.emplace_back(frame.begin(), frame.begin() + long(luma));
  ::pclose(p);
  return frames;
}

// Mean absolute difference between a DC image and the 8x8 block means of a
// frame (blocks cut at the picture's edge); with pairs, each value against
// the mean of its 8x16 pair of blocks (rows 2i and 2i + 1), which is what
// a field pair's 8-line field blocks give.
double blockMeanError(const int32_t* dc, int columns, int rows, const uint8_t* luma, int width,
                      int height, bool pairs = false) {
  double error = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      int sum = 0, n = 0;
      const int top = pairs ? 16 * (r / 2) : 8 * r, lines = pairs ? 16 : 8;
      for (int i = top; i < std::min(height, top + lines); ++i)
        for (int j = 8 * c; j < std::min(width, 8 * c + 8); ++j, ++n)
          sum += luma[size_t(i) * size_t(width) + size_t(j)];
      if (n > 0) error += std::fabs(double(sum) / n - dc[r * columns + c]);
    }
  return error / (columns * rows);
}

// The DC images of MPEG-2 pictures against the block means of ffmpeg's
// frames, every frame: sized to the picture (2 columns and rows per
// macroblock of the display size, not of the 32-line rounding of
// interlaced sequences), intra pictures exact up to rounding where frame
// DCT is used; a field-DCT macroblock gives the mean of each of its halves
// to both of the half's blocks (the top and bottom 8 lines of a half differ
// by the picture's vertical detail).
TEST(ShotsCorpusMpeg2, DcImagesAreBlockMeansOfFfmpegFrames) {
  const std::vector<std::string> movies = mpeg2Movies();
  ASSERT_GE(movies.size(), 4u);
  for (const std::string& name : movies) {
    SCOPED_TRACE(name);
    OpenMovie movie(name);
    MoviePictures pictures(movie.movie);
    const int width = pictures.width(), height = pictures.height();
    DcImageSource source(pictures);
    EXPECT_EQ(source.columns(), 2 * ((width + 15) / 16));
    EXPECT_EQ(source.rows(), 2 * ((height + 15) / 16));
    const auto frames = ffmpegLuma(corpusPath(name), width, height);
    ASSERT_EQ(int(frames.size()), movie.index.nFrames());
    ASSERT_EQ(movie.index.nFrames(), readTruth(name).frames);
    const bool interlaced =
        name.find("ilme") != std::string::npos || name.find("mjpeg") != std::string::npos;
    double worstIntra = 0, totalPredicted = 0;
    int predicted = 0;
    for (int f = 0; f < movie.index.nFrames(); ++f) {
      const int32_t* dc = source.dcImage(f);
      ASSERT_NE(dc, nullptr) << "frame " << f;
      const double error = blockMeanError(dc, source.columns(), source.rows(),
                                          frames[size_t(f)].data(), width, height);
      if (pictures.picture(f, PictureRead::HeaderOnly)->type == kIPicture) {
        worstIntra = std::max(worstIntra, error);
      } else {
        totalPredicted += error;
        ++predicted;
      }
    }
    EXPECT_LE(worstIntra, interlaced ? 3.0 : 1.5);
    EXPECT_LE(totalPredicted / predicted, interlaced ? 10.0 : 6.0);
    std::cout << name << ": intra error at most " << worstIntra << ", predicted on average "
              << totalPredicted / predicted << "\n";
  }
}

// Field-picture streams (make_field_stream: intra, predicted and B fields,
// both field orders, dual prime): one DC image per frame, a field pair
// making one frame of the movie's size, from both readers alike; the means
// of 8x16 block pairs of the decoded frames, exact for frames of two I
// fields. The streams' vectors, field selects and residuals are random, not
// the motion of a picture, so predicted fields stay only roughly near.
TEST(ShotsCorpusMpeg2, FieldPairsGiveDcImagesOfTheFrameSize) {
  const char* mainCorpus = std::getenv("CINELLE_CORPUS_DIR");
  ASSERT_NE(mainCorpus, nullptr);
  int streams = 0;
  for (const std::string& path : manifestMovies(std::string(mainCorpus) + "/mpeg2", true)) {
    if (path.find("m2_fields_") == std::string::npos) continue;
    SCOPED_TRACE(path);
    ++streams;
    Movie movie;
    ASSERT_TRUE(movie.open(path, IndexPolicy::IgnoreFile));
    MoviePictures pictures(movie);
    const int width = pictures.width(), height = pictures.height();
    std::vector<std::vector<int32_t>> lumas;
    DcFrameScan scan(movie.index(), DcRounding::Down);
    scan.run(
        [&](int, const DcPlanes* p) {
          EXPECT_NE(p, nullptr);
          if (!p) return false;
          EXPECT_EQ(p->mbWidth, (width + 15) / 16);
          EXPECT_EQ(p->mbHeight, (height + 15) / 16);
          lumas.emplace_back(p->luma(), p->luma() + p->lumaCount());
          return true;
        },
        nullptr, nullptr, 25);
    EXPECT_EQ(scan.damagedPictures(), 0);
    ASSERT_EQ(int(lumas.size()), movie.index().nFrames());
    DcImageSource source(pictures);
    double worstIntra = 0, worst = 0;
    for (int f = 0; f < movie.index().nFrames(); ++f) {
      const int32_t* dc = source.dcImage(f);
      ASSERT_NE(dc, nullptr) << "frame " << f;
      ASSERT_EQ(lumas[size_t(f)], std::vector<int32_t>(dc, dc + source.valueCount())) << f;
      source.holdFrame(f);
      const YUVFrame* frame = movie.decoder().frame(f);
      ASSERT_NE(frame, nullptr);
      const double error = blockMeanError(dc, source.columns(), source.rows(), frame->y.get(),
                                          frame->width, std::min(frame->height, height), true);
      source.releaseFrame(f);
      worst = std::max(worst, error);
      const PictureHeader* first = pictures.picture(f, PictureRead::HeaderOnly);
      ASSERT_TRUE(first && first->firstField);
      const PictureHeader* second = pictures.secondField(*first, PictureRead::HeaderOnly);
      ASSERT_NE(second, nullptr);
      if (first->type == kIPicture && second->type == kIPicture)
        worstIntra = std::max(worstIntra, error);
    }
    EXPECT_LE(worstIntra, 1.5);
    EXPECT_LE(worst, 24.0);
    std::cout << path << ": error at most " << worst << ", intra " << worstIntra << "\n";
  }
  EXPECT_EQ(streams, 4);
}

// Boundaries against the truth as bench/shots scores them: a cut is found
// by a boundary within 2 frames, a dissolve by one inside its span, each
// transition and each boundary counted once.
struct Score {
  int hits = 0, found = 0, truths = 0;
};
Score scoreBoundaries(const std::vector<int>& found, const Truth& truth) {
  std::vector<std::pair<int, int>> spans;
  for (int c : truth.cuts) spans.push_back({c - 2, c + 2});
  for (const auto& d : truth.dissolves) spans.push_back(d);
  std::sort(spans.begin(), spans.end());
  std::vector<bool> used(found.size(), false);
  Score s;
  s.found = int(found.size());
  s.truths = int(spans.size());
  for (const auto& [lo, hi] : spans) {
    const double centre = (lo + hi) / 2.0;
    int best = -1;
    for (size_t i = 0; i < found.size(); ++i)
      if (!used[i] && found[i] >= lo && found[i] <= hi &&
          (best < 0 || std::fabs(found[i] - centre) < std::fabs(found[size_t(best)] - centre)))
        best = int(i);
    if (best >= 0) {
      used[size_t(best)] = true;
      ++s.hits;
    }
  }
  return s;
}

// The shot-change detector on the MPEG-2 re-encodes (progressive and
// interlaced, elementary and program streams, ffmpeg's and mpeg2enc's):
// F1 at least 0.9 over all of them, every cut found.
TEST(ShotsCorpusMpeg2, ShotChangeDetectorF1) {
  Score total;
  for (const std::string& name : mpeg2Movies()) {
    OpenMovie movie(name);
    const ShotChangeReport report = findShotChanges(movie.index, nullptr, nullptr, 25);
    EXPECT_EQ(report.warning(), "") << name;
    std::vector<int> found;
    for (const ShotChange& c : report.changes) found.push_back(c.boundary());
    const Truth truth = readTruth(name);
    const Score s = scoreBoundaries(found, truth);
    for (int cut : truth.cuts) {
      bool hit = false;
      for (int b : found) hit = hit || std::abs(b - cut) <= 2;
      EXPECT_TRUE(hit) << name << ": cut at " << cut;
    }
    std::cout << name << ": " << s.hits << " of " << s.truths << " transitions, " << s.found
              << " boundaries\n";
    total.hits += s.hits;
    total.found += s.found;
    total.truths += s.truths;
  }
  ASSERT_GT(total.found, 0);
  const double precision = double(total.hits) / total.found;
  const double recall = double(total.hits) / total.truths;
  const double f1 = 2 * precision * recall / (precision + recall);
  std::cout << "MPEG-2: precision " << precision << ", recall " << recall << ", F1 " << f1 << "\n";
  EXPECT_GE(f1, 0.90);
}

}  // namespace
}  // namespace cinelle
