#include "backends/sdl/vblank_feed.h"

#include "runtime/frame_log.h"
#include "runtime/framework.h"

namespace framework::backend {

void FeedPacer(const ShownFrame* shown, int n) {
  auto& f = TheFramework();
  for (int i = 0; i < n; ++i) {
    if (shown[i].vblank) f.pacer.AddVblank({shown[i].time, shown[i].msc});
    if (shown[i].frame > 0) LogFrameShown(shown[i].frame, shown[i].time, shown[i].msc);
  }
}

std::int64_t FrameBeingPresented() { return TheFramework().framesPresented; }

std::int64_t PlannedCounter() { return TheFramework().plan.showCounter; }

void SetServerLead(std::int64_t lead) { TheFramework().pacer.SetServerLead(lead); }

}  // namespace framework::backend
