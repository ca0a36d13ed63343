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

#include "platform/font.h"
#include "platform/surface.h"

namespace kp {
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

void DrawText(Surface& surface, const Pen& pen, double sx, double sy, std::string_view text,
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

  // Per visible column: its glyph and the bit of its glyph column. The glyph
  // index grows with the column, so one forward walk over the text serves.
  std::array<const GlyphRows*, kW> glyphOf{};
  std::array<std::uint8_t, kW> bitOf{};
  std::size_t seen = 0;  // characters of the text passed so far
  std::size_t pos = 0;   // bytes of the text passed so far
  const GlyphRows* current = nullptr;
  for (int px = col0; px < col1; ++px) {
    const auto g = static_cast<std::size_t>(GlyphIndex(px, x, sx));
    const std::size_t want = g / kGlyphWidth;  // which character
    while (seen <= want) {
      const auto c = static_cast<unsigned char>(text[pos++]);
      if (!HasGlyph(c)) continue;
      current = &Glyph(c);
      ++seen;
    }
    glyphOf[px] = current;
    bitOf[px] = static_cast<std::uint8_t>(0x80u >> (g % kGlyphWidth));
  }

  for (int py = row0; py < row1; ++py) {
    const auto gy = static_cast<std::size_t>(GlyphIndex(py, y, sy));
    int px = col0;
    while (px < col1) {
      while (px < col1 && ((*glyphOf[px])[gy] & bitOf[px]) == 0) ++px;
      const int start = px;
      while (px < col1 && ((*glyphOf[px])[gy] & bitOf[px]) != 0) ++px;
      if (start < px) PaintSpan(surface, pen, py, start, px);
    }
  }
}

int MeasureText(std::string_view text) {
  std::int64_t width = 0;
  for (const char c : text) {
    if (HasGlyph(static_cast<unsigned char>(c))) width += kGlyphWidth;
  }
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  return static_cast<int>(width < kMax ? width : kMax);
}

}  // namespace kp
