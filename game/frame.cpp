#include <string>

#include "game.h"
#include "platform/platform.h"

void DrawScoreBar() {
  SetDrawScale(2, 3);
  SetDrawColor(255, 255, 255);
  DrawTextAt("SCORE: " + std::to_string(gameState.score), 0, 0);
  const std::string best = "HISCORE: " + std::to_string(gameState.hiScore);
  DrawTextAt(best, 640 - 2 * MeasureText(best), 0);  // flush with the right edge
  SetDrawScale(1, 1);
}

void FinishFrame() {
  // Every frame of a game darkens what is there, this frame's drawing included.
  SetDrawColor(0, 0, 0);
  SetDrawAlpha(0.1);
  FillRect(0, 0, 640, 480);
  SetDrawAlpha(1.0);
  PresentFrame();
  if (TakeKeyHits(kKeyEscape) != 0) EndProgram();
}
