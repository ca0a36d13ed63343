#include "core/font.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int InkRows(unsigned char code, int* top, int* bottom) {
  int count = 0;
  *top = framework::kGlyphHeight;
  *bottom = -1;
  const framework::GlyphRows& rows = framework::Glyph(code);
  for (int y = 0; y < framework::kGlyphHeight; ++y) {
    if (rows[static_cast<std::size_t>(y)] == 0) continue;
    ++count;
    if (y < *top) *top = y;
    *bottom = y;
  }
  return count;
}

TEST(Font, SpaceIsBlankAndEveryOtherGlyphIsVisibleAndUnique) {
  EXPECT_EQ(framework::Glyph(' '), framework::GlyphRows{});
  for (int a = framework::kFirstGlyph + 1; a <= framework::kLastGlyph; ++a) {
    int top, bottom;
    EXPECT_GT(InkRows(static_cast<unsigned char>(a), &top, &bottom), 0) << "code " << a;
    for (int b = a + 1; b <= framework::kLastGlyph; ++b) {
      EXPECT_NE(framework::Glyph(static_cast<unsigned char>(a)),
                framework::Glyph(static_cast<unsigned char>(b)))
          << "codes " << a << " and " << b;
    }
  }
}

TEST(Font, RightmostColumnStaysClearAsTheGapBetweenCharacters) {
  for (int c = framework::kFirstGlyph; c <= framework::kLastGlyph; ++c) {
    for (std::uint8_t row : framework::Glyph(static_cast<unsigned char>(c))) {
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
    EXPECT_EQ(framework::Glyph(static_cast<unsigned char>(c)), framework::GlyphRows{})
        << "code " << c;
  }
}

}  // namespace
