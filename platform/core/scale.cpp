#include "core/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace framework {
namespace {

// Source index under the centre of destination pixel i of n: floor((i + 1/2) * srcN / n).
int SourceIndex(int i, int n, int srcN) {
  return static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * srcN /
                          (2 * static_cast<std::int64_t>(n)));
}

bool Usable(const std::uint32_t* dst, int dstW, int dstH, int pitchPixels) {
  return dst != nullptr && dstW > 0 && dstH > 0 && pitchPixels >= dstW;
}

std::uint32_t* RowOf(std::uint32_t* dst, int pitchPixels, int y) {
  return dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitchPixels);
}

void Black(std::uint32_t* p, int n) {
  if (n > 0) std::fill_n(p, n, std::uint32_t{0});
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

void ScaleNearestPictureRows(const Surface& src, std::uint32_t* dst, int dstW, int dstH,
                             int pitchPixels, int firstRow, int endRow) {
  if (!Usable(dst, dstW, dstH, pitchPixels)) return;
  const ScaledRect r = FitFourByThree(dstW, dstH);
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, r.height);
  if (r.width <= 0 || firstRow >= endRow) return;

  // The source column of every picture column: one entry per column against
  // one read per pixel. At 1:1 it is the identity and a row is one memcpy.
  thread_local std::vector<int> columns;
  columns.resize(static_cast<std::size_t>(r.width));
  for (int i = 0; i < r.width; ++i) {
    columns[static_cast<std::size_t>(i)] = SourceIndex(i, r.width, Surface::kWidth);
  }
  const int* const cols = columns.data();
  const bool sameWidth = r.width == Surface::kWidth;
  const std::size_t rowBytes = static_cast<std::size_t>(r.width) * sizeof(std::uint32_t);

  // Each source row is scaled once; the destination rows it covers copy it.
  const std::uint32_t* scaled = nullptr;
  int scaledFrom = -1;
  for (int j = firstRow; j < endRow; ++j) {
    const int sy = SourceIndex(j, r.height, Surface::kHeight);
    std::uint32_t* out = RowOf(dst, pitchPixels, r.y + j) + r.x;
    if (sy == scaledFrom) {
      std::memcpy(out, scaled, rowBytes);
      continue;
    }
    const Pixel* in = src.Row(sy);
    if (sameWidth) {
      std::memcpy(out, in, rowBytes);
    } else {
      for (int i = 0; i < r.width; ++i) out[i] = in[cols[i]];
    }
    scaled = out;
    scaledFrom = sy;
  }
}

void ScaleNearestPicture(const Surface& src, std::uint32_t* dst, int dstW, int dstH,
                         int pitchPixels) {
  ScaleNearestPictureRows(src, dst, dstW, dstH, pitchPixels, 0, dstH);
}

void ScaleNearest(const Surface& src, std::uint32_t* dst, int dstW, int dstH, int pitchPixels) {
  if (!Usable(dst, dstW, dstH, pitchPixels)) return;
  const ScaledRect r = FitFourByThree(dstW, dstH);
  for (int y = 0; y < dstH; ++y) {
    std::uint32_t* out = RowOf(dst, pitchPixels, y);
    if (r.width <= 0 || y < r.y || y >= r.y + r.height) {
      Black(out, dstW);
    } else {
      Black(out, r.x);
      Black(out + r.x + r.width, dstW - r.x - r.width);
    }
  }
  ScaleNearestPicture(src, dst, dstW, dstH, pitchPixels);
}

}  // namespace framework
