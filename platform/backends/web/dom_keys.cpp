#include "backends/web/dom_keys.h"

#include "core/keys.h"

namespace framework::web {

namespace {

// Named keys: the same name serves as a code and as a key value.
int NamedKey(std::string_view name) {
  struct Named {
    std::string_view name;
    int code;
  };
  static constexpr Named kNamed[] = {
      {"Backspace", keys::kBackspace}, {"Tab", keys::kTab},          {"Enter", keys::kReturn},
      {"Escape", keys::kEscape},       {"ArrowUp", keys::kUp},       {"ArrowDown", keys::kDown},
      {"ArrowLeft", keys::kLeft},      {"ArrowRight", keys::kRight},
  };
  for (const Named& n : kNamed) {
    if (n.name == name) return n.code;
  }
  // "F1" to "F12"; "F13" and beyond are not in the set.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    if (name[1] != '0' && n >= 1 && n <= keys::kFunctionKeys) return keys::kF1 + n - 1;
  }
  return -1;
}

int FromCode(std::string_view code) {
  if (code == "Space") return keys::kSpace;
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return code[3];
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return code[5];
  }
  return NamedKey(code);
}

int FromKey(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c == ' ') return keys::kSpace;
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    return -1;
  }
  // What older browsers called Escape and Space.
  if (key == "Esc") return keys::kEscape;
  if (key == "Spacebar") return keys::kSpace;
  return NamedKey(key);
}

}  // namespace

int KeyCodeFromDom(std::string_view code, std::string_view key) {
  return code.empty() ? FromKey(key) : FromCode(code);
}

}  // namespace framework::web
