// Frame pacing: absolute deadlines (FramePacer) and, where the backend can see
// the display's vertical blanks, frames placed on those (VblankPacer). Pure
// arithmetic: the clock and the vblank times are supplied by the caller, in
// nanoseconds of one monotonic clock, so that both run against a fake one.
#pragma once

#include <cstdint>

namespace framework {

class FramePacer {
 public:
  FramePacer() = default;
  explicit FramePacer(int hertz) : hertz_(hertz > 0 ? hertz : 60) {}

  // Starts the pace: the first frame ends 1/hertz after `now`.
  void Start(std::int64_t now);
  // Called when a frame has been shown at time `now` (nanoseconds on a
  // monotonic clock). Returns when the frame should end: 1/hertz after the
  // previous frame's end, or `now` itself when that moment has passed (a late
  // frame is not made up; the pace restarts from it). Without Start, the
  // first call starts the pace and returns `now`.
  std::int64_t FrameEnd(std::int64_t now);
  // Called when the wait for the end FrameEnd returned is over, at `now`. A
  // wait that overran its end by half a frame or more (the process was
  // stopped, the machine was busy) makes this frame the late one: the pace
  // restarts from `now`, so the next frame lasts a whole frame instead of
  // being released at once. A smaller overrun is wake-up jitter, paid back by
  // the next frame so the deadlines stay where they were.
  void WaitEnded(std::int64_t now);
  // Moves the deadlines still to come by `by` nanoseconds, the pace's rate
  // and the frames ended kept.
  void Shift(std::int64_t by) { base_ += by, lastEnd_ += by; }

 private:
  int hertz_ = 60;
  bool started_ = false;
  std::int64_t base_ = 0;     // time of the last restart
  std::int64_t frames_ = 0;   // frames ended since base_
  std::int64_t lastEnd_ = 0;  // what FrameEnd last returned
};

// A vblank as the backend's source reports it, on the clock of
// backend::MonotonicNanos. A source without a counter must report every
// vblank it sees (an occasional miss is fine: the gaps tell); one that reports
// only some, such as the vblanks our own frames were shown at, must give the
// counter.
struct Vblank {
  static constexpr std::int64_t kNoCounter = -1;
  std::int64_t time = 0;              // when it happened (monotonic nanoseconds)
  std::int64_t counter = kNoCounter;  // the system's count of vblanks, where it gives one
};

// The display's refresh measured from the vblank times themselves: a fit of
// time against vblank count over the last 64 vblanks, never the mode's
// nominal rate. Missed vblanks are counted from the counter, or without one
// from the gaps. Valid only for a regular stream at 20 to 400 Hz that is
// still coming; a stream whose newest vblanks leave the fit (the refresh
// changed) is measured afresh from them.
class RefreshEstimate {
 public:
  static constexpr int kWindow = 64;      // vblanks kept
  static constexpr int kMinVblanks = 16;  // before the measure is trusted

  void Reset() { first_ = count_ = 0, fitted_ = false; }
  // Vblanks in the order the source reports them; a repeat of the newest is
  // ignored, one that runs backwards restarts the measure.
  void Add(const Vblank& vblank);
  // Whether the fit holds and the newest vblank is at most four periods (and
  // at least 50 ms) old at `now`; counted from `heardSince` instead when
  // that is later (the caller was away meanwhile: see VblankPacer).
  bool Valid(std::int64_t now, std::int64_t heardSince = 0) const;
  // Four periods, at least 50 ms: how long a source may stay silent.
  double SilenceNanos() const;
  double PeriodNanos() const { return period_; }
  std::int64_t NewestTime() const { return newest_; }
  double Hertz() const { return period_ > 0 ? 1e9 / period_ : 0.0; }
  // Vblanks are numbered from the newest one measured (0); earlier ones are
  // negative. The predicted time of vblank k:
  std::int64_t TimeOf(std::int64_t k) const;
  // The first vblank strictly after `time`, and the one nearest it.
  std::int64_t FirstAfter(std::int64_t time) const;
  std::int64_t Nearest(std::int64_t time) const;
  // The source's counter for vblank k, or Vblank::kNoCounter.
  std::int64_t CounterOf(std::int64_t k) const;

 private:
  void Fit();

  Vblank ring_[kWindow];
  int first_ = 0;  // oldest in ring_
  int count_ = 0;
  bool fitted_ = false;
  double period_ = 0.0;      // nanoseconds
  std::int64_t anchor_ = 0;  // fitted time of the newest vblank
  std::int64_t newest_ = 0;  // reported time of the newest vblank
  std::int64_t anchorCounter_ = Vblank::kNoCounter;
};

// When PresentFrame returns, and which vblank the next frame is meant for.
struct FramePlan {
  std::int64_t returnAt = 0;                      // monotonic nanoseconds
  std::int64_t showAt = 0;                        // predicted vblank time; returnAt without vblanks
  std::int64_t showCounter = Vblank::kNoCounter;  // its counter, where the source counts
};

// Frames paced on the display's vblanks, falling back to FramePacer's
// deadlines. The runtime owns one; the backend's vblank source feeds it with
// AddVblank as it learns of each vblank (from its events, its waits or a
// query, on the frame thread), and PresentFrame, having handed the frame to
// the display at `now`, asks PlanFrame when to return; once its wait is over
// it calls WaitEnded. A frame handed over is taken to be shown at the first
// vblank after; PresentFrame returns a quarter of a period after the vblank
// before the next frame's, so that wake-up jitter and the game's work stay
// clear of either vblank.
//
// - A refresh within 0.5 % of the pace's rate: one frame per vblank, each
//   shown once; the game runs at the display's rate.
// - Any other measured refresh: the deadlines of FramePacer, each frame shown
//   at the vblank nearest its deadline (every second one at 120 Hz; at 50 Hz
//   one frame in six is never shown, as the rate forces).
// - No valid measure (no source, one that stopped, that returns at once or
//   reports absurd intervals): exactly FramePacer's deadlines. A source whose
//   newest vblank is, three frames in a row, the time of a PlanFrame call
//   (this one's or the last one's) returns at once: its measure is dropped.
//
// A late frame is not made up: it is shown at the first vblank it can make
// and the next frame one frame after it. Our own absence (the process was
// stopped) says nothing of a counted source, which is heard again only a
// frame or two after it is next asked: the display went on where the fit
// puts its vblanks, so the first plan after it is on them, and the source
// has as long from then on to be heard from again as from a vblank.
class VblankPacer {
 public:
  enum class Mode { kDeadlines, kNearestVblank, kEveryVblank };
  // How far from the pace's rate a refresh is still taken for it.
  static constexpr double kLockTolerance = 0.005;

  VblankPacer() = default;
  explicit VblankPacer(int hertz) : hertz_(hertz > 0 ? hertz : 60), deadlines_(hertz_) {}

  // OpenDisplay: the pace starts at `now`, on the deadlines until vblanks
  // have been measured. Vblanks added before are kept.
  void Start(std::int64_t now);
  // The backend, for each vblank it learns of, in order, before the next
  // PlanFrame at the latest.
  void AddVblank(const Vblank& vblank) { refresh_.Add(vblank); }
  // PresentFrame, right after handing the frame to the display at `now`:
  // when to return (`now` itself when that has passed) and the vblank the
  // next frame is for, which a backend that can present at a given vblank
  // may use.
  FramePlan PlanFrame(std::int64_t now);
  // A server that counts vblank M from `lead` nanoseconds before it (a fake
  // CRTC that rounds its clock to the nearest vblank: half a period) shows a
  // frame for M handed over from then on at once, as M. With a lead of a
  // quarter period or more the frames are handed over inside that window,
  // a quarter period after it opens, for the shortest time from the keys
  // read to the picture; otherwise (0, a real display) as above.
  void SetServerLead(std::int64_t lead) { lead_ = lead; }
  // PresentFrame, when its wait for returnAt is over, at `now`: an overrun of
  // half a frame or more makes this frame the late one (see FramePacer).
  void WaitEnded(std::int64_t now);

  Mode CurrentMode() const { return mode_; }
  const RefreshEstimate& Refresh() const { return refresh_; }

 private:
  int hertz_ = 60;
  FramePacer deadlines_;
  RefreshEstimate refresh_;
  Mode mode_ = Mode::kDeadlines;
  std::int64_t lastReturn_ = 0;
  std::int64_t lastPlan_ = 0;  // `now` of the last PlanFrame
  int echoes_ = 0;             // frames in a row whose newest vblank was our own call's time
  bool restarted_ = false;     // the last wait overran: that frame is the late one
  std::int64_t back_ = 0;      // the first plan after our last absence
  // On the nearest vblanks the deadlines are when frames are shown, on the
  // deadlines alone when they return: how far apart the two were put.
  std::int64_t showDelay_ = 0;
  std::int64_t lead_ = 0;  // see SetServerLead
};

}  // namespace framework
