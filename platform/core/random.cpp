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
  const double lo = std::fmin(a, b);
  const double hi = std::fmax(a, b);
  if (!(lo < hi)) return lo;
  const double unit = static_cast<double>(Next() >> 11) * 0x1.0p-53;  // [0, 1)
  const double x = lo + (hi - lo) * unit;
  // lo + (hi - lo) * unit can round up to hi itself.
  return x < hi ? x : std::nextafter(hi, lo);
}

}  // namespace framework
