// Wayland's keys in the framework's key set: a key is named by its
// unshifted symbol in the current layout (as on X11 and in SDL's events),
// and the numeric pad is dropped whatever it types. No OS calls: tested alone.
#pragma once

#include <cstdint>

namespace framework::backend::wayland {

// The key-set code of evdev key `key` whose level-one symbol is `keysym` (an
// xkbcommon keysym), or -1.
int CodeOfEvdevKey(std::uint32_t key, std::uint32_t keysym);

}  // namespace framework::backend::wayland
