#include "core/scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUILLON_STREAM_STORES 1
#endif

namespace framework {
namespace {

// Pictures larger than this are written past the cache (below, normally).
constexpr std::int64_t kStreamBytes = std::int64_t{2} << 20;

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

// Copies n pixels with stores that bypass the cache. A large picture is read
// next by the display server, from another core, not by us: a normal store
// would first fetch each line from there only to overwrite it (at 3840x2160
// this costs the whole program a third more CPU).
void StreamCopy(std::uint32_t* out, const std::uint32_t* in, int n) {
  int i = 0;
#ifdef QUILLON_STREAM_STORES
  const auto misalignment = reinterpret_cast<std::uintptr_t>(out) % 16;
  const int head =
      misalignment % 4 != 0 ? n : std::min(n, static_cast<int>((16 - misalignment) % 16 / 4));
  for (; i < head; ++i) out[i] = in[i];
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), v);
  }
#endif
  for (; i < n; ++i) out[i] = in[i];
}

// Stores that bypass the cache are weakly ordered: fence them before anyone
// (a helper's caller, the display server) reads the buffer.
void FinishStreaming() {
#ifdef QUILLON_STREAM_STORES
  _mm_sfence();
#endif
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

  // The source column of every picture column, built on every call whatever
  // the size: one entry per column against one read per pixel.
  thread_local std::vector<int> columns;
  thread_local std::vector<std::uint32_t> scaledRow;
  columns.resize(static_cast<std::size_t>(r.width));
  scaledRow.resize(static_cast<std::size_t>(r.width));
  for (int i = 0; i < r.width; ++i) {
    columns[static_cast<std::size_t>(i)] = SourceIndex(i, r.width, Surface::kWidth);
  }
  const int* const cols = columns.data();
  std::uint32_t* const row = scaledRow.data();
  const bool sameWidth = r.width == Surface::kWidth;
  const bool stream = static_cast<std::int64_t>(r.width) * r.height * 4 > kStreamBytes;
  const std::size_t rowBytes = static_cast<std::size_t>(r.width) * sizeof(std::uint32_t);

  // Each source row is scaled once, into a row that stays in the cache, and
  // copied to every destination row it covers.
  int scaledFrom = -1;
  const std::uint32_t* scaled = nullptr;
  for (int j = firstRow; j < endRow; ++j) {
    const int sy = SourceIndex(j, r.height, Surface::kHeight);
    if (sy != scaledFrom) {
      const Pixel* in = src.Row(sy);
      if (sameWidth) {
        scaled = in;  // 1:1
      } else {
        for (int i = 0; i < r.width; ++i) row[i] = in[cols[i]];
        scaled = row;
      }
      scaledFrom = sy;
    }
    std::uint32_t* out = RowOf(dst, pitchPixels, r.y + j) + r.x;
    if (stream) {
      StreamCopy(out, scaled, r.width);
    } else {
      std::memcpy(out, scaled, rowBytes);
    }
  }
  if (stream) FinishStreaming();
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
