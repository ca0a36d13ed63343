#include "core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

TEST(Random, SameSeedSameSequence) {
  framework::Random a(1234), b(1234), c(1235);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const int x = a.Int(1, 1000);
    EXPECT_EQ(x, b.Int(1, 1000));
    differs |= x != c.Int(1, 1000);
  }
  EXPECT_TRUE(differs) << "another seed gives another sequence";
}

TEST(Random, IntCoversBothBoundsInEitherOrder) {
  struct Case {
    int a, b;
  };
  for (const Case c : {Case{51, 588}, Case{255, 1}, Case{1, 255}, Case{7, 7}, Case{-3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    framework::Random random(99);
    const int lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
    std::map<int, int> seen;
    for (int i = 0; i < 200'000; ++i) {
      const int x = random.Int(c.a, c.b);
      ASSERT_GE(x, lo);
      ASSERT_LE(x, hi);
      ++seen[x];
    }
    EXPECT_EQ(static_cast<int>(seen.size()), hi - lo + 1) << "every value drawn";
  }
}

TEST(Random, IntHandlesTheWholeIntRange) {
  framework::Random random(5);
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  bool negative = false, positive = false;
  for (int i = 0; i < 1000; ++i) {
    const int x = random.Int(kMax, kMin);
    negative |= x < 0;
    positive |= x > 0;
  }
  EXPECT_TRUE(negative && positive);
}

TEST(Random, IntIsUniform) {
  // Three buckets of a range that does not divide 2^64: a modulo bias would
  // be far too small to see, so this guards against gross errors only.
  framework::Random random(42);
  int counts[3] = {};
  constexpr int kDraws = 300'000;
  for (int i = 0; i < kDraws; ++i) ++counts[random.Int(0, 2)];
  for (int n : counts) EXPECT_NEAR(n, kDraws / 3, kDraws / 100);
}

TEST(Random, RealStaysInHalfOpenRange) {
  framework::Random random(7);
  const double lo = static_cast<double>(0.1f);
  double smallest = 3, largest = 0;
  for (int i = 0; i < 100'000; ++i) {
    const double x = random.Real(lo, 2.0);
    ASSERT_GE(x, lo);
    ASSERT_LT(x, 2.0);
    smallest = std::min(smallest, x);
    largest = std::max(largest, x);
    ASSERT_LT(random.Real(2.0, lo), 2.0) << "bounds in either order";
  }
  EXPECT_LT(smallest, lo + 0.001);
  EXPECT_GT(largest, 2.0 - 0.001);
}

TEST(Random, RealNeverReturnsTheUpperBound) {
  // The narrowest range: its only value below max is min.
  framework::Random random(3);
  const double lo = 1.0, hi = std::nextafter(1.0, 2.0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(random.Real(lo, hi), lo);
  EXPECT_EQ(random.Real(4.0, 4.0), 4.0) << "an empty range gives its bound";
}

}  // namespace
