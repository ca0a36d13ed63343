// The Win32 backend's clock conversion and frame wait, run against a fake
// clock and fake timers modelled on how Windows timers wake.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>

#include "backends/win32/wait.h"

namespace {

using framework::win32::kHighResolutionTimer;
using framework::win32::kMillisecondTimer;
using framework::win32::kNanosPerMilli;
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
      {"within the lead", kHighResolutionTimer, 1 * kNanosPerMilli, WaitStep::kSpin, 0},
      {"a frame, 100 ns units", kHighResolutionTimer, 16'666'667, WaitStep::kBlock, 15'666'600},
      {"a frame, ms units", kMillisecondTimer, 16'666'667, WaitStep::kBlock, 14 * kNanosPerMilli},
      {"under a unit past the lead", kMillisecondTimer, 2'999'999, WaitStep::kSpin, 0},
      {"one unit past the lead", kMillisecondTimer, 3'000'000, WaitStep::kBlock, kNanosPerMilli},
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
};

void PrintTo(const TimerModel& model, std::ostream* os) { *os << model.name; }

class Win32WaitModel : public testing::TestWithParam<TimerModel> {};

TEST_P(Win32WaitModel, ReturnsAtTheDeadlineNeverLateAndSpinsOnlyTheLastStretch) {
  const TimerModel& model = GetParam();
  constexpr std::int64_t kSpinCost = 1'000;  // a few pauses and clock reads
  std::mt19937_64 random(7);
  std::int64_t now = 1'000'000'007;
  for (int frame = 0; frame < 2'000; ++frame) {
    const std::int64_t deadline =
        now + std::uniform_int_distribution<std::int64_t>(0, 40 * kNanosPerMilli)(random);
    std::int64_t spun = 0;
    framework::win32::WaitUntil(
        deadline, model.timer, [&] { return now; },
        [&](std::int64_t nanos) {
          ASSERT_GT(nanos, 0);
          ASSERT_EQ(nanos % model.timer.unit, 0);
          if (random() % 4 == 0) {  // a window message
            now += std::uniform_int_distribution<std::int64_t>(0, nanos)(random);
            return;
          }
          std::int64_t wake = now + nanos;
          if (model.tick > 0) wake = (wake + model.tick - 1) / model.tick * model.tick;
          now = wake + std::uniform_int_distribution<std::int64_t>(0, model.jitter)(random);
        },
        [&] {
          now += kSpinCost;
          spun += kSpinCost;
        });
    ASSERT_GE(now, deadline) << model.name << ", frame " << frame;
    ASSERT_LT(now - deadline, kSpinCost) << model.name << ", frame " << frame << ": late";
    ASSERT_LE(spun, model.timer.lead + model.timer.unit + kSpinCost)
        << model.name << ", frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Timers, Win32WaitModel,
    testing::Values(TimerModel{"high resolution", kHighResolutionTimer, 0, 900'000},
                    TimerModel{"1 ms period", kMillisecondTimer, kNanosPerMilli, 900'000}),
    [](const testing::TestParamInfo<TimerModel>& info) {
      return info.index == 0 ? "HighResolution" : "MillisecondPeriod";
    });

}  // namespace
