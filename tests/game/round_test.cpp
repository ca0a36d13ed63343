// Rounds: the sweeping lines, the drifting square, judging a shot, shrinking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/game_run.h"

namespace {

using support::Aim;
using support::GameRun;
using support::kEscape;
using support::kSpace;

// One line's positions, frame by frame: runs of `step` between the turning
// points, each run including the overshoot beyond the edge.
std::vector<int> SweepPositions(int step, int edge, std::size_t count) {
  std::vector<int> out;
  int top = 0;  // first value past the edge
  while (top <= edge) top += step;
  for (int at = 0; out.size() < count;) {
    for (at += step; at <= top && out.size() < count; at += step) out.push_back(at);
    at -= step;
    for (at -= step; at >= -step && out.size() < count; at -= step) out.push_back(at);
    at += step;
  }
  return out;
}

TEST(SweepPositions, MatchTheDescribedSequence) {
  const auto x = SweepPositions(5, 640, 400);
  EXPECT_EQ(x[0], 5);
  EXPECT_EQ(x[127], 640);
  EXPECT_EQ(x[128], 645);
  EXPECT_EQ(x[129], 640);
  EXPECT_EQ(x[257], 0);
  EXPECT_EQ(x[258], -5);
  EXPECT_EQ(x[259], 0);
  EXPECT_EQ(x[260], 5);
  const auto y = SweepPositions(7, 480, 200);
  EXPECT_EQ(y[67], 476);
  EXPECT_EQ(y[68], 483);
  EXPECT_EQ(y[69], 476);
  EXPECT_EQ(y[137], 0);
  EXPECT_EQ(y[138], -7);
  EXPECT_EQ(y[139], 0);
}

// Two games: a long first round ended by a miss, then a second game. The
// lines run on one unbroken sequence across both, moving only in round frames.
TEST(Round, LinesSweepOnAcrossGamesAndOvershootTheEdges) {
  GameRun run;
  std::int64_t firstShot = -1, secondStart = -1;
  int drawnChecks = 0;
  run.Watch([&](const support::Shown& f, const framework::Surface& s) {
    // The first game's round waits 300 frames, past the right edge.
    if (f.roundFrame && f.round == 0 && f.frame == 303) run.Plan({Aim::kMiss});
    if (f.shot) {
      firstShot = f.frame;
      headless::Tap(f.frame + 45, kSpace);  // four title frames later
      secondStart = f.frame + 46;
      headless::Tap(f.frame + 46 + 400, kEscape);
    }
    // Each line is drawn, two pixels wide, where it is in that frame.
    if (f.roundFrame) {
      const GameState& g = f.state;
      const double top = g.targetY - g.halfSize - 2, bottom = g.targetY + g.halfSize + 2;
      const double left = g.targetX - g.halfSize - 2, right = g.targetX + g.halfSize + 2;
      for (int row : {60, 160, 300, 420}) {
        if (std::abs(row - g.sweepY) <= 2 || (row >= top && row <= bottom)) continue;
        if (g.sweepX >= 0 && g.sweepX < 640) {
          EXPECT_EQ(s.At(g.sweepX, row), framework::PackRgb(230, 230, 0)) << f.frame;
          ++drawnChecks;
        }
        break;
      }
      for (int col : {60, 200, 450, 600}) {
        if (std::abs(col - g.sweepX) <= 2 || (col >= left && col <= right)) continue;
        if (g.sweepY >= 48 && g.sweepY < 480) {  // below the score bar
          EXPECT_EQ(s.At(col, g.sweepY), framework::PackRgb(230, 230, 0)) << f.frame;
          ++drawnChecks;
        }
        break;
      }
    }
  });
  headless::Tap(2, kSpace);
  EXPECT_EQ(run.Run(), 0);
  ASSERT_GT(firstShot, 0);
  EXPECT_GT(drawnChecks, 600);

  std::vector<int> xs, ys;
  for (const auto& f : run.Frames()) {
    const bool inRound = (f.frame >= 4 && f.frame <= firstShot) || (f.frame >= secondStart + 1);
    EXPECT_EQ(f.roundFrame, inRound) << "frame " << f.frame;
    if (f.roundFrame) {
      xs.push_back(f.state.sweepX);
      ys.push_back(f.state.sweepY);
    }
  }
  EXPECT_EQ(run.RoundFrames(1).front(), secondStart + 1);
  EXPECT_EQ(xs, SweepPositions(5, 640, xs.size()));
  EXPECT_EQ(ys, SweepPositions(7, 480, ys.size()));
  EXPECT_GT(xs.size(), 700u);  // well past both turning points of x
}

// Runs one game from a chosen seed, so that the square's place is known.
std::uint64_t gSeed = 0;
void SeededGame() {
  OpenDisplay(640, 480, 16, 60, 0);
  SetBlendMode(BlendMode::kAlpha);
  SetLineThickness(2.0);
  SeedRandom(gSeed);
  PlayGame();
  EndProgram();
}

// The first seed whose draws, as the first round makes them, put the square at
// `where` on the chosen axis.
std::uint64_t SeedPlacing(bool yAxis, int where) {
  for (std::uint64_t seed = 1;; ++seed) {
    SeedRandom(seed);
    const int x = RandomInt(51, 588);
    const int y = RandomInt(51, 428);
    if ((yAxis ? y : x) == where) return seed;
  }
}

struct PlaceCase {
  const char* name;
  bool yAxis;
  int where;  // the square's centre on that axis
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class SquarePlacement : public ::testing::TestWithParam<PlaceCase> {};

// A new square keeps 1 pixel from the left and top edges and 2 from the right
// and bottom ones; at either bound it first drifts right and down, without
// bouncing on its first frame.
TEST_P(SquarePlacement, AtTheBoundsDriftsOnWithoutBouncing) {
  const auto& c = GetParam();
  gSeed = SeedPlacing(c.yAxis, c.where);
  GameRun run(2000);
  headless::Tap(120, kEscape);
  EXPECT_EQ(run.Run(SeededGame), 0);

  const auto frames = run.RoundFrames(0);
  ASSERT_EQ(frames.size(), 119u);  // frame 1 is the game's start frame
  const GameState& first = run.Frame(frames[0]).state;
  const float place =
      c.yAxis ? first.targetY - first.targetSpeedY : first.targetX - first.targetSpeedX;
  EXPECT_NEAR(place, c.where, 1e-3);
  // Still moving right and down after the first frame: no bounce yet.
  EXPECT_GE(first.targetSpeedX, 0.1f);
  EXPECT_GE(first.targetSpeedY, 0.1f);
  EXPECT_LE(first.targetSpeedX, 2.0f);
  EXPECT_LE(first.targetSpeedY, 2.0f);

  // The square turns back only once an edge has passed the screen's edge.
  float speed = c.yAxis ? first.targetSpeedY : first.targetSpeedX;
  const float limit = c.yAxis ? 480.0f : 640.0f;
  for (auto n : frames) {
    const GameState& g = run.Frame(n).state;
    const float at = c.yAxis ? g.targetY : g.targetX;
    const float v = c.yAxis ? g.targetSpeedY : g.targetSpeedX;
    const bool out = at - 50 < 0 || at + 50 > limit;
    EXPECT_EQ(v, out ? -speed : speed) << "frame " << n;
    speed = v;
  }
}

INSTANTIATE_TEST_SUITE_P(Round, SquarePlacement,
                         ::testing::Values(PlaceCase{"FarRight", false, 588},
                                           PlaceCase{"FarBottom", true, 428},
                                           PlaceCase{"NearLeft", false, 51},
                                           PlaceCase{"NearTop", true, 51}),
                         [](const auto& info) { return std::string(info.param.name); });

// The square's outline, 2 pixels wide, around its centre in every round frame.
TEST(Round, SquareIsDrawnAroundItsCentre) {
  GameRun run;
  int checked = 0;
  run.Watch([&](const support::Shown& f, const framework::Surface& s) {
    if (!f.roundFrame) return;
    const GameState& g = f.state;
    const float x0 = g.targetX - g.halfSize, x1 = g.targetX + g.halfSize;
    const float y0 = g.targetY - g.halfSize, y1 = g.targetY + g.halfSize;
    const int midX = static_cast<int>(g.targetX), midY = static_cast<int>(g.targetY);
    const framework::Pixel red = framework::PackRgb(230, 0, 0);
    auto at = [&](double x, double y) { return s.At(static_cast<int>(x), static_cast<int>(y)); };
    if (midY >= 48 && x0 >= 1 && x1 < 640) {
      EXPECT_EQ(at(x0, midY), red) << f.frame;
      EXPECT_EQ(at(x0 - 1, midY), red) << f.frame;
      EXPECT_EQ(at(x1, midY), red) << f.frame;
      EXPECT_NE(at(x0 + 2, midY), red) << f.frame;
    }
    if (y0 >= 49 && y1 < 480) {
      EXPECT_EQ(at(midX, y0), red) << f.frame;
      EXPECT_EQ(at(midX, y0 - 1), red) << f.frame;
      EXPECT_EQ(at(midX, y1), red) << f.frame;
      EXPECT_NE(at(midX, y1 - 2), red) << f.frame;
      ++checked;
    }
  });
  headless::Tap(2, kSpace);
  headless::Tap(400, kEscape);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_GT(checked, 100);
}

struct ShotCase {
  const char* name;
  int sweepX, sweepY;
  float targetX, targetY;
  int halfSize;
  std::int32_t scoreBefore;
  bool hit;
  std::int32_t points;  // roundPoints afterwards
  std::int32_t scoreAfter;
};
void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kOld = 777;  // roundPoints of an earlier hit

class Shot : public ::testing::TestWithParam<ShotCase> {};

TEST_P(Shot, JudgedAndScored) {
  const auto& c = GetParam();
  gameState = GameState{};
  gameState.sweepX = c.sweepX;
  gameState.sweepY = c.sweepY;
  gameState.targetX = c.targetX;
  gameState.targetY = c.targetY;
  gameState.halfSize = c.halfSize;
  gameState.score = c.scoreBefore;
  gameState.roundPoints = kOld;
  JudgeShot();
  EXPECT_EQ(gameState.missed, c.hit ? 0 : 1);
  EXPECT_EQ(gameState.roundPoints, c.points);
  EXPECT_EQ(gameState.score, c.scoreAfter);
  EXPECT_EQ(gameState.halfSize, c.halfSize);
}

const float kJustOver50 = std::nextafter(250.0f, 0.0f);  // 50.00002 from 300 or 200

INSTANTIATE_TEST_SUITE_P(
    Round, Shot,
    ::testing::Values(
        ShotCase{"Centre", 300, 200, 300.0f, 200.0f, 50, 0, true, 1000, 1000},
        ShotCase{"CentreAddsToTheScore", 300, 200, 300.0f, 200.0f, 50, 4321, true, 1000, 5321},
        ShotCase{"ExactlyHalfSizeRight", 350, 200, 300.0f, 200.0f, 50, 0, true, 500, 500},
        ShotCase{"ExactlyHalfSizeUp", 300, 150, 300.0f, 200.0f, 50, 0, true, 500, 500},
        ShotCase{"JustPastHalfSizeX", 300, 200, kJustOver50, 200.0f, 50, 10, false, kOld, 10},
        ShotCase{"JustPastHalfSizeY", 300, 250, 300.0f, std::nextafter(200.0f, 0.0f), 50, 10, false,
                 kOld, 10},
        ShotCase{"FarAway", 0, 0, 320.0f, 240.0f, 50, 10, false, kOld, 10},
        ShotCase{"CornerOfTheFirstSquare", 250, 250, 300.0f, 200.0f, 50, 3000, true, 0, 3000},
        ShotCase{"CornerOfTheSmallestSquare", 330, 190, 320.0f, 200.0f, 10, 0, true, 800, 800},
        // Lines past the edge still count where they are.
        ShotCase{"OvershotLine", -5, 483, 40.0f, 440.0f, 50, 0, true, 120, 120},
        // Exactly 992.99995...; rounding after each step gives 993.
        ShotCase{"TwoSinglePrecisionRoundings", 100, 200, 0x1.903972p+6f, 0x1.9149aep+7f, 50, 0,
                 true, 993, 993},
        // Truncation, not rounding: 1000 - 0.6 - 0.7 = 998.7.
        ShotCase{"TruncatedTowardZero", 100, 200, 100.06f, 200.07f, 50, 0, true, 998, 998},
        // The score stops at the 32-bit maximum instead of wrapping negative.
        ShotCase{"ScoreReachesTheMaximum", 300, 200, 300.0f, 200.0f, 50, kMax - 1000, true, 1000,
                 kMax},
        ShotCase{"ScoreSaturates", 300, 200, 300.0f, 200.0f, 50, kMax - 10, true, 1000, kMax},
        ShotCase{"ScoreStaysAtTheMaximum", 310, 200, 300.0f, 200.0f, 50, kMax, true, 900, kMax},
        ShotCase{"ZeroPointsAtTheMaximum", 250, 250, 300.0f, 200.0f, 50, kMax, true, 0, kMax}),
    [](const auto& info) { return std::string(info.param.name); });

// Every shot shrinks the square by one down to 10, a miss included; the next
// game starts at 50 again.
struct ShrinkCase {
  const char* name;
  std::vector<Aim> plan;  // one game: hits, then a miss
  std::int32_t afterGame;
};
void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name; }

class Shrink : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(Shrink, HalfSizeShrinksByOneDownToTen) {
  const auto& c = GetParam();
  GameRun run(2'000'000);
  run.Plan(c.plan);
  std::int64_t shot = -1;
  run.Watch([&](const support::Shown& f, const framework::Surface&) {
    if (f.shot) shot = f.frame;
    // A title frame after the game: look, then end.
    if (shot > 0 && f.frame == shot + 42 && f.state.missed == 1) headless::Tap(f.frame, kEscape);
  });
  headless::Tap(2, kSpace);
  EXPECT_EQ(run.Run(), 0);
  for (std::size_t r = 0; r < c.plan.size(); ++r) {
    const auto frames = run.RoundFrames(static_cast<int>(r));
    ASSERT_FALSE(frames.empty()) << "round " << r;
    const std::int32_t want = std::max<std::int32_t>(50 - static_cast<std::int32_t>(r), 10);
    for (auto n : frames) ASSERT_EQ(run.Frame(n).state.halfSize, want) << "round " << r;
    // The shot's judgement was the plan's.
    EXPECT_EQ(run.Frame(frames.back() + 1).state.missed, c.plan[r] == Aim::kMiss ? 1 : 0);
  }
  EXPECT_TRUE(run.RoundFrames(static_cast<int>(c.plan.size())).empty());
  EXPECT_EQ(gameState.halfSize, c.afterGame);
  EXPECT_EQ(gameState.missed, 1);
}

std::vector<Aim> HitsThenMiss(int hits) {
  std::vector<Aim> plan(static_cast<std::size_t>(hits), Aim::kHit);
  plan.push_back(Aim::kMiss);
  return plan;
}

INSTANTIATE_TEST_SUITE_P(Round, Shrink,
                         ::testing::Values(ShrinkCase{"MissFirst", HitsThenMiss(0), 49},
                                           ShrinkCase{"DownToTenAndStaying", HitsThenMiss(44), 10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
