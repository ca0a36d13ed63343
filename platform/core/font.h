// The built-in 8x16 bitmap font, codes 32-127.
#pragma once

#include <array>
#include <cstdint>

namespace framework {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;
inline constexpr int kFirstGlyph = 32;
inline constexpr int kLastGlyph = 127;

constexpr bool HasGlyph(unsigned char code) { return code >= kFirstGlyph && code <= kLastGlyph; }

// Sixteen rows, top first; in each row bit 7 is the leftmost pixel.
using GlyphRows = std::array<std::uint8_t, kGlyphHeight>;

// Only for codes where HasGlyph is true.
const GlyphRows& Glyph(unsigned char code);

}  // namespace framework
