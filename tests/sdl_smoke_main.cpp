// Drives the real display backend: opens the display, presents frames, prints
// "space N" for every Space hit (N counted so far) and ends with status 0 on
// Escape.
//
//   sdl_smoke                 until Escape
//   sdl_smoke --measure SECS [bare]
//       runs SECS seconds, then prints the frame count, frame-interval spread,
//       CPU use and peak RSS; `bare` presents without drawing anything
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

// A frame like the game's: a moving cross, an outline at the surface's edges
// (to see the bars), text, and the fade overlay that leaves trails.
void DrawFrame(long frame) {
  SetBlendMode(BlendMode::kAlpha);
  SetDrawAlpha(1.0);
  SetDrawColor(255, 255, 255);
  FillRect(0, 0, kScreenWidth, 1);
  FillRect(0, kScreenHeight - 1, kScreenWidth, 1);
  FillRect(0, 0, 1, kScreenHeight);
  FillRect(kScreenWidth - 1, 0, 1, kScreenHeight);
  SetDrawColor(255, 255, 0);
  const double x = static_cast<double>((frame * 3) % kScreenWidth);
  const double y = static_cast<double>((frame * 2) % kScreenHeight);
  DrawSegment(x, 0, x, kScreenHeight - 1, true);
  DrawSegment(0, y, kScreenWidth - 1, y, true);
  SetDrawColor(255, 0, 0);
  FillRect(300, 220, 40, 40);
  SetDrawColor(0, 255, 0);
  SetDrawScale(2.0, 2.0);
  DrawTextAt("SMOKE TEST", 10, 10);
  SetDrawScale(1.0, 1.0);
  SetDrawColor(0, 0, 0);
  SetDrawAlpha(0.1);
  FillRect(0, 0, kScreenWidth, kScreenHeight);
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

[[noreturn]] void Measure(double seconds, bool draw) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> intervals;
  intervals.reserve(static_cast<std::size_t>(seconds * 70) + 16);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  long frames = 0;
  for (;;) {
    if (draw) DrawFrame(frames);
    PresentFrame();
    const Clock::time_point now = Clock::now();
    ++frames;
    intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (TakeKeyHits(kKeyEscape) > 0) EndProgram();
    if (std::chrono::duration<double>(now - start).count() >= seconds) break;
  }
  const double wall = std::chrono::duration<double>(last - start).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const double cpu = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
                     Seconds(before.ru_stime);
  // The first interval runs from the start to the first frame's end: leave it out.
  std::vector<double> sorted(intervals.begin() + 1, intervals.end());
  std::sort(sorted.begin(), sorted.end());
  const auto quantile = [&](double q) {
    if (sorted.empty()) return 0.0;
    const auto i = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
  };
  std::printf(
      "frames=%ld seconds=%.3f fps=%.2f interval_ms min=%.3f median=%.3f p99=%.3f max=%.3f "
      "cpu_percent=%.2f peak_rss_kb=%ld\n",
      frames, wall, static_cast<double>(frames - 1) / wall, quantile(0.0), quantile(0.5),
      quantile(0.99), quantile(1.0), 100.0 * cpu / wall, after.ru_maxrss);
  std::fflush(stdout);
  EndProgram();
}

}  // namespace

int main(int argc, char** argv) {
  double measureSeconds = 0;
  bool draw = true;
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--measure") == 0) {
    measureSeconds = std::atof(argv[2]);
    draw = argc == 3 || std::strcmp(argv[3], "bare") != 0;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--measure SECONDS [bare]]\n", argv[0]);
    return 2;
  }

  SetWindowTitle("kestrova-smoke");
  OpenDisplay(kScreenWidth, kScreenHeight, 16, 60, 0);
  HidePointer();
  if (measureSeconds > 0) Measure(measureSeconds, draw);

  long spaces = 0;
  for (long frame = 0;; ++frame) {
    DrawFrame(frame);
    PresentFrame();
    if (TakeKeyHits(kKeyEscape) > 0) {
      std::printf("escape\n");
      std::fflush(stdout);
      EndProgram();
    }
    for (int hits = TakeKeyHits(kKeySpace); hits > 0; --hits) {
      std::printf("space %ld\n", ++spaces);
      std::fflush(stdout);
    }
  }
}
