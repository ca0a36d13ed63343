// The floor for tools/perf_run.sh: the display backend presenting an
// unchanging picture at 60 frames per second, nothing drawn, the keyboard
// polled as the game polls it. Escape ends it.
//
// With --flip-on-space, the picture for tools/key_latency: the whole screen
// black, turning white (and back) at each Space press, read after each
// PresentFrame and drawn for the next as the game does.
#include <string_view>

#include "platform/platform.h"

int main(int argc, char** argv) {
  const bool flip = argc > 1 && std::string_view(argv[1]) == "--flip-on-space";
  SetWindowTitle("bare loop");
  OpenDisplay(kScreenWidth, kScreenHeight, 16, 60, 0);
  HidePointer();
  bool white = false;
  for (;;) {
    PresentFrame();
    if (TakeKeyHits(kKeyEscape) != 0) EndProgram();
    if (!flip) continue;
    if (TakeKeyHits(kKeySpace) % 2 != 0) white = !white;
    const int level = white ? 255 : 0;
    SetDrawColor(level, level, level);
    FillRect(0, 0, kScreenWidth, kScreenHeight);
  }
}
