// Counts the doubled and skipped frames of a frame log (KESTROVA_FRAME_LOG)
// and the returns' pace:
//
//   frame_audit [--check] [--refresh HZ] LOG
//
// --check: status 1 when any frame was doubled or skipped. --refresh: the
// display's rate, for a log whose frames were shown without a vblank count
// (otherwise the median interval between shown frames is one vblank).
// Status 2 for a log that cannot be read or has a line of another form.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/frame_audit.h"

namespace {

int Usage() {
  std::fputs("usage: frame_audit [--check] [--refresh HZ] LOG\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  double refresh = 0.0;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (arg == "--refresh" && i + 1 < argc) {
      char* end = nullptr;
      refresh = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(refresh > 0)) return Usage();
    } else if (path == nullptr && !arg.empty() && arg[0] != '-') {
      path = argv[i];
    } else {
      return Usage();
    }
  }
  if (path == nullptr) return Usage();
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "frame_audit: cannot read %s\n", path);
    return 2;
  }
  const frame_audit::Audit audit = frame_audit::Read(in, refresh);
  std::fputs(frame_audit::Table(audit).c_str(), stdout);
  if (audit.badLine != 0) {
    std::fprintf(stderr, "frame_audit: %s: line %lld is not RETURN DEADLINE [SHOWN COUNTER]: %s\n",
                 path, static_cast<long long>(audit.badLine), audit.badText.c_str());
    return 2;
  }
  return check && (audit.doubled > 0 || audit.skipped > 0) ? 1 : 0;
}
