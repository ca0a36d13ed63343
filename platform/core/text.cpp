// Text in the built-in font.
//
// Bytes outside 32-127 are dropped first: they draw nothing and take no room.
// The N remaining characters form a bitmap of 8N x 16 glyph pixels whose
// top-left corner is at (x, y), each glyph pixel stretched to sx by sy.
// Surface pixel (px, py) is painted iff its centre falls in a set glyph pixel:
//   gx = floor((px + 0.5 - x) / sx),  gy = floor((py + 0.5 - y) / sy)
// (evaluated in double, in that order), 0 <= gx < 8N, 0 <= gy < 16. Mapping
// back from the surface leaves no gaps at any real scale and reaches each
// surface pixel once, so none is blended twice. Only the on-screen rows and
// columns of the text's box are visited. A scale that is not a positive finite
// number, or a position that is not finite, draws nothing.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/font.h"
#include "core/surface.h"

namespace framework {
namespace {

// Glyph-pixel index of surface pixel p along one axis, as a double so that
// far-off pixels need no integer conversion.
double GlyphIndex(int p, double origin, double scale) {
  return std::floor((p + 0.5 - origin) / scale);
}

// The smallest p in [0, limit] whose glyph index is >= bound (limit if none).
// The index never decreases with p, so a binary search finds it.
int FirstAtLeast(double bound, double origin, double scale, int limit) {
  int lo = 0, hi = limit;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (GlyphIndex(mid, origin, scale) >= bound) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace

void PaintText(Surface& surface, const Pen& pen, double sx, double sy, std::string_view text,
               double x, double y) {
  if (!(std::isfinite(sx) && sx > 0.0 && std::isfinite(sy) && sy > 0.0)) return;
  if (!(std::isfinite(x) && std::isfinite(y))) return;
  std::size_t count = 0;
  for (const char c : text) count += HasGlyph(static_cast<unsigned char>(c)) ? 1 : 0;
  if (count == 0) return;

  constexpr int kW = Surface::kWidth;
  constexpr int kH = Surface::kHeight;
  const double width = static_cast<double>(count) * kGlyphWidth;
  const int col0 = FirstAtLeast(0.0, x, sx, kW);
  const int col1 = FirstAtLeast(width, x, sx, kW);
  const int row0 = FirstAtLeast(0.0, y, sy, kH);
  const int row1 = FirstAtLeast(kGlyphHeight, y, sy, kH);
  if (col0 >= col1 || row0 >= row1) return;

  // The visible columns fall into runs that share one glyph column (the glyph
  // index never decreases with the column), and the visible rows into groups
  // that share one glyph row, so the spans of a group are worked out once.
  // Run i covers columns [runStart[i], runStart[i + 1]).
  std::array<int, kW + 1> runStart;
  std::array<const GlyphRows*, kW> runGlyph;
  std::array<std::uint8_t, kW> runBit;
  std::size_t runCount = 0;
  std::size_t lastIndex = 0;
  std::size_t seen = 0;  // characters of the text passed so far
  std::size_t pos = 0;   // bytes of the text passed so far
  const GlyphRows* current = nullptr;
  for (int px = col0; px < col1; ++px) {
    const auto g = static_cast<std::size_t>(GlyphIndex(px, x, sx));
    if (runCount > 0 && g == lastIndex) continue;
    const std::size_t want = g / kGlyphWidth;  // which character
    while (seen <= want) {
      const auto c = static_cast<unsigned char>(text[pos++]);
      if (!HasGlyph(c)) continue;
      current = &Glyph(c);
      ++seen;
    }
    runStart[runCount] = px;
    runGlyph[runCount] = current;
    runBit[runCount] = static_cast<std::uint8_t>(0x80u >> (g % kGlyphWidth));
    ++runCount;
    lastIndex = g;
  }
  runStart[runCount] = col1;

  // Spans are separated by a clear run, so at most every other pixel starts one.
  std::array<Span, kW / 2 + 1> spans;
  int py = row0;
  while (py < row1) {
    const double gy = GlyphIndex(py, y, sy);
    int groupEnd = py + 1;
    while (groupEnd < row1 && GlyphIndex(groupEnd, y, sy) == gy) ++groupEnd;
    const auto row = static_cast<std::size_t>(gy);

    std::size_t count = 0;
    for (std::size_t i = 0; i < runCount; ++i) {
      if (((*runGlyph[i])[row] & runBit[i]) == 0) continue;
      const int x0 = runStart[i], x1 = runStart[i + 1];
      if (count > 0 && spans[count - 1].x1 == x0) {
        spans[count - 1].x1 = x1;
      } else {
        spans[count++] = {x0, x1};
      }
    }
    PaintSpans(surface, pen, py, groupEnd, spans.data(), count);
    py = groupEnd;
  }
}

int TextWidth(std::string_view text) {
  std::int64_t width = 0;
  for (const char c : text) {
    if (HasGlyph(static_cast<unsigned char>(c))) width += kGlyphWidth;
  }
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  return static_cast<int>(width < kMax ? width : kMax);
}

}  // namespace framework
