#include "ClipPlan.h"

#include <algorithm>
#include <cmath>

namespace cinelle {

namespace {

bool isReference(const PlanPicture& p) { return p.type == kIPicture || p.type == kPPicture; }

// Index of the picture shown as frame, or -1.
int indexOf(const std::vector<PlanPicture>& pictures, int frame) {
  for (size_t i = 0; i < pictures.size(); ++i)
    if (pictures[i].frame == frame) return int(i);
  return -1;
}

// The I picture of the GOP shown first at or after frame, or -1.
int firstIFrom(const std::vector<PlanPicture>& pictures, int frame) {
  int best = -1;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const PlanPicture& p = pictures[i];
    if (p.type == kIPicture && p.frame >= frame &&
        (best < 0 || p.frame < pictures[size_t(best)].frame))
      best = int(i);
  }
  return best;
}

// The first picture starting at or after `from` in gop, then in next; with
// the frames between its decoding and its display.
void describeRun(CopyRun& run, const PlanGop& gop, const PlanGop* next) {
  for (const PlanGop* g : {&gop, next}) {
    if (!g) continue;
    const auto& list = g->pictures;
    for (size_t i = 0; i < list.size(); ++i) {
      if (before(list[i].start, run.from)) continue;
      int bCount = 0;
      for (size_t j = i + 1; j < list.size() && list[j].type == kBPicture; ++j) ++bCount;
      run.first = list[i];
      run.decodingDelay = list[i].type == kBPicture ? 0 : bCount + 1;
      return;
    }
  }
}

// Appends [from, to) to the runs, joining it to the last run of its kind.
void addRun(std::vector<CopyRun>& runs, StreamPos from, StreamPos to, bool copy) {
  if (!before(from, to)) return;
  if (!runs.empty() && runs.back().copy == copy && runs.back().to == from)
    runs.back().to = to;
  else
    runs.push_back(CopyRun{from, to, copy, std::nullopt, 0});
}

}  // namespace

bool before(StreamPos a, StreamPos b) { return a.sum() < b.sum(); }

const CopyRun* ClipPlan::firstCopy() const {
  for (const CopyRun& run : runs)
    if (run.copy) return &run;
  return nullptr;
}

int snapInToGop(const std::vector<PlanPicture>& gop, int in) {
  const int i = firstIFrom(gop, 0);
  return i >= 0 ? gop[size_t(i)].frame : in;
}

int snapOutToGop(const std::vector<PlanPicture>& gop, int out) {
  int best = -1;
  for (const PlanPicture& p : gop)
    if (isReference(p) && p.frame >= out && (best < 0 || p.frame < best)) best = p.frame;
  return best >= 0 ? best : out;
}

namespace {

// The copy, as runs of pictures from in's GOP's picture copyIndex (-1: the
// copy starts after that GOP): in the first GOP the B pictures shown before
// the first copied picture are passed over, and the temporal references
// move down by trIn.
void planCopy(ClipPlan& plan, const PlanGop& gopIn, int copyIndex, const PlanGop* next) {
  const auto& picsIn = gopIn.pictures;
  if (copyIndex >= 0) {
    StreamPos position = plan.copyStart;
    for (size_t i = size_t(copyIndex); i < picsIn.size(); ++i) {
      const PlanPicture& p = picsIn[i];
      if (!before(p.start, plan.copyEnd)) break;
      const StreamPos end = i + 1 < picsIn.size() ? picsIn[i + 1].start : gopIn.end;
      position = end;
      const bool copy = p.frame >= plan.firstCopiedRef;
      if (copy && plan.trIn != 0)
        plan.patches.push_back(TemporalReferencePatch{p.start, p.temporalReference - plan.trIn});
      addRun(plan.runs, p.start, end, copy);
    }
    addRun(plan.runs, position, plan.copyEnd, true);
  } else {
    addRun(plan.runs, plan.copyStart, plan.copyEnd, true);
  }
  for (CopyRun& run : plan.runs)
    if (run.copy) describeRun(run, gopIn, next);
}

}  // namespace

ClipPlan planClip(int in, int out, const PlanGop& gopIn, const PlanGop& gopOut,
                  const PlanGop* next) {
  ClipPlan plan;
  plan.in = in;
  plan.out = out;
  const auto& picsIn = gopIn.pictures;
  const auto& picsOut = gopOut.pictures;

  plan.startA = gopIn.end;
  plan.endA = gopOut.end;
  for (const PlanPicture& p : picsIn)
    if (p.frame >= in) {
      plan.startA = p.start;
      break;
    }
  for (const PlanPicture& p : picsOut)
    if (p.frame > out) {
      plan.endA = p.start;
      break;
    }

  // The copy starts at the I picture shown first from in on, else at the
  // end of in's GOP.
  const int i0 = indexOf(picsIn, in);
  plan.trIn = i0 >= 0 ? picsIn[size_t(i0)].temporalReference : in - gopIn.firstFrame;
  const int copyIndex = i0 >= 0 ? firstIFrom(picsIn, in) : -1;
  if (copyIndex >= 0) {
    plan.copyStart = picsIn[size_t(copyIndex)].start;
    plan.firstCopiedRef = picsIn[size_t(copyIndex)].frame;
  } else {
    plan.copyStart = gopIn.end;
    plan.firstCopiedRef =
        gopIn.endsSource || gopIn.nextFirstFrame < 0 ? out + 1 : gopIn.nextFirstFrame;
  }

  // The copy ends at the first reference picture shown after out.
  plan.copyEnd = gopOut.end;
  size_t tailIndex = picsOut.size();
  for (size_t i = 0; i < picsOut.size(); ++i)
    if (isReference(picsOut[i]) && picsOut[i].frame > out) {
      plan.copyEnd = picsOut[i].start;
      tailIndex = i;
      break;
    }

  // Head: the frames shown from in before the copy, in display order.
  for (int f = in; f < std::min(plan.firstCopiedRef, out + 1); ++f)
    if (const int i = indexOf(picsIn, f); i >= 0)
      plan.head.push_back(Reencoded{picsIn[size_t(i)], int(plan.head.size())});

  planCopy(plan, gopIn, copyIndex, next);

  // Tail: the frames up to out coded after the copy's end.
  const int trBase = &gopOut == &gopIn ? plan.trIn : 0;
  for (size_t i = tailIndex; i < picsOut.size(); ++i) {
    const PlanPicture& p = picsOut[i];
    if (p.frame >= plan.firstCopiedRef && p.frame <= out)
      plan.tail.push_back(Reencoded{p, p.temporalReference - trBase});
  }
  return plan;
}

std::vector<int64_t> headDecodingTimes(const std::vector<int64_t>& pts,
                                       std::optional<int64_t> nextDts, std::optional<int64_t> after,
                                       double ticksPerFrame) {
  const size_t n = pts.size();
  std::vector<int64_t> dts(n);
  int64_t low = after ? std::max<int64_t>(*after + 1, 0) : 0;
  for (size_t k = 0; k < n; ++k) {
    const int64_t wanted = nextDts ? *nextDts - std::llround(double(n - k) * ticksPerFrame)
                                   : pts[k] - std::llround(ticksPerFrame);
    dts[k] = std::min(pts[k], std::max(wanted, low));
    low = dts[k] + 1;
  }
  return dts;
}

}  // namespace cinelle
