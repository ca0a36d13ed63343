#include "game.h"
#include "platform/platform.h"

namespace {

void DrawTitleFrame() {
  SetDrawColor(255, 255, 255);
  SetDrawScale(2, 2);
  DrawTextAt("Kestrova", 5, 5);
  SetDrawScale(1, 1);
  // 10 pixels apart although a cell is 16 high: the lines overlap on purpose.
  DrawTextAt("Target the cubes with your", 5, 30);
  DrawTextAt("sight by stopping the x & y", 5, 40);
  DrawTextAt("lines with your SPACE BAR.", 5, 50);
  DrawTextAt("Press SPACE to play...", 460, 460);

  // A fixed cross; the moving lines are not shown here.
  SetDrawColor(255, 255, 0);
  DrawSegment(0, 240, 640, 240, true);
  DrawSegment(320, 0, 320, 480, true);
}

}  // namespace

void RunTitleScreen() {
  for (;;) {
    DrawTitleFrame();
    PresentFrame();
    ClearFrame();
    // Escape first: with both in one frame the program ends.
    if (TakeKeyHits(kKeyEscape) != 0) EndProgram();
    if (TakeKeyHits(kKeySpace) != 0) PlayGame();
    // After a game the next title frame is drawn over the game's last frame:
    // only presented title frames are followed by a clear.
  }
}
