// The plan of one clip [in, out] (display-order frames, both included): which
// coded pictures of the source are copied as they stand, which are
// re-encoded as intra pictures at the head and the tail, the byte runs copied
// or passed over, and the temporal references rewritten. Planning reads
// nothing: it works on the pictures of the GOPs involved with their
// positions, so the cut points can be checked without files.
//
//   PlanGop in = ..., out = ..., next = ...;   // from the movie index
//   ClipPlan plan = planClip(in, out, gopIn, gopOut, &gopNext);
//
// The copy starts at an I picture: the one of in's GOP shown first at or
// after in, else the next GOP's first picture. The pictures shown from in
// before it are re-encoded (the head), and B pictures coded after it but
// shown before it are left out (their forward reference is not in the
// output). The copy ends before the first reference picture shown after out;
// the pictures up to out coded after that are re-encoded (the tail).
#pragma once

#include <optional>
#include <vector>

#include "BitStream.h"
#include "Mpeg2Syntax.h"
#include "VideoRecords.h"

namespace cinelle {

// One coded picture of the source.
struct PlanPicture {
  int frame = -1;
  int type = kUnknownPicture;
  int temporalReference = 0;
  StreamPos start = kNoPos;                  // first byte of its start code
  const SequenceHeader* sequence = nullptr;  // its sequence's parameters, for re-encoding
  FrameDisplay display;                      // MPEG-2: how it is shown, kept when re-encoded
  bool field = false;                        // an MPEG-2 field picture
  bool ownMatrices = false;                  // MPEG-2: it carries a quant matrix extension
};

// A GOP of the source: its pictures in coded order and where its bytes end.
struct PlanGop {
  int firstFrame = 0;  // in display order
  std::vector<PlanPicture> pictures;
  StreamPos end = kNoPos;  // the next GOP's (or sequence header's) first byte, or the source's end
  bool endsSource = false;
  int nextFirstFrame = -1;  // first frame of the GOP after it, -1 when there is none
};

// A picture written as an intra picture, with its output temporal reference.
struct Reencoded {
  PlanPicture picture;
  int temporalReference = 0;
};

// A stretch of the source's video stream, copied or passed over (the
// pictures left out; a system stream's audio in it is still copied).
struct CopyRun {
  StreamPos from, to;
  bool copy = true;
  // The picture the run starts with, and for a reference picture the frames
  // between its decoding and its display (the B pictures coded after it,
  // plus one); for output times where the source packet has none of its own.
  std::optional<PlanPicture> first;
  int decodingDelay = 0;
};

// A copied picture whose temporal reference changes.
struct TemporalReferencePatch {
  StreamPos start;  // of the picture's start code
  int temporalReference = 0;
};

struct ClipPlan {
  int in = 0, out = 0;
  int trIn = 0;  // temporal reference of in's picture: the head's pictures count from it
  // The video positions of in's picture (the first of in's GOP in coded
  // order shown at or after in) and of the first picture shown after out:
  // the clip's stretch of the source for its audio.
  StreamPos startA, endA;
  // [copyStart, copyEnd): the bytes copied, possibly empty.
  StreamPos copyStart, copyEnd;
  int firstCopiedRef = 0;  // the first frame shown from the copy (or after the head)
  std::vector<Reencoded> head, tail;
  std::vector<CopyRun> runs;
  std::vector<TemporalReferencePatch> patches;

  // The first run copied, which starts with the first picture of the copy.
  const CopyRun* firstCopy() const;
};

// True when a lies before b in the stream.
bool before(StreamPos a, StreamPos b);

// GOP-accurate ends: in moves to the first I picture of its GOP in display
// order, out to the first I or P picture at or after it in its GOP.
int snapInToGop(const std::vector<PlanPicture>& gop, int in);
int snapOutToGop(const std::vector<PlanPicture>& gop, int out);

// The plan of [in, out] (in <= out) with in in gopIn and out in gopOut (the
// same object when they are one GOP); next is the GOP after gopIn, or null.
ClipPlan planClip(int in, int out, const PlanGop& gopIn, const PlanGop& gopOut,
                  const PlanGop* next);

// Decoding times for re-encoded head pictures shown at pts (increasing):
// one frame apart, the last one frame before nextDts (the decoding time of
// the picture after them; when unknown, one frame before each is shown),
// never after a picture is shown, strictly increasing and after `after`
// (the decoding time written last), never below zero.
std::vector<int64_t> headDecodingTimes(const std::vector<int64_t>& pts,
                                       std::optional<int64_t> nextDts, std::optional<int64_t> after,
                                       double ticksPerFrame);

}  // namespace cinelle
