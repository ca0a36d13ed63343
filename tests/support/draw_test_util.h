// Small helpers shared by the drawing tests.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "core/surface.h"

namespace drawtest {

using Xy = std::pair<int, int>;  // (x, y)

// Pure white, written as it is.
inline framework::Pen Solid() {
  return framework::Pen{framework::PackRgb(255, 255, 255), 255, framework::Blend::kNone};
}

// White at 25/255: over black a pixel blended once reads 25 in every channel,
// blended twice 47, so a double paint shows.
inline framework::Pen Faint() {
  return framework::Pen{framework::PackRgb(255, 255, 255), 25, framework::Blend::kAlpha};
}
inline constexpr framework::Pixel kOnceOverBlack = framework::PackRgb(25, 25, 25);

// Every pixel that is not black, in row order.
inline std::vector<Xy> Painted(const framework::Surface& s) {
  std::vector<Xy> out;
  for (int y = 0; y < framework::Surface::kHeight; ++y) {
    for (int x = 0; x < framework::Surface::kWidth; ++x) {
      if (s.At(x, y) != 0) out.emplace_back(x, y);
    }
  }
  return out;
}

// The pixels that are not black and not `expected` (should be none).
inline std::vector<Xy> PaintedOtherThan(const framework::Surface& s, framework::Pixel expected) {
  std::vector<Xy> out;
  for (int y = 0; y < framework::Surface::kHeight; ++y) {
    for (int x = 0; x < framework::Surface::kWidth; ++x) {
      const framework::Pixel p = s.At(x, y);
      if (p != 0 && p != expected) out.emplace_back(x, y);
    }
  }
  return out;
}

// Row order, as Painted() reports.
inline std::vector<Xy> Sorted(std::vector<Xy> v) {
  std::sort(v.begin(), v.end(), [](const Xy& a, const Xy& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Pixels of the rectangle [x0, x1) x [y0, y1), in row order.
inline std::vector<Xy> Block(int x0, int y0, int x1, int y1) {
  std::vector<Xy> out;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) out.emplace_back(x, y);
  }
  return out;
}

}  // namespace drawtest
