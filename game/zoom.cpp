#include <string>

#include "game.h"
#include "platform/platform.h"

void ShowResultZoom() {
  const GameState& s = gameState;
  // m steps in single precision: 1.0, 1.1, ... just below 5.0, which is 41 frames.
  for (float m = 1.0f; m <= 5.0f; m = m + 0.1f) {
    SetDrawScale(m, m);
    // The text grows up and to the left of the crossing point, not centred on it.
    const float x = s.sweepX - m * 10;
    const float y = s.sweepY - m * 10;
    if (s.missed == 1) {
      const int g = RandomInt(255, 1);  // green is drawn before red
      const int r = RandomInt(255, 1);
      SetDrawColor(r, g, 255);
      DrawTextAt("MISS!", x, y);
    } else {
      SetDrawColor(255, RandomInt(255, 1), 255);
      DrawTextAt(std::to_string(s.roundPoints), x, y);
    }
    DrawScoreBar();  // leaves the scale at 1x1
    FinishFrame();
  }
}
