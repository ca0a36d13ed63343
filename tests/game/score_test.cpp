// The best score across games, and Escape from every kind of game frame.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/game_run.h"

namespace {

using support::Aim;
using support::GameRun;
using support::kEscape;
using support::kSpace;

// Several games in one run; after each game's miss the title screen shows
// for a few frames, then Space starts the next.
struct Games {
  std::vector<std::vector<Aim>> plans;
  std::vector<std::int32_t> scores;     // each game's final score
  std::vector<std::int32_t> bestSeen;   // hiScore during each game
  std::vector<std::int32_t> bestAfter;  // hiScore on the title after each game
};

void PlayGames(Games& g, std::int32_t startBest) {
  GameRun run(3'000'000);
  gameState.hiScore = startBest;
  std::vector<Aim> plan;
  for (const auto& p : g.plans) plan.insert(plan.end(), p.begin(), p.end());
  run.Plan(plan);
  std::size_t game = 0;
  int roundsLeft = static_cast<int>(g.plans[0].size());
  std::int64_t gameOver = -1;
  run.Watch([&](const support::Shown& f, const framework::Surface&) {
    if (f.roundFrame && g.bestSeen.size() == game) g.bestSeen.push_back(f.state.hiScore);
    if (f.roundFrame && g.bestSeen.size() > game) {
      EXPECT_EQ(f.state.hiScore, g.bestSeen[game]) << "hiScore changed during game " << game;
    }
    if (f.shot && --roundsLeft == 0) gameOver = f.frame + 41;
    if (gameOver < 0) return;
    if (f.frame == gameOver) {  // the last zoom frame: the score is final
      g.scores.push_back(f.state.score);
      EXPECT_EQ(f.state.hiScore, g.bestSeen[game]);
    }
    if (f.frame == gameOver + 2) {  // the second title frame after the game
      g.bestAfter.push_back(f.state.hiScore);
      if (++game == g.plans.size()) {
        headless::Tap(f.frame, kEscape);
      } else {
        roundsLeft = static_cast<int>(g.plans[game].size());
        headless::Tap(f.frame, kSpace);
      }
    }
  });
  headless::Tap(2, kSpace);
  EXPECT_EQ(run.Run(), 0);
  ASSERT_EQ(g.scores.size(), g.plans.size());
  ASSERT_EQ(g.bestAfter.size(), g.plans.size());
}

TEST(BestScore, RaisedOnlyByAFinishedGameThatBeatsIt) {
  Games g;
  g.plans = {{Aim::kHit, Aim::kHit, Aim::kMiss},
             {Aim::kMiss},
             {Aim::kHit, Aim::kMiss},
             {Aim::kHit, Aim::kHit, Aim::kHit, Aim::kHit, Aim::kMiss}};
  PlayGames(g, 0);
  if (HasFatalFailure()) return;
  // This run's scores, so that the cases below really happen.
  ASSERT_GT(g.scores[0], 0);
  ASSERT_EQ(g.scores[1], 0);
  ASSERT_LT(g.scores[2], g.scores[0]);
  ASSERT_GT(g.scores[3], g.scores[0]);

  EXPECT_EQ(g.bestSeen, (std::vector<std::int32_t>{0, g.scores[0], g.scores[0], g.scores[0]}));
  EXPECT_EQ(g.bestAfter,
            (std::vector<std::int32_t>{g.scores[0], g.scores[0], g.scores[0], g.scores[3]}));
}

TEST(BestScore, AHigherBestStaysAndAnEqualScoreLeavesIt) {
  Games first;
  first.plans = {{Aim::kHit, Aim::kMiss}};
  PlayGames(first, 0);
  if (HasFatalFailure()) return;
  const std::int32_t score = first.scores[0];
  ASSERT_GT(score, 0);

  // The run is the same from the same start, so the same game scores again.
  for (std::int32_t best : {score + 1, score, 2'000'000'000}) {
    SCOPED_TRACE("best " + std::to_string(best));
    Games again;
    again.plans = first.plans;
    PlayGames(again, best);
    if (HasFatalFailure()) return;
    EXPECT_EQ(again.scores[0], score);
    EXPECT_EQ(again.bestSeen[0], best);
    EXPECT_EQ(again.bestAfter[0], best);
  }
}

// Escape ends the program at once from any frame of a game; the game's score
// never becomes the best score.
struct EscapeCase {
  const char* name;
  std::vector<Aim> plan;
  int afterLastShot;  // Escape this many frames after the last planned shot
  bool zoomFrame;     // that frame is a zoom frame (else a round frame)
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeInAGame : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeInAGame, EndsAtOnceWithoutRaisingTheBest) {
  const auto& c = GetParam();
  GameRun run;
  run.Plan(c.plan);
  int shots = 0;
  std::int64_t escapeAt = -1;
  run.Watch([&](const support::Shown& f, const framework::Surface&) {
    if (f.shot && ++shots == static_cast<int>(c.plan.size())) {
      escapeAt = f.frame + c.afterLastShot;
      headless::Tap(escapeAt, kEscape);
    }
  });
  headless::Tap(2, kSpace);
  EXPECT_EQ(run.Run(), 0);
  ASSERT_GT(escapeAt, 0);
  EXPECT_EQ(headless::FrameCount(), escapeAt);
  EXPECT_EQ(run.Frame(escapeAt).roundFrame, !c.zoomFrame);
  EXPECT_GT(gameState.score, 0);
  EXPECT_EQ(gameState.hiScore, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Score, EscapeInAGame,
    ::testing::Values(EscapeCase{"FirstZoomFrameOfAHit", {Aim::kHit}, 1, true},
                      EscapeCase{"MiddleZoomFrameOfAHit", {Aim::kHit}, 20, true},
                      EscapeCase{"RoundFrameAfterAHit", {Aim::kHit}, 41 + 5, false},
                      // The game is lost but not finished: Escape comes first.
                      EscapeCase{"LastZoomFrameOfTheMiss", {Aim::kHit, Aim::kMiss}, 41, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
