// What kind of frame the game just presented, told from its state alone.
#pragma once

#include "game/game_state.h"

namespace support {

// Only the frames of a round move the cross-hair lines, and every one of
// them moves both: the title, the start of a game and the zoom leave them.
inline bool IsRoundFrame(const GameState& before, const GameState& after) {
  return before.sweepX != after.sweepX || before.sweepY != after.sweepY;
}

}  // namespace support
