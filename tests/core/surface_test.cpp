// The pixel rule (blending, the fade to black) and filled rectangles.
#include "core/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/draw_test_util.h"

namespace {

using drawtest::Block;
using drawtest::Painted;
using framework::BlendChannel;
using framework::PackRgb;
using framework::Pen;
using framework::Surface;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BlendChannel, RoundsDown) {
  struct Case {
    int src, dst, alpha, expected;
  };
  const Case cases[] = {
      {255, 0, 255, 255},  {0, 255, 255, 0}, {17, 200, 255, 17},  // opacity 1: the colour
      {0, 255, 25, 230},   {255, 0, 25, 25}, {255, 255, 25, 255},
      {200, 100, 25, 109},  // 28000 / 255 = 109.8
      {0, 5, 25, 4},        // round-to-nearest would stay at 5 for ever
      {0, 1, 25, 0},       {37, 99, 0, 99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlendChannel(c.src, c.dst, c.alpha), c.expected)
        << c.src << " over " << c.dst << " at " << c.alpha;
  }
}

// PaintSpan's packed fast path against BlendChannel for every colour,
// destination and opacity, each channel seeing every (src, dst) pair.
TEST(PaintSpan, BlendMatchesBlendChannelForAllInputs) {
  Surface s;
  framework::Pixel* row = s.Row(7);
  int mismatches = 0;
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int src = 0; src < 256; ++src) {
      const Pen pen{PackRgb(src, 255 - src, src ^ 0x5A), static_cast<std::uint8_t>(alpha),
                    framework::Blend::kAlpha};
      for (int d = 0; d < 256; ++d) row[d] = PackRgb(d, 255 - d, d ^ 0xA5);
      // Start at 3 and stop short of a block boundary to run the tail too.
      framework::PaintSpan(s, pen, 7, 3, 3 + 256 - 3);
      for (int d = 3; d < 256; ++d) {
        const framework::Pixel want =
            PackRgb(BlendChannel(src, d, alpha), BlendChannel(255 - src, 255 - d, alpha),
                    BlendChannel(src ^ 0x5A, d ^ 0xA5, alpha));
        if (row[d] != want && ++mismatches <= 5) {
          ADD_FAILURE() << "alpha " << alpha << " src " << src << " dst " << d << ": got "
                        << std::hex << row[d] << " want " << want;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(PaintSpan, OpaqueAndUnblendedWriteTheColourAndStayInTheSpan) {
  struct Case {
    framework::Blend blend;
    std::uint8_t alpha;
  };
  const Case cases[] = {{framework::Blend::kAlpha, 255},
                        {framework::Blend::kNone, 255},
                        {framework::Blend::kNone, 25},
                        {framework::Blend::kNone, 0}};
  for (const Case& c : cases) {
    Surface s;
    s.Fill(PackRgb(9, 9, 9));
    framework::PaintSpan(s, Pen{PackRgb(1, 2, 3), c.alpha, c.blend}, 5, 10, 20);
    EXPECT_EQ(s.At(9, 5), PackRgb(9, 9, 9));
    EXPECT_EQ(s.At(10, 5), PackRgb(1, 2, 3));
    EXPECT_EQ(s.At(19, 5), PackRgb(1, 2, 3));
    EXPECT_EQ(s.At(20, 5), PackRgb(9, 9, 9));
    EXPECT_EQ(s.At(15, 4), PackRgb(9, 9, 9));
  }
}

// The trail overlay: black at 25/255 over the whole screen, frame after frame,
// takes 255 down to exactly 0 and keeps it there.
TEST(FillRect, RepeatedFadeReachesExactBlack) {
  Surface s;
  s.Fill(PackRgb(255, 255, 255));
  const Pen fade{PackRgb(0, 0, 0), 25, framework::Blend::kAlpha};
  int expected = 255;
  int frames = 0;
  while (expected != 0) {
    framework::PaintRect(s, fade, 0, 0, 640, 480);
    expected = BlendChannel(0, expected, 25);
    ++frames;
    ASSERT_EQ(s.At(0, 0), PackRgb(expected, expected, expected)) << "after " << frames;
    ASSERT_LT(frames, 100);
  }
  framework::PaintRect(s, fade, 0, 0, 640, 480);
  EXPECT_TRUE(Painted(s).empty());
}

// Over white each pixel blended exactly once reads 230 (twice: 207).
void ExpectEveryPixelBlendedOnce(const Surface& s) {
  int wrong = 0;
  for (int y = 0; y < Surface::kHeight; ++y) {
    for (int x = 0; x < Surface::kWidth; ++x) {
      if (s.At(x, y) != PackRgb(230, 230, 230) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") = " << std::hex << s.At(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(FillRect, FullScreenCoversEachPixelOnce) {
  Surface s;
  s.Fill(PackRgb(255, 255, 255));
  framework::PaintRect(s, Pen{PackRgb(0, 0, 0), 25, framework::Blend::kAlpha}, 0, 0, 640, 480);
  ExpectEveryPixelBlendedOnce(s);
}

// Rectangles that share fractional edges tile the screen: each pixel goes to
// exactly one of them.
TEST(FillRect, FractionalTilingCoversEachPixelOnce) {
  Surface s;
  s.Fill(PackRgb(255, 255, 255));
  const Pen fade{PackRgb(0, 0, 0), 25, framework::Blend::kAlpha};
  const std::vector<double> xs = {0, 0.5, 100.25, 100.5, 317.75, 639.5, 640};
  const std::vector<double> ys = {0, 1.5, 2.0, 240.4999, 240.5, 479.5, 480};
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      framework::PaintRect(s, fade, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]);
    }
  }
  ExpectEveryPixelBlendedOnce(s);
}

TEST(FillRect, ClipsAnyInput) {
  struct Case {
    const char* name;
    double x, y, w, h;
    int x0, y0, x1, y1;  // expected pixels [x0, x1) x [y0, y1); empty if x0 == x1
  };
  const double big = 1e30;
  const Case cases[] = {
      {"inside", 10, 20, 30, 40, 10, 20, 40, 60},
      {"centre on left/top edge is in", 10.5, 20.5, 1, 1, 10, 20, 11, 21},
      {"centre just left of edge is out", 10.51, 20.51, 1, 1, 11, 21, 12, 22},
      {"centre on right edge is out", 10, 20, 0.5, 0.5, 0, 0, 0, 0},
      {"thin sliver holding a centre", 10.5, 20, 1e-9, 1, 10, 20, 11, 21},
      {"left edge", -5, 0, 10, 10, 0, 0, 5, 10},
      {"top edge", 3, -7.2, 4, 10, 3, 0, 7, 3},
      {"right edge", 635, 100, 10, 2, 635, 100, 640, 102},
      {"bottom edge", 0, 470, 2, 20, 0, 470, 2, 480},
      {"over every edge", -10, -10, 700, 500, 0, 0, 640, 480},
      {"fully off left", -20, 0, 10, 10, 0, 0, 0, 0},
      {"fully off right", 640, 0, 5, 5, 0, 0, 0, 0},
      {"fully off below", 0, 480, 5, 5, 0, 0, 0, 0},
      {"fully off above", 0, -9, 5, 8.5, 0, 0, 0, 0},
      {"negative width", 100, 100, -10, 10, 0, 0, 0, 0},
      {"zero height", 100, 100, 10, 0, 0, 0, 0, 0},
      {"huge", -big, -big, 2 * big, 2 * big, 0, 0, 640, 480},
      {"huge width", 600, 0, big, 1, 600, 0, 640, 1},
      {"huge negative width", 600, 0, -big, 1, 0, 0, 0, 0},
      {"far off", big, big, 10, 10, 0, 0, 0, 0},
      {"infinite size", 0, 0, kInf, kInf, 0, 0, 640, 480},
      {"minus infinite width", 10, 10, -kInf, 5, 0, 0, 0, 0},
      {"from minus infinity", -kInf, 3, 10, 1, 0, 0, 0, 0},
      {"minus infinity plus infinity", -kInf, 3, kInf, 1, 0, 0, 0, 0},
      {"max doubles", 1e308, 0, 1e308, 1, 0, 0, 0, 0},
      {"NaN x", kNaN, 0, 10, 10, 0, 0, 0, 0},
      {"NaN y", 0, kNaN, 10, 10, 0, 0, 0, 0},
      {"NaN width", 0, 0, kNaN, 10, 0, 0, 0, 0},
      {"NaN height", 0, 0, 10, kNaN, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Surface s;
    framework::PaintRect(s, drawtest::Solid(), c.x, c.y, c.w, c.h);
    EXPECT_EQ(Painted(s), Block(c.x0, c.y0, c.x1, c.y1)) << c.name;
  }
}

}  // namespace
