// The shot-change finder on synthetic DC planes: one table of short movies,
// each with the changes it must report (kind and frame, give or take the
// tolerance) and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ShotChangeFinder.h"

namespace cinelle {
namespace {

constexpr int kMbWidth = 11, kMbHeight = 8;  // a 176 x 128 picture

// A picture's DC values at block (column, row) of a plane (0 luma, 1 Cb,
// 2 Cr) for frame t.
using Content = std::function<int(int plane, int column, int row, int t)>;

DcPlanes planesOf(const Content& content, int t) {
  DcPlanes p;
  p.resize(kMbWidth, kMbHeight);
  p.type = t % 12 == 0 ? kIPicture : kPPicture;
  int32_t* v = p.values.data();
  for (int r = 0; r < 2 * kMbHeight; ++r)
    for (int c = 0; c < 2 * kMbWidth; ++c) *v++ = content(0, c, r, t);
  for (int plane = 1; plane <= 2; ++plane)
    for (int r = 0; r < kMbHeight; ++r)
      for (int c = 0; c < kMbWidth; ++c) *v++ = content(plane, 2 * c, 2 * r, t);
  return p;
}

// Textured still pictures, distinct per seed.
Content still(int seed, int contrast = 60, int base = 120) {
  return [=](int plane, int c, int r, int) {
    if (plane > 0) return 128 + (seed * 7 + plane * 13) % 40 - 20;
    const double x = c * (0.35 + 0.05 * seed), y = r * (0.3 + 0.07 * seed);
    return int(base + contrast * std::sin(x + seed) * std::cos(y - seed));
  };
}

// The same picture moving `speed` blocks per frame to the right.
Content moving(int seed, double speed) {
  return [=](int plane, int c, int r, int t) {
    if (plane > 0) return 100 + (seed * 17 + plane * 11) % 60 + c % 8;
    const double x = (c + speed * t) * (0.5 + 0.12 * seed);
    return int(128 + 70 * std::sin(x + seed) * std::cos(r * 0.7 + 0.3 * x));
  };
}

// Independent noise in every frame.
Content noise(int seed, int amplitude) {
  return [=](int plane, int c, int r, int t) {
    std::minstd_rand g(unsigned(seed * 100003 + t * 7919 + plane * 131 + r * 37 + c));
    return (plane ? 128 : 110) + int(g() % unsigned(2 * amplitude + 1)) - amplitude;
  };
}

Content black() {
  return [](int plane, int, int, int) { return plane ? 128 : 16; };
}

// Frames [0, at) from a, then from b.
Content cutAt(Content a, Content b, int at) {
  return [=](int plane, int c, int r, int t) {
    return t < at ? a(plane, c, r, t) : b(plane, c, r, t);
  };
}

// A blend from a to b over frames [first, first + length).
Content blend(Content a, Content b, int first, int length) {
  return [=](int plane, int c, int r, int t) {
    if (t < first) return a(plane, c, r, t);
    if (t >= first + length) return b(plane, c, r, t);
    const double w = double(t - first + 1) / (length + 1);
    return int(std::lround((1 - w) * a(plane, c, r, t) + w * b(plane, c, r, t)));
  };
}

// Frames [first, first + length) made brighter.
Content flash(Content a, int first, int length) {
  return [=](int plane, int c, int r, int t) {
    const int v = a(plane, c, r, t);
    return t >= first && t < first + length && plane == 0 ? std::min(255, v + 90) : v;
  };
}

// A picture moving `speed` blocks per frame whose contrast falls from
// `from` to `to` per cent over frames [first, first + length): a shot that
// settles after its first frame.
Content settling(int seed, int from, int to, int first, int length, double speed = 0) {
  return [=](int plane, int c, int r, int t) {
    const double w = std::clamp(double(t - first) / length, 0.0, 1.0);
    const double gain = ((1 - w) * from + w * to) / 100.0;
    const int v = moving(seed, speed)(plane, c, r, t);
    return int(std::lround(128 + gain * (v - 128)));
  };
}

struct Expected {
  ShotChangeKind kind;
  int frame;
};

struct Case {
  std::string name;
  Content content;
  int frames;
  std::vector<Expected> expected;
};

std::vector<ShotChange> run(const Content& content, int frames,
                            const std::vector<int>& missing = {}) {
  ShotChangeFinder finder;
  for (int t = 0; t < frames; ++t) {
    bool gone = false;
    for (int m : missing) gone = gone || m == t;
    const DcPlanes p = planesOf(content, t);
    finder.push(t, gone ? nullptr : &p);
  }
  finder.finish();
  return finder.changes();
}

std::string describe(const std::vector<ShotChange>& changes) {
  std::string s;
  for (const ShotChange& c : changes)
    s += std::string(" ") + shotChangeKindName(c.kind) + "@" + std::to_string(c.boundary()) + "(" +
         std::to_string(c.first) + "-" + std::to_string(c.last) + ")";
  return s;
}

TEST(ShotChangeFinder, SyntheticMovies) {
  const std::vector<Case> cases = {
      {"still shot", still(1), 150, {}},
      {"cut", cutAt(still(1), still(2), 70), 150, {{ShotChangeKind::Cut, 70}}},
      {"low-contrast cut",
       cutAt(still(3, 8, 120), still(4, 8, 126), 80),
       160,
       {{ShotChangeKind::Cut, 80}}},
      {"two cuts",
       cutAt(cutAt(still(1), still(2), 50), still(3), 110),
       170,
       {{ShotChangeKind::Cut, 50}, {ShotChangeKind::Cut, 110}}},
      {"flash", flash(still(2), 60, 2), 150, {}},
      {"fast motion", moving(1, 1.5), 150, {}},
      {"noise", noise(1, 40), 150, {}},
      {"cut between moving shots",
       cutAt(moving(1, 1.0), moving(4, 1.0), 75),
       150,
       {{ShotChangeKind::Cut, 75}}},
      {"dissolve of 6", blend(still(1), still(2), 70, 6), 150, {{ShotChangeKind::Dissolve, 73}}},
      {"dissolve of 20", blend(still(1), still(2), 60, 20), 160, {{ShotChangeKind::Dissolve, 70}}},
      {"dissolve of 50", blend(still(3), still(4), 60, 50), 200, {{ShotChangeKind::Dissolve, 85}}},
      {"dissolve of 30 between moving shots",
       blend(moving(1, 0.4), moving(4, 0.4), 60, 30),
       170,
       {{ShotChangeKind::Dissolve, 75}}},
      {"dissolve of 10 between moving shots",
       blend(moving(1, 0.4), moving(4, 0.4), 70, 10),
       160,
       {{ShotChangeKind::Dissolve, 75}}},
      {"cut into a moving shot whose contrast settles",
       cutAt(still(1), settling(3, 140, 70, 70, 20, 0.7), 70),
       170,
       {{ShotChangeKind::Cut, 70}}},
      {"fade out and in",
       blend(blend(still(1), black(), 60, 12), still(2), 76, 12),
       170,
       {{ShotChangeKind::Fade, 76}}},
  };
  for (const Case& c : cases) {
    const std::vector<ShotChange> found = run(c.content, c.frames);
    ASSERT_EQ(found.size(), c.expected.size()) << c.name << ":" << describe(found);
    for (size_t i = 0; i < found.size(); ++i) {
      const Expected& e = c.expected[i];
      EXPECT_EQ(found[i].kind, e.kind) << c.name << ":" << describe(found);
      if (e.kind == ShotChangeKind::Cut) {
        EXPECT_EQ(found[i].boundary(), e.frame) << c.name;
      } else {
        EXPECT_LE(std::abs(found[i].boundary() - e.frame), 6) << c.name << ":" << describe(found);
      }
      EXPECT_GE(found[i].confidence, 0.0f);
      EXPECT_LE(found[i].confidence, 1.0f);
    }
  }
}

// Frames that are not available are passed over: a cut right after a gap
// is placed on the first frame after it.
TEST(ShotChangeFinder, MissingFramesArePassedOver) {
  const std::vector<ShotChange> found = run(cutAt(still(1), still(2), 70), 150, {66, 67, 68, 69});
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].boundary(), 70);
  EXPECT_TRUE(run(still(1), 150, {10, 11, 12, 100}).empty());
}

// Short movies and movies that end within a transition's window.
TEST(ShotChangeFinder, ShortMovies) {
  EXPECT_TRUE(run(still(1), 1).empty());
  EXPECT_TRUE(run(still(1), 0).empty());
  const std::vector<ShotChange> found = run(cutAt(still(1), still(2), 20), 40);
  ASSERT_EQ(found.size(), 1u) << describe(found);
  EXPECT_EQ(found[0].boundary(), 20);
}

}  // namespace
}  // namespace cinelle
