// The pixel rule (PaintSpan) and filled rectangles.
#include "platform/surface.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kp {
namespace {

// Blends n pixels in place. Red and blue travel together in one 32-bit word
// (each product fits its 16-bit field), green on its own, and the division by
// 255 is the exact integer form floor(t / 255) == (t + 1 + (t >> 8)) >> 8 for
// 0 <= t <= 255 * 255, so the result is bit-identical to BlendChannel.
// Blocks of a fixed 8 pixels let the compiler vectorise even at -O2.
void BlendRun(Pixel* p, std::size_t n, Pixel colour, unsigned alpha) {
  const std::uint32_t inv = 255 - alpha;
  const std::uint32_t srcRb = (colour & 0x00FF00FFu) * alpha;
  const std::uint32_t srcG = ((colour >> 8) & 0xFFu) * alpha;
  const auto blend = [=](Pixel d) -> Pixel {
    std::uint32_t rb = (d & 0x00FF00FFu) * inv + srcRb;
    std::uint32_t g = ((d >> 8) & 0xFFu) * inv + srcG;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    g = (g + 1 + (g >> 8)) >> 8;
    return rb | (g << 8);
  };
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    Pixel* b = p + i;
    for (std::size_t j = 0; j < kBlock; ++j) b[j] = blend(b[j]);
  }
  for (; i < n; ++i) p[i] = blend(p[i]);
}

// The colour is copied first: read through the pen it could alias the pixels,
// which would keep the compiler from vectorising.
void WriteRun(Pixel* p, std::size_t n, const Pixel colour) {
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    Pixel* b = p + i;
    for (std::size_t j = 0; j < kBlock; ++j) b[j] = colour;
  }
  for (; i < n; ++i) p[i] = colour;
}

void PaintRun(Pixel* p, std::size_t n, const Pen& pen) {
  if (pen.blend == BlendMode::kNone || pen.alpha == 255) {
    WriteRun(p, n, pen.colour);
  } else if (pen.alpha != 0) {
    BlendRun(p, n, pen.colour, pen.alpha);
  }
}

// The first pixel index whose centre i + 0.5 is at or after `edge`, limited to
// [0, limit]. In the range where ceil is taken, edge - 0.5 is exact.
int FirstCentreFrom(double edge, int limit) {
  if (!(edge > 0.5)) return 0;
  if (edge > limit - 0.5) return limit;
  return static_cast<int>(std::ceil(edge - 0.5));
}

}  // namespace

void PaintSpan(Surface& surface, const Pen& pen, int y, int x0, int x1) {
  assert(y >= 0 && y < Surface::kHeight && x0 >= 0 && x1 <= Surface::kWidth);
  if (x0 >= x1) return;
  PaintRun(surface.Row(y) + x0, static_cast<std::size_t>(x1 - x0), pen);
}

// Edges are x and x + width as computed in double: a pixel is covered when
// x <= centre < x + width, which makes the half-open rectangles of a tiling
// cover every pixel once. NaN anywhere (also -inf + inf) covers nothing.
void FillRect(Surface& surface, const Pen& pen, double x, double y, double width, double height) {
  const double right = x + width;
  const double bottom = y + height;
  if (std::isnan(x) || std::isnan(y) || std::isnan(right) || std::isnan(bottom)) return;
  const int x0 = FirstCentreFrom(x, Surface::kWidth);
  const int x1 = FirstCentreFrom(right, Surface::kWidth);
  const int y0 = FirstCentreFrom(y, Surface::kHeight);
  const int y1 = FirstCentreFrom(bottom, Surface::kHeight);
  if (x0 >= x1 || y0 >= y1) return;
  if (x0 == 0 && x1 == Surface::kWidth) {
    // Whole rows are contiguous: one run (the fade overlay of every frame).
    PaintRun(surface.Row(y0), static_cast<std::size_t>(y1 - y0) * Surface::kWidth, pen);
    return;
  }
  for (int row = y0; row < y1; ++row) PaintSpan(surface, pen, row, x0, x1);
}

}  // namespace kp
