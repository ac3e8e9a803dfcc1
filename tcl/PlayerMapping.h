// The timeline mapping of the player panel: between a value v (a frame
// number), a point index p, an x position f on the master strip (the whole
// movie) and an x position z on the focus strip (the selected clip
// stretched over it), plus the selected clip in v, p and f.
//
// Arithmetic is 32-bit signed with wrap-around, products before quotients,
// quotients truncated toward zero. Conversions between p and v round: the
// quotient is formed in double precision, 0.5 is added and the sum
// truncated toward zero. A quotient whose divisor is 0 (a zero strip width,
// or any conversion before init) is 0 instead of ending the process.
#pragma once

#include <cstdint>

namespace cinelle::tcl {

struct PlayerMapping {
  int32_t vmin = 0, vmax = 0;
  int32_t fwidth = 0, zwidth = 0;
  int32_t fx0 = 0, zx0 = 0;
  int32_t p0 = 0, p1 = 0;
  int32_t v0 = 0, v1 = 0;
  int32_t f0 = 0, f1 = 0;
  int32_t np1 = 0;     // point steps, never 0 after init
  int32_t vrange = 0;  // value steps, never 0 after init

  static PlayerMapping init(int32_t vmin, int32_t vmax, int32_t npts, int32_t fwidth, int32_t zwidth,
                            int32_t canvasWidth);

  int32_t vToF(int32_t v) const;
  int32_t vToZ(int32_t v) const;
  int32_t zToV(int32_t z) const;
  int32_t fToP(int32_t f) const;
  int32_t zToP(int32_t z) const;
  int32_t pToZ(int32_t p) const;
  int32_t pToV(int32_t p) const;
  int32_t vToP(int32_t v) const;

  void setV0(int32_t v);
  void setV1(int32_t v);
  void setF0(int32_t f);
  void setF1(int32_t f);
};

}  // namespace cinelle::tcl
