// Drives the real display backend: opens the display, presents frames, prints
// "space N" for every Space hit (N counted so far), "key CODE" for every hit of
// another key of the key set, and ends with status 0 on Escape.
//
// SIGUSR1 discards the keys at the next frame ("discarded"). SIGUSR2 starts 90
// frames that poll no key, as an animation might, then discards ("quiet" and
// "quiet over"): presses meanwhile wait in the system's queue, unread.
#include <csignal>
#include <cstdio>

#include "platform/platform.h"

namespace {

volatile std::sig_atomic_t g_discard = 0;
volatile std::sig_atomic_t g_quiet = 0;

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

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

}  // namespace

int main() {
  std::signal(SIGUSR1, [](int) { g_discard = 1; });
  std::signal(SIGUSR2, [](int) { g_quiet = 1; });
  SetWindowTitle("kestrova-smoke");
  OpenDisplay(kScreenWidth, kScreenHeight, 16, 60, 0);
  HidePointer();

  long spaces = 0;
  for (long frame = 0;; ++frame) {
    DrawFrame(frame);
    PresentFrame();
    if (g_quiet != 0) {
      g_quiet = 0;
      Say("quiet");
      for (int i = 0; i < 90; ++i) {
        DrawFrame(++frame);
        PresentFrame();
      }
      DiscardKeys();
      Say("quiet over");
    }
    if (g_discard != 0) {
      g_discard = 0;
      DiscardKeys();
      Say("discarded");
    }
    if (TakeKeyHits(kKeyEscape) > 0) {
      Say("escape");
      EndProgram();
    }
    for (int hits = TakeKeyHits(kKeySpace); hits > 0; --hits) {
      std::printf("space %ld\n", ++spaces);
      std::fflush(stdout);
    }
    for (int code = 0; code < 256; ++code) {
      if (code == kKeyEscape || code == kKeySpace) continue;
      for (int hits = TakeKeyHits(code); hits > 0; --hits) {
        std::printf("key %d\n", code);
        std::fflush(stdout);
      }
    }
  }
}
