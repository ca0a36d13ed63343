// Seeded uniform random numbers.
#pragma once

#include <cstdint>

namespace framework {

// xoshiro256** seeded through splitmix64: fast, 256 bits of state, and the
// same sequence for the same seed on every platform.
class Random {
 public:
  Random() { Seed(0); }
  explicit Random(std::uint64_t seed) { Seed(seed); }
  void Seed(std::uint64_t seed);
  std::uint64_t Next();
  // Uniform in [min(a,b), max(a,b)], without modulo bias.
  int Int(int a, int b);
  // Uniform in [min(a,b), max(a,b)); min when the bounds are equal. NaN when
  // either bound is NaN. An infinite bound counts as the largest finite value
  // of its sign, so the result is finite unless both bounds are the same
  // infinity (or the range holds nothing else, as (-inf, -DBL_MAX) does).
  double Real(double a, double b);

 private:
  std::uint64_t Below(std::uint64_t bound);  // uniform in [0, bound)
  std::uint64_t s_[4];
};

}  // namespace framework
