// What the Windows task bar does to another program's window, for the tests
// under Wine, which has no task bar without a window manager:
//   taskbar state TITLE     prints "minimised", "shown" or "none"
//   taskbar activate TITLE  brings the window to the front, as its button
//                           does; restoring it is the window's own business
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: taskbar state|activate TITLE\n");
    return 2;
  }
  HWND window = FindWindowA(nullptr, argv[2]);
  if (std::strcmp(argv[1], "state") == 0) {
    std::printf("%s\n", window == nullptr ? "none" : IsIconic(window) ? "minimised" : "shown");
    return 0;
  }
  if (std::strcmp(argv[1], "activate") == 0 && window != nullptr) {
    return SetForegroundWindow(window) ? 0 : 1;
  }
  return 1;
}
