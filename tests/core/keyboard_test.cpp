#include "core/keyboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using framework::KeyCounter;

struct KeyCase {
  const char* name;
  std::function<void(KeyCounter&)> events;
  int expectedHits;
};

class KeyCounting : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyCounting, CountsPressesNotStates) {
  KeyCounter keys;
  GetParam().events(keys);
  EXPECT_EQ(keys.Take(32), GetParam().expectedHits);
  EXPECT_EQ(keys.Take(32), 0) << "Take resets the count";
}

std::array<bool, KeyCounter::kKeyCount> HeldSpace() {
  std::array<bool, KeyCounter::kKeyCount> held{};
  held[32] = true;
  return held;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyCounting,
    testing::Values(
        KeyCase{"TapInsideOneFrame", [](KeyCounter& k) { k.KeyDown(32, false), k.KeyUp(32); }, 1},
        KeyCase{"DoubleTap",
                [](KeyCounter& k) {
                  k.KeyDown(32, false), k.KeyUp(32), k.KeyDown(32, false), k.KeyUp(32);
                },
                2},
        KeyCase{"AutoRepeatAddsNothing",
                [](KeyCounter& k) {
                  k.KeyDown(32, false);
                  for (int i = 0; i < 30; ++i) k.KeyDown(32, true);
                },
                1},
        KeyCase{"DownWithoutUpCountsOnce",
                [](KeyCounter& k) { k.KeyDown(32, false), k.KeyDown(32, false); }, 1},
        KeyCase{"OtherKeysDoNotCount",
                [](KeyCounter& k) { k.KeyDown(27, false), k.KeyDown(65, false); }, 0},
        KeyCase{"OutOfRangeCodesIgnored",
                [](KeyCounter& k) { k.KeyDown(-1, false), k.KeyDown(1 << 30, false), k.KeyUp(-5); },
                0},
        KeyCase{"FocusLossDropsCounts",
                [](KeyCounter& k) { k.KeyDown(32, false), k.FocusChanged(nullptr); }, 0},
        KeyCase{"FocusGainDropsCounts",
                [](KeyCounter& k) {
                  k.KeyDown(32, false), k.KeyUp(32);
                  const auto none = std::array<bool, KeyCounter::kKeyCount>{};
                  k.FocusChanged(&none);
                },
                0},
        KeyCase{"KeyHeldAcrossFocusChangeIsNoNewPress",
                [](KeyCounter& k) {
                  k.KeyDown(32, false), k.FocusChanged(nullptr);
                  const auto held = HeldSpace();
                  k.FocusChanged(&held);
                  k.KeyDown(32, false);  // the system's synthetic down on focus gain
                },
                0},
        KeyCase{"PressAfterFocusReturnsCounts",
                [](KeyCounter& k) {
                  k.FocusChanged(nullptr);
                  const auto none = std::array<bool, KeyCounter::kKeyCount>{};
                  k.FocusChanged(&none);
                  k.KeyDown(32, false);
                },
                1},
        KeyCase{"ForgetDropsCounts", [](KeyCounter& k) { k.KeyDown(32, false), k.Forget(); }, 0},
        KeyCase{"HeldThroughForgetRepeatsAddNothing",
                [](KeyCounter& k) {
                  k.KeyDown(32, false), k.Forget(), k.KeyDown(32, true), k.KeyDown(32, true);
                },
                0},
        KeyCase{"HeldThroughForgetCountsAfterReleaseAndPress",
                [](KeyCounter& k) {
                  k.KeyDown(32, false), k.Forget(), k.KeyDown(32, true), k.KeyUp(32),
                      k.KeyDown(32, false);
                },
                1},
        // Forget also follows a flush of the system queue, which may have
        // dropped the key-up: the next press must still count.
        KeyCase{"ReleaseLostInFlushDoesNotStickTheKey",
                [](KeyCounter& k) { k.KeyDown(32, false), k.Forget(), k.KeyDown(32, false); }, 1}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(KeyCounter, KeysAreCountedSeparately) {
  KeyCounter keys;
  keys.KeyDown(27, false);
  keys.KeyDown(32, false);
  keys.KeyUp(32);
  keys.KeyDown(32, false);
  EXPECT_EQ(keys.Take(32), 2);
  EXPECT_EQ(keys.Take(27), 1);
}

TEST(KeyCounter, TenThousandTapsAreCountedExactly) {
  KeyCounter keys;
  for (int i = 0; i < 10'000; ++i) keys.KeyDown(32, false), keys.KeyUp(32);
  EXPECT_EQ(keys.Take(32), 10'000);
}

}  // namespace
