// A program of its own on the headless backend (and on the null backend): it
// links that backend alone and calls nothing but platform.h. It ends through EndProgram with status 0;
// any other way out is a failure.
#include "platform/platform.h"

int main() {
  SetWindowTitle("headless program");
  OpenDisplay(kScreenWidth, kScreenHeight, 16, 60, 0);
  SetBlendMode(BlendMode::kAlpha);
  for (int frame = 0; frame < 3; ++frame) {
    SetDrawColor(255, 0, 0);
    FillRect(10, 10, 20, 20);
    DrawTextAt("headless", 5, 5);
    PresentFrame();
    if (TakeKeyHits(kKeyEscape) != 0) return 3;
  }
  if (ClockMillis() < 0) return 4;
  EndProgram();
}
