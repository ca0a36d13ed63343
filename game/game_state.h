// The one record of game variables; a single instance lives for the whole run.
#pragma once

#include <cstdint>
#include <iosfwd>

struct GameState {
  std::int32_t hiScore = 0;     // best score of any game finished in this run
  std::int32_t score = 0;       // score of the game in progress
  std::int32_t sweepX = 0;      // x of the vertical cross-hair line
  std::int32_t sweepY = 0;      // y of the horizontal cross-hair line
  std::int32_t sweepStepX = 5;  // always +5 or -5
  std::int32_t sweepStepY = 7;  // always +7 or -7
  float targetX = 0.0f;         // centre of the target square
  float targetY = 0.0f;
  float targetSpeedX = 0.0f;  // per frame
  float targetSpeedY = 0.0f;
  std::int32_t halfSize = 0;     // half the square's side; 50 once a game starts
  std::int32_t missed = 0;       // 1 after a missed shot, which ends the game
  std::int32_t roundPoints = 0;  // points of the most recent hit

  // Field by field, so that a field added later is compared too.
  bool operator==(const GameState&) const = default;
};

// Every field by name, for test failures and tools.
std::ostream& operator<<(std::ostream& out, const GameState& s);

extern GameState gameState;
