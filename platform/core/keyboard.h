// Key-press counting from key events, never from sampled state.
#pragma once

#include <array>

namespace framework {

class KeyCounter {
 public:
  static constexpr int kKeyCount = 256;

  // A key going down counts once; repeats and downs of a key already down add
  // nothing.
  void KeyDown(int key, bool repeat);
  void KeyUp(int key);
  // Focus lost or gained: every count returns to 0. `held` tells which keys
  // are physically down now, so that a key held across the change does not
  // count as a new press; nullptr means none.
  void FocusChanged(const std::array<bool, kKeyCount>* held);
  // Forgets every count and every down state: a key held through this counts
  // again only after it is released and pressed again (its repeats add nothing).
  void Forget();
  // The presses since the previous Take of this key, then 0.
  int Take(int key);

 private:
  static bool InRange(int key) { return key >= 0 && key < kKeyCount; }
  std::array<int, kKeyCount> hits_{};
  std::array<bool, kKeyCount> down_{};
};

}  // namespace framework
