// The Wayland window's key translation: the unshifted symbol names the key,
// whichever key it is on, and the numeric pad is dropped even where the
// layout makes it type plain digits or Return.
#include "backends/sdl/wayland_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "core/keys.h"

namespace {

using framework::backend::wayland::CodeOfEvdevKey;
namespace keys = framework::keys;

struct Case {
  const char* what;
  std::uint32_t key;
  std::uint32_t sym;
  int want;
};

TEST(WaylandKeys, SymbolDecidesAndThePadIsDropped) {
  const Case cases[] = {
      {"a", KEY_A, XKB_KEY_a, 'A'},
      {"a on a layout that gives capitals", KEY_A, XKB_KEY_A, 'A'},
      {"AZERTY: the key at Q types a", KEY_Q, XKB_KEY_a, 'A'},
      {"z", KEY_Z, XKB_KEY_z, 'Z'},
      {"0", KEY_0, XKB_KEY_0, '0'},
      {"AZERTY: the key at 1 types &", KEY_1, XKB_KEY_ampersand, -1},
      {"Space", KEY_SPACE, XKB_KEY_space, keys::kSpace},
      {"Return", KEY_ENTER, XKB_KEY_Return, keys::kReturn},
      {"Escape", KEY_ESC, XKB_KEY_Escape, keys::kEscape},
      {"Tab", KEY_TAB, XKB_KEY_Tab, keys::kTab},
      {"BackSpace", KEY_BACKSPACE, XKB_KEY_BackSpace, keys::kBackspace},
      {"Up", KEY_UP, XKB_KEY_Up, keys::kUp},
      {"Right", KEY_RIGHT, XKB_KEY_Right, keys::kRight},
      {"F1", KEY_F1, XKB_KEY_F1, keys::kF1},
      {"F12", KEY_F12, XKB_KEY_F12, keys::kF1 + 11},
      {"F13 is not in the set", KEY_F13, XKB_KEY_F13, -1},
      {"Shift", KEY_LEFTSHIFT, XKB_KEY_Shift_L, -1},
      {"pad Enter, as the pad types it", KEY_KPENTER, XKB_KEY_KP_Enter, -1},
      {"pad Enter where the layout makes it Return", KEY_KPENTER, XKB_KEY_Return, -1},
      {"pad 1 where the layout makes it a digit", KEY_KP1, XKB_KEY_1, -1},
      {"pad 8 with Num Lock off", KEY_KP8, XKB_KEY_Up, -1},
      {"pad / as a plain slash", KEY_KPSLASH, XKB_KEY_slash, -1},
      {"no symbol", KEY_A, XKB_KEY_NoSymbol, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOfEvdevKey(c.key, c.sym), c.want) << c.what;
  }
}

}  // namespace
