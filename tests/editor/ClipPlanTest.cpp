// The plan of a clip, checked on GOPs made up in memory: which pictures are
// re-encoded at the head and the tail, what is copied or passed over, the
// temporal references rewritten, and the decoding times of the head.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ClipPlan.h"

namespace cinelle {
namespace {

// Open GOPs of 12 frames shown as B B I B B P B B P B B P, coded as
// I B B P B B P B B P B B; GOP k shows frames 10 + 12k .. 21 + 12k and its
// bytes are [12000 (k + 1), 12000 (k + 2)), a picture every 900 bytes after
// a 100-byte GOP header.
PlanGop openGop(int k, bool last = false) {
  // GOP k's display frames start at 10 + 12k, so GOP 1 shows frames 22 to 33 and GOP 2 shows
  // frames 34 to 45.
  const int first = 10 + 12 * k;
  const int shown[12] = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10};  // by coded index
  PlanGop gop;
  gop.firstFrame = first;
  for (int i = 0; i < 12; ++i) {
    PlanPicture p;
    p.frame = first + shown[i];
    // Coded index 0 is the I. The remaining offsets 5, 8 and 11 (offset % 3 == 2) are P pictures
    // and every other offset is a B picture, which gives the coded order I B B P B B P B B P B B.
    p.type = i == 0 ? kIPicture : shown[i] % 3 == 2 ? kPPicture : kBPicture;
    // The temporal reference equals the display offset within the GOP, so the first picture shown
    // (a leading B) has 0.
    p.temporalReference = shown[i];
    // For example, k = 1 and coded index 3 start at 24000 + 100 + 2700 = 26800.
    p.start = StreamPos{12000 * (k + 1) + 100 + 900 * i, 0};
    gop.pictures.push_back(p);
  }
  // The last picture, coded index 11, starts at 12000 (k + 1) + 10000 and runs to this end, which
  // is where the next GOP's bytes begin.
  gop.end = StreamPos{12000 * (k + 2), 0};
  gop.endsSource = last;
  // -1 marks that no GOP follows the last one.
  gop.nextFirstFrame = last ? -1 : first + 12;
  return gop;
}

// Uses the same formula as openGop, so expected runs can be written by GOP and coded index instead
// of by raw byte offset.
int64_t startOf(int k, int codedIndex) { return 12000 * (k + 1) + 100 + 900 * codedIndex; }

std::vector<int> frames(const std::vector<Reencoded>& list) {
  std::vector<int> out;
  for (const auto& r : list) out.push_back(r.picture.frame);
  return out;
}
std::vector<int> temporalReferences(const std::vector<Reencoded>& list) {
  std::vector<int> out;
  for (const auto& r : list) out.push_back(r.temporalReference);
  return out;
}

// A copy or skip run with both positions flattened by sum(), so whole run lists compare with ==
// and print readably.
struct Stretch {
  int64_t from, to;
  bool copy;
  bool operator==(const Stretch&) const = default;
};
std::vector<Stretch> runs(const ClipPlan& plan) {
  std::vector<Stretch> out;
  for (const auto& r : plan.runs) out.push_back(Stretch{r.from.sum(), r.to.sum(), r.copy});
  return out;
}
// gtest calls this to print a Stretch when an expectation fails, for example "copy 24100..25000".
void PrintTo(const Stretch& r, std::ostream* os) {
  *os << (r.copy ? "copy " : "skip ") << r.from << ".." << r.to;
}

// Each case gives in and out frames, the GOPs holding them and the GOP after gopOut (null after
// the last GOP). In the first case, frames 22 and 23 are leading B pictures of GOP 1, so they are
// re-encoded. The I (coded index 0) is copied, its B pictures (coded indexes 1 and 2) are skipped,
// and coded indexes 3 to 8 are copied up to the P at coded index 9. Coded index 6 is P30, which
// ends the clip, so there is no tail.
TEST(ClipPlan, ClipEndsGiveTheHeadTheCopyAndTheTail) {
  const PlanGop g0 = openGop(0), g1 = openGop(1), g2 = openGop(2, true);
  struct Case {
    const char* what;
    int in, out;
    const PlanGop &gopIn, &gopOut;
    const PlanGop* next;
    std::vector<int> head, headTr, tail, tailTr;
    int firstCopiedRef;
    std::vector<Stretch> runs;
  } cases[] = {
      // clang-format off
      {"leading B pictures two frames before the I: the I is copied, they are re-encoded",
       22, 30, g1, g1, &g2, {22, 23}, {0, 1}, {}, {}, 24,
       {{startOf(1, 0), startOf(1, 1), true}, {startOf(1, 1), startOf(1, 3), false},
        {startOf(1, 3), startOf(1, 9), true}}},
      {"the second leading B picture, to a B picture after the I",
       23, 25, g1, g1, &g2, {23}, {0}, {25}, {2}, 24,
       {{startOf(1, 0), startOf(1, 1), true}, {startOf(1, 1), startOf(1, 3), false}}},
      {"only leading B pictures: nothing copied",
       22, 23, g1, g1, &g2, {22, 23}, {0, 1}, {}, {}, 24, {}},
      {"an I picture alone: its leading B pictures passed over",
       24, 24, g1, g1, &g2, {}, {}, {}, {}, 24,
       {{startOf(1, 0), startOf(1, 1), true}, {startOf(1, 1), startOf(1, 3), false}}},
      {"a B picture after the I: the rest of the GOP re-encoded, the next copied from its start",
       25, 40, g1, g2, &g2, {25, 26, 27, 28, 29, 30, 31, 32, 33}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {40}, {6}, 34,
       {{12000 * 3, startOf(2, 6), true}}},
      {"an I picture to a P picture over two GOPs",
       12, 39, g0, g2, &g1, {}, {}, {}, {}, 12,
       {{startOf(0, 0), startOf(0, 1), true}, {startOf(0, 1), startOf(0, 3), false},
        {startOf(0, 3), startOf(2, 6), true}}},
      {"in the last GOP after its I: all re-encoded",
       37, 41, g2, g2, nullptr, {37, 38, 39, 40, 41}, {0, 1, 2, 3, 4}, {}, {}, 42, {}},
      // clang-format on
  };

  // SCOPED_TRACE labels every failure with the case's description.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ClipPlan plan = planClip(c.in, c.out, c.gopIn, c.gopOut, c.next);
    EXPECT_EQ(frames(plan.head), c.head);
    EXPECT_EQ(temporalReferences(plan.head), c.headTr);
    EXPECT_EQ(frames(plan.tail), c.tail);
    EXPECT_EQ(temporalReferences(plan.tail), c.tailTr);
    EXPECT_EQ(plan.firstCopiedRef, c.firstCopiedRef);
    EXPECT_EQ(runs(plan), c.runs);
    // In every case of the table, firstCopy() is non-null exactly when the plan has runs.
    EXPECT_EQ(plan.firstCopy() != nullptr, !c.runs.empty());
  }
}

TEST(ClipPlan, CopiedPicturesOfTheFirstGopCountTheirTemporalReferencesFromIn) {
  const PlanGop g1 = openGop(1), g2 = openGop(2, true);
  // Frame 23 has temporal reference 1. With it as in, copied pictures of GOP 1 get references
  // counted from 0 at frame 23.
  const ClipPlan plan = planClip(23, 30, g1, g1, &g2);
  // in (tr 1) becomes tr 0: every picture copied from the GOP, from the I
  // (coded index 0) to the last B before P33 (coded index 8) but for the
  // leading B pictures passed over, moves down by one.
  ASSERT_EQ(plan.patches.size(), 7u);
  for (size_t i = 0; i < plan.patches.size(); ++i) {
    // The seven patches cover coded index 0 and then coded indexes 3 to 8. Coded indexes 1 and 2
    // are the skipped leading B pictures, so patch i for i ≥ 1 is coded index i + 2. For example,
    // coded index 3 (temporal reference 5) becomes 4.
    const int coded = i == 0 ? 0 : int(i) + 2;
    EXPECT_EQ(plan.patches[i].start.sum(), startOf(1, coded));
    EXPECT_EQ(plan.patches[i].temporalReference, g1.pictures[size_t(coded)].temporalReference - 1);
  }
  // Frame 22 already has temporal reference 0, so no copied picture needs rewriting.
  EXPECT_TRUE(planClip(22, 30, g1, g1, &g2).patches.empty()) << "in has temporal reference 0";
}

TEST(ClipPlan, CopyRunsKnowTheirFirstPictureAndItsDecodingDelay) {
  const PlanGop g1 = openGop(1), g2 = openGop(2, true);
  const ClipPlan fromI = planClip(22, 30, g1, g1, &g2);
  ASSERT_NE(fromI.firstCopy(), nullptr);
  EXPECT_EQ(fromI.firstCopy()->first->frame, 24);
  EXPECT_EQ(fromI.firstCopy()->decodingDelay, 3)
      << "an I followed by two B pictures in coded order";
  // The last run starts at coded index 3, the P picture with offset 5, which is frame 22 + 5 = 27.
  EXPECT_EQ(fromI.runs.back().first->frame, 27);
  EXPECT_EQ(fromI.runs.back().decodingDelay, 3);
  const ClipPlan fromNext = planClip(25, 40, g1, g2, &g2);
  ASSERT_NE(fromNext.firstCopy(), nullptr);
  EXPECT_EQ(fromNext.firstCopy()->first->frame, 36) << "the next GOP's first coded picture";
}

TEST(ClipPlan, GopAccurateEndsMoveToPicturesThatCanBeCut) {
  const PlanGop g1 = openGop(1);
  struct Case {
    int frame, in, out;
  } cases[] = {{22, 24, 24}, {25, 24, 27}, {28, 24, 30}, {33, 24, 33}, {24, 24, 24}};
  for (const auto& c : cases) {
    EXPECT_EQ(snapInToGop(g1.pictures, c.frame), c.in) << c.frame;
    EXPECT_EQ(snapOutToGop(g1.pictures, c.frame), c.out) << c.frame;
  }
}

// The head's decoding times step one frame (ticks) apart and end one frame before next. In the
// first case, 6997 − 2·3003 = 991 and 991 + 3003 = 3994. The other cases show the limits applied.
// A time below 0 becomes 0. A time not above after moves to after + 1, after + 2. With no next,
// each time is pts − ticks. A time is never later than its pts, so a next of 90000 yields the pts
// themselves.
TEST(HeadDecodingTimes, OneFrameApartBeforeTheFirstCopiedPicture) {
  struct Case {
    const char* what;
    std::vector<int64_t> pts;
    std::optional<int64_t> next, after;
    double ticks;
    std::vector<int64_t> dts;
  } cases[] = {
      // clang-format off
      {"two leading B pictures before an I decoded three frames early", {10000, 13003}, 6997, {}, 3003, {991, 3994}},
      {"never below zero at the start of the output", {10000, 13600}, 6400, {}, 3600, {0, 2800}},
      {"after the last picture of the clip before", {10000, 13600}, 6400, 5000, 3600, {5001, 5002}},
      {"no copied picture: one frame before each is shown", {100000, 103600}, {}, {}, 3600, {96400, 100000}},
      {"a stream without reordering: decoded when shown", {10000, 13600}, 17200, {}, 3600, {10000, 13600}},
      {"never after the picture is shown", {10000, 13600}, 90000, {}, 3600, {10000, 13600}},
      // clang-format on
  };
  for (const auto& c : cases)
    EXPECT_EQ(headDecodingTimes(c.pts, c.next, c.after, c.ticks), c.dts) << c.what;
}

TEST(HeadDecodingTimes, AlwaysIncreaseAndPrecedeDisplay) {
  // A fixed seed makes the 2000 random trials repeat on every run.
  std::mt19937 random(7);
  for (int trial = 0; trial < 2000; ++trial) {
    const double ticks = std::uniform_int_distribution<int>(1500, 3754)(random);
    const int64_t clock = std::uniform_int_distribution<int64_t>(0, 200000)(random);
    std::vector<int64_t> pts;
    for (int k = 0, n = std::uniform_int_distribution<int>(1, 14)(random); k < n; ++k)
      pts.push_back(clock + int64_t(k * ticks));
    std::optional<int64_t> next, after;
    // next is absent in about one trial of four and may fall below clock. When present, after is
    // always below clock.
    if (random() % 4) next = clock + std::uniform_int_distribution<int64_t>(-40000, 60000)(random);
    if (random() % 2) after = clock - std::uniform_int_distribution<int64_t>(1, 20000)(random);
    const auto dts = headDecodingTimes(pts, next, after, ticks);
    ASSERT_EQ(dts.size(), pts.size());
    for (size_t k = 0; k < dts.size(); ++k) {
      EXPECT_LE(dts[k], pts[k]);
      EXPECT_GE(dts[k], 0);
      // Decoding times must increase strictly. The first must exceed after when it is given, else
      // -1, which together with the previous check means at least 0.
      EXPECT_GT(dts[k], k ? dts[k - 1] : after.value_or(-1));
    }
  }
}

}  // namespace
}  // namespace cinelle
