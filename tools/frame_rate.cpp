// Measures the pace of the linked display backend: presents frames for a
// while (10 s unless a number of seconds is given) and prints how many there
// were and how evenly they came. Escape stops it early.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;

  SetWindowTitle("frame rate");
  OpenDisplay(kScreenWidth, kScreenHeight, 16, 60, 0);
  HidePointer();

  // Timed from the first frame's return: the display's start-up is not pace.
  std::vector<double> intervals;  // milliseconds
  Clock::time_point start;
  Clock::time_point previous;
  for (int frame = 0;; ++frame) {
    ClearFrame();
    SetDrawColor(255, 255, 0);
    FillRect(frame * 4 % kScreenWidth, 0, 8, kScreenHeight);
    PresentFrame();
    const Clock::time_point now = Clock::now();
    if (frame == 0) {
      start = now;
    } else {
      if (std::chrono::duration<double>(now - start).count() >= seconds) break;
      intervals.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
    }
    previous = now;
    if (TakeKeyHits(kKeyEscape) != 0) break;
  }

  const auto n = static_cast<double>(intervals.size());
  double sum = 0.0;
  for (double ms : intervals) sum += ms;
  const auto late = std::count_if(intervals.begin(), intervals.end(),
                                  [](double ms) { return ms > 1000.0 / 60.0 + 1.0; });
  std::printf("frames in the %.3f s after the first: %zu\n", seconds, intervals.size());
  if (!intervals.empty()) {
    std::printf("interval ms: mean %.3f (%.3f per second), min %.3f, max %.3f; over 17.667: %td\n",
                sum / n, 1000.0 * n / sum, *std::min_element(intervals.begin(), intervals.end()),
                *std::max_element(intervals.begin(), intervals.end()), late);
  }
  std::fflush(stdout);
  EndProgram();
}
