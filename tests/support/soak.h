// A long seeded run of the whole game in the headless backend, with a random
// player: Space pressed in rounds, during zooms and on the title screen, keys
// held down with auto-repeat, focus lost and regained, other key codes. After
// every frame the game's state is checked against what must always hold.
//
// Frames are told apart by what they show and what moved: a round frame moves
// the lines; a title frame shows the fixed cross in full yellow (every game
// frame is dimmed by the fade overlay); the frame after the last title frame
// starts a game; every other frame belongs to a result zoom.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "backends/headless/headless.h"
#include "core/surface.h"
#include "game/game.h"
#include "tests/support/game_frames.h"

namespace soak {

inline constexpr int kEscape = 27;
inline constexpr int kSpace = 32;
inline constexpr int kZoomFrames = 41;

struct Options {
  std::uint64_t seed = 1;
  std::int64_t frames = 50'000;
  // Called every `progressEvery` frames (0: never), e.g. to sample memory.
  std::int64_t progressEvery = 0;
  void (*progress)(std::int64_t frame) = nullptr;
};

struct Report {
  std::int64_t frames = 0;
  std::int64_t titleFrames = 0;
  std::int64_t roundFrames = 0;
  std::int64_t zoomFrames = 0;
  std::int64_t games = 0;
  std::int64_t rounds = 0;
  std::int64_t hits = 0;
  std::int64_t misses = 0;
  std::int64_t zooms = 0;
  std::int64_t spacePresses = 0;  // key-down events of Space scripted
  std::int64_t otherPresses = 0;  // of any other code (Escape never)
  std::int64_t repeats = 0;       // auto-repeat downs
  std::int64_t focusChanges = 0;
  std::int64_t longestGame = 0;  // rounds
  std::int32_t smallestHalfSize = 50;
  std::int32_t bestScore = 0;
  int status = 0;       // of the run: -1 when the frame limit ended it
  std::string failure;  // the first broken rule, empty if none
  std::int64_t failureFrame = 0;
};

enum class Kind { kTitle, kGameStart, kRound, kZoom };

class Soak {
 public:
  explicit Soak(const Options& options) : options_(options), random_(options.seed) {}

  Report Run() {
    headless::Reset(options_.frames);
    // The game seeds its numbers from the clock: the seed sets the clock.
    headless::SetWallClockMillis(static_cast<std::int64_t>(options_.seed % 1'000'000'007));
    gameState = GameState{};
    previous_ = gameState;
    headless::SetFrameHook([this](std::int64_t frame) { OnFrame(frame); });
    report_.status = headless::Run(StartUp);
    headless::SetFrameHook(nullptr);
    report_.frames = headless::FrameCount();
    if (report_.failure.empty() && report_.status != -1) {
      Fail(report_.frames, "the run ended with status " + std::to_string(report_.status));
    }
    return report_;
  }

 private:
  // Keeps the first broken rule; the frame hook then ends the run.
  void Fail(std::int64_t frame, const std::string& what) {
    if (report_.failure.empty()) {
      report_.failure = what;
      report_.failureFrame = frame;
    }
  }

  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  Kind Classify() const {
    const GameState& s = gameState;
    if (headless::CurrentSurface().At(0, 239) == framework::PackRgb(255, 255, 0))
      return Kind::kTitle;
    if (support::IsRoundFrame(previous_, s)) return Kind::kRound;
    if (kind_ == Kind::kTitle) return Kind::kGameStart;
    return Kind::kZoom;
  }

  void OnFrame(std::int64_t frame) {
    const Kind kind = Classify();
    CheckState(frame, kind);
    CheckSequence(frame, kind);
    previous_ = gameState;
    kind_ = kind;
    if (!report_.failure.empty()) throw headless::ProgramEnded{2};
    Play(frame, kind);
    if (options_.progress != nullptr && options_.progressEvery > 0 &&
        frame % options_.progressEvery == 0) {
      options_.progress(frame);
    }
  }

  void CheckState(std::int64_t frame, Kind kind) {
    const GameState& s = gameState;
    const GameState& p = previous_;
    const auto fail = [&](const std::string& what) {
      std::ostringstream state;
      state << s;
      Fail(frame, what + " " + state.str());
    };

    if (s.missed != 0 && s.missed != 1) fail("missed is neither 0 nor 1");
    if (started_ ? (s.halfSize < 10 || s.halfSize > 50) : s.halfSize != 0) {
      fail("halfSize out of 10..50");
    }
    if (s.roundPoints < 0 || s.roundPoints > 1000) fail("roundPoints out of 0..1000");
    if (s.score < 0) fail("negative score");

    // The score falls only to 0, when a game starts; it rises only by a hit's points.
    if (s.score < p.score && !(s.score == 0 && s.halfSize == 50 && s.missed == 0)) {
      fail("score fell within a game from " + std::to_string(p.score));
    }
    if (s.score > p.score && s.score - p.score != s.roundPoints) {
      fail("score rose by other than the round's points, from " + std::to_string(p.score));
    }
    // The best rises only when a game ends, to that game's score.
    if (s.hiScore < p.hiScore) fail("hiScore fell from " + std::to_string(p.hiScore));
    if (s.hiScore > p.hiScore && (kind != Kind::kTitle || s.hiScore != s.score)) {
      fail("hiScore rose other than to a finished game's score");
    }

    for (const float v : {s.targetX, s.targetY, s.targetSpeedX, s.targetSpeedY}) {
      if (!std::isfinite(v)) fail("target position or speed not finite");
    }
    if (started_) {
      for (const float v : {s.targetSpeedX, s.targetSpeedY}) {
        if (std::fabs(v) < 0.1f || std::fabs(v) > 2.0f) fail("target speed out of 0.1..2");
      }
    }
    // Bounces are not clamped: a square may stand out by at most one step.
    const float h = static_cast<float>(s.halfSize);
    if (s.targetX - h < -2 || s.targetX + h > 642 || s.targetY - h < -2 || s.targetY + h > 482) {
      fail("target square more than 2 pixels off the screen");
    }
    if (std::abs(s.sweepStepX) != 5 || std::abs(s.sweepStepY) != 7) fail("sweep step changed size");
    if (s.sweepX < -5 || s.sweepX > 645 || s.sweepY < -7 || s.sweepY > 483) {
      fail("sweep line beyond its overshoot");
    }
    if (kind == Kind::kRound) {
      // One step, turned back once beyond an edge.
      const auto turned = [](std::int32_t at, std::int32_t step, std::int32_t edge) {
        return at < 0 || at > edge ? -step : step;
      };
      if (s.sweepX - p.sweepX != p.sweepStepX || s.sweepY - p.sweepY != p.sweepStepY ||
          s.sweepStepX != turned(s.sweepX, p.sweepStepX, 640) ||
          s.sweepStepY != turned(s.sweepY, p.sweepStepY, 480)) {
        fail("lines did not move by one step");
      }
    } else {
      // Nothing moves outside round frames. After the last zoom of a game the
      // square has shrunk once more and the best may have risen.
      GameState same = p;
      if (kind == Kind::kZoom && kind_ == Kind::kRound) {
        // The shot was judged by the crossing point of the frame before.
        const bool inside = std::fabs(p.sweepX - static_cast<double>(p.targetX)) <= p.halfSize &&
                            std::fabs(p.sweepY - static_cast<double>(p.targetY)) <= p.halfSize;
        if (s.missed != (inside ? 0 : 1))
          fail(inside ? "a hit judged a miss" : "a miss judged a hit");
        if (inside) {
          same.score = s.score;
          same.roundPoints = s.roundPoints;
        } else {
          same.missed = 1;
        }
      } else if (kind == Kind::kTitle && kind_ == Kind::kZoom) {
        same.hiScore = s.hiScore;
        if (p.halfSize > 10) --same.halfSize;
      }
      if (s != same) fail("state changed in a frame that is no round frame");
    }
  }

  void CheckSequence(std::int64_t frame, Kind kind) {
    const GameState& s = gameState;
    const auto fail = [&](const std::string& what) { Fail(frame, what); };
    // A press of Space on a title or round frame is read at that frame's end:
    // it starts a game or takes the shot, and nothing else does.
    const bool pressed = pressFrame_ == frame - 1;
    if (kind_ == Kind::kTitle && kind != Kind::kTitle && !pressed) fail("a game started unasked");
    if (kind_ == Kind::kTitle && kind == Kind::kTitle && pressed)
      fail("Space did not start a game");
    if (kind_ == Kind::kRound && kind != Kind::kRound && !pressed) fail("a round ended unasked");
    if (kind_ == Kind::kRound && kind == Kind::kRound && pressed) fail("Space did not end a round");
    if (kind == Kind::kZoom) {
      if (kind_ != Kind::kZoom && kind_ != Kind::kRound) fail("a zoom without a shot before it");
      ++zoomLength_;
      ++report_.zoomFrames;
      return;
    }
    if (kind_ == Kind::kZoom) {
      // A zoom has just ended: 41 frames, then the next round or, after a miss, the title.
      ++report_.zooms;
      ++(s.missed == 1 ? report_.misses : report_.hits);
      if (zoomLength_ != kZoomFrames) {
        fail("a zoom of " + std::to_string(zoomLength_) + " frames");
      }
      zoomLength_ = 0;
      if (s.missed == 1 ? kind != Kind::kTitle : kind != Kind::kRound) {
        fail(s.missed == 1 ? "no title screen after a miss" : "no round after a hit");
      }
    } else if (kind_ == Kind::kRound && kind != Kind::kRound) {
      fail("a round ended without a zoom");
    }

    switch (kind) {
      case Kind::kTitle:
        ++report_.titleFrames;
        if (kind_ == Kind::kZoom) EndGame();
        break;
      case Kind::kGameStart:
        started_ = true;
        ++report_.games;
        gameRounds_ = 0;
        roundHalfSize_ = 51;
        // The first game aims down to the smallest square; later ones aim
        // for a random number of rounds or press at random.
        if (report_.games == 1) {
          aimedRounds_ = 45;
        } else if (Chance(0.5)) {
          aimedRounds_ = Chance(0.1) ? Between(13, 60) : Between(1, 12);
        } else {
          aimedRounds_ = 0;
        }
        break;
      case Kind::kRound:
        ++report_.roundFrames;
        if (kind_ != Kind::kRound) {
          if (kind_ != Kind::kZoom && kind_ != Kind::kGameStart) fail("a round from nowhere");
          if (kind_ == Kind::kGameStart && (s.score != 0 || s.missed != 0)) {
            fail("a game started without a reset");
          }
          // Each round's square is one smaller, down to 10.
          const std::int32_t want = std::max(roundHalfSize_ - 1, 10);
          if (s.halfSize != want) fail("a round with halfSize " + std::to_string(s.halfSize));
          roundHalfSize_ = s.halfSize;
          report_.smallestHalfSize = std::min(report_.smallestHalfSize, s.halfSize);
          ++report_.rounds;
          ++gameRounds_;
          shotTaken_ = false;
        }
        break;
      case Kind::kZoom:
        break;
    }
  }

  void EndGame() {
    report_.longestGame = std::max(report_.longestGame, gameRounds_);
    report_.bestScore = std::max(report_.bestScore, gameState.hiScore);
  }

  // The player: scripts what reaches the game at its next key poll.
  void Play(std::int64_t frame, Kind kind) {
    // Focus: lost now and then for up to two seconds; no key events meanwhile.
    if (unfocusedUntil_ > 0) {
      if (frame < unfocusedUntil_) return;
      unfocusedUntil_ = 0;
      ++report_.focusChanges;
      // Keys may have been let go while away; the ones still down come back held.
      if (spaceHeldUntil_ > 0 && Chance(0.5)) spaceHeldUntil_ = 0;
      if (otherHeldUntil_ > 0 && Chance(0.5)) otherHeldUntil_ = 0;
      const bool space = spaceHeldUntil_ > 0, other = otherHeldUntil_ > 0;
      if (space && other) {
        headless::FocusGained(frame, {kSpace, otherKey_});
      } else if (space) {
        headless::FocusGained(frame, {kSpace});
      } else if (other) {
        headless::FocusGained(frame, {otherKey_});
      } else {
        headless::FocusGained(frame, {});
      }
      return;
    }
    if (Chance(1.0 / 4000)) {
      headless::FocusLost(frame);
      ++report_.focusChanges;
      unfocusedUntil_ = frame + Between(1, 120);
      return;
    }

    // Held keys: auto-repeat, then let go.
    if (spaceHeldUntil_ > 0) {
      if (frame >= spaceHeldUntil_) {
        headless::KeyUp(frame, kSpace);
        spaceHeldUntil_ = 0;
      } else if (frame % 2 == 0) {
        headless::KeyDown(frame, kSpace, /*repeat=*/true);
        ++report_.repeats;
      }
    }
    if (otherHeldUntil_ > 0) {
      if (frame >= otherHeldUntil_) {
        headless::KeyUp(frame, otherKey_);
        otherHeldUntil_ = 0;
      } else if (frame % 3 == 0) {
        headless::KeyDown(frame, otherKey_, /*repeat=*/true);
        ++report_.repeats;
      }
    }

    // Space.
    double p = 0;
    switch (kind) {
      case Kind::kRound: {
        const GameState& s = gameState;
        const bool inside = std::fabs(s.sweepX - s.targetX) <= s.halfSize &&
                            std::fabs(s.sweepY - s.targetY) <= s.halfSize;
        if (shotTaken_) {
          p = 0;
        } else if (aimedRounds_ == 0) {
          p = inside ? 0.3 : 1.0 / 150;
        } else if (gameRounds_ <= aimedRounds_) {
          p = inside ? 0.5 : 0;
        } else {
          p = inside ? 0 : 0.5;  // the planned miss
        }
        break;
      }
      case Kind::kZoom:
        p = 1.0 / 15;
        break;
      case Kind::kTitle:
      case Kind::kGameStart:
        p = 1.0 / 40;
        break;
    }
    if (spaceHeldUntil_ == 0 && Chance(p)) {
      if (kind == Kind::kRound) shotTaken_ = true;
      pressFrame_ = kind == Kind::kRound || kind == Kind::kTitle ? frame : -1;
      if (Chance(0.2)) {
        headless::KeyDown(frame, kSpace);  // and hold it
        spaceHeldUntil_ = frame + Between(1, 90);
        ++report_.spacePresses;
      } else {
        for (int taps = Chance(0.1) ? Between(2, 4) : 1; taps > 0; --taps) {
          headless::Tap(frame, kSpace);
          ++report_.spacePresses;
        }
      }
    }

    // Any other key code, out-of-range ones included; never Escape.
    if (otherHeldUntil_ == 0 && Chance(1.0 / 12)) {
      int key = Between(-3, 300);
      if (key == kEscape || key == kSpace) key = 'A';
      if (Chance(0.1)) {
        otherKey_ = key;
        headless::KeyDown(frame, key);
        otherHeldUntil_ = frame + Between(1, 200);
      } else {
        headless::Tap(frame, key);
      }
      ++report_.otherPresses;
    }
  }

  Options options_;
  std::mt19937_64 random_;
  Report report_;
  GameState previous_;
  Kind kind_ = Kind::kTitle;
  bool started_ = false;  // a game has begun: halfSize is 10..50 from now on
  int zoomLength_ = 0;
  std::int64_t gameRounds_ = 0;
  std::int32_t roundHalfSize_ = 51;
  bool shotTaken_ = false;
  std::int64_t aimedRounds_ = 0;  // rounds of this game hit on purpose (0: presses at random)
  std::int64_t unfocusedUntil_ = 0;
  std::int64_t spaceHeldUntil_ = 0;
  std::int64_t otherHeldUntil_ = 0;
  int otherKey_ = 'A';
  std::int64_t pressFrame_ = -1;  // a fresh Space press on a title or round frame
};

inline Report Run(const Options& options) { return Soak(options).Run(); }

}  // namespace soak
