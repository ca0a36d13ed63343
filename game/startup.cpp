#include "game.h"
#include "platform/platform.h"

void StartUp() {
  SetWindowTitle("KESTROVA");  // must precede the display
  OpenDisplay(640, 480, 16, 60, 0);
  SetBlendMode(BlendMode::kAlpha);
  HidePointer();
  SeedRandom(static_cast<std::uint64_t>(ClockMillis()));
  SetLineThickness(2.0);
  RunTitleScreen();
}
