#include "game_state.h"

#include <ostream>

GameState gameState;

std::ostream& operator<<(std::ostream& out, const GameState& s) {
  // A new field must be printed too: this fails to build until it is.
  static_assert(sizeof(GameState) == 13 * 4, "print every field of GameState");
  return out << "{hiScore " << s.hiScore << ", score " << s.score << ", sweep " << s.sweepX << ","
             << s.sweepY << " step " << s.sweepStepX << "," << s.sweepStepY << ", target "
             << s.targetX << "," << s.targetY << " speed " << s.targetSpeedX << ","
             << s.targetSpeedY << ", halfSize " << s.halfSize << ", missed " << s.missed
             << ", roundPoints " << s.roundPoints << "}";
}
