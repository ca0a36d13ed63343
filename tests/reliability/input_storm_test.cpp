// Storms of input: thousands of key events in one frame, the focus changing on
// every frame, and every other key code pressed at random while a seeded game
// is played, which must change nothing at all.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "backends/headless/headless.h"
#include "game/game.h"
#include "platform/platform.h"
#include "tests/support/game_frames.h"

namespace {

constexpr int kEscape = 27;
constexpr int kSpace = 32;
constexpr int kLetterA = 65;
constexpr std::int64_t kSeedMillis = 424242;  // the game seeds its numbers from the clock

// --- Counting, with the framework alone -------------------------------------

// Hits of Escape, Space and A read after every frame.
std::vector<std::array<int, 3>> hitsPerFrame;

void CountingProgram() {
  OpenDisplay(640, 480, 16, 60, 0);
  for (;;) {
    PresentFrame();
    hitsPerFrame.push_back({TakeKeyHits(kEscape), TakeKeyHits(kSpace), TakeKeyHits(kLetterA)});
  }
}

struct Storm {
  const char* name;
  std::function<void(std::int64_t frame)> script;  // exactly 10,000 events, all in `frame`
  std::array<int, 3> hits;                         // Escape, Space, A
};

void Taps(std::int64_t frame, int key, int taps) {
  for (int i = 0; i < taps; ++i) headless::Tap(frame, key);
}

const Storm kStorms[] = {
    {"five thousand taps of Space", [](std::int64_t f) { Taps(f, kSpace, 5000); }, {0, 5000, 0}},
    {"Space held with auto-repeat",
     [](std::int64_t f) {
       headless::KeyDown(f, kSpace);
       for (int i = 0; i < 9998; ++i) headless::KeyDown(f, kSpace, /*repeat=*/true);
       headless::KeyUp(f, kSpace);
     },
     {0, 1, 0}},
    {"downs of Space without ups",
     [](std::int64_t f) {
       for (int i = 0; i < 10000; ++i) headless::KeyDown(f, kSpace);
     },
     {0, 1, 0}},
    {"three keys in turn",
     [](std::int64_t f) {
       const int keys[] = {kEscape, kSpace, kLetterA};
       for (int i = 0; i < 5000; ++i) headless::Tap(f, keys[i % 3]);
     },
     {1667, 1667, 1666}},
    {"a few Space taps, then codes outside the keyboard",
     [](std::int64_t f) {
       const int codes[] = {-1, 256, 1000, INT_MIN, INT_MAX, -32, 32 + 256};
       // Space first: a code taken for Space would add to its count.
       Taps(f, kSpace, 100);
       for (int i = 0; i < 4900; ++i) headless::Tap(f, codes[i % 7]);
     },
     {0, 100, 0}},
    {"the focus lost half-way: the taps before it are forgotten",
     [](std::int64_t f) {
       Taps(f, kSpace, 2499);
       headless::FocusLost(f);
       headless::FocusGained(f);
       Taps(f, kSpace, 2500);
     },
     {0, 2500, 0}},
};

void PrintTo(const Storm& storm, std::ostream* out) { *out << storm.name; }

class KeyStorm : public testing::TestWithParam<Storm> {};

TEST_P(KeyStorm, InOneFrameIsCountedExactly) {
  constexpr std::int64_t kFrame = 3;
  headless::Reset(6);
  hitsPerFrame.clear();
  GetParam().script(kFrame);
  EXPECT_EQ(headless::Run(CountingProgram), -1);
  // Frame 3's events are read after the third frame; every other read sees nothing.
  std::vector<std::array<int, 3>> expected(5, {0, 0, 0});
  expected[kFrame - 1] = GetParam().hits;
  EXPECT_EQ(hitsPerFrame, expected);
}

INSTANTIATE_TEST_SUITE_P(Storms, KeyStorm, testing::ValuesIn(kStorms),
                         [](const testing::TestParamInfo<Storm>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// --- Whole runs of the game, frame by frame ---------------------------------

struct Shown {
  GameState state;
  std::uint64_t picture;  // hash of the presented surface
};

// A Fletcher sum per lane over pairs of pixels: a changed pixel changes it, a
// moved one too. Called for every frame of long runs, so it is kept cheap, and
// the sanitizers are spared checking every read of a buffer known to be whole.
#if defined(__GNUC__)
__attribute__((no_sanitize("address", "undefined")))
#endif
std::uint64_t
Hash(const framework::Surface& s) {
  constexpr std::size_t kWords =
      std::size_t{framework::Surface::kWidth} * framework::Surface::kHeight / 2;
  constexpr std::size_t kLanes = 4;
  static_assert(kWords % kLanes == 0);
  std::uint64_t sum[kLanes] = {}, sumOfSums[kLanes] = {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.Data());
  for (std::size_t i = 0; i < kWords; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      std::uint64_t word;
      std::memcpy(&word, bytes + (i + j) * sizeof word, sizeof word);
      sum[j] += word;
      sumOfSums[j] += sum[j];
    }
  }
  std::uint64_t h = 0;
  for (std::size_t j = 0; j < kLanes; ++j) {
    h = (h ^ sum[j]) * 0x9E3779B97F4A7C15ull;
    h = (h ^ sumOfSums[j]) * 0xBF58476D1CE4E5B9ull;
  }
  return h;
}

// Plays the game for `frames` frames from the same seed; `player` scripts the
// events of each frame from its hook and sees the state just presented.
std::vector<Shown> Record(std::int64_t frames, const std::function<void(std::int64_t)>& player) {
  headless::Reset(frames);
  headless::SetWallClockMillis(kSeedMillis);
  gameState = GameState{};
  std::vector<Shown> shown;
  shown.reserve(static_cast<std::size_t>(frames));
  headless::SetFrameHook([&](std::int64_t frame) {
    shown.push_back({gameState, Hash(headless::CurrentSurface())});
    if (player) player(frame);
  });
  EXPECT_EQ(headless::Run(StartUp), -1) << "only the frame limit ends these runs";
  headless::SetFrameHook(nullptr);
  return shown;
}

// The first frame at which two runs differ, if any.
void ExpectSameRun(const std::vector<Shown>& a, const std::vector<Shown>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].state != b[i].state || a[i].picture != b[i].picture) {
      ADD_FAILURE() << "the runs part at frame " << i + 1 << ":\n  without: " << a[i].state
                    << "\n  with:    " << b[i].state
                    << (a[i].picture != b[i].picture ? "\n  and the pictures differ" : "");
      return;
    }
  }
}

// Rounds played: round frames, each after one that was not.
int Rounds(const std::vector<Shown>& run) {
  int rounds = 0;
  for (std::size_t i = 1; i + 1 < run.size(); ++i) {
    const auto round = [&](std::size_t j) {
      return support::IsRoundFrame(run[j - 1].state, run[j].state);
    };
    if (round(i + 1) && !round(i)) ++rounds;
  }
  return rounds;
}

// Focus lost and regained on every frame for a minute of frames.
struct FocusStorm {
  const char* name;
  std::function<void(std::int64_t)> calm;   // the run without the storm
  std::function<void(std::int64_t)> storm;  // the same with the focus changing
};

constexpr std::int64_t kMinute = 3600;

const FocusStorm kFocusStorms[] = {
    {"on the title screen", nullptr,
     [](std::int64_t f) {
       headless::FocusLost(f);
       headless::FocusGained(f);
     }},
    {"Space before each change is forgotten, so no game starts", nullptr,
     [](std::int64_t f) {
       headless::Tap(f, kSpace);
       headless::FocusLost(f);
       headless::FocusGained(f);
     }},
    {"Space after a change still starts the game",
     [](std::int64_t f) {
       if (f == 100) headless::Tap(f, kSpace);
     },
     [](std::int64_t f) {
       headless::FocusLost(f);
       headless::FocusGained(f);
       if (f == 100) headless::Tap(f, kSpace);
     }},
    {"during a round, with Space held through every change",
     [](std::int64_t f) {
       if (f == 10) headless::Tap(f, kSpace);
     },
     [](std::int64_t f) {
       if (f == 10) headless::Tap(f, kSpace);
       if (f > 20) {
         // Held down since the focus went, with the down some systems send
         // on focus gain: no press.
         headless::FocusLost(f);
         headless::FocusGained(f, {kSpace});
         headless::KeyDown(f, kSpace);
       }
     }},
};

void PrintTo(const FocusStorm& storm, std::ostream* out) { *out << storm.name; }

class FocusStorms : public testing::TestWithParam<FocusStorm> {};

TEST_P(FocusStorms, ChangeNothingButTheKeyCounts) {
  const auto calm = Record(kMinute + 30, GetParam().calm);
  const auto storm = Record(kMinute + 30, GetParam().storm);
  ExpectSameRun(calm, storm);
}

INSTANTIATE_TEST_SUITE_P(EveryFrame, FocusStorms, testing::ValuesIn(kFocusStorms),
                         [](const testing::TestParamInfo<FocusStorm>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST(FocusStorms, DuringARoundTheRoundRunsOnUnshot) {
  // The round that starts after frame 10 is never shot: the lines move on every frame.
  const auto run = Record(kMinute + 30, kFocusStorms[3].storm);
  EXPECT_EQ(Rounds(run), 1);
  for (std::size_t i = 12; i < run.size(); ++i) {
    ASSERT_NE(run[i].state.sweepX, run[i - 1].state.sweepX) << "frame " << i + 1;
  }
}

// A player who presses Space by what the screen shows: often when the lines
// cross inside the square, rarely otherwise. Its own seed, so that the same
// game state brings the same presses.
class SpacePlayer {
 public:
  void operator()(std::int64_t frame) {
    const GameState& s = gameState;
    const bool inside = std::abs(s.sweepX - s.targetX) <= s.halfSize &&
                        std::abs(s.sweepY - s.targetY) <= s.halfSize;
    if (std::bernoulli_distribution(inside ? 0.3 : 0.004)(random_)) headless::Tap(frame, kSpace);
  }

 private:
  std::mt19937 random_{7};
};

// Every key code but Escape and Space: each in turn, more at random, some
// held with auto-repeat, and codes no keyboard has.
class OtherKeys {
 public:
  void operator()(std::int64_t frame) {
    headless::Tap(frame, NextInTurn());
    if (Chance(0.3)) {
      for (int taps = Chance(0.2) ? Between(2, 6) : 1; taps > 0; --taps) {
        headless::Tap(frame, AnyOther());
      }
    }
    if (held_ < 0 && Chance(0.02)) {
      held_ = AnyOther();
      releaseAt_ = frame + Between(1, 100);
      headless::KeyDown(frame, held_);
    } else if (held_ >= 0) {
      if (frame >= releaseAt_) {
        headless::KeyUp(frame, held_);
        held_ = -1;
      } else {
        headless::KeyDown(frame, held_, /*repeat=*/true);
      }
    }
    if (Chance(0.05)) {
      constexpr int kOutside[] = {-1, -100000, 256, 1000, INT_MIN, INT_MAX};
      headless::Tap(frame, kOutside[Between(0, 5)]);
    }
  }

  int codesPressed() const { return static_cast<int>(pressed_.count()); }

 private:
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  int NextInTurn() {
    do {
      turn_ = (turn_ + 1) % 256;
    } while (turn_ == kEscape || turn_ == kSpace);
    pressed_.set(static_cast<std::size_t>(turn_));
    return turn_;
  }
  int AnyOther() {
    int key = kEscape;
    while (key == kEscape || key == kSpace) key = Between(0, 255);
    return key;
  }

  std::mt19937 random_{99};
  int turn_ = -1;
  int held_ = -1;
  std::int64_t releaseAt_ = 0;
  std::bitset<256> pressed_;
};

TEST(OtherKeys, PressedAtRandomChangeNothingFrameByFrame) {
  constexpr std::int64_t kFrames = 20'000;
  SpacePlayer plainPlayer;
  const auto plain = Record(kFrames, std::ref(plainPlayer));
  SpacePlayer player;
  OtherKeys others;
  const auto noisy = Record(kFrames, [&](std::int64_t frame) {
    player(frame);
    others(frame);
  });
  ExpectSameRun(plain, noisy);
  EXPECT_EQ(others.codesPressed(), 254);
  // Rounds, zooms and the title screen all came by.
  EXPECT_GE(Rounds(plain), 20);
}

}  // namespace
