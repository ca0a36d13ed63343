// The Win32 backend's reading of virtual keys into the key set, for every key
// of the shared key table (the test under Wine presses the same keys).
#include <gtest/gtest.h>

#include "backends/win32/vk_keys.h"
#include "tests/support/key_table.h"

namespace {

using framework::win32::KeyCodeOfVirtualKey;

TEST(Win32Keys, EveryKeyOfTheKeyTable) {
  for (const test_support::KeyCase& c : test_support::ReadKeyTable()) {
    EXPECT_EQ(KeyCodeOfVirtualKey(c.vk, c.extended), c.want)
        << "line " << c.line << ": " << c.xdotool << " (VK " << std::hex << c.vk
        << (c.extended ? " extended)" : ")");
  }
}

// Keys the display tests press apart from the table, and virtual keys on
// either side of the ranges that are kept.
TEST(Win32Keys, EdgesOfTheRanges) {
  struct Case {
    unsigned vk;
    bool extended;
    int want;
  } const cases[] = {
      {0x1B, false, 27}, {0x7B, false, 143}, {0x7C, false, -1},  // Escape, F12, F13
      {0x6F, false, -1}, {0x40, false, -1},  {0x5B, false, -1},  // past the letters
      {0x2F, false, -1}, {0x3A, false, -1},  {0x60, false, -1},  // past the digits; pad 0
      {0x0D, true, -1},  {0x20, true, 32},   {0x41, true, 65},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeOfVirtualKey(c.vk, c.extended), c.want) << std::hex << c.vk;
  }
}

}  // namespace
