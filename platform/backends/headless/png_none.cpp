// Builds without libpng (such as the Windows cross build) cannot write PNGs.
#include "backends/headless/headless.h"

namespace headless {

bool WritePng(const framework::Surface&, const std::string&) { return false; }

}  // namespace headless
