#include "backends/sdl/wayland_keys.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "core/keys.h"

namespace framework::backend::wayland {
namespace {

// The numeric pad's keys, by where they are.
bool OnKeypad(std::uint32_t key) {
  switch (key) {
    case KEY_KP0:
    case KEY_KP1:
    case KEY_KP2:
    case KEY_KP3:
    case KEY_KP4:
    case KEY_KP5:
    case KEY_KP6:
    case KEY_KP7:
    case KEY_KP8:
    case KEY_KP9:
    case KEY_KPASTERISK:
    case KEY_KPMINUS:
    case KEY_KPPLUS:
    case KEY_KPDOT:
    case KEY_KPJPCOMMA:
    case KEY_KPENTER:
    case KEY_KPSLASH:
    case KEY_KPEQUAL:
    case KEY_KPPLUSMINUS:
    case KEY_KPCOMMA:
    case KEY_KPLEFTPAREN:
    case KEY_KPRIGHTPAREN:
      return true;
    default:
      return false;
  }
}

}  // namespace

int CodeOfEvdevKey(std::uint32_t key, std::uint32_t sym) {
  if (OnKeypad(key)) return -1;
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
    return keys::kLetterA + static_cast<int>(sym - XKB_KEY_a);
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z)
    return keys::kLetterA + static_cast<int>(sym - XKB_KEY_A);
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9)
    return keys::kDigit0 + static_cast<int>(sym - XKB_KEY_0);
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12)
    return keys::kF1 + static_cast<int>(sym - XKB_KEY_F1);
  switch (sym) {
    case XKB_KEY_BackSpace:
      return keys::kBackspace;
    case XKB_KEY_Tab:
      return keys::kTab;
    case XKB_KEY_Return:
      return keys::kReturn;
    case XKB_KEY_Escape:
      return keys::kEscape;
    case XKB_KEY_space:
      return keys::kSpace;
    case XKB_KEY_Up:
      return keys::kUp;
    case XKB_KEY_Down:
      return keys::kDown;
    case XKB_KEY_Left:
      return keys::kLeft;
    case XKB_KEY_Right:
      return keys::kRight;
    default:
      return -1;
  }
}

}  // namespace framework::backend::wayland
