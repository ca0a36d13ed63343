#include "core/scale.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KESTROVA_STREAM_STORES 1
constexpr bool kCanStream = true;
#else
constexpr bool kCanStream = false;
#endif

namespace framework {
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

namespace {

bool Usable(const std::uint32_t* dst, int dstW, int dstH, int pitchPixels) {
  return dst != nullptr && dstW > 0 && dstH > 0 && pitchPixels >= dstW;
}

std::uint32_t* RowOf(std::uint32_t* dst, int pitchPixels, int y) {
  return dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitchPixels);
}

void Black(std::uint32_t* p, int n) {
  if (n > 0) std::fill_n(p, n, std::uint32_t{0});
}

constexpr int kRowsAtOnce = 8;
constexpr std::int64_t kStreamBytes = std::int64_t{2} << 20;

// Writes pixels 0..width-1, fetch(i) each, to every one of `count` rows. The
// buffer is for the display, not for us to read back, and at full HD it is
// larger than the cache: stores that bypass it save reading it in first.
template <typename Fetch>
void StreamRows(std::uint32_t* const* rows, int count, int width, Fetch fetch) {
  int i = 0;
#ifdef KESTROVA_STREAM_STORES
  const auto misalignment = reinterpret_cast<std::uintptr_t>(rows[0]) % 16;
  const int head = std::min(width, static_cast<int>((16 - misalignment) % 16 / 4));
  for (; i < head; ++i) {
    const std::uint32_t v = fetch(i);
    for (int k = 0; k < count; ++k) rows[k][i] = v;
  }
  for (; i + 4 <= width; i += 4) {
    const __m128i v = _mm_set_epi32(static_cast<int>(fetch(i + 3)), static_cast<int>(fetch(i + 2)),
                                    static_cast<int>(fetch(i + 1)), static_cast<int>(fetch(i)));
    for (int k = 0; k < count; ++k) _mm_stream_si128(reinterpret_cast<__m128i*>(rows[k] + i), v);
  }
#endif
  for (; i < width; ++i) {
    const std::uint32_t v = fetch(i);
    for (int k = 0; k < count; ++k) rows[k][i] = v;
  }
}

// Cache-bypassing stores are weakly ordered: fence them before anyone reads.
void FinishStreaming([[maybe_unused]] bool stream) {
#ifdef KESTROVA_STREAM_STORES
  if (stream) _mm_sfence();
#endif
}

}  // namespace

void ScaleNearestPicture(const Surface& src, std::uint32_t* dst, int dstW, int dstH,
                         int pitchPixels) {
  if (!Usable(dst, dstW, dstH, pitchPixels)) return;
  const ScaledRect r = FitFourByThree(dstW, dstH);
  if (r.width <= 0 || r.height <= 0) return;

  // One table per call: its cost is one entry per column, the copy's is one per pixel.
  thread_local std::vector<int> columns;
  const bool sameWidth = r.width == Surface::kWidth;
  if (!sameWidth) {
    columns.resize(static_cast<std::size_t>(r.width));
    for (int i = 0; i < r.width; ++i) {
      columns[static_cast<std::size_t>(i)] = SourceIndex(i, r.width, Surface::kWidth);
    }
  }
  const int* const cols = columns.data();
  const std::size_t rowBytes = static_cast<std::size_t>(r.width) * sizeof(std::uint32_t);
  // Bypass the cache for a picture larger than it (one that fits is better
  // written normally), when every row starts equally aligned.
  const bool stream = kCanStream && pitchPixels % 4 == 0 &&
                      static_cast<std::int64_t>(r.width) * r.height * 4 > kStreamBytes;

  // Each source row is read once and written to all the destination rows it covers.
  std::array<std::uint32_t*, kRowsAtOnce> rows{};
  for (int j = 0; j < r.height;) {
    const int sy = SourceIndex(j, r.height, Surface::kHeight);
    int count = 0;
    while (j < r.height && count < kRowsAtOnce &&
           SourceIndex(j, r.height, Surface::kHeight) == sy) {
      rows[static_cast<std::size_t>(count++)] = RowOf(dst, pitchPixels, r.y + j) + r.x;
      ++j;
    }
    const Pixel* in = src.Row(sy);
    if (stream) {
      StreamRows(rows.data(), count, r.width, [in, cols](int i) { return in[cols[i]]; });
      continue;
    }
    if (sameWidth) {
      std::memcpy(rows[0], in, rowBytes);  // 1:1
    } else {
      for (int i = 0; i < r.width; ++i) rows[0][i] = in[cols[i]];
    }
    for (int k = 1; k < count; ++k) {
      std::memcpy(rows[static_cast<std::size_t>(k)], rows[0], rowBytes);
    }
  }
  FinishStreaming(stream);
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
