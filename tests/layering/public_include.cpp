// Compiled as a game source: the public header is there.
#include "platform/platform.h"

int ProbeWidth() { return kScreenWidth; }
