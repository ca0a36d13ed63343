// The sketch pad as a program of its own. Which backend serves platform.h
// (SDL2, Win32, the browser, headless) is chosen where it is linked.
#include "sketch.h"

int main() { RunSketchPad(); }
