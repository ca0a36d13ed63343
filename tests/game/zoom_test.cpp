// The result zoom after every shot, and the keys pressed while it runs.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/game_run.h"

namespace {

using support::Aim;
using support::GameRun;
using support::kEscape;
using support::kSpace;

// One channel after one fade overlay (black at 25/255).
int Faded(int c) { return c * 230 / 255; }

framework::Pixel Faded(framework::Pixel p) {
  return framework::PackRgb(Faded(framework::RedOf(p)), Faded(framework::GreenOf(p)),
                            Faded(framework::BlueOf(p)));
}

void Zoom() {
  OpenDisplay(640, 480, 16, 60, 0);
  SetBlendMode(BlendMode::kAlpha);
  SetLineThickness(2.0);
  ShowResultZoom();
  EndProgram();
}

struct ZoomCase {
  const char* name;
  bool missed;
  std::int32_t points;
  int sweepX, sweepY;
  std::int32_t score, hiScore;
};
void PrintTo(const ZoomCase& c, std::ostream* os) { *os << c.name; }

class ResultZoom : public ::testing::TestWithParam<ZoomCase> {};

// 41 frames, m = 1.0, 1.1, ... in single precision: the text at scale m with
// its corner m * 10 up and left of the crossing point, over the dimmed earlier
// frames, the score bar on top; nothing else is drawn.
TEST_P(ResultZoom, GrowsOutOfTheCrossingPointFor41Frames) {
  const auto& c = GetParam();
  GameRun run(1000);
  gameState.missed = c.missed ? 1 : 0;
  gameState.roundPoints = c.points;
  gameState.sweepX = c.sweepX;
  gameState.sweepY = c.sweepY;
  gameState.score = c.score;
  gameState.hiScore = c.hiScore;
  gameState.halfSize = 30;
  const GameState before = gameState;

  const std::string text = c.missed ? "MISS!" : std::to_string(c.points);
  const std::string scoreText = "SCORE: " + std::to_string(c.score);
  const std::string bestText = "HISCORE: " + std::to_string(c.hiScore);
  const framework::Surface bar = [&] {
    framework::Surface s = support::TextMask(scoreText, 2, 3, 0, 0);
    const framework::Surface best =
        support::TextMask(bestText, 2, 3, 640 - 16 * static_cast<double>(bestText.size()), 0);
    for (int i = 0; i < 640 * 480; ++i) s.Data()[i] |= best.Data()[i];
    return s;
  }();

  framework::Surface previous;  // the cleared surface the zoom starts from
  float m = 1.0f;
  int frames = 0, textPixels = 0;
  std::set<int> greens, reds;
  run.Watch([&](const support::Shown& f, const framework::Surface& s) {
    ++frames;
    SCOPED_TRACE("zoom frame " + std::to_string(f.frame));
    const framework::Surface glyphs =
        support::TextMask(text, m, m, c.sweepX - m * 10, c.sweepY - m * 10);
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const framework::Pixel p = s.At(x, y);
        if (bar.At(x, y) != 0) {
          ASSERT_EQ(p, framework::PackRgb(230, 230, 230)) << "score bar at " << x << "," << y;
        } else if (glyphs.At(x, y) != 0) {
          ++textPixels;
          if (c.missed) {
            ASSERT_EQ(framework::BlueOf(p), 230) << x << "," << y;
            reds.insert(framework::RedOf(p));
          } else {
            ASSERT_EQ(framework::RedOf(p), 230) << x << "," << y;
            ASSERT_EQ(framework::BlueOf(p), 230) << x << "," << y;
          }
          greens.insert(framework::GreenOf(p));
        } else {
          ASSERT_EQ(p, Faded(previous.At(x, y))) << "not drawn, only dimmed: " << x << "," << y;
        }
      }
    }
    previous = s;
    m = m + 0.1f;
  });
  EXPECT_EQ(run.Run(Zoom), 0);
  EXPECT_EQ(frames, 41);
  EXPECT_GT(m, 5.0f);
  // The colours flicker from frame to frame (channels drawn from 1-255).
  EXPECT_GT(greens.size(), 10u);
  if (c.missed) {
    EXPECT_GT(reds.size(), 10u);
  }
  if (c.sweepX > 0 && c.sweepY > 0) {
    EXPECT_GT(textPixels, 1000);
  }

  // The zoom writes nothing.
  EXPECT_EQ(gameState.score, before.score);
  EXPECT_EQ(gameState.hiScore, before.hiScore);
  EXPECT_EQ(gameState.roundPoints, before.roundPoints);
  EXPECT_EQ(gameState.sweepX, before.sweepX);
  EXPECT_EQ(gameState.halfSize, before.halfSize);
}

INSTANTIATE_TEST_SUITE_P(
    Zoom, ResultZoom,
    ::testing::Values(ZoomCase{"ZeroPoints", false, 0, 320, 240, 0, 0},
                      ZoomCase{"FullPoints", false, 1000, 200, 300, 1000, 2500},
                      ZoomCase{"Miss", true, 640, 320, 240, 640, 99999},
                      // Partly off the right and bottom edges: drawn all the same.
                      ZoomCase{"NearTheBottomRight", false, 537, 610, 460, 537, 0},
                      // The lines overshot: the text starts off the screen.
                      ZoomCase{"MissBeyondTheTopLeft", true, 0, -5, -7, 0, 0},
                      ZoomCase{"HitBeyondTheBottomRight", false, 12, 645, 483, 12, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// Space pressed during a zoom is forgotten: it neither stops the next round
// nor, after a miss, starts a new game. A press just after the zoom counts.
struct ZoomSpaceCase {
  const char* name;
  Aim first;                   // the first round's shot
  std::vector<int> pressesAt;  // frames after the shot frame; 1-41 are the zoom
  bool nextStopsAtOnce;        // the frame after the zoom takes the press
};
void PrintTo(const ZoomSpaceCase& c, std::ostream* os) { *os << c.name; }

class SpaceDuringZoom : public ::testing::TestWithParam<ZoomSpaceCase> {};

TEST_P(SpaceDuringZoom, IsDiscardedAfterTheZoom) {
  const auto& c = GetParam();
  GameRun run;
  run.Plan({c.first});
  std::int64_t shot = -1;
  run.Watch([&](const support::Shown& f, const framework::Surface&) {
    if (!f.shot) return;
    shot = f.frame;
    for (int at : c.pressesAt) headless::Tap(f.frame + at, kSpace);
    headless::Tap(f.frame + 41 + 30, kEscape);
  });
  headless::Tap(2, kSpace);
  EXPECT_EQ(run.Run(), 0);
  ASSERT_GT(shot, 0);
  ASSERT_EQ(headless::FrameCount(), shot + 71);
  for (std::int64_t f = shot + 1; f <= shot + 41; ++f) EXPECT_FALSE(run.Frame(f).roundFrame) << f;

  const auto next = run.RoundFrames(1);
  if (c.first == Aim::kHit) {
    // The next round begins right after the zoom.
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.front(), shot + 42);
    if (c.nextStopsAtOnce) {
      EXPECT_EQ(next.size(), 1u);  // the press stopped its first frame
    } else {
      EXPECT_EQ(next.back(), shot + 71);
      EXPECT_EQ(next.size(), 30u);
    }
  } else if (c.nextStopsAtOnce) {
    // Title frame, then the new game's black frame, then its round.
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.front(), shot + 44);
  } else {
    EXPECT_TRUE(next.empty());  // still on the title screen
    EXPECT_EQ(gameState.halfSize, 49);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zoom, SpaceDuringZoom,
    ::testing::Values(ZoomSpaceCase{"AfterAHit", Aim::kHit, {1, 2, 20, 40, 41}, false},
                      ZoomSpaceCase{"AfterAHitPressedThrice", Aim::kHit, {41, 41, 41}, false},
                      ZoomSpaceCase{"AfterAHitPressJustAfter", Aim::kHit, {42}, true},
                      ZoomSpaceCase{"AfterAMiss", Aim::kMiss, {1, 10, 41}, false},
                      ZoomSpaceCase{"AfterAMissPressJustAfter", Aim::kMiss, {42}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The shot's points are in the score bar from the zoom's first frame on.
TEST(ResultZoomInAGame, ScoreBarShowsTheNewScoreAtOnce) {
  GameRun run;
  run.Plan({Aim::kHit});
  std::int64_t shot = -1;
  std::string shown;
  run.Watch([&](const support::Shown& f, const framework::Surface& s) {
    if (f.shot) {
      shot = f.frame;
      headless::Tap(f.frame + 1, kEscape);
    }
    if (shot > 0 && f.frame == shot + 1) {
      EXPECT_GT(f.state.score, 0);
      EXPECT_EQ(f.state.hiScore, 0);
      const std::string text = "SCORE: " + std::to_string(f.state.score);
      const framework::Surface bar = support::TextMask(text, 2, 3, 0, 0);
      int lit = 0;
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 16 * static_cast<int>(text.size()); ++x) {
          if (bar.At(x, y) != 0) {
            ++lit;
            ASSERT_EQ(s.At(x, y), framework::PackRgb(230, 230, 230)) << x << "," << y;
          }
        }
      }
      EXPECT_GT(lit, 100);
    }
  });
  headless::Tap(2, kSpace);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(headless::FrameCount(), shot + 1);
}

}  // namespace
