#include "platform/font.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int InkRows(unsigned char code, int* top, int* bottom) {
  int count = 0;
  *top = kp::kGlyphHeight;
  *bottom = -1;
  const kp::GlyphRows& rows = kp::Glyph(code);
  for (int y = 0; y < kp::kGlyphHeight; ++y) {
    if (rows[static_cast<std::size_t>(y)] == 0) continue;
    ++count;
    if (y < *top) *top = y;
    *bottom = y;
  }
  return count;
}

TEST(Font, SpaceIsBlankAndEveryOtherGlyphIsVisibleAndUnique) {
  EXPECT_EQ(kp::Glyph(' '), kp::GlyphRows{});
  for (int a = kp::kFirstGlyph + 1; a <= kp::kLastGlyph; ++a) {
    int top, bottom;
    EXPECT_GT(InkRows(static_cast<unsigned char>(a), &top, &bottom), 0) << "code " << a;
    for (int b = a + 1; b <= kp::kLastGlyph; ++b) {
      EXPECT_NE(kp::Glyph(static_cast<unsigned char>(a)), kp::Glyph(static_cast<unsigned char>(b)))
          << "codes " << a << " and " << b;
    }
  }
}

TEST(Font, RightmostColumnStaysClearAsTheGapBetweenCharacters) {
  for (int c = kp::kFirstGlyph; c <= kp::kLastGlyph; ++c) {
    for (std::uint8_t row : kp::Glyph(static_cast<unsigned char>(c))) {
      EXPECT_EQ(row & 0x01, 0) << "code " << c;
    }
  }
}

// Text only lines up if letters and digits share a cap line, an x-height line
// and a baseline.
TEST(Font, LettersAndDigitsShareTheirLines) {
  struct Group {
    std::string chars;
    int top;     // first row with ink
    int bottom;  // last row with ink
  };
  const Group groups[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789bdfhkl", 3, 12},
      {"acemnorsuvwxz", 6, 12},
      {"gpqy", 6, 15},
      {"it", 4, 12},
      {"j", 4, 15},
  };
  for (const Group& g : groups) {
    for (char ch : g.chars) {
      int top, bottom;
      InkRows(static_cast<unsigned char>(ch), &top, &bottom);
      EXPECT_EQ(top, g.top) << "'" << ch << "'";
      EXPECT_EQ(bottom, g.bottom) << "'" << ch << "'";
    }
  }
}

TEST(Font, CodesWithoutAGlyphAnswerBlank) {
  for (int c : {0, 31, 128, 255}) {
    EXPECT_EQ(kp::Glyph(static_cast<unsigned char>(c)), kp::GlyphRows{}) << "code " << c;
  }
}

}  // namespace
