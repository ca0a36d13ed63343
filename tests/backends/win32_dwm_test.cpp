// The Win32 vblank source: the compositor's timing records turned into
// vblanks, and the records that are none (Wine's made-up ones, stale or
// self-contradicting ones) kept from the pacer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "backends/win32/dwm_vblank.h"
#include "core/pacing.h"

namespace {

using framework::VblankPacer;
using framework::win32::DwmReading;
using framework::win32::DwmTiming;
using framework::win32::DwmVblankSource;
using framework::win32::TicksToNanos;

constexpr std::int64_t kFrequency = 10'000'000;      // the usual performance counter
constexpr std::int64_t kPeriod = 166'667;            // 1/60 s in its ticks
constexpr std::uint64_t kVblankAt = 40'000'000'000;  // about an hour after boot
constexpr std::uint64_t kCount = 216'000;

DwmTiming Record(std::uint64_t qpc, std::uint64_t count, std::uint32_t num = 60,
                 std::uint32_t den = 1) {
  return DwmTiming{num, den, qpc, count};
}

const char* KindName(DwmReading::Kind kind) {
  switch (kind) {
    case DwmReading::kVblank:
      return "vblank";
    case DwmReading::kSame:
      return "same";
    case DwmReading::kNotReal:
      return "not real";
  }
  return "?";
}

TEST(Win32DwmVblank, FirstRecordIsAVblankOnlyWhenItCouldBeADisplays) {
  struct Case {
    const char* name;
    DwmTiming timing;
    std::int64_t age;  // qpcNow - qpcVBlank, in ticks
    DwmReading::Kind kind;
  };
  constexpr auto kHuge = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  const Case cases[] = {
      {"60 Hz, read just after", Record(kVblankAt, kCount), 2'000, DwmReading::kVblank},
      {"59.94 Hz", Record(kVblankAt, kCount, 60'000, 1'001), 2'000, DwmReading::kVblank},
      {"144 Hz", Record(kVblankAt, kCount, 144), 2'000, DwmReading::kVblank},
      {"read at the vblank itself", Record(kVblankAt, kCount), 0, DwmReading::kVblank},
      {"three periods old", Record(kVblankAt, kCount), 3 * kPeriod, DwmReading::kVblank},
      {"five periods old: stale", Record(kVblankAt, kCount), 5 * kPeriod, DwmReading::kNotReal},
      {"the coming vblank", Record(kVblankAt, kCount), -kPeriod + 2'000, DwmReading::kVblank},
      {"two periods ahead", Record(kVblankAt, kCount), -2 * kPeriod, DwmReading::kNotReal},
      // What Wine 8 gives: the present rounded down to the period, no count.
      {"no count (Wine)", Record(kVblankAt, 0), 2'000, DwmReading::kNotReal},
      {"no time", Record(0, kCount), 2'000, DwmReading::kNotReal},
      {"no rate", Record(kVblankAt, kCount, 0, 1), 2'000, DwmReading::kNotReal},
      {"rate over 0", Record(kVblankAt, kCount, 60, 0), 2'000, DwmReading::kNotReal},
      {"10 Hz", Record(kVblankAt, kCount, 10), 2'000, DwmReading::kNotReal},
      {"1000 Hz", Record(kVblankAt, kCount, 1'000), 2'000, DwmReading::kNotReal},
      {"time past int64", Record(kHuge, kCount), 0, DwmReading::kNotReal},
      {"count past int64", Record(kVblankAt, kHuge), 2'000, DwmReading::kNotReal},
  };
  for (const Case& c : cases) {
    DwmVblankSource source;
    const std::int64_t now = static_cast<std::int64_t>(c.timing.qpcVBlank) + c.age;
    const DwmReading r = source.Read(c.timing, now, kFrequency);
    EXPECT_STREQ(KindName(r.kind), KindName(c.kind)) << c.name;
    if (c.kind == DwmReading::kVblank) {
      // On the clock of MonotonicNanos, with the compositor's count.
      EXPECT_EQ(r.vblank.time, TicksToNanos(static_cast<std::int64_t>(kVblankAt), kFrequency))
          << c.name;
      EXPECT_EQ(r.vblank.counter, static_cast<std::int64_t>(kCount)) << c.name;
    }
  }
}

TEST(Win32DwmVblank, VblankTimeIsOnTheClockOfMonotonicNanos) {
  // The performance counter's rate is the machine's: 10 MHz on most, the
  // ACPI timer's or the processor's on others.
  const std::int64_t frequencies[] = {10'000'000, 3'579'545, 24'000'000, 2'992'000'000};
  for (const std::int64_t frequency : frequencies) {
    DwmVblankSource source;
    const std::uint64_t qpc = 3'600 * static_cast<std::uint64_t>(frequency) + 12'345;
    const DwmReading r = source.Read(Record(qpc, kCount),
                                     static_cast<std::int64_t>(qpc) + frequency / 1'000, frequency);
    ASSERT_EQ(r.kind, DwmReading::kVblank) << frequency;
    EXPECT_EQ(r.vblank.time, 3'600'000'000'000 + std::int64_t{12'345} * 1'000'000'000 / frequency)
        << frequency << " Hz";
  }
}

TEST(Win32DwmVblank, NextRecordMustAgreeWithTheLast) {
  struct Case {
    const char* name;
    std::int64_t ticks;  // from the first record's vblank to the second's
    std::int64_t counts;
    DwmReading::Kind kind;
  };
  const Case cases[] = {
      {"the next vblank", kPeriod, 1, DwmReading::kVblank},
      {"two missed", 3 * kPeriod, 3, DwmReading::kVblank},
      {"a fifth of a period off", kPeriod + kPeriod / 5, 1, DwmReading::kVblank},
      {"the same again", 0, 0, DwmReading::kSame},
      {"a count that stands still", kPeriod, 0, DwmReading::kNotReal},
      {"one count for three periods", 3 * kPeriod, 1, DwmReading::kNotReal},
      {"two counts for one period", kPeriod, 2, DwmReading::kNotReal},
      {"a third of a period off", kPeriod + kPeriod / 3, 1, DwmReading::kNotReal},
      {"time backwards, count on", -kPeriod, 1, DwmReading::kNotReal},
      // The compositor started again: counted from the new record.
      {"count backwards", kPeriod, -1'000, DwmReading::kVblank},
  };
  for (const Case& c : cases) {
    DwmVblankSource source;
    ASSERT_EQ(source.Read(Record(kVblankAt, kCount), kVblankAt + 100, kFrequency).kind,
              DwmReading::kVblank);
    const std::uint64_t qpc = kVblankAt + c.ticks;
    const auto now = static_cast<std::int64_t>(std::max(qpc, kVblankAt) + 100);
    const DwmReading r = source.Read(Record(qpc, kCount + c.counts), now, kFrequency);
    EXPECT_STREQ(KindName(r.kind), KindName(c.kind)) << c.name;
  }
}

TEST(Win32DwmVblank, OneBadRecordDoesNotSpoilTheNext) {
  DwmVblankSource source;
  EXPECT_EQ(source.Read(Record(kVblankAt, kCount), kVblankAt + 100, kFrequency).kind,
            DwmReading::kVblank);
  // Two counts for one period: not believed, but the next is measured from it.
  const std::uint64_t odd = kVblankAt + kPeriod;
  EXPECT_EQ(source.Read(Record(odd, kCount + 2), odd + 100, kFrequency).kind, DwmReading::kNotReal);
  const std::uint64_t next = odd + kPeriod;
  EXPECT_EQ(source.Read(Record(next, kCount + 3), next + 100, kFrequency).kind,
            DwmReading::kVblank);
  // After a reset (composition turned off and on) the last record is forgotten.
  source.Reset();
  const std::uint64_t later = next + 7 * kPeriod + kPeriod / 2;
  EXPECT_EQ(source.Read(Record(later, kCount + 4), later + 100, kFrequency).kind,
            DwmReading::kVblank);
}

// A compositor as the frame loop meets it: each PresentFrame reads the record
// at the moment it plans the frame, the pacer is fed what the source lets
// through, and the wait ends where the pacer said (plus a little). Returns
// the pacer's mode after `frames` frames. Without `throughSource`, every
// record is fed as it is.
template <class Query>
VblankPacer::Mode RunFrames(Query query, bool throughSource, int frames) {
  VblankPacer pacer(60);
  DwmVblankSource source;
  std::int64_t now = 3'600'000'000'000;  // nanoseconds, an hour in
  pacer.Start(now);
  for (int i = 0; i < frames; ++i) {
    now += 2'000'000;  // the game's work and the present
    const std::int64_t qpcNow = now / 100;
    const DwmTiming timing = query(qpcNow);
    if (throughSource) {
      const DwmReading r = source.Read(timing, qpcNow, kFrequency);
      if (r.kind == DwmReading::kVblank) pacer.AddVblank(r.vblank);
    } else {
      // A count of 0 taken for "no count".
      const auto count = static_cast<std::int64_t>(timing.cRefresh);
      pacer.AddVblank({TicksToNanos(static_cast<std::int64_t>(timing.qpcVBlank), kFrequency),
                       count == 0 ? framework::Vblank::kNoCounter : count});
    }
    const framework::FramePlan plan = pacer.PlanFrame(now);
    now = std::max(now, plan.returnAt) + 30'000 + (i % 7) * 11'000;  // wake-up jitter
    pacer.WaitEnded(now);
  }
  return pacer.CurrentMode();
}

// Wine 8: DwmGetCompositionTimingInfo succeeds with the present rounded down
// to a nominal 60 Hz period of 166666 ticks and a count of 0.
DwmTiming WineRecord(std::int64_t qpcNow) {
  constexpr std::int64_t kWinePeriod = kFrequency / 60;
  return Record(static_cast<std::uint64_t>(qpcNow / kWinePeriod * kWinePeriod), 0);
}

// A display at 59.94 Hz whose vblanks began at tick 12345.
DwmTiming DisplayRecord(std::int64_t qpcNow) {
  constexpr double kTicks = kFrequency * 1'001.0 / 60'000.0;
  const auto k = static_cast<std::int64_t>((static_cast<double>(qpcNow) - 12'345) / kTicks);
  return Record(static_cast<std::uint64_t>(12'345 + std::llround(static_cast<double>(k) * kTicks)),
                static_cast<std::uint64_t>(k), 60'000, 1'001);
}

TEST(Win32DwmVblank, WinesMadeUpRecordsLeaveThePacerOnItsDeadlines) {
  // Fed as the vblanks of a source without a count, they would lock the pace
  // to a display that is not there. (With their count of 0 as a count, the
  // pacer itself drops them: a count that does not grow.)
  ASSERT_EQ(RunFrames(WineRecord, false, 600), VblankPacer::Mode::kEveryVblank);
  EXPECT_EQ(RunFrames(WineRecord, true, 600), VblankPacer::Mode::kDeadlines);
}

// The same display on a system whose record names the coming vblank.
DwmTiming DisplayRecordAhead(std::int64_t qpcNow) {
  DwmTiming timing = DisplayRecord(qpcNow);
  timing.qpcVBlank += static_cast<std::uint64_t>(std::llround(kFrequency * 1'001.0 / 60'000.0));
  ++timing.cRefresh;
  return timing;
}

TEST(Win32DwmVblank, ARealDisplaysRecordsLockThePace) {
  EXPECT_EQ(RunFrames(DisplayRecord, true, 600), VblankPacer::Mode::kEveryVblank);
  EXPECT_EQ(RunFrames(DisplayRecordAhead, true, 600), VblankPacer::Mode::kEveryVblank);
}

}  // namespace
