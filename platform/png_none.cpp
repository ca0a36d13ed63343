// Builds without libpng (such as the Windows cross build) cannot write PNGs.
#include "platform/headless.h"

namespace headless {

bool WritePng(const kp::Surface&, const std::string&) { return false; }

}  // namespace headless
