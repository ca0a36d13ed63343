// The framework's key set: one code per key, the same on every backend. Each
// backend translates its system's codes into these and drops every other key.
#pragma once

namespace framework::keys {

inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kReturn = 13;
inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
// Digits are their characters '0'-'9'; letters are their capitals 'A'-'Z',
// whatever the shift state.
inline constexpr int kDigit0 = '0';
inline constexpr int kLetterA = 'A';
inline constexpr int kUp = 128;
inline constexpr int kDown = 129;
inline constexpr int kLeft = 130;
inline constexpr int kRight = 131;
inline constexpr int kF1 = 132;  // F1-F12 are kF1 + 0 ... kF1 + 11
inline constexpr int kFunctionKeys = 12;

// Whether `code` names a key of the set.
constexpr bool InKeySet(int code) {
  return code == kBackspace || code == kTab || code == kReturn || code == kEscape ||
         code == kSpace || (code >= kDigit0 && code < kDigit0 + 10) ||
         (code >= kLetterA && code < kLetterA + 26) || (code >= kUp && code <= kRight) ||
         (code >= kF1 && code < kF1 + kFunctionKeys);
}

}  // namespace framework::keys
