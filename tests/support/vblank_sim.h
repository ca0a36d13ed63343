// A simulated display and game loop for the frame pacers: true vblanks at a
// given refresh, a vblank source reporting them (with timestamp jitter,
// misses, or failing in the ways real ones fail), a game whose work and
// wake-ups jitter, and a count of the vblanks that show a frame again
// (doubled) and the frames no vblank shows (skipped). Shared by the pacing
// tests and tools/pace_table.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "core/pacing.h"

namespace pacesim {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kSecond = 1'000 * kMs;

enum class Source {
  kEveryVblank,   // each vblank's time, no counter
  kCounted,       // each vblank's time and the system's count of them
  kAtOnce,        // a wait that returns at once: the time of the call, no real vblank
  kAtOnceInWait,  // the same, called at the start of the frame wait
  kNone,          // no source at all
};

struct Case {
  const char* name;
  double hertz;
  Source source = Source::kEveryVblank;
  double missed = 0.0;         // share of vblanks the source never reports
  double changeToHertz = 0.0;  // the refresh after changeAt, when not 0
  double changeAt = 0.0;       // seconds
  double stopAt = 0.0;         // seconds; the source reports nothing after, when not 0
  double absurdHertz = 0.0;    // the source reports this rate instead, when not 0
  double phase = 5.3;          // ms from the start of the pace to the first vblank
  double seconds = 600.0;
  double lateAt = 0.0;  // seconds; one frame's work takes lateBy there
  std::int64_t lateBy = 0;
  double overrunAt = 0.0;  // seconds; one wait ends overrunBy late there
  std::int64_t overrunBy = 0;
  std::int64_t wakeJitter = kMs;      // wake-ups land within +- this of the return time
  std::int64_t stampJitter = 50'000;  // reported vblank times within +- this of the true ones
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Run {
  std::vector<std::int64_t> vblanks;   // true times
  std::vector<std::int64_t> presents;  // when each frame was handed to the display
  std::vector<std::int64_t> returns;   // when each PresentFrame returned
  std::vector<int> shown;              // per vblank: the frame it shows, -1 none

  // Over [from, to) seconds of the run.
  struct Counts {
    std::int64_t frames = 0, vblanks = 0, doubled = 0, skipped = 0;
    // Frames shown for fewer or more vblanks than the two rates call for (at
    // 144 Hz two or three, at 120 Hz exactly two): uneven motion, even where
    // the doubles are all forced.
    std::int64_t uneven = 0;
    double seconds = 0;
    double FramesPerSecond() const { return frames / seconds; }
    // What the rates alone force: with fewer vblanks than frames some frames
    // cannot be shown, with more some must be shown twice.
    std::int64_t ForcedDoubled() const { return std::max<std::int64_t>(0, vblanks - frames); }
    std::int64_t ForcedSkipped() const { return std::max<std::int64_t>(0, frames - vblanks); }
  };
  Counts Count(double from, double to) const;
  // The first vblank after frame f's present (the one that shows it unless a
  // later frame replaces it first).
  std::size_t VblankAfter(std::size_t f) const {
    return static_cast<std::size_t>(std::upper_bound(vblanks.begin(), vblanks.end(), presents[f]) -
                                    vblanks.begin());
  }
  std::int64_t start = 0;
};

inline Run::Counts Run::Count(double from, double to) const {
  Counts out;
  const std::int64_t lo = start + static_cast<std::int64_t>(from * kSecond);
  const std::int64_t hi = start + static_cast<std::int64_t>(to * kSecond);
  out.seconds = to - from;
  for (std::size_t j = 0; j < vblanks.size(); ++j) {
    if (vblanks[j] < lo || vblanks[j] >= hi) continue;
    ++out.vblanks;
    if (j > 0 && shown[j] >= 0 && shown[j] == shown[j - 1]) ++out.doubled;
  }
  std::vector<int> held(presents.size(), 0);
  for (const int f : shown) {
    if (f >= 0) ++held[static_cast<std::size_t>(f)];
  }
  std::vector<std::size_t> counted;
  for (std::size_t f = 0; f < presents.size(); ++f) {
    if (presents[f] < lo || presents[f] >= hi) continue;
    ++out.frames;
    const std::size_t j = VblankAfter(f);
    if (j < vblanks.size() && f + 1 < presents.size() && presents[f + 1] < vblanks[j]) {
      ++out.skipped;
    } else {
      counted.push_back(f);
    }
  }
  if (out.frames > 0) {
    const double perFrame = static_cast<double>(out.vblanks) / static_cast<double>(out.frames);
    const int least = static_cast<int>(std::floor(perFrame + 1e-3));
    const int most = static_cast<int>(std::ceil(perFrame - 1e-3));
    for (const std::size_t f : counted) {
      if (held[f] < std::max(1, least) || held[f] > std::max(1, most)) ++out.uneven;
    }
  }
  return out;
}

// Today's pace: deadlines only, blind to the vblanks.
struct DeadlinePace {
  framework::FramePacer pacer{60};
  void Start(std::int64_t now) { pacer.Start(now); }
  void AddVblank(const framework::Vblank&) {}
  std::int64_t Plan(std::int64_t now) { return pacer.FrameEnd(now); }
  void WaitEnded(std::int64_t) {}
};

struct VblankPace {
  framework::VblankPacer pacer{60};
  void Start(std::int64_t now) { pacer.Start(now); }
  void AddVblank(const framework::Vblank& v) { pacer.AddVblank(v); }
  std::int64_t Plan(std::int64_t now) { return pacer.PlanFrame(now).returnAt; }
  void WaitEnded(std::int64_t now) { pacer.WaitEnded(now); }
};

template <typename Pace>
Run Simulate(const Case& c, Pace& pace, std::uint64_t seed = 1) {
  std::mt19937_64 random(seed);
  auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
  };
  Run run;
  run.start = 1'000 * kSecond;
  const std::int64_t end = run.start + static_cast<std::int64_t>(c.seconds * kSecond);
  auto at = [&](double seconds) {
    return run.start + static_cast<std::int64_t>(seconds * kSecond);
  };

  // The true vblanks, the refresh changing at changeAt.
  {
    double t = static_cast<double>(run.start) + c.phase * kMs;
    const double change = c.changeToHertz > 0 ? static_cast<double>(at(c.changeAt)) : 1e300;
    while (t < static_cast<double>(end) + kSecond) {
      run.vblanks.push_back(static_cast<std::int64_t>(t));
      t += 1e9 / (t < change ? c.hertz : c.changeToHertz);
    }
  }
  // What the source reports, and from when the backend knows of it.
  struct Report {
    std::int64_t known;
    framework::Vblank vblank;
  };
  std::vector<Report> reports;
  if (c.source == Source::kEveryVblank || c.source == Source::kCounted) {
    const std::int64_t stop = c.stopAt > 0 ? at(c.stopAt) : end + kSecond;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (c.absurdHertz > 0) {
      for (double t = static_cast<double>(run.start); t < static_cast<double>(stop);
           t += 1e9 / c.absurdHertz) {
        reports.push_back({static_cast<std::int64_t>(t), {static_cast<std::int64_t>(t)}});
      }
    } else {
      for (std::size_t j = 0; j < run.vblanks.size() && run.vblanks[j] < stop; ++j) {
        if (chance(random) < c.missed) continue;
        framework::Vblank v{run.vblanks[j] + uniform(-c.stampJitter, c.stampJitter)};
        if (c.source == Source::kCounted) v.counter = 1000 + static_cast<std::int64_t>(j);
        reports.push_back({run.vblanks[j] + 100'000, v});  // delivered 0.1 ms after
      }
    }
  }
  std::size_t delivered = 0;
  auto deliver = [&](std::int64_t now) {
    while (delivered < reports.size() && reports[delivered].known <= now) {
      pace.AddVblank(reports[delivered++].vblank);
    }
    if (c.source == Source::kAtOnce) pace.AddVblank(framework::Vblank{now});
  };

  std::int64_t now = run.start;
  pace.Start(now);
  bool lateDone = false, overrunDone = false;
  while (now < end) {
    now += uniform(50'000, 1'000'000);  // the game's work
    if (c.lateBy > 0 && !lateDone && now >= at(c.lateAt)) {
      now += c.lateBy;
      lateDone = true;
    }
    run.presents.push_back(now);
    deliver(now);
    const std::int64_t returnAt = pace.Plan(now);
    if (c.source == Source::kAtOnceInWait) pace.AddVblank(framework::Vblank{now + 2'000});
    std::int64_t wake = std::max(now, returnAt + uniform(-c.wakeJitter, c.wakeJitter));
    if (c.overrunBy > 0 && !overrunDone && now >= at(c.overrunAt)) {
      wake += c.overrunBy;
      overrunDone = true;
    }
    pace.WaitEnded(wake);
    now = wake;
    run.returns.push_back(now);
  }
  // Each vblank shows the newest frame handed over before it.
  run.shown.resize(run.vblanks.size());
  std::size_t f = 0;
  for (std::size_t j = 0; j < run.vblanks.size(); ++j) {
    while (f < run.presents.size() && run.presents[f] < run.vblanks[j]) ++f;
    run.shown[j] = static_cast<int>(f) - 1;
  }
  return run;
}

}  // namespace pacesim
