// SDL's key events in the framework's key set; see keyboard.h.
#include "backends/sdl/keyboard.h"

#include <algorithm>

#include "core/keys.h"

#if defined(QUILLON_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#define QUILLON_USE_XLIB 1
#endif

namespace framework::backend {

namespace {

// The numeric pad's keys, by where they are. SDL names a key by the
// character it types where it has one, and a driver that gives the pad's keys
// theirs would make its Enter a Return and its digits digits; like the other
// backends, we keep the pad out of the key set whatever it types.
bool OnKeypad(SDL_Scancode sc) {
  return (sc >= SDL_SCANCODE_KP_DIVIDE && sc <= SDL_SCANCODE_KP_PERIOD) ||
         sc == SDL_SCANCODE_KP_EQUALS || sc == SDL_SCANCODE_KP_COMMA ||
         sc == SDL_SCANCODE_KP_EQUALSAS400 ||
         (sc >= SDL_SCANCODE_KP_00 && sc <= SDL_SCANCODE_KP_HEXADECIMAL);
}

}  // namespace

// The key-set code of the key at `sc` whose unshifted symbol is `sym`, or -1.
int CodeOf(SDL_Scancode sc, SDL_Keycode sym) {
  if (OnKeypad(sc)) return -1;
  if (sym >= SDLK_a && sym <= SDLK_z) return keys::kLetterA + (sym - SDLK_a);
  if (sym >= SDLK_0 && sym <= SDLK_9) return keys::kDigit0 + (sym - SDLK_0);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return keys::kF1 + (sym - SDLK_F1);
  switch (sym) {
    case SDLK_BACKSPACE:
      return keys::kBackspace;
    case SDLK_TAB:
      return keys::kTab;
    case SDLK_RETURN:
      return keys::kReturn;
    case SDLK_ESCAPE:
      return keys::kEscape;
    case SDLK_SPACE:
      return keys::kSpace;
    case SDLK_UP:
      return keys::kUp;
    case SDLK_DOWN:
      return keys::kDown;
    case SDLK_LEFT:
      return keys::kLeft;
    case SDLK_RIGHT:
      return keys::kRight;
    default:
      return -1;
  }
}

namespace {

// SDL's own key state, for drivers where that is all there is: its later
// events follow it.
std::array<bool, KeyCounter::kKeyCount> SdlHeld() {
  std::array<bool, KeyCounter::kKeyCount> held{};
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  for (int i = 0; i < count && i < SDL_NUM_SCANCODES; ++i) {
    if (state[i] == 0) continue;
    const auto sc = static_cast<SDL_Scancode>(i);
    const int code = CodeOf(sc, SDL_GetKeyFromScancode(sc));
    if (code >= 0) held[static_cast<std::size_t>(code)] = true;
  }
  return held;
}

#ifdef QUILLON_USE_XLIB
// The key-set code of an X keysym as SDL reports that key (by its unshifted
// symbol), or -1.
int CodeOfKeysym(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return keys::kLetterA + static_cast<int>(sym - XK_a);
  if (sym >= XK_0 && sym <= XK_9) return keys::kDigit0 + static_cast<int>(sym - XK_0);
  if (sym >= XK_F1 && sym <= XK_F12) return keys::kF1 + static_cast<int>(sym - XK_F1);
  switch (sym) {
    case XK_BackSpace:
      return keys::kBackspace;
    case XK_Tab:
      return keys::kTab;
    case XK_Return:
      return keys::kReturn;
    case XK_Escape:
      return keys::kEscape;
    case XK_space:
      return keys::kSpace;
    case XK_Up:
      return keys::kUp;
    case XK_Down:
      return keys::kDown;
    case XK_Left:
      return keys::kLeft;
    case XK_Right:
      return keys::kRight;
    default:
      return -1;
  }
}

std::array<int, 256> KeycodeTable(Display* display) {
  std::array<int, 256> table{};
  int group = 0;
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) group = state.group;
  int first = 0;
  int last = 0;
  XDisplayKeycodes(display, &first, &last);
  table.fill(-1);
  for (int kc = std::max(first, 8); kc <= std::min(last, 255); ++kc) {
    table[static_cast<std::size_t>(kc)] =
        CodeOfKeysym(XkbKeycodeToKeysym(display, static_cast<KeyCode>(kc), group, 0));
  }
  return table;
}
#endif

}  // namespace

void SdlKeyboard::KeyDown(const SDL_Keysym& key, bool repeat, KeyCounter& keys) {
  const int code = CodeOf(key.scancode, key.sym);
  if (code < 0) return;
  const bool unseen = unseen_[static_cast<std::size_t>(code)];
  unseen_[static_cast<std::size_t>(code)] = false;
  keys.KeyDown(code, unseen || repeat);
}

void SdlKeyboard::KeyUp(const SDL_Keysym& key, KeyCounter& keys) {
  const int code = CodeOf(key.scancode, key.sym);
  if (code < 0) return;
  unseen_[static_cast<std::size_t>(code)] = false;
  keys.KeyUp(code);
}

void SdlKeyboard::FocusLost(KeyCounter& keys) {
  unseen_ = {};
  keys.FocusChanged(nullptr);
}

void SdlKeyboard::FocusGained(KeyCounter& keys) {
  unseen_ = {};
  const HeldKeys held = SdlHeld();
  keys.FocusChanged(&held);
  awaitKeymap_ = x11_;
}

void SdlKeyboard::SystemEvent([[maybe_unused]] const SDL_SysWMmsg& msg,
                              [[maybe_unused]] KeyCounter& keys) {
#ifdef QUILLON_USE_XLIB
  if (msg.subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = msg.msg.x11.event;
  if (event.type == KeymapNotify && awaitKeymap_) {
    // The state when the focus came in, not when we got round to polling:
    // a key pressed in between is a fresh press, and its event follows.
    awaitKeymap_ = false;
    codeOfKeycode_ = KeycodeTable(event.xkeymap.display);
    HeldKeys held{};
    for (std::size_t kc = 8; kc < codeOfKeycode_.size(); ++kc) {
      const int code = codeOfKeycode_[kc];
      if (code >= 0 && ((event.xkeymap.key_vector[kc / 8] >> (kc % 8)) & 1) != 0) {
        held[static_cast<std::size_t>(code)] = true;
      }
    }
    unseen_ = held;
    keys.FocusChanged(&held);
  } else if (event.type == KeyRelease) {
    const int code = codeOfKeycode_[event.xkey.keycode & 0xff];
    if (code >= 0 && unseen_[static_cast<std::size_t>(code)]) {
      unseen_[static_cast<std::size_t>(code)] = false;
      keys.KeyUp(code);
    }
  }
#endif
}

}  // namespace framework::backend
