// DOM keyboard events in the framework's key set. Pure string matching, so
// that it builds and is tested natively too.
#pragma once

#include <string_view>

namespace framework::web {

// The key set's code for a KeyboardEvent, or -1 for a key outside the set.
// `code` (the physical key: "KeyA", "Digit1", "Space") decides, so that a key
// means the same whatever the shift state; `key` (the character: "a", " ")
// only when a browser gives no code.
int KeyCodeFromDom(std::string_view code, std::string_view key);

}  // namespace framework::web
