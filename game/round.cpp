#include <cmath>
#include <cstdint>
#include <limits>

#include "game.h"
#include "platform/platform.h"

namespace {

// Scores add up without wrapping: past the 32-bit maximum the score stays there.
std::int32_t AddSaturating(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  if (sum > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (sum < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(sum);
}

void PlaceSquare() {
  GameState& s = gameState;
  // 638 and 478: a new square keeps 2 pixels clear of the right and bottom edges.
  s.targetX = static_cast<float>(RandomInt(s.halfSize + 1, 638 - s.halfSize));
  s.targetY = static_cast<float>(RandomInt(s.halfSize + 1, 478 - s.halfSize));
  // The lower bound is 0.1 in single precision; both speeds start positive.
  s.targetSpeedX = static_cast<float>(RandomReal(0.1f, 2.0));
  s.targetSpeedY = static_cast<float>(RandomReal(0.1f, 2.0));
}

void MoveAndDrawLines() {
  GameState& s = gameState;
  s.sweepX += s.sweepStepX;
  s.sweepY += s.sweepStepY;
  // No clamping: the line is drawn where it overshot and comes back next frame.
  if (s.sweepX < 0 || s.sweepX > 640) s.sweepStepX = -s.sweepStepX;
  if (s.sweepY < 0 || s.sweepY > 480) s.sweepStepY = -s.sweepStepY;

  SetDrawColor(255, 255, 0);
  DrawSegment(0, s.sweepY, 640, s.sweepY, true);
  DrawSegment(s.sweepX, 0, s.sweepX, 480, true);
}

void MoveAndDrawSquare() {
  GameState& s = gameState;
  s.targetX += s.targetSpeedX;
  s.targetY += s.targetSpeedY;
  // Bounce without clamping, each axis on its own.
  if (s.targetX - s.halfSize < 0 || s.targetX + s.halfSize > 640.0) {
    s.targetSpeedX = -s.targetSpeedX;
  }
  if (s.targetY - s.halfSize < 0 || s.targetY + s.halfSize > 480.0) {
    s.targetSpeedY = -s.targetSpeedY;
  }

  const float x0 = s.targetX - s.halfSize;
  const float x1 = s.targetX + s.halfSize;
  const float y0 = s.targetY - s.halfSize;
  const float y1 = s.targetY + s.halfSize;
  SetDrawColor(255, 0, 0);
  DrawSegment(x0, y0, x0, y1, true);  // left
  DrawSegment(x1, y0, x1, y1, true);  // right
  DrawSegment(x0, y0, x1, y0, true);  // top
  DrawSegment(x0, y1, x1, y1, true);  // bottom
}

}  // namespace

void StepRound() {
  MoveAndDrawLines();
  MoveAndDrawSquare();
}

void PlayRound() {
  PlaceSquare();
  do {
    StepRound();
    DrawScoreBar();
    FinishFrame();
  } while (TakeKeyHits(kKeySpace) == 0);  // several presses in one frame: one shot
}

void JudgeShot() {
  GameState& s = gameState;
  const double dx = std::fabs(static_cast<double>(s.sweepX) - static_cast<double>(s.targetX));
  const double dy = std::fabs(static_cast<double>(s.sweepY) - static_cast<double>(s.targetY));
  if (dx > s.halfSize || dy > s.halfSize) {  // exactly halfSize still hits
    s.missed = 1;
    return;
  }
  // Two roundings to single precision, then truncation toward zero.
  float p = static_cast<float>(1000 - dx * 10);
  p = static_cast<float>(p - dy * 10);
  s.roundPoints = static_cast<std::int32_t>(p);
  s.score = AddSaturating(s.score, s.roundPoints);
}
