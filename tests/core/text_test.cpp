// Text: placement and scaling against the glyph data, dropped codes, clipping,
// MeasureText. Expectations come from framework::Glyph(), so they hold for any font.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/font.h"
#include "core/surface.h"
#include "tests/support/draw_test_util.h"

namespace {

using drawtest::Block;
using drawtest::Faint;
using drawtest::Painted;
using drawtest::PaintedOtherThan;
using drawtest::Solid;
using drawtest::Xy;
using framework::Surface;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool GlyphBit(unsigned char code, int gx, int gy) {
  return (framework::Glyph(code)[static_cast<std::size_t>(gy)] & (0x80 >> gx)) != 0;
}

// The mapping rule, checked over every pixel of the surface.
std::vector<Xy> Reference(std::string_view text, double x, double y, double sx, double sy) {
  std::string kept;
  for (const char c : text) {
    if (framework::HasGlyph(static_cast<unsigned char>(c))) kept += c;
  }
  std::vector<Xy> out;
  if (!(sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy))) return out;
  const double width = 8.0 * static_cast<double>(kept.size());
  for (int py = 0; py < Surface::kHeight; ++py) {
    const double gy = std::floor((py + 0.5 - y) / sy);
    if (!(gy >= 0 && gy < 16)) continue;
    for (int px = 0; px < Surface::kWidth; ++px) {
      const double gx = std::floor((px + 0.5 - x) / sx);
      if (!(gx >= 0 && gx < width)) continue;
      const int g = static_cast<int>(gx);
      if (GlyphBit(static_cast<unsigned char>(kept[static_cast<std::size_t>(g / 8)]), g % 8,
                   static_cast<int>(gy))) {
        out.emplace_back(px, py);
      }
    }
  }
  return out;
}

std::vector<Xy> Draw(std::string_view text, double x, double y, double sx, double sy) {
  Surface s;
  framework::PaintText(s, Solid(), sx, sy, text, x, y);
  return Painted(s);
}

std::vector<Xy> DoublePainted(std::string_view text, double x, double y, double sx, double sy) {
  Surface s;
  framework::PaintText(s, Faint(), sx, sy, text, x, y);
  return PaintedOtherThan(s, drawtest::kOnceOverBlack);
}

// Every printable character, so that any set glyph pixel shows up.
std::string AllCodes() {
  std::string s;
  for (int c = framework::kFirstGlyph; c <= framework::kLastGlyph; ++c) s += static_cast<char>(c);
  return s;
}

TEST(DrawText, FollowsTheMappingRule) {
  struct Case {
    const char* name;
    std::string text;
    double x, y, sx, sy;
  };
  const std::string all = AllCodes();
  const Case cases[] = {
      {"scale 1", all.substr(0, 80), 0, 0, 1, 1},
      {"scale 1, rest of the codes", all.substr(80), 3, 100, 1, 1},
      {"scale 1, fractional position", "SCORE: 1234", 10.5, 20.49, 1, 1},
      {"scale 2", "Kestrova", 5, 5, 2, 2},
      {"scale 2x3", all.substr(0, 40), 1.25, 7.75, 2, 3},
      {"scale 4.9", all.substr(30, 13), 0, 200, 4.9, 4.9},
      {"scale 1.1", all, 2.3, 300.6, 1.1, 1.1},
      {"scale 0.5", all, 0, 400, 0.5, 0.5},
      {"left and top edges", "MISS!", -20.5, -30.2, 4.9, 4.9},
      {"right and bottom edges", "HISCORE: 99", 600, 470, 2, 2},
      {"huge scale", "#@", -3e6, -1e6, 1e6, 1e6},
      {"tiny scale", all, 5, 5, 1e-3, 1e-3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Draw(c.text, c.x, c.y, c.sx, c.sy), Reference(c.text, c.x, c.y, c.sx, c.sy))
        << c.name;
    EXPECT_EQ(DoublePainted(c.text, c.x, c.y, c.sx, c.sy), std::vector<Xy>{}) << c.name;
  }
}

TEST(DrawText, CodesOutside32To127DrawNothingAndTakeNoRoom) {
  const std::string_view withOthers(
      "A\x01"
      "B\xff\x80\x1f"
      "C\0D\n",
      10);
  EXPECT_EQ(Draw(withOthers, 7, 9, 2, 3), Draw("ABCD", 7, 9, 2, 3));
  EXPECT_EQ(Draw("\x01\x80\xff\t", 7, 9, 2, 3), std::vector<Xy>{});
}

TEST(DrawText, NothingForBadScaleOrPosition) {
  struct Case {
    const char* name;
    double x, y, sx, sy;
  };
  const Case cases[] = {
      {"zero scale", 0, 0, 0, 1},
      {"negative scale", 100, 100, -2, 2},
      {"NaN scale", 0, 0, 1, kNaN},
      {"infinite scale", 0, 0, kInf, 1},
      {"NaN x", kNaN, 0, 1, 1},
      {"infinite y", 0, -kInf, 1, 1},
      {"off the right", 640, 0, 1, 1},
      {"off the bottom", 0, 480, 1, 1},
      {"off the left", -8 * 128.0, 0, 1, 1},
      {"far off", 1e300, -1e300, 1, 1},
  };
  const std::string all = AllCodes();
  for (const Case& c : cases) {
    EXPECT_EQ(Draw(all, c.x, c.y, c.sx, c.sy), std::vector<Xy>{}) << c.name;
  }
}

// A glyph pixel that is set, or a skip while the font has none.
struct SetPixel {
  unsigned char code;
  int gx, gy;
};
bool FindSetPixel(SetPixel& found) {
  for (const unsigned char code : {'A', 'H', '#', 'M'}) {
    for (int gy = 0; gy < 16; ++gy) {
      for (int gx = 0; gx < 8; ++gx) {
        if (GlyphBit(code, gx, gy)) {
          found = {code, gx, gy};
          return true;
        }
      }
    }
  }
  return false;
}

// Hand-worked blocks: at 2x3 from (10, 20) glyph pixel (gx, gy) is the block
// [10 + 2gx, 12 + 2gx) x [20 + 3gy, 23 + 3gy); at 4.9 from (0, 0) the glyph
// columns (and rows) start at 0, 5, 10, 15, 20, 24, 29, 34, 39, ...
TEST(DrawText, SetGlyphPixelCoversItsHandWorkedBlock) {
  SetPixel p{};
  ASSERT_TRUE(FindSetPixel(p)) << "the font has no set pixels";
  const std::string text(1, static_cast<char>(p.code));

  Surface s;
  framework::PaintText(s, Solid(), 2, 3, text, 10, 20);
  for (const auto& [x, y] : Block(10 + 2 * p.gx, 20 + 3 * p.gy, 12 + 2 * p.gx, 23 + 3 * p.gy)) {
    EXPECT_NE(s.At(x, y), 0u) << "2x3 at (" << x << ", " << y << ")";
  }

  const int start[] = {0, 5, 10, 15, 20, 24, 29, 34, 39, 44, 49, 54, 59, 64, 69, 74, 78};
  Surface t;
  framework::PaintText(t, Solid(), 4.9, 4.9, text, 0, 0);
  for (const auto& [x, y] : Block(start[p.gx], start[p.gy], start[p.gx + 1], start[p.gy + 1])) {
    EXPECT_NE(t.At(x, y), 0u) << "4.9 at (" << x << ", " << y << ")";
  }
  // Nothing outside the character's box of 39 x 78 pixels.
  for (const auto& [x, y] : Painted(t)) {
    EXPECT_TRUE(x < 39 && y < 78) << "4.9 at (" << x << ", " << y << ")";
  }
}

TEST(MeasureText, EightPerCharacterOf32To127) {
  struct Case {
    std::string_view text;
    int width;
  };
  const Case cases[] = {
      {"", 0},
      {"A", 8},
      {"SCORE: 1234", 88},
      {" ~\x7f", 24},
      {std::string_view("a\0b", 3), 16},
      {"\x01\x1f\x80\xff", 0},
      {"x\xc3\xa9y", 16},
  };
  for (const Case& c : cases) EXPECT_EQ(framework::TextWidth(c.text), c.width) << c.text;
}

}  // namespace
