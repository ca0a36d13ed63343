// The floor for tools/perf_run.sh: the display backend presenting an
// unchanging picture at 60 frames per second, nothing drawn, the keyboard
// polled as the game polls it. Escape ends it.
#include "platform/platform.h"

int main() {
  SetWindowTitle("bare loop");
  OpenDisplay(kScreenWidth, kScreenHeight, 16, 60, 0);
  HidePointer();
  for (;;) {
    PresentFrame();
    if (TakeKeyHits(kKeyEscape) != 0) EndProgram();
  }
}
