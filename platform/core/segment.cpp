// Line segments.
//
// Rules:
// - A coordinate addresses the pixel it falls in (floor). The segment runs
//   from the centre of pixel (X1, Y1) = floor(x1, y1) to the centre of pixel
//   (X2, Y2) = floor(x2, y2), stepping one pixel at a time along the major
//   axis (the one with the larger |delta|; x on a diagonal). The end pixel's
//   step is not part of the body; lastPixel adds that one pixel, one pixel
//   whatever the thickness. A segment from a pixel to itself has no body.
// - For each major step i the minor coordinate is the exact line rounded half
//   up, computed on its own in 64-bit integers (not accumulated), so drawing
//   can start at the first major coordinate on the surface.
// - Thickness n = round(thickness) clamped to [1, 2048] (NaN or <= 0: 1). An
//   x-major segment gives each of its columns a vertical run of n pixels
//   starting n / 2 (integer division) above the line: for n = 2 the rows y - 1
//   and y, so (0, 240)-(640, 240) covers rows 239-240, the middle two of the
//   surface. A y-major segment likewise gives each row a run of n pixels
//   starting n / 2 left of it: (320, 0)-(320, 480) covers columns 319-320.
//   Each major step is visited once and paints one run, so no pixel is
//   painted twice in one call.
// - NaN in any coordinate draws nothing. An infinite coordinate stands for the
//   largest finite double of its sign. A segment with an end beyond +-2^24 is
//   first shortened along itself, by exact halving, to ends within +-2^25
//   that keep all of its part inside [-2^24, 2^24]^2 (a line that misses that
//   square draws nothing). Segments inside it follow the rules above exactly;
//   the others run between the shortened ends, which lie on the real segment
//   to within ~1e-6 pixel. Only major coordinates on the surface are
//   visited and each run is clipped to it, so the cost is bounded by the part
//   on screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/surface.h"

namespace framework {
namespace {

constexpr double kBox = 16777216.0;  // 2^24
constexpr int kMaxThickness = 2048;

struct Point {
  double x;
  double y;
};

// Which sides of the box a point lies beyond (0: inside).
unsigned Outcode(const Point& p, double edge) {
  return (p.x < -edge ? 1u : 0u) | (p.x > edge ? 2u : 0u) | (p.y < -edge ? 4u : 0u) |
         (p.y > edge ? 8u : 0u);
}

// Halving is exact, so a midpoint is off the true line only by the rounding
// of its own sum, and that error halves again with every later step. This
// keeps the result on the line far better than intersecting the box edges in
// double would, which cancels catastrophically when both ends are ~1e30.
Point Mid(const Point& a, const Point& b) { return {a.x * 0.5 + b.x * 0.5, a.y * 0.5 + b.y * 0.5}; }

// Moves `out` along the segment towards `in` (inside the box) until it lies
// within twice the box, dropping only parts wholly outside the box.
void PullTowards(Point& out, Point in) {
  while (Outcode(out, 2 * kBox) != 0) {
    const Point m = Mid(out, in);
    if (Outcode(m, kBox) != 0) {
      out = m;
    } else {
      in = m;
    }
  }
}

// Shortens the segment a-b, along itself, to endpoints within twice the box
// that keep all of its part inside the box; false if it misses the box.
bool ReduceToBox(Point& a, Point& b) {
  // Find a point of the segment inside the box. If the midpoint lies beyond a
  // side, so does one of the ends (it is their average), and that half is
  // wholly beyond that side: drop it. Ends on a common outer side: a miss.
  // Each step halves the segment, so the loop is bounded by the exponent
  // range; the cap only guards against surprises.
  Point p = a, q = b;
  Point inside{};
  for (int step = 0;; ++step) {
    const unsigned cp = Outcode(p, kBox), cq = Outcode(q, kBox);
    if ((cp & cq) != 0 || step > 4096) return false;
    if (cp == 0 || cq == 0) {
      inside = cp == 0 ? p : q;
      break;
    }
    const Point m = Mid(p, q);
    const unsigned cm = Outcode(m, kBox);
    if (cm == 0) {
      inside = m;
      break;
    }
    if ((cm & cp) != 0) {
      p = m;
    } else {
      q = m;
    }
  }
  if (Outcode(a, kBox) != 0) PullTowards(a, inside);
  if (Outcode(b, kBox) != 0) PullTowards(b, inside);
  return true;
}

double Finite(double v) {
  constexpr double kMax = std::numeric_limits<double>::max();
  return std::clamp(v, -kMax, kMax);
}

// floor(num / den) for den > 0.
std::int64_t FloorDiv(std::int64_t num, std::int64_t den) {
  std::int64_t q = num / den;
  if ((num % den) != 0 && num < 0) --q;
  return q;
}

int Thickness(double thickness) {
  if (!(thickness > 0.0)) return 1;
  if (thickness >= kMaxThickness) return kMaxThickness;
  return std::max(1, static_cast<int>(std::lround(thickness)));
}

// Clips [a, a + n) to [0, limit); false if nothing is left.
bool ClipRun(std::int64_t a, int n, int limit, int& lo, int& hi) {
  const std::int64_t l = std::max<std::int64_t>(a, 0);
  const std::int64_t h = std::min<std::int64_t>(a + n, limit);
  if (l >= h) return false;
  lo = static_cast<int>(l);
  hi = static_cast<int>(h);
  return true;
}

// The major-axis steps i in [0, count) whose coordinate start + i * dir lies
// in [0, limit).
void StepsOnSurface(std::int64_t start, int dir, std::int64_t count, int limit, std::int64_t& first,
                    std::int64_t& last) {
  if (dir > 0) {
    first = std::max<std::int64_t>(0, -start);
    last = std::min<std::int64_t>(count, limit - start);
  } else {
    first = std::max<std::int64_t>(0, start - (limit - 1));
    last = std::min<std::int64_t>(count, start + 1);
  }
}

}  // namespace

void PaintSegment(Surface& surface, const Pen& pen, double thickness, double x1, double y1,
                  double x2, double y2, bool lastPixel) {
  if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
  Point a{Finite(x1), Finite(y1)};
  Point b{Finite(x2), Finite(y2)};
  if (!ReduceToBox(a, b)) return;

  const auto ax = static_cast<std::int64_t>(std::floor(a.x));
  const auto ay = static_cast<std::int64_t>(std::floor(a.y));
  const auto bx = static_cast<std::int64_t>(std::floor(b.x));
  const auto by = static_cast<std::int64_t>(std::floor(b.y));
  const int n = Thickness(thickness);
  const int back = n / 2;
  constexpr int kW = Surface::kWidth;
  constexpr int kH = Surface::kHeight;

  const std::int64_t dx = bx - ax;
  const std::int64_t dy = by - ay;
  const std::int64_t adx = dx < 0 ? -dx : dx;
  const std::int64_t ady = dy < 0 ? -dy : dy;
  if (adx >= ady && adx > 0) {
    // x-major: columns with equal y are gathered into horizontal stretches,
    // each painted as n row spans.
    const int dir = dx > 0 ? 1 : -1;
    std::int64_t first = 0, last = 0;
    StepsOnSurface(ax, dir, adx, kW, first, last);
    const auto yAt = [&](std::int64_t i) { return ay + FloorDiv(2 * i * dy + adx, 2 * adx); };
    const auto flush = [&](std::int64_t i0, std::int64_t i1, std::int64_t y) {
      const std::int64_t c0 = ax + (dir > 0 ? i0 : -(i1 - 1));
      const std::int64_t c1 = c0 + (i1 - i0);
      int r0 = 0, r1 = 0;
      if (!ClipRun(y - back, n, kH, r0, r1)) return;
      for (int r = r0; r < r1; ++r) {
        PaintSpan(surface, pen, r, static_cast<int>(c0), static_cast<int>(c1));
      }
    };
    std::int64_t runStart = first;
    std::int64_t runY = first < last ? yAt(first) : 0;
    for (std::int64_t i = first + 1; i < last; ++i) {
      const std::int64_t y = yAt(i);
      if (y != runY) {
        flush(runStart, i, runY);
        runStart = i;
        runY = y;
      }
    }
    if (first < last) flush(runStart, last, runY);
  } else if (ady > 0) {
    const int dir = dy > 0 ? 1 : -1;
    std::int64_t first = 0, last = 0;
    StepsOnSurface(ay, dir, ady, kH, first, last);
    for (std::int64_t i = first; i < last; ++i) {
      const std::int64_t x = ax + FloorDiv(2 * i * dx + ady, 2 * ady);
      int c0 = 0, c1 = 0;
      if (!ClipRun(x - back, n, kW, c0, c1)) continue;
      PaintSpan(surface, pen, static_cast<int>(ay + i * dir), c0, c1);
    }
  }

  if (lastPixel && bx >= 0 && bx < kW && by >= 0 && by < kH) {
    PaintSpan(surface, pen, static_cast<int>(by), static_cast<int>(bx), static_cast<int>(bx) + 1);
  }
}

}  // namespace framework
