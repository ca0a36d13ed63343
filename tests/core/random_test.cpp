#include "core/random.h"

#include <gtest/gtest.h>

#include <cfloat>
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

// Ranges whose width overflows a double, or with infinite bounds: the draws
// are finite, inside [min, max), and spread over the range rather than piled
// on one value.
TEST(Random, RealSpreadsOverWideAndInfiniteRanges) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double a, b;
    double middle;  // half the draws should fall below it
  };
  for (const Case c : {Case{-kInf, kInf, 0.0}, Case{kInf, -kInf, 0.0}, Case{-DBL_MAX, DBL_MAX, 0.0},
                       Case{0.0, kInf, DBL_MAX / 2}, Case{-kInf, 0.0, -DBL_MAX / 2},
                       Case{-DBL_MAX, DBL_MAX / 2, -DBL_MAX / 4}}) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    framework::Random random(11);
    const double lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
    constexpr int kDraws = 20'000;
    int below = 0;
    std::map<double, int> seen;
    for (int i = 0; i < kDraws; ++i) {
      const double x = random.Real(c.a, c.b);
      ASSERT_TRUE(std::isfinite(x)) << x;
      ASSERT_GE(x, lo);
      ASSERT_LT(x, hi);
      below += x < c.middle;
      ++seen[x];
    }
    EXPECT_NEAR(below, kDraws / 2, kDraws / 50);
    EXPECT_GT(seen.size(), static_cast<std::size_t>(kDraws * 9 / 10)) << "distinct values";
  }
}

// Bounds that leave one value, or none, and NaN.
TEST(Random, RealOfDegenerateAndNonFiniteBounds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double a, b, expected;
  };
  for (const Case c : {Case{4.0, 4.0, 4.0}, Case{kInf, kInf, kInf}, Case{-kInf, -kInf, -kInf},
                       Case{0.0, kTiny, 0.0}, Case{kTiny, 0.0, 0.0}, Case{-kInf, -DBL_MAX, -kInf},
                       Case{DBL_MAX, kInf, DBL_MAX}, Case{kInf, DBL_MAX, DBL_MAX},
                       Case{1e300, std::nextafter(1e300, kInf), 1e300}}) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    framework::Random random(5);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(random.Real(c.a, c.b), c.expected);
  }
  framework::Random random(5);
  for (const auto& [a, b] : {std::pair{kNaN, 1.0}, std::pair{1.0, kNaN}, std::pair{kNaN, kNaN},
                             std::pair{kNaN, kInf}, std::pair{-kInf, kNaN}}) {
    EXPECT_TRUE(std::isnan(random.Real(a, b))) << a << ", " << b;
  }
}

// The narrowest ranges around zero hold just two values below max.
TEST(Random, RealOfTinyRangesDrawsBothValues) {
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  framework::Random random(8);
  std::map<double, int> seen;
  for (int i = 0; i < 1000; ++i) ++seen[random.Real(-kTiny, kTiny)];
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.begin()->first, -kTiny);
  EXPECT_EQ(seen.rbegin()->first, 0.0);
}

// Swapped bounds draw the same sequence, and a range whose width is finite
// keeps min + (max - min) * u bit for bit: the game's (0.1f, 2.0) speeds,
// and every seeded run recorded with them, stay as they were.
TEST(Random, RealKeepsItsSequenceForOrdinaryRanges) {
  const double lo = static_cast<double>(0.1f), hi = 2.0;
  framework::Random random(2024), swapped(2024), units(2024);
  for (int i = 0; i < 100'000; ++i) {
    const double unit = static_cast<double>(units.Next() >> 11) * 0x1.0p-53;
    const double x = random.Real(lo, hi);
    ASSERT_EQ(x, lo + (hi - lo) * unit) << "draw " << i;
    ASSERT_EQ(swapped.Real(hi, lo), x) << "draw " << i;
  }
}

}  // namespace
