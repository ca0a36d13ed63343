// Counts the calls this program's own code makes to the Xlib functions whose
// cost goes with every key or is a round trip to the server: with
// KESTROVA_X11_CALLS=path the counts are written there at exit. These
// definitions take the place of Xlib's for the code linked into the program;
// SDL reaches Xlib through a handle of its own and is not counted.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

long g_keymapQueries = 0;
long g_keyLookups = 0;

template <typename Function>
Function Xlib(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

struct Report {
  Report() = default;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report() {
    const char* path = std::getenv("KESTROVA_X11_CALLS");
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* out = std::fopen(path, "w")) {
      std::fprintf(out, "keymap_queries %ld\nkey_lookups %ld\n", g_keymapQueries, g_keyLookups);
      std::fclose(out);
    }
  }
} g_report;

}  // namespace

extern "C" int XQueryKeymap(Display* display, char keys[32]) {
  ++g_keymapQueries;
  static const auto next = Xlib<int (*)(Display*, char*)>("XQueryKeymap");
  return next(display, keys);
}

extern "C" KeyCode XKeysymToKeycode(Display* display, KeySym sym) {
  ++g_keyLookups;
  static const auto next = Xlib<KeyCode (*)(Display*, KeySym)>("XKeysymToKeycode");
  return next(display, sym);
}

extern "C" KeySym XkbKeycodeToKeysym(Display* display, KeyCode keycode, int group, int level) {
  ++g_keyLookups;
  static const auto next = Xlib<KeySym (*)(Display*, KeyCode, int, int)>("XkbKeycodeToKeysym");
  return next(display, keycode, group, level);
}
