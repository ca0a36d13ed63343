// The Win32 backend's clock and frame-wait arithmetic, kept free of OS headers
// so that it is tested on every platform with a fake clock and timer.
//
// Windows timers wake late, never early: a high-resolution waitable timer by
// well under a quarter of a millisecond, millisecond timeouts on the next
// scheduler tick (1 ms with timeBeginPeriod(1), 15.625 ms without). So the
// wait blocks, in whole units of the timer, until `lead` before the deadline
// and spins only the rest: at most lead + unit.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/time_units.h"

namespace framework::win32 {

// A performance-counter reading in nanoseconds. Whole seconds and the rest
// are converted apart: ticks * 1e9 would overflow after 15 minutes at 10 MHz.
constexpr std::int64_t TicksToNanos(std::int64_t ticks, std::int64_t frequency) {
  return ticks / frequency * kNanosPerSecond + ticks % frequency * kNanosPerSecond / frequency;
}

struct WaitTimer {
  std::int64_t lead;  // how long before the deadline blocking ends
  std::int64_t unit;  // the timer's smallest step
};
// CreateWaitableTimerExW(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION): due times in
// 100 ns; the spin after it is at most a quarter of a millisecond.
inline constexpr WaitTimer kHighResolutionTimer{250'000, 100};
// Millisecond timeouts under timeBeginPeriod(1): a wait ends on a 1 ms tick,
// so up to one tick after its timeout; the lead covers that tick as well.
inline constexpr WaitTimer kMillisecondTimer{2 * kNanosPerMilli, kNanosPerMilli};
// Millisecond timeouts when the tick could not be raised: 64 ticks a second.
// A wait blocks only where a whole tick and the jitter fit before the
// deadline, so a 60 Hz frame is spun through rather than returned late.
inline constexpr WaitTimer kDefaultTickTimer{16'625'000, kNanosPerMilli};

// Longest single block; the wait re-plans after every wake anyway.
inline constexpr std::int64_t kMaxBlock = kNanosPerSecond;

struct WaitStep {
  enum Kind { kReturn, kSpin, kBlock };
  Kind kind;
  std::int64_t nanos;  // kBlock: how long, a whole number of timer units
};

constexpr WaitStep NextWaitStep(std::int64_t now, std::int64_t deadline, const WaitTimer& timer) {
  if (now >= deadline) return {WaitStep::kReturn, 0};
  const std::int64_t block = (deadline - timer.lead - now) / timer.unit * timer.unit;
  if (block <= 0) return {WaitStep::kSpin, 0};
  return {WaitStep::kBlock, std::min(block, kMaxBlock / timer.unit * timer.unit)};
}

// Returns once now() >= deadline. block(nanos) waits at most about that long
// (it may return early, e.g. for a window message) and returns the timer the
// next step is planned for: another one when its own stopped working. spin()
// is a pause of a few cycles.
template <class Now, class Block, class Spin>
void WaitUntil(std::int64_t deadline, WaitTimer timer, Now now, Block block, Spin spin) {
  for (;;) {
    const WaitStep step = NextWaitStep(now(), deadline, timer);
    if (step.kind == WaitStep::kReturn) return;
    if (step.kind == WaitStep::kSpin) {
      spin();
    } else {
      timer = block(step.nanos);
    }
  }
}

}  // namespace framework::win32
