#include "core/random.h"

#include <cmath>
#include <limits>

namespace framework {

namespace {

std::uint64_t SplitMix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

void Random::Seed(std::uint64_t seed) {
  for (auto& word : s_) word = SplitMix64(seed);
}

std::uint64_t Random::Next() {
  const std::uint64_t result = RotateLeft(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = RotateLeft(s_[3], 45);
  return result;
}

std::uint64_t Random::Below(std::uint64_t bound) {
  // Rejects the short tail of the 64-bit range so every value is equally likely.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
  std::uint64_t x;
  do {
    x = Next();
  } while (x >= limit);
  return x % bound;
}

int Random::Int(int a, int b) {
  const std::int64_t lo = a < b ? a : b;
  const std::int64_t hi = a < b ? b : a;
  const auto span = static_cast<std::uint64_t>(hi - lo) + 1;  // at most 2^32
  return static_cast<int>(lo + static_cast<std::int64_t>(Below(span)));
}

double Random::Real(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  const double lo = std::fmin(a, b);
  const double hi = std::fmax(a, b);
  if (!(lo < hi)) return lo;
  // An infinite bound stands for the largest finite value of its sign: the
  // draw is finite, and still at or above lo and below hi.
  constexpr double kMax = std::numeric_limits<double>::max();
  const double from = std::fmax(lo, -kMax);
  const double to = std::fmin(hi, kMax);
  if (!(from < to)) return lo;  // (-inf, -max) or (max, inf): lo is all there is
  const double unit = static_cast<double>(Next() >> 11) * 0x1.0p-53;  // [0, 1)
  const double span = to - from;
  // Where the span overflows (bounds of opposite sign near the largest double)
  // weigh the bounds instead. The plain form stays for every other range, so a
  // seed gives the same numbers it always gave.
  double x = std::isfinite(span) ? from + span * unit : from * (1.0 - unit) + to * unit;
  // Both forms can round up to the upper bound itself, or just below from.
  if (x < from) x = from;
  return x < to ? x : std::nextafter(to, from);
}

}  // namespace framework
