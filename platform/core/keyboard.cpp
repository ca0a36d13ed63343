/*
 * Key events become per-key press counts that wait for Take, with down flags filtering out
 * duplicate downs.
 */
#include "core/keyboard.h"

namespace framework {

void KeyCounter::KeyDown(int key, bool repeat) {
  if (!InRange(key) || repeat || down_[key]) return;
  down_[key] = true;
  ++hits_[key];
}

void KeyCounter::KeyUp(int key) {
  // The count stays, so a tap between two Takes still yields 1.
  if (InRange(key)) down_[key] = false;
}

void KeyCounter::FocusChanged(const std::array<bool, kKeyCount>* held) {
  hits_.fill(0);
  if (held != nullptr) {
    down_ = *held;
  } else {
    down_.fill(false);
  }
}

void KeyCounter::Forget() {
  hits_.fill(0);
  // From here only the repeat flag keeps a still-held key from counting.
  down_.fill(false);
}

int KeyCounter::Take(int key) {
  if (!InRange(key)) return 0;
  const int hits = hits_[key];
  hits_[key] = 0;
  return hits;
}

}  // namespace framework
