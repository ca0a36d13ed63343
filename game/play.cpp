#include "game.h"
#include "platform/platform.h"

namespace {

constexpr std::int32_t kFirstHalfSize = 50;
constexpr std::int32_t kSmallestHalfSize = 10;

}  // namespace

void PlayGame() {
  PresentFrame();
  ClearFrame();   // the only clear of a game
  DiscardKeys();  // the Space that started the game is spent

  gameState.score = 0;
  gameState.halfSize = kFirstHalfSize;
  gameState.missed = 0;
  // The lines carry on from where the last round left them.

  do {
    PlayRound();
    JudgeShot();
    ShowResultZoom();
    if (gameState.halfSize > kSmallestHalfSize) --gameState.halfSize;  // a miss too
    DiscardKeys();  // Space pressed during the zoom must not stop the next round
  } while (gameState.missed != 1);

  // Only a finished game that beat the best counts; a tie leaves it.
  if (gameState.score > gameState.hiScore) gameState.hiScore = gameState.score;
}
