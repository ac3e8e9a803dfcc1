// The DC images and the detectors on the ground-truth movies of
// tools/make_shots_corpus.sh (directory in CINELLE_SHOTS_CORPUS).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DcImage.h"
#include "Decoder.h"
#include "Demux.h"
#include "Detectors.h"
#include "ErrorList.h"
#include "MovieIndex.h"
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

struct OpenMovie {
  explicit OpenMovie(const std::string& name) : stream(corpusPath(name)), index(&stream) {
    index.genIndex(nullptr, nullptr, 25);
    installDecoder(index);
  }
  VideoDemuxRdBitStream stream;
  MovieIndex index;
};

std::vector<int> boundaries(const ShotIndex& shots) {
  std::vector<int> b;
  for (int i = 1; i < shots.count(); ++i) b.push_back(shots[i].start);
  return b;
}

std::vector<int> runDetector(MovieIndex& index, ShotDetector&& detector) {
  ShotIndex shots(&index, index.nFrames() - 1);
  MoviePictures pictures(index);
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
    MoviePictures pictures(movie.index);
    DcImageSource source(pictures);
    double worstIntra = 0, totalPredicted = 0;
    int predicted = 0;
    for (int f = 0; f < movie.index.nFrames(); ++f) {
      const int32_t* dc = source.dcImage(f);
      ASSERT_NE(dc, nullptr) << name << " frame " << f;
      source.holdFrame(f);
      const int type = pictures.picture(f, true)->type;
      const YUVFrame* frame = getFrame(movie.index.gops, f);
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
    const std::vector<int> found = runDetector(movie.index, CutDetector());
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
    const std::vector<int> found = runDetector(movie.index, DissolveDetector());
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

// The lean scan gives the same luminance planes as the DC images built on
// the decoder's macroblock records, in every frame.
TEST(ShotsCorpus, DcFrameScanAgreesWithDcImages) {
  for (const char* name :
       {"cuts_b2_g12.m1v", "cuts_b0_g15.m1v", "mixed_b2_g12.mpg", "mixed_b2_g30_nosc.m1v"}) {
    OpenMovie movie(name);
    MoviePictures pictures(movie.index);
    DcImageSource source(pictures);
    // The scan keeps a plane per frame only while it runs: compare as it goes.
    std::vector<std::vector<int32_t>> lumas;
    int unavailable = 0;
    DcFrameScan scan(movie.index);
    ASSERT_TRUE(scan.run(
        [&](int, const DcPlanes* p) {
          if (!p) ++unavailable;
          lumas.emplace_back(p ? std::vector<int32_t>(p->luma(), p->luma() + p->lumaCount())
                               : std::vector<int32_t>());
          return true;
        },
        nullptr, nullptr, 25));
    EXPECT_EQ(unavailable, 0) << name;
    EXPECT_EQ(scan.damagedPictures(), 0) << name;
    ASSERT_EQ(int(lumas.size()), movie.index.nFrames());
    int differing = 0;
    for (int f = 0; f < movie.index.nFrames(); ++f) {
      const int32_t* dc = source.dcImage(f);
      ASSERT_NE(dc, nullptr);
      ASSERT_EQ(int(lumas[size_t(f)].size()), source.valueCount());
      differing += !std::equal(lumas[size_t(f)].begin(), lumas[size_t(f)].end(), dc);
    }
    EXPECT_EQ(differing, 0) << name;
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

}  // namespace
}  // namespace cinelle
