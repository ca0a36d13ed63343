// The framework's public interface: everything the game may call.
//
// One 640x480 software surface, drawn with a current colour, opacity, blend
// mode, line thickness and text scale; a built-in 8x16 font; key-press
// counting; 60 Hz frame pacing; random numbers. Which backend (SDL2, Win32,
// headless) serves these calls is decided at link time.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// Key codes, the same on every backend. Digits are their characters '0'-'9'
// and letters their capitals 'A'-'Z' (shift or not); no other key is counted.
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyReturn = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeySpace = 32;
inline constexpr int kKeyUp = 128;
inline constexpr int kKeyDown = 129;
inline constexpr int kKeyLeft = 130;
inline constexpr int kKeyRight = 131;
inline constexpr int kKeyF1 = 132;  // F1-F12: kKeyF1 + 0 ... kKeyF1 + 11

enum class BlendMode {
  kNone,   // drawn pixels take the colour as it is, opacity ignored
  kAlpha,  // colour x opacity + destination x (1 - opacity)
};

// Display and program.
void SetWindowTitle(std::string_view title);  // call before OpenDisplay
// Opens the full-screen display and resets the drawing state: white, opacity
// 1.0, no blending, scale 1x1, thickness 1, clear colour black, surface cleared.
// Only 640x480 at 60 Hz with flags 0 is served; anything else is a mistake in
// the caller, reported on stderr with exit status 1. `depth` is advisory: the
// surface always keeps 8 bits per channel.
void OpenDisplay(int width, int height, int depth, int hertz, int flags);
void HidePointer();
// Shows the surface, then returns 1/60 s after the previous return; a late
// frame restarts the pace from now. The surface keeps its picture.
void PresentFrame();
void ClearFrame();
[[noreturn]] void EndProgram();

// Drawing state.
void SetBlendMode(BlendMode mode);
void SetDrawColor(int r, int g, int b);   // channels clamped to 0-255
void SetDrawAlpha(double alpha);          // clamped to 0-1, kept as floor(alpha*255)/255
void SetDrawScale(double sx, double sy);  // text only
void SetLineThickness(double width);

// Drawing. Any coordinates are safe: only what falls on the surface is drawn.
void DrawSegment(double x1, double y1, double x2, double y2, bool lastPixel);
void FillRect(double x, double y, double width, double height);
void DrawTextAt(std::string_view text, double x, double y);
int MeasureText(std::string_view text);  // pixels at scale 1

// Keyboard. Counts key-down events per key; polls the system itself.
int TakeKeyHits(int key);
void DiscardKeys();

// Clock and random numbers.
std::int64_t ClockMillis();
void SeedRandom(std::uint64_t seed);
int RandomInt(int a, int b);  // uniform in [min, max], bounds in either order
// Uniform in [min, max), bounds in either order; the bound itself when they are
// equal. Never returns max. A NaN bound gives NaN. An infinite bound stands for
// the largest finite value of its sign: (-inf, inf) gives finite values across
// the whole double range, (0, inf) finite values from 0 up; only a range with
// nothing else in it, such as (inf, inf) or (-inf, -DBL_MAX), gives its
// infinite min.
double RandomReal(double a, double b);
