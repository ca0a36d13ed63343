#include "core/pacing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/vblank_sim.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kFrame = kSecond / 60;  // 16'666'666 ns, rounded down

TEST(FramePacer, OnTimeFramesEndOnAbsoluteDeadlines) {
  framework::FramePacer pacer(60);
  pacer.Start(0);
  // A frame that takes 1 ms of work still ends on the 1/60 s grid: the pacer
  // sleeps for the time left, not for a whole frame.
  std::int64_t end = 0;
  for (int n = 1; n <= 60; ++n) {
    end = pacer.FrameEnd(end + 1'000'000);
    EXPECT_EQ(end, n * kSecond / 60) << "frame " << n;
  }
  EXPECT_EQ(end, kSecond) << "60 frames take exactly one second, no drift";
}

TEST(FramePacer, LateFrameRestartsThePace) {
  struct Case {
    const char* name;
    std::int64_t lateBy;
  };
  for (const Case& c : {Case{"by a little", 1}, Case{"by half a frame", kFrame / 2},
                        Case{"by several frames", 5 * kFrame + 123}}) {
    SCOPED_TRACE(c.name);
    framework::FramePacer pacer(60);
    pacer.Start(0);
    ASSERT_EQ(pacer.FrameEnd(0), kSecond / 60);
    const std::int64_t lateNow = 2 * kSecond / 60 + c.lateBy;
    EXPECT_EQ(pacer.FrameEnd(lateNow), lateNow) << "a late frame returns at once";
    // Not made up: the following frames run at full length from the late one.
    EXPECT_EQ(pacer.FrameEnd(lateNow + 10), lateNow + kSecond / 60);
    EXPECT_EQ(pacer.FrameEnd(lateNow + kSecond / 60 + 10), lateNow + 2 * kSecond / 60);
  }
}

TEST(FramePacer, WithoutStartTheFirstFrameStartsThePace) {
  framework::FramePacer pacer(60);
  EXPECT_EQ(pacer.FrameEnd(5000), 5000);
  EXPECT_EQ(pacer.FrameEnd(6000), 5000 + kSecond / 60);
}

TEST(FramePacer, NonPositiveRateFallsBackToSixty) {
  framework::FramePacer pacer(0);
  pacer.Start(0);
  EXPECT_EQ(pacer.FrameEnd(0), kSecond / 60);
}

}  // namespace

namespace {

TEST(FramePacer, AWaitOverrunByHalfAFrameOrMoreRestartsThePaceFromItsEnd) {
  struct Case {
    const char* name;
    std::int64_t overrun;  // how late the wait for the first frame's end ended
    bool restarts;
  };
  const Case cases[] = {
      {"stopped for 2 s", 2 * kSecond, true},
      {"a whole frame", kFrame, true},
      {"half a frame", kFrame / 2, true},
      {"just under half a frame: jitter", kFrame / 2 - 1'000, false},
      {"1 ms: jitter", 1'000'000, false},
  };
  constexpr std::int64_t kWork = 500'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    framework::FramePacer pacer(60);
    pacer.Start(0);
    const std::int64_t end = pacer.FrameEnd(kWork);
    ASSERT_EQ(end, kSecond / 60);
    const std::int64_t woke = end + c.overrun;
    pacer.WaitEnded(woke);
    const std::int64_t next = pacer.FrameEnd(woke + kWork);
    if (c.restarts) {
      EXPECT_EQ(next, woke + kSecond / 60) << "the frame after the overrun lasts a whole frame";
    } else {
      EXPECT_EQ(next, 2 * kSecond / 60) << "jitter is paid back: the deadlines stay";
    }
  }
}

// --- The refresh measured from the vblank times. ---

constexpr double kRates[] = {59.94, 60.0, 59.7, 60.3, 61.0, 62.5, 75.0, 120.0, 144.0, 50.0};

TEST(RefreshEstimate, MeasuresTheRefreshFromJitteryVblanksWithMisses) {
  for (const bool counted : {false, true}) {
    for (const double hertz : kRates) {
      SCOPED_TRACE(std::to_string(hertz) + (counted ? " Hz, counted" : " Hz"));
      std::mt19937_64 random(3);
      std::uniform_int_distribution<std::int64_t> jitter(-50'000, 50'000);
      framework::RefreshEstimate estimate;
      const double period = 1e9 / hertz;
      const double start = 77.7 * kSecond;
      std::int64_t j = 0;
      for (; j < static_cast<std::int64_t>(2 * hertz); ++j) {
        if (random() % 10 == 0) continue;  // a tenth of them missed
        estimate.Add({static_cast<std::int64_t>(start + j * period) + jitter(random),
                      counted ? 5 + j : framework::Vblank::kNoCounter});
      }
      const std::int64_t now = static_cast<std::int64_t>(start + (j - 0.3) * period);
      ASSERT_TRUE(estimate.Valid(now));
      EXPECT_NEAR(estimate.Hertz(), hertz, hertz * 1e-4);
      // The vblank after `now`, predicted within a tenth of a millisecond.
      const std::int64_t k = estimate.FirstAfter(now);
      const double truth = start + j * period;
      EXPECT_NEAR(static_cast<double>(estimate.TimeOf(k)), truth, 100'000);
      if (counted) {
        EXPECT_EQ(estimate.CounterOf(k), 5 + j);
      }
    }
  }
}

TEST(RefreshEstimate, IsNotValidForWhatNoDisplayReports) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> times;
    std::int64_t now;  // when it is asked
  };
  // n vblanks `period` apart, each moved at random by up to `wobble`, and
  // every `each`-th one by `shift`.
  auto every = [](double period, int n, double wobble = 0.0, int each = 0, double shift = 0.0) {
    std::vector<std::int64_t> out;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> off(-wobble, wobble);
    for (int i = 0; i < n; ++i) {
      const double moved = each > 0 && i % each == 1 ? shift : 0.0;
      out.push_back(kSecond + static_cast<std::int64_t>(i * period + off(random) + moved));
    }
    return out;
  };
  const double p60 = 1e9 / 60;
  const std::vector<Case> cases = {
      {"1000 Hz", every(1e6, 200), kSecond + 200'000'000},
      {"10 Hz", every(1e8, 40), kSecond + 4 * kSecond},
      {"60 Hz give or take a millisecond (a caller's own times)", every(p60, 64, 1e6),
       kSecond + 64 * 16'666'667},
      {"60 Hz, every third time 3 ms off", every(p60, 64, 0, 3, 3e6), kSecond + 64 * 16'666'667},
      {"fewer than 16 vblanks", every(p60, 15), kSecond + 15 * 16'666'667},
      {"60 Hz that stopped 70 ms ago", every(p60, 64), kSecond + 63 * 16'666'667 + 70'000'000},
      {"all at one time", std::vector<std::int64_t>(64, kSecond), kSecond},
  };
  for (const Case& c : cases) {
    framework::RefreshEstimate estimate;
    for (const std::int64_t t : c.times) estimate.Add({t});
    EXPECT_FALSE(estimate.Valid(c.now)) << c.name << ": measured " << estimate.Hertz() << " Hz";
  }
  framework::RefreshEstimate estimate;
  for (const std::int64_t t : every(p60, 64)) estimate.Add({t});
  EXPECT_TRUE(estimate.Valid(kSecond + 63 * 16'666'667 + 60'000'000)) << "60 ms old is still on";
}

// A counted source's times may wobble as a server's timer-driven fake CRTC
// stamps them (Xvfb: up to about 1.4 ms): the count still tells each vblank,
// and the measure holds. Without a count the same wobble is a caller's own
// times (above) and is refused.
TEST(RefreshEstimate, TrustsACountedSourceWhoseTimesWobbleByAMillisecond) {
  for (const double wobble : {0.5e6, 1.0e6, 1.4e6}) {
    SCOPED_TRACE(std::to_string(wobble / 1e6) + " ms");
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> off(-wobble, wobble);
    framework::RefreshEstimate estimate;
    const double period = 1e9 / 59.999;
    for (int i = 0; i < 64; ++i) {
      estimate.Add({kSecond + static_cast<std::int64_t>(i * period + off(random)), 1000 + i});
    }
    const std::int64_t now = kSecond + static_cast<std::int64_t>(63.5 * period);
    ASSERT_TRUE(estimate.Valid(now));
    EXPECT_NEAR(estimate.Hertz(), 59.999, 59.999 * 1e-3);
    EXPECT_EQ(estimate.CounterOf(estimate.FirstAfter(now)), 1064);
    // Its timer now and then fires 3 ms late: one such vblank is no new
    // refresh, and the measure holds.
    estimate.Add({kSecond + static_cast<std::int64_t>(64 * period + 3e6), 1064});
    EXPECT_TRUE(estimate.Valid(now + static_cast<std::int64_t>(period))) << "one late vblank";
  }
}

// --- The vblank pace over ten simulated minutes. ---

using pacesim::Source;

// The speed a count can tell: a frame and a half over its span.
double OneFrameIn(const pacesim::Run::Counts& n) { return 1.5 / n.seconds; }

bool Locks(double hertz) { return std::abs(hertz / 60.0 - 1.0) <= 0.005 + 1e-9; }

std::string CaseName(const testing::TestParamInfo<pacesim::Case>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

pacesim::Case At(const char* name, double hertz, Source source = Source::kEveryVblank,
                 double missed = 0.0, double phase = 5.3) {
  pacesim::Case c{name, hertz, source, missed};
  c.phase = phase;
  return c;
}

class VblankPaceRate : public testing::TestWithParam<pacesim::Case> {};

// Within 0.5 % of 60 Hz every vblank shows a new frame and every frame is
// shown; elsewhere only the doubles or skips the two rates force, at 60
// frames a second.
TEST_P(VblankPaceRate, DoublesAndSkipsOnlyWhatTheRateForces) {
  const pacesim::Case c = GetParam();
  pacesim::VblankPace pace;
  const pacesim::Run run = pacesim::Simulate(c, pace);
  // After the first second, in which the refresh is being measured.
  const auto n = run.Count(1.0, c.seconds - 1.0);
  if (Locks(c.hertz)) {
    EXPECT_EQ(pace.pacer.CurrentMode(), framework::VblankPacer::Mode::kEveryVblank);
    EXPECT_EQ(n.doubled, 0);
    EXPECT_EQ(n.skipped, 0);
    EXPECT_NEAR(n.FramesPerSecond(), c.hertz, OneFrameIn(n)) << "the display's own rate";
  } else {
    EXPECT_EQ(pace.pacer.CurrentMode(), framework::VblankPacer::Mode::kNearestVblank);
    // One either way for where the count starts and ends.
    EXPECT_LE(n.doubled, n.ForcedDoubled() + 1) << "forced " << n.ForcedDoubled();
    EXPECT_LE(n.skipped, n.ForcedSkipped() + 1) << "forced " << n.ForcedSkipped();
    EXPECT_EQ(n.uneven, 0) << "every frame held as long as the rates call for";
    EXPECT_NEAR(n.FramesPerSecond(), 60.0, OneFrameIn(n));
  }
}

INSTANTIATE_TEST_SUITE_P(
    TenMinutes, VblankPaceRate,
    testing::Values(
        At("59_94Hz", 59.94), At("60Hz", 60.0),
        At("60Hz_vblanks_0_3ms_after_the_deadlines", 60.0, Source::kEveryVblank, 0, 0.3),
        At("59_7Hz", 59.7), At("60_3Hz", 60.3), At("61Hz", 61.0), At("62_5Hz", 62.5),
        At("75Hz", 75.0), At("120Hz", 120.0), At("144Hz", 144.0), At("50Hz", 50.0),
        At("120Hz_vblanks_0_3ms_after_the_deadlines", 120.0, Source::kEveryVblank, 0, 0.3),
        At("144Hz_vblanks_0_3ms_after_the_deadlines", 144.0, Source::kEveryVblank, 0, 0.3),
        At("59_94Hz_counted", 59.94, Source::kCounted),
        At("59_94Hz_a_tenth_missed", 59.94, Source::kEveryVblank, 0.1),
        At("144Hz_counted_a_tenth_missed", 144.0, Source::kCounted, 0.1),
        At("50Hz_a_tenth_missed", 50.0, Source::kEveryVblank, 0.1)),
    CaseName);

// A source that gives no real vblanks leaves exactly FramePacer's deadlines:
// the same returns, to the nanosecond, over the same run.
TEST(VblankPace, WithoutRealVblanksReturnsAtFramePacersDeadlines) {
  pacesim::Case cases[] = {
      At("no source", 59.94, Source::kNone),
      At("a wait that returns at once", 59.94, Source::kAtOnce),
      At("a precise caller's wait that returns at once", 60.0, Source::kAtOnce),
      At("a precise caller's wait that returns at once, called in the wait", 60.0,
         Source::kAtOnceInWait),
      At("vblanks reported at 1000 Hz", 59.94),
      At("vblanks reported at 8 Hz", 59.94),
  };
  cases[2].wakeJitter = cases[3].wakeJitter = 2'000;
  cases[4].absurdHertz = 1000.0;
  cases[5].absurdHertz = 8.0;
  for (pacesim::Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.seconds = 120;
    pacesim::DeadlinePace deadlines;
    pacesim::VblankPace vblanks;
    const pacesim::Run want = pacesim::Simulate(c, deadlines);
    const pacesim::Run got = pacesim::Simulate(c, vblanks);
    EXPECT_EQ(got.returns, want.returns);
    EXPECT_EQ(vblanks.pacer.CurrentMode(), framework::VblankPacer::Mode::kDeadlines);
  }
}

// A source that stops leaves the deadlines, at 60 frames a second, within a
// few frames; the vblanks before it are paced as ever.
TEST(VblankPace, ASourceThatStopsFallsBackToTheDeadlines) {
  pacesim::Case c = At("59.94 Hz, the source stops at 100 s", 59.94);
  c.seconds = 200;
  c.stopAt = 100;
  pacesim::VblankPace pace;
  const pacesim::Run run = pacesim::Simulate(c, pace);
  const auto before = run.Count(1, 100);
  EXPECT_EQ(before.doubled, 0);
  EXPECT_EQ(before.skipped, 0);
  const auto after = run.Count(100.1, 199);
  EXPECT_NEAR(after.FramesPerSecond(), 60.0, OneFrameIn(after));
  EXPECT_EQ(pace.pacer.CurrentMode(), framework::VblankPacer::Mode::kDeadlines);
}

// A caller away for a second at every frame (stopped again and again) keeps
// a counted source's vblanks only for the first frame after each vblank it
// heard: a source that stopped meanwhile leaves it on the deadlines from the
// second. An uncounted one (animation frames, heard unasked) is left at once.
TEST(VblankPace, ACallerAwayAtEveryFrameIsNotKeptOnASourceThatStopped) {
  using Mode = framework::VblankPacer::Mode;
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "counted" : "uncounted");
    framework::VblankPacer pacer(60);
    std::int64_t now = kSecond;
    std::int64_t count = 1000;
    pacer.Start(now);
    auto hear = [&](int vblanks) {
      for (int i = 0; i < vblanks; ++i) {
        now += kFrame;
        pacer.AddVblank({now, counted ? count++ : framework::Vblank::kNoCounter});
        pacer.PlanFrame(now + 1'000'000);
      }
    };
    hear(64);
    ASSERT_EQ(pacer.CurrentMode(), Mode::kEveryVblank);
    const Mode first = counted ? Mode::kEveryVblank : Mode::kDeadlines;
    for (const Mode want : {first, Mode::kDeadlines, Mode::kDeadlines}) {
      now += kSecond;
      count += 60;
      pacer.PlanFrame(now);
      EXPECT_EQ(pacer.CurrentMode(), want) << "away " << (now / kSecond) << " s";
    }
    hear(1);
    now += kSecond;
    count += 60;
    pacer.PlanFrame(now);
    EXPECT_EQ(pacer.CurrentMode(), first) << "after a vblank heard again";
  }
}

// A refresh that changes mid-run is followed within a second: from then on
// only what the new rate forces, at the speed it calls for.
TEST(VblankPace, FollowsARefreshThatChangesMidRun) {
  struct Case {
    double from, to;
    Source source;
  };
  const Case cases[] = {
      {59.94, 75.0, Source::kEveryVblank}, {75.0, 59.94, Source::kEveryVblank},
      {144.0, 60.0, Source::kEveryVblank}, {120.0, 60.0, Source::kEveryVblank},
      {60.0, 120.0, Source::kEveryVblank}, {59.94, 50.0, Source::kCounted},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.from) + " Hz to " + std::to_string(k.to) + " Hz");
    pacesim::Case c = At("change", k.from, k.source);
    c.seconds = 120;
    c.changeToHertz = k.to;
    c.changeAt = 60;
    pacesim::VblankPace pace;
    const pacesim::Run run = pacesim::Simulate(c, pace);
    EXPECT_NEAR(pace.pacer.Refresh().Hertz(), k.to, k.to * 1e-4);
    const auto n = run.Count(60.5, 119);
    if (Locks(k.to)) {
      EXPECT_EQ(n.doubled, 0);
      EXPECT_EQ(n.skipped, 0);
      EXPECT_NEAR(n.FramesPerSecond(), k.to, OneFrameIn(n));
    } else {
      EXPECT_LE(n.doubled, n.ForcedDoubled() + 1);
      EXPECT_LE(n.skipped, n.ForcedSkipped() + 1);
      EXPECT_NEAR(n.FramesPerSecond(), 60.0, OneFrameIn(n));
    }
  }
}

// A source the fit keeps losing and finding again (an uncounted one whose
// stamps stray beyond what its fit takes, as animation frames run on timers
// do) moves the pace between the deadlines and the vblanks every few frames:
// each move keeps the pace where it was, so the game still runs at 60 frames
// a second and no frame is cut short by the move.
TEST(VblankPace, ASourceLostAndFoundAgainKeepsThePace) {
  // Counts the moves between the deadlines and the vblanks.
  struct Watched : pacesim::VblankPace {
    framework::VblankPacer::Mode mode = framework::VblankPacer::Mode::kDeadlines;
    int moves = 0;
    std::int64_t Plan(std::int64_t now) {
      const std::int64_t at = VblankPace::Plan(now);
      if (pacer.CurrentMode() != mode) ++moves, mode = pacer.CurrentMode();
      return at;
    }
  };
  for (const double hertz : {144.0, 75.0, 60.0}) {
    SCOPED_TRACE(std::to_string(hertz) + " Hz");
    pacesim::Case c = At("stamps off by up to 0.28 ms", hertz);
    c.seconds = 60;
    c.stampJitter = 280'000;
    Watched pace;
    const pacesim::Run run = pacesim::Simulate(c, pace);
    ASSERT_GT(pace.moves, 500) << "the fit is lost and found again";
    const auto n = run.Count(1, c.seconds - 1);
    EXPECT_NEAR(n.FramesPerSecond(), 60.0, OneFrameIn(n)) << pace.moves << " moves";
    std::int64_t shortest = kSecond;
    for (std::size_t i = 1; i < run.returns.size(); ++i) {
      shortest = std::min(shortest, run.returns[i] - run.returns[i - 1]);
    }
    // A move puts a return up to half a period nearer (the vblank nearest
    // the deadline), the wake-ups' jitter on top.
    const auto period = static_cast<std::int64_t>(1e9 / hertz);
    EXPECT_GT(shortest, kFrame - period / 2 - 2'500'000) << "shortest frame";
  }
}

// A frame whose work runs late, or whose wait overruns (the process stopped
// for 2 s), is shown at the first vblank it can make, and the next frame is
// shown one frame after it: not released at once, and no frame made up.
TEST(VblankPace, AfterALateFrameTheNextIsShownAWholeFrameLater) {
  struct Case {
    const char* name;
    double hertz;
    Source source;
    bool overrun;  // else the work runs late
    std::int64_t by;
  };
  const Case cases[] = {
      {"59.94 Hz, work 40 ms late", 59.94, Source::kEveryVblank, false, 40'000'000},
      {"59.94 Hz, stopped 2 s in the wait", 59.94, Source::kEveryVblank, true, 2 * kSecond},
      {"120 Hz, work 40 ms late", 120.0, Source::kEveryVblank, false, 40'000'000},
      {"120 Hz, work 44 ms late", 120.0, Source::kEveryVblank, false, 44'000'000},
      {"120 Hz, stopped 2 s in the wait", 120.0, Source::kEveryVblank, true, 2 * kSecond},
      {"50 Hz, work 40 ms late", 50.0, Source::kEveryVblank, false, 40'000'000},
      {"50 Hz, stopped 2 s in the wait", 50.0, Source::kEveryVblank, true, 2 * kSecond},
      {"no source, work 40 ms late", 59.94, Source::kNone, false, 40'000'000},
      {"no source, stopped 2 s in the wait", 59.94, Source::kNone, true, 2 * kSecond},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pacesim::Case c = At(k.name, k.hertz, k.source);
    c.seconds = 30;
    (k.overrun ? c.overrunAt : c.lateAt) = 10;
    (k.overrun ? c.overrunBy : c.lateBy) = k.by;
    pacesim::VblankPace pace;
    const pacesim::Run run = pacesim::Simulate(c, pace);
    // The late frame: the first presented a frame or more after the one before.
    std::size_t late = 1;
    while (late < run.presents.size() && run.presents[late] - run.presents[late - 1] < 30'000'000) {
      ++late;
    }
    ASSERT_LT(late + 2, run.presents.size());
    if (k.source == Source::kNone) {
      // Deadlines: a whole frame from the wait that overran, or from the
      // return of the late frame, which is at once.
      const std::size_t from = k.overrun ? late - 1 : late;
      EXPECT_NEAR(static_cast<double>(run.returns[from + 1] - run.returns[from]), kFrame,
                  1'000'000);
      continue;
    }
    const std::size_t shown = run.VblankAfter(late);
    EXPECT_GT(run.presents[late + 1], run.vblanks[shown]) << "the late frame is shown";
    const double gap =
        static_cast<double>(run.vblanks[run.VblankAfter(late + 1)] - run.vblanks[shown]);
    const double period = 1e9 / k.hertz;
    if (Locks(k.hertz)) {
      EXPECT_NEAR(gap, period, 1) << "the next frame is shown at the next vblank";
    } else {
      // At the vblank nearest a whole frame after the late one (the wait's
      // end when that overran), and never before the late frame's.
      const std::int64_t from = k.overrun ? run.returns[late - 1] : run.presents[late];
      std::size_t nearest = 0;
      for (std::size_t j = 0; j < run.vblanks.size(); ++j) {
        if (std::abs(run.vblanks[j] - (from + kFrame)) <
            std::abs(run.vblanks[nearest] - (from + kFrame))) {
          nearest = j;
        }
      }
      EXPECT_EQ(run.VblankAfter(late + 1), std::max(nearest, shown + 1)) << "gap " << gap;
    }
    const double resumed = static_cast<double>(run.presents[late] - run.start) / kSecond;
    for (const auto& n : {run.Count(1, 9.9), run.Count(resumed + 0.5, c.seconds - 1)}) {
      EXPECT_LE(n.skipped, n.ForcedSkipped() + 1) << "forced " << n.ForcedSkipped();
    }
  }
}

}  // namespace

// A fake CRTC that counts vblank M from half a period before it (its clock
// rounded to the nearest vblank) and stamps each vblank when its millisecond
// timer fires: a frame asked for a vblank it already counts is shown at once
// as that vblank. Told that lead, the pacer hands each frame over inside that
// window: every frame shown once, one vblank after the other (one handed
// over past its vblank's time included), and the keys read at the return
// reach the screen within the game's work, not most of a period later.
//
// The process stopped for 2 s in a wait: the vblanks told meanwhile are lost
// (too old when read) and the next is heard only a frame and a half after
// the return. The display went on all the while, so the first plan after is
// on its vblanks, and from the second frame after on each is shown once.
TEST(VblankPace, ServerThatCountsVblanksEarlyShowsEachFrameAtOnceAtItsVblank) {
  constexpr std::int64_t kPeriod = 16'666'000;  // the server's whole microseconds
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped for 2 s at 30 s" : "running");
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int64_t> timer(0, 1'400'000);
    std::uniform_int_distribution<std::int64_t> work(200'000, 1'500'000);
    std::uniform_int_distribution<std::int64_t> wake(0, 1'000'000);
    auto msc = [&](std::int64_t t) { return (t + kPeriod / 2) / kPeriod; };
    std::vector<std::int64_t> ticks;  // when the timer reported each vblank
    for (std::int64_t m = 0; m < 70 * 60; ++m) ticks.push_back(m * kPeriod + timer(random));
    framework::VblankPacer pacer(60);
    pacer.SetServerLead(kPeriod / 2);
    std::int64_t now = 3 * pacesim::kMs;
    pacer.Start(now);
    std::size_t fed = 0;
    std::int64_t lastMsc = -1;
    std::int64_t frames = 0;
    std::int64_t worst = 0;  // from the return to the picture, once locked
    framework::FramePlan plan;
    bool lateDone = false;
    std::int64_t lostFrom = 0;  // the stop's vblanks, never heard
    std::int64_t lostUntil = 0;
    int resumed = -1;  // the frame handed over at the return from the stop
    for (int f = 0; now < 65 * kSecond; ++f) {
      now += work(random);
      // Once, 10 ms of work more: handed over past the vblank's time, yet
      // inside the server's count of it, so still shown at it.
      if (!stop && !lateDone && now > 30 * kSecond) now += 10 * pacesim::kMs, lateDone = true;
      // The vblanks the server told of so far.
      for (; fed < ticks.size() && ticks[fed] <= now; ++fed) {
        if (ticks[fed] > lostFrom && ticks[fed] < lostUntil) continue;
        pacer.AddVblank({ticks[fed], static_cast<std::int64_t>(fed)});
      }
      const std::int64_t current = msc(now);
      const bool planned = plan.showCounter != framework::Vblank::kNoCounter;
      const std::int64_t shownMsc =
          planned && plan.showCounter > current ? plan.showCounter : current;
      const std::int64_t shownAt = shownMsc > current ? ticks[shownMsc] : now;
      // The frame handed over at the return is shown at once, at whatever
      // vblank the stop left; the next may find it one vblank off.
      const bool settling = resumed >= 0 && f >= resumed && f < resumed + 2;
      if (now > 5 * kSecond && !settling) {
        ASSERT_TRUE(planned) << "frame " << f;
        EXPECT_EQ(shownMsc, lastMsc + 1) << "frame " << f << " at " << now;
        if (now - plan.returnAt < 5 * pacesim::kMs)
          worst = std::max(worst, shownAt - plan.returnAt);
        ++frames;
      }
      lastMsc = shownMsc;
      plan = pacer.PlanFrame(now);
      if (f == resumed) {
        EXPECT_EQ(pacer.CurrentMode(), framework::VblankPacer::Mode::kEveryVblank)
            << "the first plan after the stop";
      }
      now = std::max(now, plan.returnAt) + wake(random);
      if (stop && resumed < 0 && now > 30 * kSecond) {
        lostFrom = now;
        now += 2 * kSecond;
        lostUntil = now + kPeriod * 3 / 2;
        resumed = f + 1;
      }
      pacer.WaitEnded(now);
    }
    EXPECT_EQ(pacer.CurrentMode(), framework::VblankPacer::Mode::kEveryVblank);
    EXPECT_GT(frames, (stop ? 57 : 59) * 60);
    EXPECT_LT(worst, 3 * pacesim::kMs);
  }
}
