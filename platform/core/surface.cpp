// The pixel rule (PaintSpan) and filled rectangles.
#include "core/surface.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

// SSE2 is part of every x86-64 target; elsewhere (ARM, x86 built without
// it) the scalar loop serves alone. GCC and Clang (not in MSVC mode, which
// lacks the processor query) also build an AVX2 loop beside it, taken when
// the processor has AVX2. On Windows GCC cannot align the stack for 32-byte
// spills; these loops spill nothing, and the MinGW build assembles aligned
// vector moves as unaligned ones all the same (platform/CMakeLists.txt).
#if defined(__SSE2__) || (defined(_M_X64) && !defined(_M_ARM64EC))
#define QUILLON_SSE2 1
#include <emmintrin.h>
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_MSC_VER)
#define QUILLON_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace framework {
namespace {

// One pixel blended exactly as BlendChannel does for each channel. Red and
// blue travel together in one 32-bit word (each product fits its 16-bit
// field), green on its own, and the division by 255 is the exact integer form
// floor(t / 255) == (t + 1 + (t >> 8)) >> 8 for 0 <= t <= 255 * 255.
struct ScalarBlend {
  std::uint32_t inv, srcRb, srcG;
  ScalarBlend(Pixel colour, unsigned alpha)
      : inv(255 - alpha),
        srcRb((colour & 0x00FF00FFu) * alpha),
        srcG(((colour >> 8) & 0xFFu) * alpha) {}
  Pixel operator()(Pixel d) const {
    std::uint32_t rb = (d & 0x00FF00FFu) * inv + srcRb;
    std::uint32_t g = ((d >> 8) & 0xFFu) * inv + srcG;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    g = (g + 1 + (g >> 8)) >> 8;
    return rb | (g << 8);
  }
};

// By value: constants read through a reference could alias the pixels, which
// would keep the compiler from vectorising.
void BlendScalar(Pixel* p, std::size_t n, const ScalarBlend blend) {
  // Blocks of a fixed 8 pixels let the compiler vectorise even at -O2.
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    Pixel* b = p + i;
    for (std::size_t j = 0; j < kBlock; ++j) b[j] = blend(b[j]);
  }
  for (; i < n; ++i) p[i] = blend(p[i]);
}

#ifdef QUILLON_SSE2
// The vector loops hold a pixel's channels in 16-bit lanes without unpacking:
// "low" lanes carry blue and red (bytes 0 and 2), "green" lanes green in bits
// 8-15 and nothing else, so the unused top byte always comes out 0.
//
// Black at opacity a is floor(d * (255 - a) / 255). For d <= 255 that equals
// (d * m) >> 16 with m = ceil((255 - a) * 65536 / 255): rounding m up adds
// less than 1/255 to a quotient whose fraction is at most 254/255. One 16-bit
// high-half multiply does it; for green, in bits 8-15, the same multiply gives
// the quotient times 256 plus a remainder below 256, which the mask drops.
//
// Any other colour: t = d * (255 - a) + c * a <= 255 * 255 fits a 16-bit lane,
// and floor(t / 255) == (t * 0x8081) >> 23 for every 16-bit t; for green,
// ((t * 0x8081) >> 16) * 2 masked to bits 8-15 is that quotient times 256.
constexpr unsigned FadeMultiplier(unsigned inv) { return (inv * 65536u + 254u) / 255u; }

struct Sse2 {
  static constexpr std::size_t kPixels = 4;
  static void Fade(Pixel* p, std::size_t vectors, unsigned inv) {
    const __m128i m = _mm_set1_epi16(static_cast<short>(FadeMultiplier(inv)));
    const __m128i lowMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i greenMask = _mm_set1_epi32(0x0000FF00);
    auto* v = reinterpret_cast<__m128i*>(p);
    for (std::size_t i = 0; i < vectors; ++i) {
      const __m128i d = _mm_load_si128(v + i);
      const __m128i rb = _mm_mulhi_epu16(_mm_and_si128(d, lowMask), m);
      const __m128i g = _mm_mulhi_epu16(_mm_and_si128(d, greenMask), m);
      _mm_store_si128(v + i, _mm_or_si128(rb, _mm_and_si128(g, greenMask)));
    }
  }
  static void Blend(Pixel* p, std::size_t vectors, Pixel colour, unsigned alpha) {
    const __m128i inv = _mm_set1_epi16(static_cast<short>(255 - alpha));
    const __m128i srcRb = _mm_set1_epi32(static_cast<int>((colour & 0x00FF00FFu) * alpha));
    const __m128i srcG = _mm_set1_epi32(static_cast<int>(((colour >> 8) & 0xFFu) * alpha));
    const __m128i recip = _mm_set1_epi16(static_cast<short>(0x8081));
    const __m128i lowMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i greenMask = _mm_set1_epi32(0x0000FF00);
    auto* v = reinterpret_cast<__m128i*>(p);
    for (std::size_t i = 0; i < vectors; ++i) {
      const __m128i d = _mm_load_si128(v + i);
      __m128i rb = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, lowMask), inv), srcRb);
      __m128i g = _mm_srli_epi16(_mm_and_si128(d, greenMask), 8);
      g = _mm_add_epi16(_mm_mullo_epi16(g, inv), srcG);
      rb = _mm_srli_epi16(_mm_mulhi_epu16(rb, recip), 7);
      g = _mm_mulhi_epu16(g, recip);
      g = _mm_and_si128(_mm_add_epi16(g, g), greenMask);
      _mm_store_si128(v + i, _mm_or_si128(rb, g));
    }
  }
};
#endif

#ifdef QUILLON_AVX2
// The same two loops, 8 pixels at a time.
struct Avx2 {
  static constexpr std::size_t kPixels = 8;
  __attribute__((target("avx2"))) static void Fade(Pixel* p, std::size_t vectors, unsigned inv) {
    const __m256i m = _mm256_set1_epi16(static_cast<short>(FadeMultiplier(inv)));
    const __m256i lowMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i greenMask = _mm256_set1_epi32(0x0000FF00);
    auto* v = reinterpret_cast<__m256i*>(p);
    for (std::size_t i = 0; i < vectors; ++i) {
      const __m256i d = _mm256_load_si256(v + i);
      const __m256i rb = _mm256_mulhi_epu16(_mm256_and_si256(d, lowMask), m);
      const __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(d, greenMask), m);
      _mm256_store_si256(v + i, _mm256_or_si256(rb, _mm256_and_si256(g, greenMask)));
    }
  }
  __attribute__((target("avx2"))) static void Blend(Pixel* p, std::size_t vectors, Pixel colour,
                                                    unsigned alpha) {
    const __m256i inv = _mm256_set1_epi16(static_cast<short>(255 - alpha));
    const __m256i srcRb = _mm256_set1_epi32(static_cast<int>((colour & 0x00FF00FFu) * alpha));
    const __m256i srcG = _mm256_set1_epi32(static_cast<int>(((colour >> 8) & 0xFFu) * alpha));
    const __m256i recip = _mm256_set1_epi16(static_cast<short>(0x8081));
    const __m256i lowMask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i greenMask = _mm256_set1_epi32(0x0000FF00);
    auto* v = reinterpret_cast<__m256i*>(p);
    for (std::size_t i = 0; i < vectors; ++i) {
      const __m256i d = _mm256_load_si256(v + i);
      __m256i rb = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(d, lowMask), inv), srcRb);
      __m256i g = _mm256_srli_epi16(_mm256_and_si256(d, greenMask), 8);
      g = _mm256_add_epi16(_mm256_mullo_epi16(g, inv), srcG);
      rb = _mm256_srli_epi16(_mm256_mulhi_epu16(rb, recip), 7);
      g = _mm256_mulhi_epu16(g, recip);
      g = _mm256_and_si256(_mm256_add_epi16(g, g), greenMask);
      _mm256_store_si256(v + i, _mm256_or_si256(rb, g));
    }
  }
};

bool ProcessorHasAvx2() {
  // Also checks that the system saves the AVX registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

// Scalar up to the vector's alignment, whole vectors, then the scalar tail.
template <class Loop>
void BlendVectors(Pixel* p, std::size_t n, Pixel colour, unsigned alpha, const ScalarBlend blend) {
  constexpr std::size_t kBytes = Loop::kPixels * sizeof(Pixel);
  while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) % kBytes) != 0) {
    *p = blend(*p);
    ++p;
    --n;
  }
  const std::size_t vectors = n / Loop::kPixels;
  if ((colour & 0x00FFFFFFu) == 0) {
    Loop::Fade(p, vectors, 255 - alpha);
  } else {
    Loop::Blend(p, vectors, colour, alpha);
  }
  const std::size_t done = vectors * Loop::kPixels;
  BlendScalar(p + done, n - done, blend);
}

BlendLoop FastestBlendLoop() {
#ifdef QUILLON_AVX2
  if (ProcessorHasAvx2()) return BlendLoop::kAvx2;
#endif
#ifdef QUILLON_SSE2
  return BlendLoop::kSse2;
#else
  return BlendLoop::kScalar;
#endif
}

BlendLoop g_blendLoop = FastestBlendLoop();

// Blends n pixels in place, bit-identical to BlendChannel on every channel.
// Opacities 0 and 255 never come here (PaintRun) and would overflow the lanes.
void BlendRun(Pixel* p, std::size_t n, Pixel colour, unsigned alpha) {
  assert(alpha > 0 && alpha < 255);
  const ScalarBlend blend(colour, alpha);
  switch (g_blendLoop) {
#ifdef QUILLON_AVX2
    case BlendLoop::kAvx2:
      BlendVectors<Avx2>(p, n, colour, alpha, blend);
      return;
#endif
#ifdef QUILLON_SSE2
    case BlendLoop::kSse2:
      BlendVectors<Sse2>(p, n, colour, alpha, blend);
      return;
#endif
    default:
      BlendScalar(p, n, blend);
      return;
  }
}

// The colour is copied first: read through the pen it could alias the pixels,
// which would keep the compiler from vectorising. Text and lines paint many
// runs of a few pixels: from 4 on, whole vectors and one more that ends
// flush with the run (overlapping the last), so no loop counts a tail.
void WriteRun(Pixel* p, std::size_t n, const Pixel colour) {
#ifdef QUILLON_SSE2
  if (n >= 4) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    for (std::size_t i = 0; i + 4 < n; i += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), c);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), c);
    return;
  }
#endif
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    Pixel* b = p + i;
    for (std::size_t j = 0; j < kBlock; ++j) b[j] = colour;
  }
  for (; i < n; ++i) p[i] = colour;
}

void PaintRun(Pixel* p, std::size_t n, const Pen& pen) {
  if (pen.blend == Blend::kNone || pen.alpha == 255) {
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

bool CanRunBlendLoop(BlendLoop loop) {
  switch (loop) {
    case BlendLoop::kScalar:
      return true;
    case BlendLoop::kSse2:
#ifdef QUILLON_SSE2
      return true;
#else
      return false;
#endif
    case BlendLoop::kAvx2:
#ifdef QUILLON_AVX2
      return ProcessorHasAvx2();
#else
      return false;
#endif
  }
  return false;
}

bool SelectBlendLoop(BlendLoop loop) {
  if (!CanRunBlendLoop(loop)) return false;
  g_blendLoop = loop;
  return true;
}

BlendLoop SelectedBlendLoop() { return g_blendLoop; }

void PaintSpan(Surface& surface, const Pen& pen, int y, int x0, int x1) {
  assert(y >= 0 && y < Surface::kHeight && x0 >= 0 && x1 <= Surface::kWidth);
  if (x0 >= x1) return;
  PaintRun(surface.Row(y) + x0, static_cast<std::size_t>(x1 - x0), pen);
}

void PaintSpans(Surface& surface, const Pen& pen, int y0, int y1, const Span* spans,
                std::size_t count) {
  assert(y0 >= 0 && y1 <= Surface::kHeight);
  const bool opaque = pen.blend == Blend::kNone || pen.alpha == 255;
  if (!opaque && pen.alpha == 0) return;
  for (int y = y0; y < y1; ++y) {
    Pixel* row = surface.Row(y);
    for (std::size_t i = 0; i < count; ++i) {
      const Span& s = spans[i];
      assert(s.x0 >= 0 && s.x1 <= Surface::kWidth);
      if (s.x0 >= s.x1) continue;
      const auto n = static_cast<std::size_t>(s.x1 - s.x0);
      if (opaque) {
        WriteRun(row + s.x0, n, pen.colour);
      } else {
        BlendRun(row + s.x0, n, pen.colour, pen.alpha);
      }
    }
  }
}

// Edges are x and x + width as computed in double: a pixel is covered when
// x <= centre < x + width, which makes the half-open rectangles of a tiling
// cover every pixel once. NaN anywhere (also -inf + inf) covers nothing.
void PaintRect(Surface& surface, const Pen& pen, double x, double y, double width, double height) {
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

}  // namespace framework
