// Drives whole runs of the game through the headless backend and records what
// every presented frame showed.
//
// Frame numbers: the hook of the Nth PresentFrame sees frame N, and a key
// scripted for frame N (even from inside that hook) reaches the game at the
// first key poll after that PresentFrame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/headless/headless.h"
#include "core/surface.h"
#include "game/game.h"
#include "platform/platform.h"
#include "tests/support/game_frames.h"

namespace support {

inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;

// One presented frame.
struct Shown {
  std::int64_t frame = 0;
  GameState state;
  bool roundFrame = false;  // the lines moved: only round frames move them
  int round = -1;           // rounds of the run started so far, minus one
  bool shot = false;        // the player pressed Space for this frame's poll
};

// What the player does in a round.
enum class Aim {
  kHit,   // presses Space once the crossing point is well inside the square
  kMiss,  // presses Space once it is well outside
  kWait,  // never presses
};

class GameRun {
 public:
  explicit GameRun(std::int64_t frameLimit = 400'000) {
    headless::Reset(frameLimit);
    gameState = GameState{};
    headless::SetFrameHook([this](std::int64_t frame) { OnPresent(frame); });
  }
  ~GameRun() { headless::SetFrameHook(nullptr); }
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;

  // The player's plan, by round of the whole run; rounds past it wait.
  void Plan(std::vector<Aim> plan) { plan_ = std::move(plan); }
  // Called after each frame is recorded, with the surface just presented.
  void Watch(std::function<void(const Shown&, const framework::Surface&)> watch) {
    watch_ = std::move(watch);
  }

  int Run(void (*entry)() = StartUp) { return headless::Run(entry); }

  const std::vector<Shown>& Frames() const { return frames_; }
  const Shown& Frame(std::int64_t n) const { return frames_.at(static_cast<std::size_t>(n - 1)); }
  // Frame numbers of the round frames of one round.
  std::vector<std::int64_t> RoundFrames(int round) const {
    std::vector<std::int64_t> out;
    for (const auto& f : frames_) {
      if (f.roundFrame && f.round == round) out.push_back(f.frame);
    }
    return out;
  }
  // The frame in which the round's shot was taken.
  std::int64_t ShotFrame(int round) const { return RoundFrames(round).back(); }

 private:
  void OnPresent(std::int64_t frame) {
    Shown shown{.frame = frame, .state = gameState};
    // Before the first frame the state is the start one.
    shown.roundFrame =
        support::IsRoundFrame(frames_.empty() ? GameState{} : frames_.back().state, gameState);
    const bool newRound = shown.roundFrame && (frames_.empty() || !frames_.back().roundFrame);
    if (newRound) {
      ++rounds_;
      shot_ = false;
    }
    shown.round = rounds_ - 1;
    frames_.push_back(shown);
    if (shown.roundFrame && !shot_) frames_.back().shot = MaybeShoot(frame, shown.round);
    if (watch_) watch_(frames_.back(), headless::CurrentSurface());
  }

  bool MaybeShoot(std::int64_t frame, int round) {
    if (round >= static_cast<int>(plan_.size())) return false;
    const GameState& s = gameState;
    const double dx = std::fabs(s.sweepX - static_cast<double>(s.targetX));
    const double dy = std::fabs(s.sweepY - static_cast<double>(s.targetY));
    const double h = s.halfSize;
    // Margins keep the player's view of the shot clear of the boundary.
    const bool wellInside = dx < h - 1 && dy < h - 1;
    const bool wellOutside = dx > h + 1 || dy > h + 1;
    const auto aim = plan_[static_cast<std::size_t>(round)];
    if ((aim == Aim::kHit && wellInside) || (aim == Aim::kMiss && wellOutside)) {
      headless::Tap(frame, kSpace);
      shot_ = true;
    }
    return shot_;
  }

  std::vector<Aim> plan_;
  std::function<void(const Shown&, const framework::Surface&)> watch_;
  std::vector<Shown> frames_;
  int rounds_ = 0;
  bool shot_ = false;
};

// A pixel drawn in full colour in this frame and then dimmed once by the fade
// overlay: one channel at 255 becomes 230. Anything from an earlier frame has
// been dimmed at least twice, to 207 or less.
inline bool Fresh(framework::Pixel p) {
  return std::max({framework::RedOf(p), framework::GreenOf(p), framework::BlueOf(p)}) == 230;
}

// Where the built-in font puts the pixels of `text` (drawn on an empty surface).
inline framework::Surface TextMask(std::string_view text, double sx, double sy, double x,
                                   double y) {
  framework::Surface mask;
  framework::PaintText(mask, framework::Pen{}, sx, sy, text, x, y);
  return mask;
}

// The pixels (x, y) in [x0, x1) x [y0, y1) where `a` and `b` disagree about
// being lit (`a` by `litA`, `b` by being non-black); at most a few, for messages.
inline std::string MaskDifferences(const framework::Surface& a, bool (*litA)(framework::Pixel),
                                   const framework::Surface& b, int x0, int y0, int x1, int y1) {
  std::string out;
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (litA(a.At(x, y)) != (b.At(x, y) != 0)) {
        if (++count <= 5) out += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    }
  }
  if (count > 5) out += " and " + std::to_string(count - 5) + " more";
  return out;
}

}  // namespace support
