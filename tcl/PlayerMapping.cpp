/*
 * Implements the player mapping with int32 helpers that compute in 64 bits and cast back, so
 * overflow wraps and a zero divisor yields 0. init centres both strips in the canvas and selects
 * the whole movie. Each setter moves one end of the selection and derives that end's other
 * coordinates through vToP, fToP and pToV. Every conversion reads the fields left by the last init
 * and setter calls.
 */
#include "PlayerMapping.h"

#include <limits>

namespace cinelle::tcl {
namespace {

// 32-bit two's complement arithmetic without undefined behaviour.
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) + b); }
int32_t sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) - b); }
int32_t mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) * b); }
int32_t div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  // INT_MIN / -1 has no int32_t result; the wrapped answer is INT_MIN itself.
  if (a == std::numeric_limits<int32_t>::min() && b == -1) return a;
  return a / b;
}

// round(a * b / c): add 0.5 and truncate toward zero.
int32_t roundQuotient(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  // Truncation toward zero moves negatives up: -7.5 + 0.5 gives -7, and -2.6 + 0.5 = -2.1 gives
  // -2.
  const double x = static_cast<double>(a) * b / c + 0.5;
  return static_cast<int32_t>(static_cast<int64_t>(x));
}

}  // namespace

PlayerMapping PlayerMapping::init(int32_t vmin, int32_t vmax, int32_t npts, int32_t fwidth, int32_t zwidth,
                                  int32_t canvasWidth) {
  PlayerMapping m;
  m.vmin = vmin;
  m.vmax = vmax;
  m.fwidth = fwidth;
  m.zwidth = zwidth;
  // Centres the strip in the canvas: canvas 500 and width 400 give 50.
  m.fx0 = sub(canvasWidth, fwidth) / 2;
  m.zx0 = sub(canvasWidth, zwidth) / 2;
  m.p0 = 0;
  m.p1 = sub(npts, 1);
  m.v0 = vmin;
  m.v1 = vmax;
  m.f0 = m.fx0;
  m.f1 = add(m.fx0, fwidth);
  // Clamped to 1 so later quotients have a nonzero divisor: npts 1, or vmax at most vmin, still
  // give 1.
  m.np1 = npts < 2 ? 1 : npts - 1;
  m.vrange = vmax > vmin ? sub(vmax, vmin) : 1;
  return m;
}

// With vmin 0, vrange 100, fwidth 400 and fx0 50, v = 25 gives 25 * 400 / 100 + 50 = 150.
int32_t PlayerMapping::vToF(int32_t v) const { return add(div(mul(sub(v, vmin), fwidth), vrange), fx0); }

int32_t PlayerMapping::vToZ(int32_t v) const {
  if (v1 == v0) return zx0;
  return add(div(mul(sub(v, v0), zwidth), sub(v1, v0)), zx0);
}

int32_t PlayerMapping::zToV(int32_t z) const { return add(div(mul(sub(z, zx0), sub(v1, v0)), zwidth), v0); }

int32_t PlayerMapping::fToP(int32_t f) const { return div(mul(sub(f, fx0), np1), fwidth); }

int32_t PlayerMapping::zToP(int32_t z) const { return add(div(mul(sub(z, zx0), sub(p1, p0)), zwidth), p0); }

int32_t PlayerMapping::pToZ(int32_t p) const {
  if (p1 == p0) return zx0;
  return add(div(mul(sub(p, p0), zwidth), sub(p1, p0)), zx0);
}

int32_t PlayerMapping::pToV(int32_t p) const { return add(roundQuotient(p, vrange, np1), vmin); }

// With vmin 0, vrange 100 and np1 9, pToV(4) is 44.4 + 0.5, so 44, and vToP(44) is 3.96 + 0.5, so
// 4, the same point.
int32_t PlayerMapping::vToP(int32_t v) const { return roundQuotient(sub(v, vmin), np1, vrange); }

void PlayerMapping::setV0(int32_t v) {
  v0 = v;
  p0 = vToP(v);
  // f0 follows v directly, not the rounded p0, so it need not sit on a point.
  f0 = add(div(mul(fwidth, sub(v, vmin)), vrange), fx0);
}

void PlayerMapping::setV1(int32_t v) {
  v1 = v;
  p1 = vToP(v);
  f1 = add(div(mul(fwidth, sub(v, vmin)), vrange), fx0);
}

void PlayerMapping::setF0(int32_t f) {
  f0 = f;
  p0 = fToP(f);
  // v0 goes through p0, so it snaps to the value of a point while f0 keeps the f given.
  v0 = pToV(p0);
}

void PlayerMapping::setF1(int32_t f) {
  f1 = f;
  p1 = fToP(f);
  v1 = pToV(p1);
}

}  // namespace cinelle::tcl
