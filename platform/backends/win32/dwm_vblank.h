// The Win32 backend's vblank source: what the desktop compositor's timing
// record says about the last vblank, turned into a Vblank for the pacer, and
// whether it is a real one. Free of OS headers, so that it is tested on every
// platform.
//
// The record names only the newest vblank: its performance-counter time and
// the compositor's count of refreshes. Read once a frame, the count tells how
// many vblanks passed between readings. A record that is made up (Wine fills
// in the current time rounded down to the nominal period and a count of 0),
// stale (the compositor stopped) or that contradicts itself is no vblank: the
// pacer is then fed nothing and keeps to its deadlines.
#pragma once

#include <cstdint>
#include <limits>

#include "backends/win32/wait.h"
#include "core/pacing.h"

namespace framework::win32 {

// The fields of DWM_TIMING_INFO that are read.
struct DwmTiming {
  std::uint32_t rateNumerator = 0;  // rateRefresh: the display's refresh in Hz
  std::uint32_t rateDenominator = 0;
  std::uint64_t qpcVBlank = 0;  // the performance counter at the last vblank
  std::uint64_t cRefresh = 0;   // the refresh count at that vblank
};

struct DwmReading {
  enum Kind {
    kVblank,   // a new vblank: feed it to the pacer
    kSame,     // the vblank of the last reading again: nothing new
    kNotReal,  // no vblank of a display: feed nothing
  };
  Kind kind = kNotReal;
  Vblank vblank;  // kVblank only
};

// Readings of one compositor, in the order they are taken.
class DwmVblankSource {
 public:
  // Refresh rates a display can have; anything else is a record filled with
  // nonsense.
  static constexpr double kLowestHertz = 20.0;
  static constexpr double kHighestHertz = 400.0;
  // A last vblank older than this many periods: the compositor is not
  // composing (or not counting), the record is stale.
  static constexpr double kStalePeriods = 4;
  // A vblank further ahead of the reading than this is made up.
  static constexpr double kAheadPeriods = 1.25;

  // The compositor was turned off or on: what was read before says nothing.
  void Reset() { have_ = false; }

  // `timing` as the query gave it, `qpcNow` the performance counter read
  // right after the query, `frequency` its ticks per second.
  DwmReading Read(const DwmTiming& timing, std::int64_t qpcNow, std::int64_t frequency) {
    const DwmReading notReal{};
    if (frequency <= 0 || timing.rateNumerator == 0 || timing.rateDenominator == 0) return notReal;
    const double hertz = static_cast<double>(timing.rateNumerator) / timing.rateDenominator;
    if (!(hertz >= kLowestHertz && hertz <= kHighestHertz)) return notReal;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A count of 0 is no count: the compositor has not counted a refresh.
    if (timing.qpcVBlank == 0 || timing.cRefresh == 0 || timing.qpcVBlank > kMax ||
        timing.cRefresh > kMax) {
      return notReal;
    }
    const auto qpc = static_cast<std::int64_t>(timing.qpcVBlank);
    const auto counter = static_cast<std::int64_t>(timing.cRefresh);
    const double period = static_cast<double>(frequency) / hertz;  // in ticks
    // The last vblank is recent. Its time is the counter "before the vertical
    // blank"; should a system give the coming vblank instead, that is still
    // one of the display's: up to a period ahead is taken, further is made up.
    const auto age = static_cast<double>(qpcNow - qpc);
    if (age < -kAheadPeriods * period || age > kStalePeriods * period) return notReal;

    const bool had = have_;
    const std::int64_t lastQpc = lastQpc_;
    const std::int64_t lastCounter = lastCounter_;
    have_ = true;
    lastQpc_ = qpc;
    lastCounter_ = counter;
    const DwmReading vblank{DwmReading::kVblank, Vblank{TicksToNanos(qpc, frequency), counter}};
    // A count that ran backwards: the compositor started again, counting
    // from here.
    if (!had || counter < lastCounter) return vblank;
    if (counter == lastCounter) {
      // Same count, other time: a count that does not count.
      return qpc == lastQpc ? DwmReading{DwmReading::kSame, {}} : notReal;
    }
    // The time between the two vblanks must be the count's periods, within a
    // quarter of one (the nominal rate is 60 where the display runs at
    // 59.94; that adds up only over many seconds between readings).
    const double expected = static_cast<double>(counter - lastCounter) * period;
    const double off = static_cast<double>(qpc - lastQpc) - expected;
    if (off > period / 4 || off < -period / 4) return notReal;
    return vblank;
  }

 private:
  bool have_ = false;
  std::int64_t lastQpc_ = 0;
  std::int64_t lastCounter_ = 0;
};

}  // namespace framework::win32
