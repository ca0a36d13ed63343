// The title screen: its picture, its keys, and how a game starts from it.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/game_run.h"

namespace {

using support::Aim;
using support::GameRun;
using support::kEscape;
using support::kSpace;

constexpr framework::Pixel kBlack = framework::PackRgb(0, 0, 0);
constexpr framework::Pixel kWhite = framework::PackRgb(255, 255, 255);
constexpr framework::Pixel kYellow = framework::PackRgb(255, 255, 0);

struct TitleText {
  const char* text;
  double x;
  double y;
  double scale;
};

constexpr TitleText kTitleTexts[] = {
    {"Kestrova", 5, 5, 2},
    {"Target the cubes with your", 5, 30, 1},
    {"sight by stopping the x & y", 5, 40, 1},
    {"lines with your SPACE BAR.", 5, 50, 1},
    {"Press SPACE to play...", 460, 460, 1},
};

// Runs the title screen for `frames` frames, then Escape; returns the
// presented pictures.
std::vector<framework::Surface> TitleFrames(int frames) {
  GameRun run;
  std::vector<framework::Surface> shown;
  run.Watch([&](const support::Shown&, const framework::Surface& s) { shown.push_back(s); });
  headless::Tap(frames, kEscape);
  EXPECT_EQ(run.Run(), 0);
  return shown;
}

TEST(TitleScreen, SetsTheDisplayUpOnce) {
  TitleFrames(1);
  EXPECT_EQ(headless::WindowTitle(), "KESTROVA");
  EXPECT_TRUE(headless::DisplayOpen());
  EXPECT_TRUE(headless::PointerHidden());
}

TEST(TitleScreen, FrameShowsTheTextsAndTheFixedCross) {
  const auto frames = TitleFrames(3);
  ASSERT_EQ(frames.size(), 3u);
  const framework::Surface& frame = frames[0];

  // The cross is 2 pixels thick: rows 239-240 across, columns 319-320 down.
  for (int x = 0; x < 640; ++x) {
    SCOPED_TRACE("x = " + std::to_string(x));
    EXPECT_EQ(frame.At(x, 239), kYellow);
    EXPECT_EQ(frame.At(x, 240), kYellow);
    if (x < 319 || x > 320) {
      EXPECT_NE(frame.At(x, 238), kYellow);
      EXPECT_NE(frame.At(x, 241), kYellow);
    }
  }
  for (int y = 0; y < 480; ++y) {
    SCOPED_TRACE("y = " + std::to_string(y));
    EXPECT_EQ(frame.At(319, y), kYellow);
    EXPECT_EQ(frame.At(320, y), kYellow);
    if (y < 239 || y > 240) {
      EXPECT_NE(frame.At(318, y), kYellow);
      EXPECT_NE(frame.At(321, y), kYellow);
    }
  }

  // White exactly where the font puts the texts at their places and scales.
  framework::Surface texts;
  for (const auto& t : kTitleTexts) {
    const framework::Surface one = support::TextMask(t.text, t.scale, t.scale, t.x, t.y);
    int lit = 0;
    for (int i = 0; i < 640 * 480; ++i) {
      if (one.Data()[i] != 0) {
        texts.Data()[i] = kWhite;
        ++lit;
      }
    }
    EXPECT_GT(lit, 0) << t.text;
  }
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const framework::Pixel p = frame.At(x, y);
      const bool cross = (y == 239 || y == 240 || x == 319 || x == 320);
      const framework::Pixel want = cross ? kYellow : texts.At(x, y) != 0 ? kWhite : kBlack;
      ASSERT_EQ(p, want) << "at (" << x << ", " << y << ")";
    }
  }

  // Each title frame starts from a cleared surface: nothing builds up.
  EXPECT_EQ(frames[1].Data()[0], frame.Data()[0]);
  EXPECT_TRUE(std::equal(frame.Data(), frame.Data() + 640 * 480, frames[1].Data()));
  EXPECT_TRUE(std::equal(frame.Data(), frame.Data() + 640 * 480, frames[2].Data()));
}

struct TitleKeysCase {
  const char* name;
  std::vector<std::pair<std::int64_t, int>> taps;  // (frame, key), in order
  std::int64_t framesShown;                        // when the program ends
  bool gameStarted;
};
void PrintTo(const TitleKeysCase& c, std::ostream* os) { *os << c.name; }

class TitleKeys : public ::testing::TestWithParam<TitleKeysCase> {};

TEST_P(TitleKeys, EscapeEndsSpaceStarts) {
  const auto& c = GetParam();
  GameRun run(500);
  for (const auto& [frame, key] : c.taps) headless::Tap(frame, key);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(headless::FrameCount(), c.framesShown);
  EXPECT_EQ(gameState.halfSize, c.gameStarted ? 50 : 0);
  EXPECT_EQ(gameState.sweepX != 0, c.gameStarted);
}

INSTANTIATE_TEST_SUITE_P(
    Title, TitleKeys,
    ::testing::Values(
        TitleKeysCase{"EscapeInFirstFrame", {{1, kEscape}}, 1, false},
        TitleKeysCase{"EscapeLater", {{7, kEscape}}, 7, false},
        TitleKeysCase{"EscapeThenSpaceInOneFrame", {{4, kEscape}, {4, kSpace}}, 4, false},
        TitleKeysCase{"SpaceThenEscapeInOneFrame", {{4, kSpace}, {4, kEscape}}, 4, false},
        TitleKeysCase{"OtherKeysDoNothing",
                      {{2, 'a'}, {2, 13}, {3, 'X'}, {3, 8}, {4, 255}, {6, kEscape}},
                      6,
                      false},
        // Space on frame 2: frame 3 is the game's first (black) frame, and the
        // round's frames follow; Escape ends it from a round frame.
        TitleKeysCase{"SpaceStartsAGame", {{2, kSpace}, {9, kEscape}}, 9, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever happens to Space around the title frame that starts a game, the
// game's first round keeps running until a fresh press.
struct StartPressCase {
  const char* name;
  void (*script)();
};
void PrintTo(const StartPressCase& c, std::ostream* os) { *os << c.name; }

class StartPress : public ::testing::TestWithParam<StartPressCase> {};

TEST_P(StartPress, StartsOneGameWithoutStoppingItsFirstRound) {
  GameRun run(500);
  GetParam().script();
  headless::Tap(100, kEscape);
  EXPECT_EQ(run.Run(), 0);
  ASSERT_EQ(headless::FrameCount(), 100);

  // Frames 1-2 are title frames, frame 3 the game's first, 4-100 one round.
  for (std::int64_t f = 1; f <= 3; ++f) EXPECT_FALSE(run.Frame(f).roundFrame) << f;
  const auto round = run.RoundFrames(0);
  ASSERT_FALSE(round.empty());
  EXPECT_EQ(round.front(), 4);
  EXPECT_EQ(round.back(), 100);
  EXPECT_EQ(round.size(), 97u);
  EXPECT_EQ(run.Frame(4).state.sweepX, 5);
  EXPECT_EQ(run.Frame(4).state.sweepY, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Title, StartPress,
    ::testing::Values(StartPressCase{"HeldWithAutoRepeat",
                                     [] {
                                       headless::KeyDown(2, kSpace);
                                       for (int f = 3; f < 60; ++f)
                                         headless::KeyDown(f, kSpace, true);
                                       headless::KeyUp(60, kSpace);
                                     }},
                      StartPressCase{"HeldWithoutRelease",
                                     [] {
                                       headless::KeyDown(2, kSpace);
                                       for (int f = 3; f < 99; ++f)
                                         headless::KeyDown(f, kSpace, true);
                                     }},
                      StartPressCase{"SeveralPressesInTheStartingFrame",
                                     [] {
                                       for (int i = 0; i < 3; ++i) headless::Tap(2, kSpace);
                                     }},
                      // Frame 3 is the game's first frame; what arrives then is discarded.
                      StartPressCase{"PressAgainInTheGamesFirstFrame",
                                     [] {
                                       headless::Tap(2, kSpace);
                                       headless::Tap(3, kSpace);
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TitleScreen, GameStartsWithABlackFrame) {
  GameRun run(500);
  std::optional<framework::Surface> start;
  run.Watch([&](const support::Shown& f, const framework::Surface& s) {
    if (f.frame == 3) start = s;
  });
  headless::Tap(2, kSpace);
  headless::Tap(5, kEscape);
  EXPECT_EQ(run.Run(), 0);
  ASSERT_TRUE(start.has_value());
  for (int i = 0; i < 640 * 480; ++i) ASSERT_EQ(start->Data()[i], kBlack) << i;
}

// The game's last frame stays under the first title frame after the game;
// the title frames after that start from a cleared surface again.
TEST(TitleScreen, FirstFrameAfterAGameIsDrawnOverTheGame) {
  GameRun run;
  run.Plan({Aim::kMiss});
  std::optional<framework::Surface> clean, lastZoom, firstAfter, secondAfter;
  std::int64_t shot = -1;
  run.Watch([&](const support::Shown& f, const framework::Surface& s) {
    if (f.frame == 1) clean = s;
    if (f.shot) {
      shot = f.frame;
      headless::Tap(f.frame + 43, kEscape);
    }
    if (shot > 0 && f.frame == shot + 41) lastZoom = s;
    if (shot > 0 && f.frame == shot + 42) firstAfter = s;
    if (shot > 0 && f.frame == shot + 43) secondAfter = s;
  });
  headless::Tap(2, kSpace);
  EXPECT_EQ(run.Run(), 0);
  ASSERT_TRUE(clean && lastZoom && firstAfter && secondAfter);
  EXPECT_EQ(headless::FrameCount(), shot + 43);

  int shownThrough = 0;
  for (int i = 0; i < 640 * 480; ++i) {
    const framework::Pixel title = clean->Data()[i];
    const framework::Pixel want = title != kBlack ? title : lastZoom->Data()[i];
    ASSERT_EQ(firstAfter->Data()[i], want) << "pixel " << i;
    if (title == kBlack && want != kBlack) ++shownThrough;
    ASSERT_EQ(secondAfter->Data()[i], title) << "pixel " << i;
  }
  EXPECT_GT(shownThrough, 0);  // the game's picture really was there
}

}  // namespace
