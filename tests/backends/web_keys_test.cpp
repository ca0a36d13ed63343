// The web backend's reading of DOM key events into the key set.
#include <gtest/gtest.h>

#include <string_view>

#include "backends/web/dom_keys.h"
#include "tests/support/key_table.h"

namespace {

using framework::web::KeyCodeFromDom;

struct Case {
  std::string_view code;
  std::string_view key;
  int expected;
};

// Every key the display tests press, as the browser reports it.
TEST(WebKeys, EveryKeyOfTheKeyTable) {
  for (const test_support::KeyCase& c : test_support::ReadKeyTable()) {
    EXPECT_EQ(KeyCodeFromDom(c.code, c.key), c.want)
        << "line " << c.line << ": " << c.code << " / " << c.key;
  }
}

TEST(WebKeys, PhysicalKeyDecidesWhateverTheCharacter) {
  const Case cases[] = {
      {"Space", " ", 32},
      {"Escape", "Escape", 27},
      {"Enter", "Enter", 13},
      {"Backspace", "Backspace", 8},
      {"Tab", "Tab", 9},
      {"KeyA", "a", 'A'},
      {"KeyA", "A", 'A'},  // shift
      {"KeyZ", "z", 'Z'},
      {"KeyQ", "a", 'Q'},  // a French layout: the key where Q is on a US keyboard
      {"Digit0", "0", '0'},
      {"Digit1", "!", '1'},  // shift
      {"Digit9", "ç", '9'},
      {"ArrowUp", "ArrowUp", 128},
      {"ArrowDown", "ArrowDown", 129},
      {"ArrowLeft", "ArrowLeft", 130},
      {"ArrowRight", "ArrowRight", 131},
      {"F1", "F1", 132},
      {"F9", "F9", 140},
      {"F10", "F10", 141},
      {"F12", "F12", 143},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeFromDom(c.code, c.key), c.expected) << c.code << " / " << c.key;
  }
}

TEST(WebKeys, KeysOutsideTheSetAreDropped) {
  const Case cases[] = {
      {"NumpadEnter", "Enter", -1},  // a key of its own, as on the desktop
      {"Numpad1", "1", -1},
      {"NumpadAdd", "+", -1},
      {"ShiftLeft", "Shift", -1},
      {"ControlRight", "Control", -1},
      {"F13", "F13", -1},
      {"F0", "F0", -1},
      {"F01", "F1", -1},
      {"F123", "F123", -1},
      {"Fn", "Fn", -1},
      {"Keya", "a", -1},
      {"KeyAB", "a", -1},
      {"Key", "a", -1},
      {"Digit", "1", -1},
      {"Digit12", "1", -1},
      {"IntlBackslash", "<", -1},
      {"Minus", "-", -1},
      {"Unidentified", "a", -1},  // a code, even unknown, is never overruled by the key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeFromDom(c.code, c.key), c.expected) << c.code << " / " << c.key;
  }
}

TEST(WebKeys, CharacterServesWhenTheBrowserGivesNoCode) {
  const Case cases[] = {
      {"", " ", 32},        {"", "Spacebar", 32}, {"", "Escape", 27}, {"", "Esc", 27},
      {"", "Enter", 13},    {"", "a", 'A'},       {"", "Q", 'Q'},     {"", "7", '7'},
      {"", "ArrowUp", 128}, {"", "F12", 143},     {"", "!", -1},      {"", "é", -1},
      {"", "", -1},         {"", "Shift", -1},    {"", "aa", -1},     {"", "Unidentified", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeFromDom(c.code, c.key), c.expected) << "key " << c.key;
  }
}

}  // namespace
