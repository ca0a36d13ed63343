// Today's deadline pace against the vblank pace, over the same simulated
// displays and vblank sources for ten minutes each: vblanks that show a frame
// again (doubled) and frames never shown (skipped), and the game's speed.
//
//   build/tools/pace_table [seconds]
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/support/vblank_sim.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  if (!(seconds > 2.0)) {
    std::fprintf(stderr, "usage: pace_table [seconds, more than 2]\n");
    return 2;
  }
  using pacesim::Case;
  using pacesim::Source;
  const Case cases[] = {
      {"59.94 Hz", 59.94},
      {"60.00 Hz, vblank 0.3 ms after the deadlines", 60.0, Source::kEveryVblank, 0, 0, 0, 0, 0,
       0.3},
      {"60.00 Hz", 60.0},
      {"59.70 Hz", 59.7},
      {"60.30 Hz", 60.3},
      {"61 Hz", 61.0},
      {"62.5 Hz", 62.5},
      {"75 Hz", 75.0},
      {"120 Hz", 120.0},
      {"144 Hz", 144.0},
      {"120 Hz, vblank 0.3 ms after the deadlines", 120.0, Source::kEveryVblank, 0, 0, 0, 0, 0,
       0.3},
      {"144 Hz, vblank 0.3 ms after the deadlines", 144.0, Source::kEveryVblank, 0, 0, 0, 0, 0,
       0.3},
      {"50 Hz", 50.0},
      {"59.94 Hz, 5 % of vblanks missed", 59.94, Source::kEveryVblank, 0.05},
      {"144 Hz, counted, 5 % missed", 144.0, Source::kCounted, 0.05},
      {"59.94 Hz, then 75 Hz at 300 s", 59.94, Source::kEveryVblank, 0, 75.0, 300.0},
      {"59.94 Hz, source stops at 300 s", 59.94, Source::kEveryVblank, 0, 0, 0, 300.0},
      {"59.94 Hz, source returns at once", 59.94, Source::kAtOnce},
      {"59.94 Hz, source reports 1000 Hz", 59.94, Source::kEveryVblank, 0, 0, 0, 0, 1000.0},
  };
  std::printf(
      "%.0f s per row, counted after the first second; doubled = a vblank showing the\n"
      "frame of the vblank before, skipped = a frame no vblank shows; forced = what the\n"
      "rates alone force (vblanks - frames, or frames - vblanks); uneven = a frame shown\n"
      "for fewer or more vblanks than the rates call for (at 120 Hz other than two)\n\n",
      seconds);
  std::printf("%-46s %17s %17s %15s %17s %7s %7s\n", "display and source", "doubled bef/aft",
              "skipped bef/aft", "forced dbl/skp", "uneven bef/aft", "fps bef", "fps aft");
  auto ll = [](std::int64_t v) { return static_cast<long long>(v); };
  for (Case c : cases) {
    c.seconds = seconds;
    pacesim::DeadlinePace before;
    pacesim::VblankPace after;
    const auto b = pacesim::Simulate(c, before).Count(1.0, seconds - 1.0);
    const auto a = pacesim::Simulate(c, after).Count(1.0, seconds - 1.0);
    std::printf("%-46s %8lld/%-8lld %8lld/%-8lld %7lld/%-7lld %8lld/%-8lld %7.3f %7.3f\n", c.name,
                ll(b.doubled), ll(a.doubled), ll(b.skipped), ll(a.skipped), ll(a.ForcedDoubled()),
                ll(a.ForcedSkipped()), ll(b.uneven), ll(a.uneven), b.FramesPerSecond(),
                a.FramesPerSecond());
  }
  return 0;
}
