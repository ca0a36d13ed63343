// Bytes become a sequence of framework calls through the public interface, in
// the headless backend, with arguments from the edges: coordinates, scales and
// thicknesses huge, negative, NaN and infinite, colours outside 0-255,
// opacities outside 0-1, texts of any bytes and length.
//
// Beyond the sanitizers, a call marked "checked" is compared pixel by pixel
// with what it may do: rectangles and text exactly by their covering rules,
// segments within their box; every changed pixel must be the pen painted once
// over the old one. Every call must also be cheap, whatever its arguments.
//
// KESTROVA_FUZZ_TRACE=1 prints the calls of each input as they run.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "backends/headless/headless.h"
#include "core/font.h"
#include "core/surface.h"
#include "platform/platform.h"

namespace {

using framework::Pixel;

constexpr int kW = kScreenWidth;
constexpr int kH = kScreenHeight;
constexpr int kMaxCalls = 96;            // per input, so that one input stays well under a second
constexpr std::size_t kMaxRun = 100000;  // longest text built from one repeated byte
// The costliest calls (the whole screen, under both sanitizers) take a few
// milliseconds here; a call whose cost followed its coordinates rather than
// what lands on the screen (a loop over 2^25 steps) takes ten times more.
constexpr auto kSlowCall = std::chrono::milliseconds(40);

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

constexpr double kEdges[] = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             1.0,
                             -1.0,
                             0.49999999999999994,
                             2.0,
                             2.5,
                             319.5,
                             320.0,
                             479.5,
                             480.0,
                             480.5,
                             639.5,
                             640.0,
                             640.5,
                             -640.0,
                             2047.5,
                             2048.0,
                             1e6,
                             -1e6,
                             1e30,
                             -1e30,
                             1e300,
                             -1e300,
                             kMax,
                             -kMax,
                             kInf,
                             -kInf,
                             kNaN,
                             -kNaN,
                             16777216.0,
                             -16777216.0,
                             33554432.0,
                             33554433.0,
                             2147483647.0,
                             2147483648.0,
                             -2147483649.0,
                             9.3e18,
                             -9.3e18,
                             9007199254740993.0,
                             1e-300,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min()};

constexpr int kIntEdges[] = {0,
                             1,
                             -1,
                             127,
                             128,
                             255,
                             256,
                             -255,
                             -256,
                             1000,
                             4096,
                             -4096,
                             65535,
                             1 << 30,
                             -(1 << 30),
                             std::numeric_limits<int>::max(),
                             std::numeric_limits<int>::min()};

bool trace = false;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "draw_fuzz: %s\n", what.c_str());
  std::abort();
}

std::string Num(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// Offsets from a whole pixel where the pixel-centre rules decide.
constexpr double kNearCentre[] = {
    0.0, 0.5, 0.25, 0.75, 0.49999999999999994, 0.5000000000000001, 1e-9, -1e-9, 0.999999999999};

double PickReal(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return in.PickValueInArray(kEdges);
    case 1:  // whole pixels around the screen
      return in.ConsumeIntegralInRange(-1000, 2000);
    case 2:  // pixels with a fraction
      return in.ConsumeIntegralInRange(-1000, 2000) + in.ConsumeProbability<double>();
    case 3:  // on the screen, at or next to a pixel's edge or centre
      return in.ConsumeIntegralInRange(-4, 644) + in.PickValueInArray(kNearCentre);
    case 4: {  // any bit pattern: NaN payloads, subnormals
      const auto bits = in.ConsumeIntegral<std::uint64_t>();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 5:  // powers of two of any size, either sign
      return std::ldexp(in.ConsumeBool() ? 1.0 : -1.0, in.ConsumeIntegralInRange(-1080, 1030));
    case 6:
      return in.ConsumeFloatingPointInRange(-700.0, 1300.0);
    default:
      return in.ConsumeFloatingPoint<double>();
  }
}

int PickInt(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.PickValueInArray(kIntEdges) : in.ConsumeIntegral<int>();
}

std::string PickText(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return in.ConsumeRandomLengthString(512);
    case 1: {  // one byte value, repeated
      const auto byte = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
      return std::string(in.ConsumeIntegralInRange<std::size_t>(0, kMaxRun), byte);
    }
    default: {  // every byte value in order, from a fuzzed start, some times over
      const auto start = in.ConsumeIntegral<std::uint8_t>();
      const auto length = in.ConsumeIntegralInRange<std::size_t>(0, 256 * 64);
      std::string text(length, '\0');
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((start + i) & 0xFF);
      return text;
    }
  }
}

// The drawing state as the calls so far should have left it.
struct Pen {
  int r = 255, g = 255, b = 255;
  int alpha = 255;  // in 255ths
  bool blend = false;
  double sx = 1.0, sy = 1.0;
};

Pixel Painted(const Pen& pen, Pixel dst) {
  if (!pen.blend || pen.alpha == 255) return framework::PackRgb(pen.r, pen.g, pen.b);
  const auto mix = [&](int src, int old) {
    return (src * pen.alpha + old * (255 - pen.alpha)) / 255;
  };
  return framework::PackRgb(mix(pen.r, framework::RedOf(dst)), mix(pen.g, framework::GreenOf(dst)),
                            mix(pen.b, framework::BlueOf(dst)));
}

const framework::Surface& Screen() { return headless::CurrentSurface(); }

// A part of the screen, [x0, x1) x [y0, y1).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

int ClampToScreen(double v, int limit) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= limit) return limit;
  return static_cast<int>(v);
}

// The screen pixels that [left, right] x [top, bottom] touches.
Box Around(double left, double top, double right, double bottom) {
  return {ClampToScreen(std::floor(left), kW), ClampToScreen(std::floor(top), kH),
          ClampToScreen(std::floor(right) + 1, kW), ClampToScreen(std::floor(bottom) + 1, kH)};
}

[[noreturn]] void FailAt(const char* call, int x, int y, Pixel now, Pixel want, Pixel old) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%s: pixel (%d, %d) is %06X, expected %06X (was %06X)", call,
                x, y, now, want, old);
  Fail(buffer);
}

// Outside `box` no pixel may have changed; inside it every pixel must be
// expect(x, y, old, now).
template <class Expect>
void Check(const char* call, const std::vector<Pixel>& before, Box box, Expect expect) {
  const Pixel* now = Screen().Data();
  const auto unchanged = [&](int y, int from, int to) {
    const std::size_t row = static_cast<std::size_t>(y) * kW;
    if (from >= to || std::memcmp(now + row + from, before.data() + row + from,
                                  (to - from) * sizeof(Pixel)) == 0) {
      return;
    }
    for (int x = from; x < to; ++x) {
      if (now[row + x] != before[row + x])
        FailAt(call, x, y, now[row + x], before[row + x], before[row + x]);
    }
  };
  for (int y = 0; y < kH; ++y) {
    if (y < box.y0 || y >= box.y1 || box.x0 >= box.x1) {
      unchanged(y, 0, kW);
      continue;
    }
    unchanged(y, 0, box.x0);
    unchanged(y, box.x1, kW);
    const std::size_t row = static_cast<std::size_t>(y) * kW;
    for (int x = box.x0; x < box.x1; ++x) {
      const Pixel old = before[row + x];
      const Pixel want = expect(x, y, old, now[row + x]);
      if (now[row + x] != want) FailAt(call, x, y, now[row + x], want, old);
    }
  }
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in) {}

  void Run() {
    // The state OpenDisplay leaves, set again through the public calls.
    SetBlendMode(BlendMode::kNone);
    SetDrawColor(255, 255, 255);
    SetDrawAlpha(1.0);
    SetDrawScale(1.0, 1.0);
    SetLineThickness(1.0);
    ClearFrame();
    DiscardKeys();
    for (int calls = 0; calls < kMaxCalls && in_.remaining_bytes() > 0; ++calls) OneCall();
  }

 private:
  template <class Call, class Verify>
  void Guarded(const std::string& name, Call call, Verify verify) {
    if (trace) std::fprintf(stderr, "  %s\n", name.c_str());
    if (checked_) before_.assign(Screen().Data(), Screen().Data() + kW * kH);
    auto elapsed = Timed(call);
    verify();
    // A slow call is timed twice more before it counts: the machine may have
    // been busy. What the repeats draw over does not matter any more.
    for (int again = 0; again < 2 && elapsed > kSlowCall; ++again) elapsed = Timed(call);
    if (elapsed > kSlowCall) {
      Fail(name + ": took " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) +
           " ms");
    }
  }

  template <class Call>
  static std::chrono::steady_clock::duration Timed(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - start;
  }

  void OneCall() {
    const auto op = in_.ConsumeIntegral<std::uint8_t>();
    checked_ = (op & 0x80) != 0;
    switch (op % 14) {
      case 0: {
        const int r = PickInt(in_), g = PickInt(in_), b = PickInt(in_);
        Guarded(
            "SetDrawColor(" + std::to_string(r) + ", " + std::to_string(g) + ", " +
                std::to_string(b) + ")",
            [&] { SetDrawColor(r, g, b); }, [] {});
        pen_.r = std::clamp(r, 0, 255);
        pen_.g = std::clamp(g, 0, 255);
        pen_.b = std::clamp(b, 0, 255);
        break;
      }
      case 1: {
        const double alpha = PickReal(in_);
        Guarded(
            "SetDrawAlpha(" + Num(alpha) + ")", [&] { SetDrawAlpha(alpha); }, [] {});
        // Clamped to 0-1, NaN as 0, kept in whole 255ths rounded down.
        pen_.alpha = alpha > 0 ? static_cast<int>(std::floor(std::min(alpha, 1.0) * 255)) : 0;
        break;
      }
      case 2: {
        const double sx = PickReal(in_), sy = PickReal(in_);
        Guarded(
            "SetDrawScale(" + Num(sx) + ", " + Num(sy) + ")", [&] { SetDrawScale(sx, sy); }, [] {});
        pen_.sx = sx;
        pen_.sy = sy;
        break;
      }
      case 3: {
        const double width =
            in_.ConsumeBool() ? PickReal(in_) : in_.ConsumeFloatingPointInRange(0.0, 4096.0);
        Guarded(
            "SetLineThickness(" + Num(width) + ")", [&] { SetLineThickness(width); }, [] {});
        thickness_ = width;
        break;
      }
      case 4: {
        const bool alpha = in_.ConsumeBool();
        Guarded(
            alpha ? "SetBlendMode(kAlpha)" : "SetBlendMode(kNone)",
            [&] { SetBlendMode(alpha ? BlendMode::kAlpha : BlendMode::kNone); }, [] {});
        pen_.blend = alpha;
        break;
      }
      case 5:
      case 6:
        Segment();
        break;
      case 7:
      case 8:
        Rect();
        break;
      case 9:
      case 10:
        Text();
        break;
      case 11:
        Guarded(
            "ClearFrame()", [] { ClearFrame(); },
            [&] {
              if (checked_) {
                Check("ClearFrame", before_, Box{0, 0, kW, kH},
                      [](int, int, Pixel, Pixel) { return Pixel{0}; });
              }
            });
        break;
      case 12:
        Keys();
        break;
      default:
        Random();
        break;
    }
  }

  void Segment() {
    const double x1 = PickReal(in_), y1 = PickReal(in_), x2 = PickReal(in_), y2 = PickReal(in_);
    const bool last = in_.ConsumeBool();
    Guarded(
        "DrawSegment(" + Num(x1) + ", " + Num(y1) + ", " + Num(x2) + ", " + Num(y2) + ", " +
            (last ? "true" : "false") + ")",
        [&] { DrawSegment(x1, y1, x2, y2, last); },
        [&] {
          if (!checked_) return;
          const bool nan = std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2);
          // Any pixel drawn lies within the ends' box widened by the thickness.
          const double n = thickness_ >= 1 ? std::min(std::round(thickness_), 2048.0) : 1.0;
          const Box box = nan ? Box{}
                              : Around(std::floor(std::min(x1, x2)) - n - 1,
                                       std::floor(std::min(y1, y2)) - n - 1,
                                       std::floor(std::max(x1, x2)) + n + 1,
                                       std::floor(std::max(y1, y2)) + n + 1);
          const Pen pen = pen_;
          // Drawn at most once: a changed pixel is the pen over the old one.
          Check("DrawSegment", before_, box, [&](int, int, Pixel old, Pixel now) {
            return now == old ? old : Painted(pen, old);
          });
          // The end pixel is drawn when asked for.
          if (!nan && last && x2 >= 0 && x2 < kW && y2 >= 0 && y2 < kH) {
            const int ex = static_cast<int>(x2), ey = static_cast<int>(y2);
            const Pixel old = before_[static_cast<std::size_t>(ey) * kW + ex];
            if (Screen().At(ex, ey) != Painted(pen, old)) Fail("DrawSegment: end pixel not drawn");
          }
        });
  }

  void Rect() {
    const double x = PickReal(in_), y = PickReal(in_), w = PickReal(in_), h = PickReal(in_);
    Guarded(
        "FillRect(" + Num(x) + ", " + Num(y) + ", " + Num(w) + ", " + Num(h) + ")",
        [&] { FillRect(x, y, w, h); },
        [&] {
          if (!checked_) return;
          // Exactly the pixels whose centres lie in [x, x + w) x [y, y + h).
          const double right = x + w, bottom = y + h;
          const Pen pen = pen_;
          Check("FillRect", before_, Around(x - 1, y - 1, right + 1, bottom + 1),
                [&](int px, int py, Pixel old, Pixel) {
                  const double cx = px + 0.5, cy = py + 0.5;
                  const bool in = x <= cx && cx < right && y <= cy && cy < bottom;
                  return in ? Painted(pen, old) : old;
                });
        });
  }

  void Text() {
    const std::string text = PickText(in_);
    const double x = PickReal(in_), y = PickReal(in_);
    const int measured = MeasureText(text);
    std::vector<unsigned char> glyphs;
    for (const char c : text) {
      if (framework::HasGlyph(static_cast<unsigned char>(c)))
        glyphs.push_back(static_cast<unsigned char>(c));
    }
    const auto width = static_cast<long long>(glyphs.size()) * framework::kGlyphWidth;
    if (measured != std::min<long long>(width, std::numeric_limits<int>::max())) {
      Fail("MeasureText of " + std::to_string(text.size()) + " bytes: " + std::to_string(measured) +
           ", expected " + std::to_string(width));
    }
    Guarded(
        "DrawTextAt(<" + std::to_string(text.size()) + " bytes, " + std::to_string(glyphs.size()) +
            " drawable>, " + Num(x) + ", " + Num(y) + ") at scale " + Num(pen_.sx) + " x " +
            Num(pen_.sy),
        [&] { DrawTextAt(text, x, y); },
        [&] {
          if (!checked_) return;
          const Pen pen = pen_;
          const bool drawable = std::isfinite(pen.sx) && pen.sx > 0 && std::isfinite(pen.sy) &&
                                pen.sy > 0 && std::isfinite(x) && std::isfinite(y);
          // A pixel is drawn iff its centre falls in a set pixel of the glyphs.
          const Box box = drawable
                              ? Around(x - 1, y - 1, x + static_cast<double>(width) * pen.sx + 1,
                                       y + framework::kGlyphHeight * pen.sy + 1)
                              : Box{};
          Check("DrawTextAt", before_, box, [&](int px, int py, Pixel old, Pixel) {
            const double gx = std::floor((px + 0.5 - x) / pen.sx);
            const double gy = std::floor((py + 0.5 - y) / pen.sy);
            if (!(gx >= 0 && gx < static_cast<double>(width) && gy >= 0 &&
                  gy < framework::kGlyphHeight)) {
              return old;
            }
            const auto column = static_cast<std::size_t>(gx);
            const auto& rows = framework::Glyph(glyphs[column / framework::kGlyphWidth]);
            const bool set = (rows[static_cast<std::size_t>(gy)] & (0x80u >> (column % 8))) != 0;
            return set ? Painted(pen, old) : old;
          });
        });
  }

  void Keys() {
    if (in_.ConsumeBool()) {
      Guarded(
          "DiscardKeys()", [] { DiscardKeys(); }, [] {});
      return;
    }
    const int key = PickInt(in_);
    int hits = -1;
    Guarded(
        "TakeKeyHits(" + std::to_string(key) + ")", [&] { hits = TakeKeyHits(key); },
        [&] {
          if (hits != 0) Fail("TakeKeyHits: " + std::to_string(hits) + " hits without a key event");
        });
  }

  void Random() {
    if (in_.ConsumeBool()) {
      const int a = PickInt(in_), b = PickInt(in_);
      int v = 0;
      Guarded(
          "RandomInt(" + std::to_string(a) + ", " + std::to_string(b) + ")",
          [&] { v = RandomInt(a, b); },
          [&] {
            if (v < std::min(a, b) || v > std::max(a, b)) Fail("RandomInt out of range");
          });
      return;
    }
    const double a = PickReal(in_), b = PickReal(in_);
    double v = 0;
    Guarded(
        "RandomReal(" + Num(a) + ", " + Num(b) + ")", [&] { v = RandomReal(a, b); },
        [&] {
          if (std::isnan(a) || std::isnan(b)) return;
          const double lo = std::min(a, b), hi = std::max(a, b);
          const bool ok = lo < hi ? (lo <= v && v < hi) : v == lo;
          if (!ok) Fail("RandomReal gave " + Num(v));
        });
  }

  FuzzedDataProvider& in_;
  Pen pen_;
  double thickness_ = 1.0;
  bool checked_ = false;
  std::vector<Pixel> before_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trace = std::getenv("KESTROVA_FUZZ_TRACE") != nullptr;
  headless::Reset(std::numeric_limits<std::int64_t>::max());
  SetWindowTitle("KESTROVA");
  OpenDisplay(kW, kH, 16, 60, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (trace) std::fprintf(stderr, "input of %zu bytes\n", size);
  FuzzedDataProvider in(data, size);
  Session(in).Run();
  return 0;
}
