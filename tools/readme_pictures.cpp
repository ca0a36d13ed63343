// Renders the README's pictures with the headless backend, from a fixed
// script, so that they always show what the code draws:
//   title.png  the title screen
//   zoom.png   the result zoom of a hit, two thirds through
//   round.png  the next round in play, the points in the score bar
//
//   readme_pictures OUTPUT_DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "backends/headless/headless.h"
#include "game/game.h"
#include "tests/support/game_frames.h"

namespace {

constexpr int kEscape = 27;
constexpr int kSpace = 32;

struct Script {
  std::string dir;
  bool ok = true;
  int rounds = 0;
  bool inRound = false;
  std::int64_t roundStart = 0;
  std::int64_t shot = -1;
  GameState last;
};

Script script;

void Save(const char* name) {
  const std::string path = script.dir + "/" + name;
  if (headless::WritePng(headless::CurrentSurface(), path)) {
    std::printf("wrote %s\n", path.c_str());
  } else {
    std::fprintf(stderr, "readme_pictures: cannot write %s\n", path.c_str());
    script.ok = false;
  }
}

void OnFrame(std::int64_t frame) {
  Script& s = script;
  const GameState& g = gameState;
  const bool roundFrame = support::IsRoundFrame(s.last, g);
  s.last = g;

  if (frame == 10) {
    Save("title.png");
    headless::Tap(frame, kSpace);
  }
  if (roundFrame && !s.inRound) {
    ++s.rounds;
    s.roundStart = frame;
  }
  s.inRound = roundFrame;

  if (roundFrame && s.rounds == 1 && s.shot < 0 && frame - s.roundStart > 30) {
    // Shoot once the crossing point is well inside the square.
    const double dx = std::fabs(g.sweepX - static_cast<double>(g.targetX));
    const double dy = std::fabs(g.sweepY - static_cast<double>(g.targetY));
    if (dx < g.halfSize * 0.5 && dy < g.halfSize * 0.5) {
      headless::Tap(frame, kSpace);
      s.shot = frame;
    }
  }
  if (s.shot > 0 && frame == s.shot + 28) Save("zoom.png");
  if (s.rounds == 2 && roundFrame && frame == s.roundStart + 45) {
    Save("round.png");
    headless::Tap(frame, kEscape);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: readme_pictures OUTPUT_DIR\n");
    return 2;
  }
  script.dir = argv[1];
  headless::Reset(100'000);
  headless::SetFrameHook(OnFrame);
  const int status = headless::Run(StartUp);
  if (status != 0) {
    std::fprintf(stderr, "readme_pictures: the scripted run did not finish (status %d)\n", status);
    return 1;
  }
  return script.ok ? 0 : 1;
}
