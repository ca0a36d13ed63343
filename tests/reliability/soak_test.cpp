// A seeded stretch of random play with every frame checked; the long run with
// memory sampling is tools/soak.
#include "tests/support/soak.h"

#include <gtest/gtest.h>

namespace {

TEST(Soak, RandomPlayKeepsEveryRuleForFiftyThousandFrames) {
  const soak::Report r = soak::Run({.seed = 20240611, .frames = 50'000});
  EXPECT_EQ(r.failure, "") << "at frame " << r.failureFrame;
  EXPECT_EQ(r.status, -1) << "only the frame limit ends the run";
  EXPECT_EQ(r.frames, 50'000);
  // The run went where the rules matter: games long and short, down to the
  // smallest square, presses and held keys in every kind of frame.
  EXPECT_GE(r.games, 10);
  EXPECT_GE(r.hits, 50);
  EXPECT_GE(r.misses, 5);
  EXPECT_EQ(r.zooms, r.hits + r.misses);
  EXPECT_EQ(r.smallestHalfSize, 10);
  EXPECT_GE(r.focusChanges, 10);
  EXPECT_GE(r.repeats, 1000);
  EXPECT_GE(r.otherPresses, 1000);
}

}  // namespace
