// Line segments: coverage, thickness, the last pixel, single painting, clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/surface.h"
#include "tests/support/draw_test_util.h"

namespace {

using drawtest::Block;
using drawtest::Faint;
using drawtest::Painted;
using drawtest::PaintedOtherThan;
using drawtest::Solid;
using drawtest::Sorted;
using drawtest::Xy;
using framework::Surface;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

struct Seg {
  double x1, y1, x2, y2;
  double thickness = 1;
  bool last = true;
};

std::vector<Xy> Draw(const Seg& g) {
  Surface s;
  framework::PaintSegment(s, Solid(), g.thickness, g.x1, g.y1, g.x2, g.y2, g.last);
  return Painted(s);
}

// Drawn faintly over black, every touched pixel must read the single-blend value.
std::vector<Xy> DoublePainted(const Seg& g) {
  Surface s;
  framework::PaintSegment(s, Faint(), g.thickness, g.x1, g.y1, g.x2, g.y2, g.last);
  return PaintedOtherThan(s, drawtest::kOnceOverBlack);
}

struct CoverageCase {
  const char* name;
  Seg seg;
  std::vector<Xy> pixels;
};

TEST(DrawSegment, Coverage) {
  const CoverageCase cases[] = {
      {"horizontal, end excluded", {2, 3, 6, 3, 1, false}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"horizontal, last pixel", {2, 3, 6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
      {"leftwards", {6, 3, 2, 3, 1, false}, {{3, 3}, {4, 3}, {5, 3}, {6, 3}}},
      {"vertical", {4, 1, 4, 4}, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
      {"upwards", {4, 4, 4, 1, 1, false}, {{4, 2}, {4, 3}, {4, 4}}},
      {"diagonal", {1, 1, 4, 4}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"anti-diagonal", {4, 1, 1, 4}, {{4, 1}, {3, 2}, {2, 3}, {1, 4}}},
      // y = x / 4, halves rounded up: 0, 0.25, 0.5 -> 1, 0.75.
      {"shallow", {0, 0, 4, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {"shallow reversed", {4, 1, 0, 0}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {"steep", {0, 0, 1, 4}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {"steep up-left", {3, 5, 1, 1, 1, false}, {{3, 5}, {3, 4}, {2, 3}, {2, 2}}},
      {"fractions address pixels by floor",
       {2.9, 3.1, 6.99, 3.7, 1, false},
       {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"a point", {7.2, 8.8, 7.9, 8.1}, {{7, 8}}},
      {"a point without last pixel", {7, 8, 7, 8, 1, false}, {}},
      {"thickness 2 horizontal: rows y-1, y",
       {2, 3, 5, 3, 2},
       {{2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"thickness 2 vertical: columns x-1, x",
       {4, 1, 4, 3, 2},
       {{3, 1}, {4, 1}, {3, 2}, {4, 2}, {4, 3}}},
      {"thickness 3", {2, 3, 4, 3, 3}, {{2, 2}, {3, 2}, {2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}}},
      {"thickness 2 diagonal", {1, 1, 3, 3, 2}, {{1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 3}}},
      {"thickness 2 steep",
       {2, 1, 3, 4, 2, false},
       {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}}},
      {"thickness 2.4 is 2", {4, 1, 4, 2, 2.4, false}, {{3, 1}, {4, 1}}},
      {"thickness 2.5 is 3", {4, 1, 4, 2, 2.5, false}, {{3, 1}, {4, 1}, {5, 1}}},
      {"thickness 0 is 1", {4, 1, 4, 2, 0, false}, {{4, 1}}},
      {"negative thickness is 1", {4, 1, 4, 2, -3, false}, {{4, 1}}},
      {"NaN thickness is 1", {4, 1, 4, 2, kNaN, false}, {{4, 1}}},
  };
  for (const CoverageCase& c : cases) {
    EXPECT_EQ(Draw(c.seg), Sorted(c.pixels)) << c.name;
    EXPECT_EQ(DoublePainted(c.seg), std::vector<Xy>{}) << c.name;
  }
}

// The title screen's fixed cross: the middle two rows and columns exactly.
TEST(DrawSegment, TitleCrossCoversTheMiddleTwoRowsAndColumns) {
  EXPECT_EQ(Draw({0, 240, 640, 240, 2}), Block(0, 239, 640, 241));
  EXPECT_EQ(Draw({320, 0, 320, 480, 2}), Block(319, 0, 321, 480));
}

// Random segments of all directions and thicknesses, partly off screen too:
// no pixel may be blended twice within one call.
TEST(DrawSegment, NeverPaintsAPixelTwice) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> near(-100.0, 740.0);
  std::uniform_real_distribution<double> exponent(-3.0, 300.0);
  std::uniform_real_distribution<double> thick(0.5, 9.0);
  // Half of them near the screen, the rest with ends at any magnitude.
  const auto coord = [&](int k) {
    if (k < 300) return near(rng);
    const double v = std::pow(10.0, exponent(rng));
    return rng() % 2 == 0 ? v : -v;
  };
  for (int k = 0; k < 600; ++k) {
    const Seg g{coord(k), coord(k), coord(k), coord(k), thick(rng), k % 2 == 0};
    const auto bad = DoublePainted(g);
    ASSERT_TRUE(bad.empty()) << "segment (" << g.x1 << ", " << g.y1 << ")-(" << g.x2 << ", " << g.y2
                             << ") thickness " << g.thickness << " at (" << bad[0].first << ", "
                             << bad[0].second << ")";
  }
}

// Clipping must not move the line: drawn shifted by a whole number of pixels
// so that it runs off an edge, it shows the shifted on-screen part of the
// unshifted drawing.
TEST(DrawSegment, ClippingKeepsThePixelsOfTheUnclippedLine) {
  const Seg segs[] = {
      {10.3, 20.7, 300.2, 170.9, 1},
      {300.2, 170.9, 10.3, 20.7, 2},
      {50, 400, 90, 30, 1},
      {90, 30, 50, 400.5, 3},
      {5, 5, 600, 11, 2},
      {600, 470, 7, 401, 1},
  };
  const Xy shifts[] = {{-150, 0}, {0, -80}, {-200, -100}, {400, 0}, {0, 300}, {350, 250}};
  for (const Seg& g : segs) {
    const auto whole = Draw(g);
    for (const auto& [dx, dy] : shifts) {
      std::vector<Xy> want;
      for (const auto& [x, y] : whole) {
        const int sx = x + dx, sy = y + dy;
        if (sx >= 0 && sx < Surface::kWidth && sy >= 0 && sy < Surface::kHeight) {
          want.emplace_back(sx, sy);
        }
      }
      const Seg moved{g.x1 + dx, g.y1 + dy, g.x2 + dx, g.y2 + dy, g.thickness, g.last};
      EXPECT_EQ(Draw(moved), Sorted(want)) << "(" << g.x1 << ", " << g.y1 << ")-(" << g.x2 << ", "
                                           << g.y2 << ") shifted by (" << dx << ", " << dy << ")";
    }
  }
}

std::vector<Xy> Diagonal(int n) {
  std::vector<Xy> out;
  for (int i = 0; i < n; ++i) out.emplace_back(i, i);
  return out;
}

TEST(DrawSegment, ClipsAnyCoordinates) {
  const double big = 1e30;
  const CoverageCase cases[] = {
      {"inside", {1, 2, 3, 2}, {{1, 2}, {2, 2}, {3, 2}}},
      {"left edge", {-3, 5, 1, 5}, {{0, 5}, {1, 5}}},
      {"right edge at x = 645", {645, 0, 645, 480}, {}},
      {"right edge", {637, 5, 645, 5}, {{637, 5}, {638, 5}, {639, 5}}},
      {"top edge", {7, -4, 7, 1}, {{7, 0}, {7, 1}}},
      {"bottom edge", {7, 478, 7, 490}, {{7, 478}, {7, 479}}},
      {"last pixel off screen", {636, 9, 640, 9}, {{636, 9}, {637, 9}, {638, 9}, {639, 9}}},
      {"fully off left", {-10, -10, -1, 500}, {}},
      {"fully off below", {0, 480, 639, 480}, {}},
      {"thick, run clipped at the top", {2, 0, 4, 0, 4}, {{2, 0}, {3, 0}, {2, 1}, {3, 1}, {4, 0}}},
      {"huge horizontal", {-big, 240, big, 240, 2}, Block(0, 239, 640, 241)},
      {"huge vertical", {320, big, 320, -big, 1}, Block(320, 0, 321, 480)},
      {"huge diagonal", {-big, -big, big, big}, Diagonal(480)},
      {"huge diagonal reversed", {1e300, 1e300, -1e300, -1e300}, Diagonal(480)},
      {"max doubles", {-kMax, 3, kMax, 3}, Block(0, 3, 640, 4)},
      {"from the screen to huge", {0, 0, big, big}, Diagonal(480)},
      {"huge, slope 1/2",
       {-0x1p100, -0x1p99, 0x1p100, 0x1p99, 1, false},
       Draw({0, 0, 640, 320, 1, false})},
      {"huge and far off", {big, big, 2 * big, big / 2}, {}},
      {"infinite horizontal", {-kInf, 100, kInf, 100}, Block(0, 100, 640, 101)},
      {"infinite vertical", {5, kInf, 5, -kInf}, Block(5, 0, 6, 480)},
      {"to infinity", {0, 0, kInf, kInf}, Diagonal(480)},
      {"infinitely far off", {kInf, 0, kInf, 480}, {}},
      {"NaN x1", {kNaN, 0, 10, 10}, {}},
      {"NaN y1", {0, kNaN, 10, 10}, {}},
      {"NaN x2", {0, 0, kNaN, 10}, {}},
      {"NaN y2", {0, 0, 10, kNaN}, {}},
  };
  for (const CoverageCase& c : cases) {
    EXPECT_EQ(Draw(c.seg), Sorted(c.pixels)) << c.name;
    EXPECT_EQ(DoublePainted(c.seg), std::vector<Xy>{}) << c.name;
  }
}

}  // namespace
