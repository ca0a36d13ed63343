// The Win32 backend's key translation, kept free of OS headers so that it is
// tested on every platform: a key message's virtual key, with the message's
// extended-key bit, in the framework's key set.
#pragma once

#include "core/keys.h"

namespace framework::win32 {

// The virtual keys it looks at, as <windows.h> numbers them.
inline constexpr unsigned kVkBack = 0x08;
inline constexpr unsigned kVkTab = 0x09;
inline constexpr unsigned kVkReturn = 0x0D;
inline constexpr unsigned kVkEscape = 0x1B;
inline constexpr unsigned kVkSpace = 0x20;
inline constexpr unsigned kVkLeft = 0x25;
inline constexpr unsigned kVkUp = 0x26;
inline constexpr unsigned kVkRight = 0x27;
inline constexpr unsigned kVkDown = 0x28;
inline constexpr unsigned kVkF1 = 0x70;

// The key set's code of virtual key `vk`, or -1. Letters and digits are their
// own virtual keys; the numeric pad, punctuation and the rest are dropped (VK
// 0x61 is the pad's 1, not a letter). The pad's Enter and, with Num Lock off,
// its arrows share the main keys' virtual keys: the extended-key bit tells the
// main Enter's twin and the pad's arrows apart.
constexpr int KeyCodeOfVirtualKey(unsigned vk, bool extended) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<int>(vk);
  if (vk >= kVkF1 && vk < kVkF1 + keys::kFunctionKeys) {
    return keys::kF1 + static_cast<int>(vk - kVkF1);
  }
  switch (vk) {
    case kVkBack:
      return keys::kBackspace;
    case kVkTab:
      return keys::kTab;
    case kVkReturn:
      return extended ? -1 : keys::kReturn;
    case kVkEscape:
      return keys::kEscape;
    case kVkSpace:
      return keys::kSpace;
    case kVkUp:
      return extended ? keys::kUp : -1;
    case kVkDown:
      return extended ? keys::kDown : -1;
    case kVkLeft:
      return extended ? keys::kLeft : -1;
    case kVkRight:
      return extended ? keys::kRight : -1;
    default:
      return -1;
  }
}

}  // namespace framework::win32
