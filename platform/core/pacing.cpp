#include "core/pacing.h"

#include <algorithm>
#include <cmath>

#include "core/time_units.h"

namespace framework {

namespace {
// Refresh rates outside 20-400 Hz are no display's: the source is wrong.
constexpr double kShortestPeriod = 2.5e6;
constexpr double kLongestPeriod = 50e6;
// How far a vblank may sit off the fitted line and still be one: timestamps
// wobble by tens of microseconds, a source that reports its call times instead
// of vblanks by the caller's wake-up jitter.
constexpr double kMostOffLine = 250e3;
// A source that counts its vblanks cannot be echoing our own calls: the count
// tells the vblanks apart however their times wobble. An X server's fake CRTC
// (Xvfb's Present) stamps each vblank when its millisecond timer fires, up to
// 1.4 ms off the line.
constexpr double kMostOffLineCounted = 2e6;
// What the fit over a second of vblanks may be off by, so that a display at
// exactly the tolerance's edge still counts as inside it.
constexpr double kMeasureSlack = 1e-4;

double Median(double* values, int n) {
  std::nth_element(values, values + n / 2, values + n);
  return values[n / 2];
}
}  // namespace

void FramePacer::Start(std::int64_t now) {
  started_ = true;
  base_ = now;
  frames_ = 0;
  lastEnd_ = now;
}

std::int64_t FramePacer::FrameEnd(std::int64_t now) {
  if (started_) {
    // Whole nanoseconds from the restart point, so 1/60 s never accumulates a
    // rounding error: frame n ends at base + n * 1e9 / 60.
    const std::int64_t due = base_ + (frames_ + 1) * kNanosPerSecond / hertz_;
    if (now < due) {
      ++frames_;
      lastEnd_ = due;
      return due;
    }
  }
  Start(now);
  return now;
}

void FramePacer::WaitEnded(std::int64_t now) {
  // Left to FrameEnd, the overrun would be seen only at the next frame, which
  // would then be released at once.
  if (started_ && now - lastEnd_ >= kNanosPerSecond / hertz_ / 2) Start(now);
}

void RefreshEstimate::Add(const Vblank& vblank) {
  if (count_ > 0) {
    const Vblank& newest = ring_[(first_ + count_ - 1) % kWindow];
    if (vblank.time == newest.time) return;
    const bool counted = vblank.counter != Vblank::kNoCounter;
    const bool newestCounted = newest.counter != Vblank::kNoCounter;
    if (vblank.time < newest.time || counted != newestCounted ||
        (counted && vblank.counter <= newest.counter)) {
      Reset();
    }
  }
  if (count_ == kWindow) {
    first_ = (first_ + 1) % kWindow;
    --count_;
  }
  ring_[(first_ + count_) % kWindow] = vblank;
  ++count_;
  newest_ = vblank.time;
  Fit();
}

void RefreshEstimate::Fit() {
  fitted_ = false;
  const int n = count_;
  if (n < kMinVblanks) return;
  // Times and vblank numbers relative to the oldest vblank kept.
  double t[kWindow];
  double c[kWindow];
  double scratch[kWindow];
  const Vblank& oldest = ring_[first_];
  for (int i = 0; i < n; ++i) {
    t[i] = static_cast<double>(ring_[(first_ + i) % kWindow].time - oldest.time);
  }
  if (oldest.counter != Vblank::kNoCounter) {
    for (int i = 0; i < n; ++i) {
      c[i] = static_cast<double>(ring_[(first_ + i) % kWindow].counter - oldest.counter);
    }
  } else {
    // Without a counter, a gap of about k typical intervals is k vblanks, the
    // missed ones among them.
    for (int i = 1; i < n; ++i) scratch[i - 1] = t[i] - t[i - 1];
    const double typical = Median(scratch, n - 1);
    if (typical < kShortestPeriod || typical > kLongestPeriod) return;
    c[0] = 0.0;
    for (int i = 1; i < n; ++i) {
      c[i] = c[i - 1] + std::max(1.0, std::round((t[i] - t[i - 1]) / typical));
    }
  }
  // A line that a few odd vblanks cannot pull away: the median slope over
  // half the window (long spans, so timestamp jitter hardly counts), through
  // the median offset.
  const int half = n / 2;
  for (int i = 0; i + half < n; ++i) scratch[i] = (t[i + half] - t[i]) / (c[i + half] - c[i]);
  const double slope = Median(scratch, n - half);
  if (!(slope >= kShortestPeriod && slope <= kLongestPeriod)) return;
  for (int i = 0; i < n; ++i) scratch[i] = t[i] - slope * c[i];
  const double offset = Median(scratch, n);
  const double most = std::min(
      oldest.counter != Vblank::kNoCounter ? kMostOffLineCounted : kMostOffLine, slope / 8);
  auto off = [&](int i) { return std::abs(t[i] - offset - slope * c[i]) > most; };
  // The newest vblanks all off the line: the refresh has changed. Measure it
  // afresh from them.
  constexpr int kChanged = 3;
  bool changed = true;
  for (int i = n - kChanged; i < n; ++i) changed = changed && off(i);
  if (changed) {
    first_ = (first_ + n - kChanged) % kWindow;
    count_ = kChanged;
    return;
  }
  int inliers = 0;
  for (int i = 0; i < n; ++i) inliers += off(i) ? 0 : 1;
  // A newest vblank off the line may be the first of a new refresh; counted
  // ones wait for the three above, as a fake CRTC's timer now and then fires
  // a few milliseconds late.
  const bool counted = oldest.counter != Vblank::kNoCounter;
  if (inliers < kMinVblanks || inliers * 8 < n * 7 || (!counted && off(n - 1))) return;
  period_ = slope;
  anchor_ = oldest.time + std::llround(offset + slope * c[n - 1]);
  anchorCounter_ = ring_[(first_ + n - 1) % kWindow].counter;
  fitted_ = true;
}

double RefreshEstimate::SilenceNanos() const { return std::max(4 * period_, 50e6); }

bool RefreshEstimate::Valid(std::int64_t now, std::int64_t heardSince) const {
  if (!fitted_) return false;
  return static_cast<double>(now - std::max(newest_, heardSince)) <= SilenceNanos();
}

std::int64_t RefreshEstimate::TimeOf(std::int64_t k) const {
  return anchor_ + std::llround(static_cast<double>(k) * period_);
}

std::int64_t RefreshEstimate::FirstAfter(std::int64_t time) const {
  std::int64_t k =
      static_cast<std::int64_t>(std::floor(static_cast<double>(time - anchor_) / period_)) + 1;
  while (TimeOf(k) <= time) ++k;
  while (TimeOf(k - 1) > time) --k;
  return k;
}

std::int64_t RefreshEstimate::Nearest(std::int64_t time) const {
  return std::llround(static_cast<double>(time - anchor_) / period_);
}

std::int64_t RefreshEstimate::CounterOf(std::int64_t k) const {
  return anchorCounter_ == Vblank::kNoCounter ? Vblank::kNoCounter : anchorCounter_ + k;
}

void VblankPacer::Start(std::int64_t now) {
  deadlines_.Start(now);
  mode_ = Mode::kDeadlines;
  lastReturn_ = lastPlan_ = now;
  echoes_ = 0;
  restarted_ = false;
  back_ = 0;
}

FramePlan VblankPacer::PlanFrame(std::int64_t now) {
  // A wait that returns at once reports the time it was called: about the
  // present, this one's or (called in the wait) the last one's. Real vblanks
  // meet those only by chance. A real wait that returns at the vblank
  // reports the end of the wait, which is not among them.
  constexpr std::int64_t kEcho = 50'000;
  const std::int64_t newest = refresh_.NewestTime();
  const bool echo = std::abs(newest - now) <= kEcho || std::abs(newest - lastPlan_) <= kEcho;
  echoes_ = echo ? echoes_ + 1 : 0;
  // Away longer than a source may be silent, from a counted source heard
  // while we ran: the fit still tells where the vblanks are, and the count
  // will tell how many the absence took. (A source that is not asked, such
  // as a browser's animation frames, is heard again within the frame.)
  // Once per vblank heard, so that a caller always away is not kept on a
  // source that stopped.
  if (refresh_.Valid(lastPlan_, back_) && newest > back_ &&
      refresh_.CounterOf(0) != Vblank::kNoCounter &&
      static_cast<double>(now - lastPlan_) > refresh_.SilenceNanos()) {
    back_ = now;
  }
  lastPlan_ = now;
  if (echoes_ >= 3) refresh_.Reset();
  if (!refresh_.Valid(now, back_)) {
    // From the nearest vblanks the deadlines go on where they were, as
    // returns again: a source lost and found again every few frames neither
    // hurries nor slows the game. From every vblank they go on from here.
    if (mode_ == Mode::kNearestVblank) deadlines_.Shift(-showDelay_);
    if (mode_ == Mode::kEveryVblank) deadlines_.Start(now);
    mode_ = Mode::kDeadlines;
    restarted_ = false;
    lastReturn_ = deadlines_.FrameEnd(now);
    return {lastReturn_, lastReturn_, Vblank::kNoCounter};
  }
  const double period = refresh_.PeriodNanos();
  // The frame just handed over is shown at this vblank: the next one is due
  // after it, however late this one was.
  const bool early = lead_ >= std::llround(period / 4);
  const std::int64_t shown =
      early ? refresh_.FirstAfter(now + lead_) - 1 : refresh_.FirstAfter(now);
  std::int64_t target;
  if (std::abs(refresh_.Hertz() / hertz_ - 1.0) <= kLockTolerance + kMeasureSlack) {
    mode_ = Mode::kEveryVblank;
    target = shown + 1;
  } else {
    // Here a frame returns about three quarters of a period before its
    // vblank: the deadlines become when frames are shown, that much after
    // the returns they were (from every vblank: the last frame's vblank).
    if (mode_ != Mode::kNearestVblank) showDelay_ = std::llround(period * 3 / 4);
    if (mode_ == Mode::kDeadlines) deadlines_.Shift(showDelay_);
    if (mode_ == Mode::kEveryVblank) deadlines_.Start(lastReturn_ + showDelay_);
    mode_ = Mode::kNearestVblank;
    std::int64_t deadline = deadlines_.FrameEnd(now);
    // A late frame ends now and is shown at the first vblank it makes; the
    // next one is due a whole frame after it.
    const bool late = restarted_ || deadline == now;
    if (deadline == now) deadline = deadlines_.FrameEnd(now);
    // Otherwise two deadlines nearest one vblank (below the pace's rate)
    // leave the earlier frame unshown, as the rate forces.
    target = std::max(refresh_.Nearest(deadline), late ? shown + 1 : shown);
  }
  restarted_ = false;
  const std::int64_t quarter = std::llround(period / 4);
  lastReturn_ = std::max(now, early ? refresh_.TimeOf(target) - lead_ + quarter
                                    : refresh_.TimeOf(target - 1) + quarter);
  return {lastReturn_, refresh_.TimeOf(target), refresh_.CounterOf(target)};
}

void VblankPacer::WaitEnded(std::int64_t now) {
  switch (mode_) {
    case Mode::kDeadlines:
      deadlines_.WaitEnded(now);
      break;
    case Mode::kNearestVblank:
      // The return came before the deadline, so the overrun is measured from
      // the return itself.
      if (now - lastReturn_ >= kNanosPerSecond / hertz_ / 2) {
        deadlines_.Start(now);
        restarted_ = true;
      }
      break;
    case Mode::kEveryVblank:
      // The next plan starts from the vblank the late frame makes.
      break;
  }
}

}  // namespace framework
