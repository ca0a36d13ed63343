// The 640x480 drawing surface and the pixel rule every primitive shares.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace framework {

// Pixels are 0x00RRGGBB, rows top to bottom, no padding.
using Pixel = std::uint32_t;

constexpr Pixel PackRgb(int r, int g, int b) {
  return (static_cast<Pixel>(r) << 16) | (static_cast<Pixel>(g) << 8) | static_cast<Pixel>(b);
}
constexpr int RedOf(Pixel p) { return static_cast<int>((p >> 16) & 0xFF); }
constexpr int GreenOf(Pixel p) { return static_cast<int>((p >> 8) & 0xFF); }
constexpr int BlueOf(Pixel p) { return static_cast<int>(p & 0xFF); }

class Surface {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  Surface() : pixels_(static_cast<std::size_t>(kWidth) * kHeight, 0) {}

  Pixel* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * kWidth; }
  const Pixel* Row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * kWidth; }
  Pixel At(int x, int y) const { return Row(y)[x]; }
  Pixel* Data() { return pixels_.data(); }
  const Pixel* Data() const { return pixels_.data(); }
  void Fill(Pixel colour) { pixels_.assign(pixels_.size(), colour); }

 private:
  std::vector<Pixel> pixels_;
};

enum class Blend {
  kNone,   // the pixel takes the colour, opacity ignored
  kAlpha,  // colour x opacity + destination x (1 - opacity)
};

// What one drawn pixel does to the surface.
struct Pen {
  Pixel colour = PackRgb(255, 255, 255);
  std::uint8_t alpha = 255;  // opacity in 255ths
  Blend blend = Blend::kNone;
};

// One channel under alpha blending, rounded down so that a repeated dark
// overlay fades every channel to exactly 0: (src*a + dst*(255-a)) / 255.
constexpr int BlendChannel(int src, int dst, int alpha) {
  return (src * alpha + dst * (255 - alpha)) / 255;
}

// The loops that blend runs of pixels, all bit-identical to BlendChannel. A
// program uses the fastest its processor runs; tests and benchmarks may pick
// one (not thread-safe: call before drawing).
enum class BlendLoop { kScalar, kSse2, kAvx2 };
bool CanRunBlendLoop(BlendLoop loop);
// False, and nothing changes, if this build or processor cannot run it.
bool SelectBlendLoop(BlendLoop loop);
BlendLoop SelectedBlendLoop();

// Paints pixels [x0, x1) of row y; the caller has clipped to the surface.
void PaintSpan(Surface& surface, const Pen& pen, int y, int x0, int x1);

// Pixels [x0, x1) of a row.
struct Span {
  int x0;
  int x1;
};
// Paints the same spans on every row of [y0, y1): many short spans at the
// cost of one call. Clipped by the caller; spans must not overlap.
void PaintSpans(Surface& surface, const Pen& pen, int y0, int y1, const Span* spans,
                std::size_t count);

// Covers the pixels whose centres lie inside [x, x+width) x [y, y+height).
void PaintRect(Surface& surface, const Pen& pen, double x, double y, double width, double height);

// A segment through the centres of pixel (floor x1, floor y1) and pixel
// (floor x2, floor y2), the end pixel excluded unless lastPixel, which adds
// that single pixel whatever the thickness. No pixel is painted twice.
void PaintSegment(Surface& surface, const Pen& pen, double thickness, double x1, double y1,
                  double x2, double y2, bool lastPixel);

// Text in the built-in font, top-left at (x, y), each glyph pixel stretched to
// sx by sy. Bytes outside 32-127 draw nothing and take no room.
void PaintText(Surface& surface, const Pen& pen, double sx, double sy, std::string_view text,
               double x, double y);
int TextWidth(std::string_view text);

}  // namespace framework
