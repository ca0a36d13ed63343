#include "backends/sdl/x11_desktop.h"

#include <X11/Xatom.h>

#include <string>

namespace framework {

void MarkFullScreenUncomposited(Display* display, Window window) {
  Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen), 1);
  long bypass = 1;  // 1: please do not composite (0 no preference, 2 do)
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_BYPASS_COMPOSITOR", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&bypass), 1);
  XFlush(display);
}

bool CompositorWatch::Running(Display* display) {
  if (untilAsked_-- > 0) return running_;
  untilAsked_ = kAskEvery - 1;
  if (selection_ == None) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    selection_ = XInternAtom(display, name.c_str(), False);
  }
  running_ = XGetSelectionOwner(display, selection_) != None;
  return running_;
}

}  // namespace framework
