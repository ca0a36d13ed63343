#include "platform/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kp {
namespace {

// Source index under the centre of destination pixel i of n: floor((i + 1/2) * srcN / n).
int SourceIndex(int i, int n, int srcN) {
  return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * srcN /
                          (2 * static_cast<std::int64_t>(n)));
}

}  // namespace

ScaledRect FitFourByThree(int dstW, int dstH) {
  ScaledRect r;
  if (dstW <= 0 || dstH <= 0) return r;
  const std::int64_t w = dstW;
  const std::int64_t h = dstH;
  if (w * Surface::kHeight >= h * Surface::kWidth) {
    // Wider than 4:3 (or exactly): full height, bars left and right.
    r.height = dstH;
    r.width = static_cast<int>(h * Surface::kWidth / Surface::kHeight);
  } else {
    r.width = dstW;
    r.height = static_cast<int>(w * Surface::kHeight / Surface::kWidth);
  }
  r.x = (dstW - r.width) / 2;
  r.y = (dstH - r.height) / 2;
  return r;
}

void ScaleNearest(const Surface& src, std::uint32_t* dst, int dstW, int dstH, int pitchPixels) {
  if (dst == nullptr || dstW <= 0 || dstH <= 0 || pitchPixels < dstW) return;
  const ScaledRect r = FitFourByThree(dstW, dstH);
  const std::size_t pitch = static_cast<std::size_t>(pitchPixels);
  const auto row = [&](int y) { return dst + static_cast<std::size_t>(y) * pitch; };
  const auto black = [](std::uint32_t* p, int n) {
    if (n > 0) std::fill_n(p, n, std::uint32_t{0});
  };

  if (r.width <= 0 || r.height <= 0) {
    for (int y = 0; y < dstH; ++y) black(row(y), dstW);
    return;
  }

  // One table per call: its cost is one entry per column, the copy's is one per pixel.
  thread_local std::vector<int> columns;
  columns.resize(static_cast<std::size_t>(r.width));
  for (int i = 0; i < r.width; ++i) {
    columns[static_cast<std::size_t>(i)] = SourceIndex(i, r.width, Surface::kWidth);
  }
  const int* const cols = columns.data();

  for (int y = 0; y < r.y; ++y) black(row(y), dstW);
  int previousSource = -1;
  for (int j = 0; j < r.height; ++j) {
    std::uint32_t* out = row(r.y + j);
    black(out, r.x);
    black(out + r.x + r.width, dstW - r.x - r.width);
    const int sy = SourceIndex(j, r.height, Surface::kHeight);
    if (sy == previousSource) {
      // Same source row as the line above: copy that line.
      std::memcpy(out + r.x, row(r.y + j - 1) + r.x,
                  static_cast<std::size_t>(r.width) * sizeof(std::uint32_t));
      continue;
    }
    previousSource = sy;
    const Pixel* in = src.Row(sy);
    std::uint32_t* o = out + r.x;
    for (int i = 0; i < r.width; ++i) o[i] = in[cols[i]];
  }
  for (int y = r.y + r.height; y < dstH; ++y) black(row(y), dstW);
}

}  // namespace kp
