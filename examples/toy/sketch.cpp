// A sketch pad on the framework, short enough to read as a model of its use.
//
//   arrow keys  move the pen; a lowered pen leaves a trail
//   Space       lifts or lowers the pen
//   Tab         the next ink
//   1-9         the line thickness in pixels
//   A-Z         stamps the letter at the pen, three times the font's size
//   Backspace   see-through ink (alpha blending) on or off
//   Return      clears the page
//   F1          the help panel on or off
//   Escape      quits
//
// The page is a list of marks redrawn every frame: the surface keeps its
// picture between frames, but the help panel and the pen must be able to go
// away again without leaving a trace.
#include "sketch.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct Ink {
  int r, g, b;
};
constexpr std::array<Ink, 5> kInks{{
    {255, 255, 255},  // white
    {255, 64, 64},    // red
    {64, 224, 64},    // green
    {64, 128, 255},   // blue
    {255, 224, 0},    // yellow
}};
constexpr double kStep = 8;                      // pixels per arrow press
constexpr double kStampScale = 3;                // letters at 24x48 pixels
constexpr double kSeeThrough = 0.5;              // opacity of see-through ink
constexpr double kStatusY = kScreenHeight - 16;  // the status line, at scale 1

// A segment, or a stamped letter whose top-left corner is (x1, y1).
struct Mark {
  double x1, y1, x2, y2;
  char letter;  // 0 for a segment
  Ink ink;
  double thickness;
  bool seeThrough;
};

struct Pad {
  double penX = kScreenWidth / 2.0;
  double penY = kScreenHeight / 2.0;
  bool penDown = true;
  std::size_t ink = 0;
  double thickness = 2;
  bool seeThrough = false;
  bool help = false;
  std::vector<Mark> marks;
};

// Drawing state is global and sticky: every mark sets all it uses.
void UseInk(const Ink& ink, bool seeThrough) {
  SetBlendMode(seeThrough ? BlendMode::kAlpha : BlendMode::kNone);
  SetDrawAlpha(seeThrough ? kSeeThrough : 1.0);
  SetDrawColor(ink.r, ink.g, ink.b);
}

void MovePen(Pad& pad, double dx, double dy) {
  const double x = std::clamp(pad.penX + dx, 0.0, kScreenWidth - 1.0);
  const double y = std::clamp(pad.penY + dy, 0.0, kStatusY - 1.0);
  if (pad.penDown && (x != pad.penX || y != pad.penY)) {
    pad.marks.push_back(
        {pad.penX, pad.penY, x, y, 0, kInks[pad.ink], pad.thickness, pad.seeThrough});
  }
  pad.penX = x;
  pad.penY = y;
}

// The keys pressed since the last frame; each press counts, so a quick
// double tap moves the pen twice even within one frame.
void ReadKeys(Pad& pad) {
  if (TakeKeyHits(kKeyReturn) > 0) pad.marks.clear();
  if (TakeKeyHits(kKeyF1) % 2 == 1) pad.help = !pad.help;
  if (TakeKeyHits(kKeyBackspace) % 2 == 1) pad.seeThrough = !pad.seeThrough;
  if (TakeKeyHits(kKeySpace) % 2 == 1) pad.penDown = !pad.penDown;
  pad.ink = (pad.ink + static_cast<std::size_t>(TakeKeyHits(kKeyTab))) % kInks.size();
  for (int digit = 1; digit <= 9; ++digit) {
    if (TakeKeyHits('0' + digit) > 0) pad.thickness = digit;
  }

  const int right = TakeKeyHits(kKeyRight) - TakeKeyHits(kKeyLeft);
  const int down = TakeKeyHits(kKeyDown) - TakeKeyHits(kKeyUp);
  MovePen(pad, right * kStep, down * kStep);

  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (int hits = TakeKeyHits(letter); hits > 0; --hits) {
      // Stamped above the pen's point, which then moves on as a typewriter's.
      const double width = MeasureText(std::string(1, letter)) * kStampScale;
      const double height = 16 * kStampScale;
      pad.marks.push_back(
          {pad.penX, pad.penY - height, 0, 0, letter, kInks[pad.ink], 0, pad.seeThrough});
      pad.penX = std::min(pad.penX + width, kScreenWidth - 1.0);
    }
  }
}

void DrawMarks(const Pad& pad) {
  for (const Mark& m : pad.marks) {
    UseInk(m.ink, m.seeThrough);
    if (m.letter != 0) {
      SetDrawScale(kStampScale, kStampScale);
      DrawTextAt(std::string(1, m.letter), m.x1, m.y1);
      SetDrawScale(1, 1);
    } else {
      SetLineThickness(m.thickness);
      DrawSegment(m.x1, m.y1, m.x2, m.y2, true);
    }
  }
}

// The pen as a small square, hollow while it is lifted.
void DrawPen(const Pad& pad) {
  UseInk(kInks[pad.ink], false);
  if (pad.penDown) {
    FillRect(pad.penX - 2, pad.penY - 2, 5, 5);
  } else {
    SetLineThickness(1);
    const double l = pad.penX - 3, t = pad.penY - 3, r = pad.penX + 3, b = pad.penY + 3;
    DrawSegment(l, t, r, t, false);
    DrawSegment(r, t, r, b, false);
    DrawSegment(r, b, l, b, false);
    DrawSegment(l, b, l, t, false);
  }
}

void DrawStatus(const Pad& pad) {
  UseInk({160, 160, 160}, false);
  const std::string status = "WIDTH " + std::to_string(static_cast<int>(pad.thickness)) +
                             (pad.penDown ? "  PEN DOWN" : "  PEN UP") +
                             (pad.seeThrough ? "  SEE-THROUGH" : "") + "    F1: HELP";
  DrawTextAt(status, 4, kStatusY);
}

// Lines of text centred on the screen: MeasureText gives the width at scale
// 1, so a line at scale s is s times as wide.
void DrawCentred(const std::string& text, double y, double scale) {
  SetDrawScale(scale, scale);
  DrawTextAt(text, (kScreenWidth - MeasureText(text) * scale) / 2, y);
  SetDrawScale(1, 1);
}

// A dark, half-transparent panel over the page: the sketch shows through.
void DrawHelp() {
  SetBlendMode(BlendMode::kAlpha);
  SetDrawAlpha(0.75);
  SetDrawColor(0, 0, 64);
  FillRect(80, 80, 480, 320);
  UseInk({255, 255, 255}, false);
  DrawCentred("SKETCH PAD", 100, 2);
  const char* lines[] = {
      "ARROWS  MOVE THE PEN", "SPACE   PEN UP / DOWN",  "TAB     NEXT INK",
      "1-9     LINE WIDTH",   "A-Z     STAMP A LETTER", "BACKSPACE  SEE-THROUGH",
      "RETURN  CLEAR",        "F1      THIS HELP",      "ESCAPE  QUIT",
  };
  double y = 150;
  for (const char* line : lines) {
    DrawCentred(line, y, 1);
    y += 24;
  }
}

}  // namespace

void RunSketchPad() {
  SetWindowTitle("QUILLON SKETCH PAD");  // before the display opens
  OpenDisplay(kScreenWidth, kScreenHeight, 32, 60, 0);
  HidePointer();
  Pad pad;
  for (;;) {
    if (TakeKeyHits(kKeyEscape) > 0) EndProgram();
    ReadKeys(pad);
    ClearFrame();
    DrawMarks(pad);
    DrawPen(pad);
    DrawStatus(pad);
    if (pad.help) DrawHelp();
    PresentFrame();
  }
}
