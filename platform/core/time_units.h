// The framework's clocks count nanoseconds; these name the steps between units.
#pragma once

#include <cstdint>

namespace framework {

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNanosPerMilli = 1'000'000;

}  // namespace framework
