// SDL's key events in the framework's key set, and the keys held across a
// change of focus. SDL 2.26 forgets every key on losing the focus and does
// not learn them back: a key held across the change then loses its release,
// and its first autorepeat arrives as a new press. On X11 the X server's own
// events (SDL's system events) mend both.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <array>

#include "core/keyboard.h"

namespace framework::backend {

// The key at scancode `sc` whose unshifted symbol is `sym` in the key set, or
// -1: the symbol decides, but the numeric pad is dropped whatever it types.
int CodeOf(SDL_Scancode sc, SDL_Keycode sym);

class SdlKeyboard {
 public:
  // Whether SDL runs on X11, so that the X server's events will come.
  void SetX11(bool x11) { x11_ = x11; }
  void KeyDown(const SDL_Keysym& key, bool repeat, KeyCounter& keys);
  void KeyUp(const SDL_Keysym& key, KeyCounter& keys);
  void FocusLost(KeyCounter& keys);
  void FocusGained(KeyCounter& keys);
  void SystemEvent(const SDL_SysWMmsg& msg, KeyCounter& keys);

 private:
  using HeldKeys = std::array<bool, KeyCounter::kKeyCount>;

  bool x11_ = false;
  // Keys found held when the focus came back that SDL has not seen go down:
  // their first down is taken as a repeat, and on X11 their release is read
  // from the X server's own key events.
  HeldKeys unseen_{};
  // Set by SDL's focus-in; the X server follows every focus-in with the
  // keyboard's state (KeymapNotify), which then tells the held keys.
  bool awaitKeymap_ = false;
  // The key-set code of every X keycode, or -1; built at each focus-in, as the
  // layout may have changed while we were away.
  std::array<int, 256> codeOfKeycode_ = [] {
    std::array<int, 256> none{};
    none.fill(-1);
    return none;
  }();
};

}  // namespace framework::backend
