// Compiled as a game source: the framework's internals must be out of reach.
#include "core/surface.h"

int ProbeWidth() { return framework::Surface::kWidth; }
