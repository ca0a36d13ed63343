// The public calls of platform.h: drawing state and primitives on the core,
// display, keyboard and clock through whichever backend is linked.
#include "runtime/framework.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/keys.h"
#include "platform/platform.h"
#include "runtime/backend.h"
#include "runtime/frame_log.h"

// The public key codes are the backends' key set.
static_assert(kKeyBackspace == framework::keys::kBackspace && kKeyTab == framework::keys::kTab &&
              kKeyReturn == framework::keys::kReturn && kKeyEscape == framework::keys::kEscape &&
              kKeySpace == framework::keys::kSpace && kKeyUp == framework::keys::kUp &&
              kKeyDown == framework::keys::kDown && kKeyLeft == framework::keys::kLeft &&
              kKeyRight == framework::keys::kRight && kKeyF1 == framework::keys::kF1);
static_assert(framework::Surface::kWidth == kScreenWidth &&
              framework::Surface::kHeight == kScreenHeight);

namespace framework {

namespace {
// Outside Framework: opening comes before the framework's first allocation.
bool g_displayOpen = false;
}  // namespace

Framework& TheFramework() {
  static Framework framework;
  return framework;
}

void ResetFramework() {
  TheFramework() = Framework{};
  g_displayOpen = false;
}

namespace {

Framework& F() { return TheFramework(); }

int ClampChannel(int c) { return std::clamp(c, 0, 255); }

}  // namespace

}  // namespace framework

using framework::F;

void SetWindowTitle(std::string_view title) { framework::backend::SetTitle(title); }

void OpenDisplay(int width, int height, int /*depth*/, int hertz, int flags) {
  // A caller asking for another size or rate would get a different game from
  // the one it was written for: better to stop than to run it wrongly.
  if (width != kScreenWidth || height != kScreenHeight || hertz != 60 || flags != 0) {
    framework::backend::Fail("OpenDisplay(" + std::to_string(width) + ", " +
                             std::to_string(height) + ", hertz " + std::to_string(hertz) +
                             ", flags " + std::to_string(flags) +
                             "): only 640x480 at 60 Hz with flags 0 is served");
  }
  // Memory that runs out while starting (the surface, SDL's buffers, the
  // frame log's) is one line and status 1, not an abort.
  try {
    // The backend first: it checks there is room to start before anything of
    // ours (the surface) is allocated.
    // Once: OpenDisplay again only resets the drawing state and the pace.
    if (!framework::g_displayOpen) {
      framework::backend::Open();
      framework::g_displayOpen = true;
    }
    auto& f = F();
    f.pacer = framework::VblankPacer(hertz);
    f.pen = framework::Pen{};
    f.scaleX = f.scaleY = 1.0;
    f.thickness = 1.0;
    f.clearColour = framework::PackRgb(0, 0, 0);
    f.pacer.Start(framework::backend::MonotonicNanos());
    f.surface.Fill(f.clearColour);
    framework::StartFrameLog();
  } catch (const std::bad_alloc&) {
    framework::backend::Fail("cannot open the display: out of memory");
  }
}

void HidePointer() { framework::backend::HidePointer(); }

void PresentFrame() {
  auto& f = F();
  ++f.framesPresented;
  framework::backend::Present(f.surface);
  f.plan = f.pacer.PlanFrame(framework::backend::MonotonicNanos());
  const std::int64_t returnAt = f.plan.returnAt;
  framework::backend::SleepUntil(returnAt);
  // A wait that overran (the process was stopped) restarts the pace here, not
  // one frame later with a frame released at once.
  f.pacer.WaitEnded(framework::backend::MonotonicNanos());
  framework::LogFrameReturn(returnAt);
}

void ClearFrame() {
  auto& f = F();
  f.surface.Fill(f.clearColour);
}

void EndProgram() { framework::backend::Exit(0); }

void SetBlendMode(BlendMode mode) {
  F().pen.blend = mode == BlendMode::kAlpha ? framework::Blend::kAlpha : framework::Blend::kNone;
}

void SetDrawColor(int r, int g, int b) {
  F().pen.colour = framework::PackRgb(framework::ClampChannel(r), framework::ClampChannel(g),
                                      framework::ClampChannel(b));
}

void SetDrawAlpha(double alpha) {
  // NaN counts as 0; 0.1 is kept as 25/255, by rounding down.
  const double clamped = alpha > 0.0 ? std::min(alpha, 1.0) : 0.0;
  F().pen.alpha = static_cast<std::uint8_t>(std::floor(clamped * 255.0));
}

void SetDrawScale(double sx, double sy) {
  F().scaleX = sx;
  F().scaleY = sy;
}

void SetLineThickness(double width) { F().thickness = width; }

void DrawSegment(double x1, double y1, double x2, double y2, bool lastPixel) {
  auto& f = F();
  framework::PaintSegment(f.surface, f.pen, f.thickness, x1, y1, x2, y2, lastPixel);
}

void FillRect(double x, double y, double width, double height) {
  auto& f = F();
  framework::PaintRect(f.surface, f.pen, x, y, width, height);
}

void DrawTextAt(std::string_view text, double x, double y) {
  auto& f = F();
  framework::PaintText(f.surface, f.pen, f.scaleX, f.scaleY, text, x, y);
}

int MeasureText(std::string_view text) { return framework::TextWidth(text); }

int TakeKeyHits(int key) {
  auto& f = F();
  framework::backend::PumpEvents(f.keys);
  return f.keys.Take(key);
}

void DiscardKeys() {
  auto& f = F();
  framework::backend::DropPendingKeyEvents();
  f.keys.Forget();
}

std::int64_t ClockMillis() { return framework::backend::WallClockMillis(); }

void SeedRandom(std::uint64_t seed) { F().random.Seed(seed); }

int RandomInt(int a, int b) { return F().random.Int(a, b); }

double RandomReal(double a, double b) { return F().random.Real(a, b); }
