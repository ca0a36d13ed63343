// The public calls of platform.h: drawing state and primitives on the core,
// display, keyboard and clock through whichever backend is linked.
#include "platform/framework.h"

#include <algorithm>
#include <cmath>

#include "platform/backend.h"
#include "platform/frame_log.h"
#include "platform/platform.h"

namespace kp {

Framework& TheFramework() {
  static Framework framework;
  return framework;
}

void ResetFramework() { TheFramework() = Framework{}; }

namespace {

Framework& F() { return TheFramework(); }

int ClampChannel(int c) { return std::clamp(c, 0, 255); }

}  // namespace

}  // namespace kp

using kp::F;

void SetWindowTitle(std::string_view title) { kp::backend::SetTitle(title); }

void OpenDisplay(int width, int height, int depth, int hertz, int flags) {
  kp::backend::Open(width, height, depth, hertz, flags);
  auto& f = F();
  f.pen = kp::Pen{};
  f.scaleX = f.scaleY = 1.0;
  f.thickness = 1.0;
  f.clearColour = kp::PackRgb(0, 0, 0);
  f.pacer = kp::FramePacer(hertz);
  f.pacer.Start(kp::backend::MonotonicNanos());
  f.surface.Fill(f.clearColour);
  kp::StartFrameLog();
}

void HidePointer() { kp::backend::HidePointer(); }

void PresentFrame() {
  auto& f = F();
  kp::backend::Present(f.surface);
  kp::backend::SleepUntil(f.pacer.FrameEnd(kp::backend::MonotonicNanos()));
  kp::LogFrameReturn();
}

void ClearFrame() {
  auto& f = F();
  f.surface.Fill(f.clearColour);
}

void EndProgram() { kp::backend::Exit(0); }

void SetBlendMode(BlendMode mode) { F().pen.blend = mode; }

void SetDrawColor(int r, int g, int b) {
  F().pen.colour = kp::PackRgb(kp::ClampChannel(r), kp::ClampChannel(g), kp::ClampChannel(b));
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
  kp::DrawSegment(f.surface, f.pen, f.thickness, x1, y1, x2, y2, lastPixel);
}

void FillRect(double x, double y, double width, double height) {
  auto& f = F();
  kp::FillRect(f.surface, f.pen, x, y, width, height);
}

void DrawTextAt(std::string_view text, double x, double y) {
  auto& f = F();
  kp::DrawText(f.surface, f.pen, f.scaleX, f.scaleY, text, x, y);
}

int MeasureText(std::string_view text) { return kp::MeasureText(text); }

int TakeKeyHits(int key) {
  auto& f = F();
  kp::backend::PumpEvents(f.keys);
  return f.keys.Take(key);
}

void DiscardKeys() {
  auto& f = F();
  kp::backend::DropPendingKeyEvents();
  f.keys.Forget();
}

std::int64_t ClockMillis() { return kp::backend::WallClockMillis(); }

void SeedRandom(std::uint64_t seed) { F().random.Seed(seed); }

int RandomInt(int a, int b) { return F().random.Int(a, b); }

double RandomReal(double a, double b) { return F().random.Real(a, b); }
