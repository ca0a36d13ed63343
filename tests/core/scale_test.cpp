/*
 * Checks nearest-pixel scaling of a fixed-size surface into a 32-bit buffer, including the black
 * bars around a 4:3 picture. The source is numbered so that each output pixel reveals which source
 * pixel it came from, and buffers start filled with a sentinel so that writes outside the expected
 * area show up. The parameterised tests ask FitFourByThree for the picture rectangle, then judge
 * the output by decoding pixels back to source coordinates or by comparing with a plain integer
 * reference. The remaining tests pin down even repetition, corners, whole-number factors and
 * unusable buffers.
 */
#include "core/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using framework::Surface;

// Differs from black (0) and from every source number, so a pixel that was never written cannot
// pass for a bar or for picture.
constexpr std::uint32_t kUntouched = 0xDEADBEEF;

// Every source pixel distinct and non-black: its value says where it came from.
Surface NumberedSurface() {
  Surface s;
  for (int y = 0; y < Surface::kHeight; ++y) {
    for (int x = 0; x < Surface::kWidth; ++x) {
      // The + 1 keeps the first pixel from being 0, the colour of the bars. With a width of 640,
      // pixel (3, 2) holds 2 * 640 + 3 + 1 = 1284.
      s.Row(y)[x] = static_cast<framework::Pixel>(y * Surface::kWidth + x + 1);
    }
  }
  return s;
}

// The pitch counts pixels, not bytes. At does no bounds check, but x may run up to pitch - 1,
// which is how the tests read the padding.
struct Scaled {
  int width, height, pitch;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)];
  }
};

// Fills padding as well as rows with the sentinel before scaling. Pitch and h must not be
// negative, because they size the vector.
Scaled Scale(const Surface& src, int w, int h, int pitch) {
  Scaled out{w, h, pitch,
             std::vector<std::uint32_t>(static_cast<std::size_t>(pitch) * h, kUntouched)};
  framework::ScaleNearest(src, out.pixels.data(), w, h, pitch);
  return out;
}

// Undoes the numbering: 1284 gives column 1283 % 640 = 3 and row 1283 / 640 = 2. A 0 must not be
// passed: the unsigned subtraction wraps, and column 255 would come back looking plausible.
int SourceX(std::uint32_t v) { return static_cast<int>((v - 1) % Surface::kWidth); }
int SourceY(std::uint32_t v) { return static_cast<int>((v - 1) / Surface::kWidth); }

struct Size {
  int width, height;
};

class ScaleNearestSizes : public ::testing::TestWithParam<Size> {
 protected:
  // Built on first use and then shared by all sizes, so it is handed out const.
  static const Surface& Src() {
    static const Surface s = NumberedSurface();
    return s;
  }
};

// Bars black, padding beyond the width untouched, the picture 4:3 filling one
// side, and every picture pixel the source pixel nearest to its centre.
TEST_P(ScaleNearestSizes, FitsFourByThreeWithBlackBarsAndNearestPixels) {
  const auto [w, h] = GetParam();
  const framework::ScaledRect r = framework::FitFourByThree(w, h);

  EXPECT_TRUE(r.width == w || r.height == h);
  // One pixel of width moves this difference by 3 and one of height by 4, so the limit allows a
  // single rounding to whole pixels.
  EXPECT_LE(std::abs(r.width * 3 - r.height * 4), 4);
  // Doubling avoids halves: an odd leftover cannot be split equally. A picture 4 wide in 7 leaves
  // 3, and x = 1 gives 2 + 4 - 7 = -1.
  EXPECT_LE(std::abs(2 * r.x + r.width - w), 1);
  EXPECT_LE(std::abs(2 * r.y + r.height - h), 1);

  // Rows unequally aligned, and equally aligned (large pictures then bypass the cache).
  for (const int pitch : {w + 3, (w + 7) / 4 * 4}) {
    SCOPED_TRACE("pitch " + std::to_string(pitch));
    const Scaled out = Scale(Src(), w, h, pitch);
    for (int y = 0; y < h; ++y) {
      for (int x = w; x < pitch; ++x) ASSERT_EQ(out.At(x, y), kUntouched) << x << "," << y;
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = out.At(x, y);
        const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        if (!inside) {
          ASSERT_EQ(v, 0u) << x << "," << y;
          continue;
        }
        // Must precede the decoding below. It rejects a black pixel inside the picture, and the
        // upper limit rejects the sentinel.
        ASSERT_GE(v, 1u);
        ASSERT_LE(v, static_cast<std::uint32_t>(Surface::kWidth * Surface::kHeight));
        // The output pixel's centre in source units. At 1920x1080 the picture is 1440 wide from x
        // = 240, so that column maps to 0.5 * 640 / 1440 = 0.22, within half a pixel of source
        // centre 0.5.
        const double cx = (x - r.x + 0.5) * Surface::kWidth / r.width;
        const double cy = (y - r.y + 0.5) * Surface::kHeight / r.height;
        // On a tie either neighbour passes here: at 320x240 the first centre is 1.0, equally far
        // from 0.5 and 1.5. The reference comparison settles which one is right. The small margin
        // absorbs floating-point rounding.
        ASSERT_LE(std::abs(SourceX(v) + 0.5 - cx), 0.5 + 1e-9) << x << "," << y;
        ASSERT_LE(std::abs(SourceY(v) + 0.5 - cy), 0.5 + 1e-9) << x << "," << y;
      }
    }
  }
}

// Into a buffer whose bars are already painted: the same picture, nothing else touched.
TEST_P(ScaleNearestSizes, PictureAloneLeavesTheBarsAlone) {
  const auto [w, h] = GetParam();
  // A pitch of w + 1 adds one padding column, which the loop below also checks.
  const Scaled full = Scale(Src(), w, h, w + 1);
  std::vector<std::uint32_t> pixels(full.pixels.size(), kUntouched);
  framework::ScaleNearestPicture(Src(), pixels.data(), w, h, w + 1);
  const framework::ScaledRect r = framework::FitFourByThree(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w + 1; ++x) {
      const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      const std::uint32_t v = pixels[static_cast<std::size_t>(y) * (w + 1) + x];
      ASSERT_EQ(v, inside ? full.At(x, y) : kUntouched) << x << "," << y;
    }
  }
}

// What every path must give, written out plainly: bars black, picture pixel
// (x, y) from source column floor((2x + 1) * 640 / 2w), the same for rows.
std::vector<std::uint32_t> Reference(const Surface& src, int w, int h, int pitch) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch) * h, kUntouched);
  const framework::ScaledRect r = framework::FitFourByThree(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int px = x - r.x, py = y - r.y;
      std::uint32_t v = 0;
      if (px >= 0 && px < r.width && py >= 0 && py < r.height) {
        // Doubling keeps the half-pixel centre in integers. The last of 1440 columns gives 2879 *
        // 640 / 2880 = 639, so the result stays below the source width.
        const auto sx = static_cast<int>((2 * std::int64_t{px} + 1) * Surface::kWidth /
                                         (2 * std::int64_t{r.width}));
        const auto sy = static_cast<int>((2 * std::int64_t{py} + 1) * Surface::kHeight /
                                         (2 * std::int64_t{r.height}));
        v = src.At(sx, sy);
      }
      out[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)] = v;
    }
  }
  return out;
}

// Where two buffers first differ, or "" when they are the same.
std::string FirstDifference(const std::vector<std::uint32_t>& got,
                            const std::vector<std::uint32_t>& want, int pitch) {
  // Must come first, since mismatch reads as many elements from the second buffer as the first one
  // has.
  if (got.size() != want.size()) return "sizes differ";
  const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin());
  if (g == got.end()) return "";
  const auto at = g - got.begin();
  return "at " + std::to_string(at % pitch) + "," + std::to_string(at / pitch) + ": " +
         std::to_string(*g) + " instead of " + std::to_string(*w);
}

// The whole buffer, the picture into painted bars, and the picture in bands
// (split anywhere, even one row, or outside the picture): all pixel for
// pixel the reference, at 1:1 as at every other size.
TEST_P(ScaleNearestSizes, MatchesAPlainReferenceHoweverItIsSplit) {
  const auto [w, h] = GetParam();
  const framework::ScaledRect r = framework::FitFourByThree(w, h);
  for (const int pitch : {w, w + 3, (w + 7) / 4 * 4}) {
    SCOPED_TRACE("pitch " + std::to_string(pitch));
    const std::vector<std::uint32_t> expected = Reference(Src(), w, h, pitch);
    ASSERT_EQ(FirstDifference(Scale(Src(), w, h, pitch).pixels, expected, pitch), "")
        << "ScaleNearest";

    // Starts from the finished image and blanks just the picture, so both missed picture pixels
    // and coloured writes into the bars show as differences.
    std::vector<std::uint32_t> pixels = expected;
    for (int y = r.y; y < r.y + r.height; ++y) {
      std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * pitch + r.x, r.width,
                  kUntouched);
    }
    // Copied before the picture is drawn, so the bands have to produce every row themselves.
    std::vector<std::uint32_t> banded = pixels;
    framework::ScaleNearestPicture(Src(), pixels.data(), w, h, pitch);
    ASSERT_EQ(FirstDifference(pixels, expected, pitch), "") << "ScaleNearestPicture";

    const int third = r.height / 3;
    // Half-open row ranges counted from the top of the picture, not of the buffer. The first two
    // lie outside it and {third, third} is empty; the other four cover each row exactly once.
    for (const auto& [first, end] :
         {std::pair{-5, 0}, std::pair{r.height, r.height + 5}, std::pair{0, 1}, std::pair{1, third},
          std::pair{third, third}, std::pair{third, third + 1}, std::pair{third + 1, r.height}}) {
      framework::ScaleNearestPictureRows(Src(), banded.data(), w, h, pitch, first, end);
    }
    ASSERT_EQ(FirstDifference(banded, expected, pitch), "") << "ScaleNearestPictureRows in bands";
  }
}

// Covers 1:1, bars at the sides (1920x1080), bars above and below (1280x1024), shrinking (320x240)
// and a tiny buffer.
INSTANTIATE_TEST_SUITE_P(Displays, ScaleNearestSizes,
                         ::testing::Values(Size{640, 480}, Size{1920, 1080}, Size{1280, 1024},
                                           Size{1366, 768}, Size{1280, 960}, Size{800, 600},
                                           Size{1600, 1200}, Size{3840, 2160}, Size{641, 481},
                                           Size{480, 640}, Size{320, 240}, Size{7, 3}),
                         [](const auto& info) {
                           // Test names may not contain punctuation such as a comma, so the sizes
                           // are joined by a letter.
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// Growing, no source column or row is lost and repeats differ by at most one.
TEST(ScaleNearest, UpscalingUsesEverySourceColumnAndRowEvenly) {
  const Surface src = NumberedSurface();
  for (const Size size : {Size{641, 481}, Size{800, 600}, Size{1366, 768}, Size{1920, 1080},
                          Size{1280, 1024}, Size{3840, 2160}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const framework::ScaledRect r = framework::FitFourByThree(size.width, size.height);
    const Scaled out = Scale(src, size.width, size.height, size.width);
    // One row and one column are enough to count uses. At 1440 columns from 640 the ratio is 2.25,
    // so 160 source columns appear three times and the others twice.
    std::vector<int> columnUses(Surface::kWidth, 0);
    for (int x = r.x; x < r.x + r.width; ++x) ++columnUses[SourceX(out.At(x, r.y))];
    std::vector<int> rowUses(Surface::kHeight, 0);
    for (int y = r.y; y < r.y + r.height; ++y) ++rowUses[SourceY(out.At(r.x, y))];
    for (const auto* uses : {&columnUses, &rowUses}) {
      const auto [lo, hi] = std::minmax_element(uses->begin(), uses->end());
      EXPECT_GE(*lo, 1);
      EXPECT_LE(*hi - *lo, 1);
    }
  }
}

// A height of 1080 gives a width of 1440 and bars of (1920 - 1440) / 2 = 240, so the picture spans
// columns 240 to 1679, and 239 and 1680 are the nearest bar columns.
TEST(ScaleNearest, FullHdPutsTheCornersAtThePictureCorners) {
  const Surface src = NumberedSurface();
  const Scaled out = Scale(src, 1920, 1080, 1920);
  struct Corner {
    int dx, dy, sx, sy;
  };
  for (const Corner c : {Corner{240, 0, 0, 0}, Corner{1679, 0, 639, 0}, Corner{240, 1079, 0, 479},
                         Corner{1679, 1079, 639, 479}}) {
    EXPECT_EQ(out.At(c.dx, c.dy), src.At(c.sx, c.sy)) << c.dx << "," << c.dy;
  }
  for (int y : {0, 540, 1079}) {
    EXPECT_EQ(out.At(239, y), 0u);
    EXPECT_EQ(out.At(1680, y), 0u);
  }
}

// 1:1 is an exact copy and an integer factor k repeats each pixel k x k times.
TEST(ScaleNearest, IntegerFactorsRepeatEachPixel) {
  const Surface src = NumberedSurface();
  for (int k : {1, 2, 3}) {
    // These sizes are exactly 4:3, so there are no bars and x / k needs no offset.
    const Scaled out = Scale(src, Surface::kWidth * k, Surface::kHeight * k, Surface::kWidth * k);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        ASSERT_EQ(out.At(x, y), src.At(x / k, y / k)) << "k=" << k << " at " << x << "," << y;
      }
    }
  }
}

TEST(ScaleNearest, DegenerateBuffersAreLeftAlone) {
  const Surface src = NumberedSurface();
  std::vector<std::uint32_t> buffer(16, kUntouched);
  framework::ScaleNearest(src, buffer.data(), 0, 4, 4);
  framework::ScaleNearest(src, buffer.data(), 4, -1, 4);
  framework::ScaleNearest(src, buffer.data(), 4, 4, 3);  // pitch shorter than a row
  for (std::uint32_t v : buffer) EXPECT_EQ(v, kUntouched);
  // Valid sizes with a null buffer: the call passes by returning without a write.
  framework::ScaleNearest(src, nullptr, 4, 4, 4);
  // Too flat for any picture: all black.
  const Scaled flat = Scale(src, 1, 1, 1);
  EXPECT_EQ(flat.At(0, 0), 0u);
}

}  // namespace
