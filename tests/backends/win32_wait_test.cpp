// The Win32 backend's clock conversion and frame wait, run against a fake
// clock and fake timers modelled on how Windows timers wake.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "backends/win32/wait.h"

namespace {

using framework::win32::kDefaultTickTimer;
using framework::win32::kHighResolutionTimer;
using framework::win32::kMillisecondTimer;
using framework::kNanosPerMilli;
using framework::win32::NextWaitStep;
using framework::win32::TicksToNanos;
using framework::win32::WaitStep;
using framework::win32::WaitTimer;

constexpr std::int64_t kDay = 86'400;

TEST(Win32Clock, TicksToNanosIsExactWhereTicksTimesABillionWouldOverflow) {
  struct Case {
    std::int64_t ticks, frequency, nanos;
  };
  const Case cases[] = {
      {0, 10'000'000, 0},
      {1, 10'000'000, 100},
      {10'000'000, 10'000'000, 1'000'000'000},
      // 30 days at the usual 10 MHz, plus 7 ticks.
      {30 * kDay * 10'000'000 + 7, 10'000'000, 30 * kDay * 1'000'000'000 + 700},
      // 100 days at the ACPI timer's 3.579545 MHz, plus one tick (279.4 ns).
      {100 * kDay * 3'579'545 + 1, 3'579'545, 100 * kDay * 1'000'000'000 + 279},
      // A year at a 2.992 GHz invariant TSC, one tick short of the next second.
      {365 * kDay * 2'992'000'000 + 2'991'999'999, 2'992'000'000,
       365 * kDay * 1'000'000'000 + 999'999'999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TicksToNanos(c.ticks, c.frequency), c.nanos)
        << c.ticks << " ticks at " << c.frequency << " Hz";
  }
}

TEST(Win32Clock, TicksToNanosNeverRunsBackwards) {
  // Across second boundaries at a frequency that divides nothing evenly.
  constexpr std::int64_t kFrequency = 3'579'545;
  const std::int64_t start = 40 * kDay * kFrequency - 5'000;
  std::int64_t previous = TicksToNanos(start, kFrequency);
  for (std::int64_t t = start + 1; t < start + 10'000; ++t) {
    const std::int64_t nanos = TicksToNanos(t, kFrequency);
    ASSERT_GE(nanos, previous) << t;
    ASSERT_LE(nanos - previous, 280) << t;
    previous = nanos;
  }
}

TEST(Win32Wait, NextStepBlocksInWholeUnitsUntilTheLeadAndSpinsTheRest) {
  struct Case {
    const char* name;
    WaitTimer timer;
    std::int64_t left;  // deadline - now
    WaitStep::Kind kind;
    std::int64_t nanos;
  };
  const Case cases[] = {
      {"at the deadline", kHighResolutionTimer, 0, WaitStep::kReturn, 0},
      {"past the deadline", kHighResolutionTimer, -5, WaitStep::kReturn, 0},
      {"within the lead", kHighResolutionTimer, 250'000, WaitStep::kSpin, 0},
      {"under a unit past the lead", kHighResolutionTimer, 250'099, WaitStep::kSpin, 0},
      {"one unit past the lead", kHighResolutionTimer, 250'100, WaitStep::kBlock, 100},
      {"a frame, 100 ns units", kHighResolutionTimer, 16'666'667, WaitStep::kBlock, 16'416'600},
      {"a frame, ms units", kMillisecondTimer, 16'666'667, WaitStep::kBlock, 14 * kNanosPerMilli},
      {"under a unit past the lead", kMillisecondTimer, 2'999'999, WaitStep::kSpin, 0},
      {"one unit past the lead", kMillisecondTimer, 3'000'000, WaitStep::kBlock, kNanosPerMilli},
      {"a frame, default tick: spun", kDefaultTickTimer, 16'666'667, WaitStep::kSpin, 0},
      {"two frames, default tick", kDefaultTickTimer, 33'333'333, WaitStep::kBlock,
       16 * kNanosPerMilli},
      {"far away: capped", kMillisecondTimer, 3'600 * 1'000 * kNanosPerMilli, WaitStep::kBlock,
       1'000 * kNanosPerMilli},
  };
  constexpr std::int64_t kNow = 123'456'789'012;
  for (const Case& c : cases) {
    const WaitStep step = NextWaitStep(kNow, kNow + c.left, c.timer);
    EXPECT_EQ(step.kind, c.kind) << c.name;
    EXPECT_EQ(step.nanos, c.nanos) << c.name;
  }
}

// A fake clock and a timer that wakes late as Windows timers do: on the first
// scheduler tick at or after the due time (tick 0 means no ticks), then later
// still by up to `jitter`. Some waits end early, as when a message arrives.
struct TimerModel {
  const char* name;
  WaitTimer timer;
  std::int64_t tick;
  std::int64_t jitter;
  std::int64_t maxSpin;  // the longest the wait may spin after its last block
};

void PrintTo(const TimerModel& model, std::ostream* os) { *os << model.name; }

constexpr std::int64_t kSpinCost = 1'000;  // a few pauses and clock reads

// The fake system: a clock, a timer after `model`, and how long was spun.
struct FakeWindows {
  TimerModel model;
  std::mt19937_64 random{7};
  std::int64_t now = 1'000'000'007;
  std::int64_t spun = 0;
  int blocks = 0;

  void Block(std::int64_t nanos) {
    ++blocks;
    EXPECT_GT(nanos, 0);
    EXPECT_EQ(nanos % model.timer.unit, 0) << nanos << " ns is no whole number of units";
    if (random() % 4 == 0) {  // a window message
      now += std::uniform_int_distribution<std::int64_t>(0, nanos)(random);
      return;
    }
    std::int64_t wake = now + nanos;
    if (model.tick > 0) wake = (wake + model.tick - 1) / model.tick * model.tick;
    now = wake + std::uniform_int_distribution<std::int64_t>(0, model.jitter)(random);
  }
  void Spin() {
    now += kSpinCost;
    spun += kSpinCost;
  }
  std::int64_t RandomDeadline() {
    return now + std::uniform_int_distribution<std::int64_t>(0, 40 * kNanosPerMilli)(random);
  }
};

std::string ModelName(const testing::TestParamInfo<TimerModel>& info) { return info.param.name; }

class Win32WaitModel : public testing::TestWithParam<TimerModel> {};

TEST_P(Win32WaitModel, ReturnsAtTheDeadlineNeverLateAndSpinsOnlyTheLastStretch) {
  FakeWindows os{GetParam()};
  for (int frame = 0; frame < 2'000; ++frame) {
    const std::int64_t deadline = os.RandomDeadline();
    os.spun = 0;
    framework::win32::WaitUntil(
        deadline, os.model.timer, [&] { return os.now; },
        [&](std::int64_t nanos) {
          os.Block(nanos);
          return os.model.timer;
        },
        [&] { os.Spin(); });
    ASSERT_FALSE(HasFailure()) << "frame " << frame;
    ASSERT_GE(os.now, deadline) << "frame " << frame;
    ASSERT_LT(os.now - deadline, kSpinCost) << "frame " << frame << ": late";
    ASSERT_LE(os.spun, os.model.maxSpin + kSpinCost) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Timers, Win32WaitModel,
    testing::Values(
        // Late by up to 0.2 ms: the spin stays within a quarter of a millisecond.
        TimerModel{"HighResolution", kHighResolutionTimer, 0, 200'000, 250'100},
        TimerModel{"MillisecondPeriod", kMillisecondTimer, kNanosPerMilli, 900'000,
                   3 * kNanosPerMilli},
        TimerModel{"DefaultTick", kDefaultTickTimer, 15'625'000, 900'000, 17'625'000}),
    ModelName);

// When the high-resolution timer fails in the middle of a wait, the block
// says so and the rest of the wait is planned for millisecond timeouts: whole
// milliseconds, and a lead that covers their tick.
TEST(Win32Wait, PlansTheRestOfAWaitForTheTimerTheBlockFellBackTo) {
  FakeWindows os{{"MillisecondPeriod", kMillisecondTimer, kNanosPerMilli, 900'000, 0}};
  bool fellBack = false;
  for (int frame = 0; frame < 200; ++frame) {
    const std::int64_t deadline = os.now + 16'666'667;
    framework::win32::WaitUntil(
        deadline, fellBack ? kMillisecondTimer : kHighResolutionTimer, [&] { return os.now; },
        [&](std::int64_t nanos) {
          if (!fellBack) {  // SetWaitableTimer failed: nothing waited
            fellBack = true;
            return kMillisecondTimer;
          }
          os.Block(nanos);
          return kMillisecondTimer;
        },
        [&] { os.Spin(); });
    ASSERT_FALSE(HasFailure()) << "frame " << frame;
    ASSERT_GE(os.now, deadline) << "frame " << frame;
    ASSERT_LT(os.now - deadline, kSpinCost) << "frame " << frame << ": late";
  }
  EXPECT_TRUE(fellBack);
  EXPECT_GT(os.blocks, 200);
}

}  // namespace
