#include "tools/frame_audit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

namespace frame_audit {

namespace {

constexpr std::int64_t kUnknown = -1;

struct Line {
  std::int64_t returned = 0;
  bool told = false;                // four columns
  std::int64_t shownAt = kUnknown;  // kUnknown: "-"
  std::int64_t counter = kUnknown;
};

std::optional<std::int64_t> Number(const std::string& word, bool dashAllowed) {
  if (dashAllowed && word == "-") return kUnknown;
  std::int64_t n = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, n);
  if (ec != std::errc() || ptr != end || n < 0) return std::nullopt;
  return n;
}

std::optional<Line> Parse(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.size() != 2 && words.size() != 4) return std::nullopt;
  Line line;
  const auto returned = Number(words[0], false);
  const auto deadline = Number(words[1], false);
  if (!returned || !deadline) return std::nullopt;
  line.returned = *returned;
  if (words.size() == 4) {
    const auto shown = Number(words[2], true);
    const auto counter = Number(words[3], true);
    // A count without a time is no line the log writes.
    if (!shown || !counter || (*shown == kUnknown && *counter != kUnknown)) return std::nullopt;
    line.told = true;
    line.shownAt = *shown;
    line.counter = *counter;
  }
  return line;
}

// The value below which `share` of the sorted values lie (nearest rank).
double Rank(const std::vector<double>& sorted, double share) {
  if (sorted.empty()) return 0.0;
  const auto at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size(), std::max<std::size_t>(at, 1)) - 1];
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return Rank(values, 0.5);
}

}  // namespace

Audit Read(std::istream& log, double refreshHz) {
  Audit audit;
  std::vector<Line> lines;
  std::int64_t number = 0;
  for (std::string text; std::getline(log, text);) {
    ++number;
    const auto line = Parse(text);
    if (!line) {
      audit.badLine = number;
      audit.badText = text;
      break;
    }
    lines.push_back(*line);
  }

  audit.frames = static_cast<std::int64_t>(lines.size());
  std::vector<double> intervals;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    intervals.push_back(static_cast<double>(lines[i].returned - lines[i - 1].returned) / 1e6);
  }
  if (!intervals.empty()) {
    std::sort(intervals.begin(), intervals.end());
    const double span = static_cast<double>(lines.back().returned - lines.front().returned);
    if (span > 0) audit.framesPerSecond = static_cast<double>(intervals.size()) * 1e9 / span;
    audit.medianMs = Rank(intervals, 0.5);
    audit.p99Ms = Rank(intervals, 0.99);
    audit.longestMs = intervals.back();
  }

  // The told lines: from the first one with four columns to the last frame
  // shown (those after it had no time to be told of before the end).
  auto first = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.told; });
  auto last = std::find_if(lines.rbegin(), lines.rend(),
                           [](const Line& l) { return l.shownAt != kUnknown; });
  if (first == lines.end() || last == lines.rend()) return audit;
  const std::vector<Line> told(first, last.base());
  audit.told = static_cast<std::int64_t>(told.size());

  // A vblank's length, for frames shown without a count.
  double period = refreshHz > 0 ? 1e9 / refreshHz : 0.0;
  if (period == 0.0) {
    std::vector<double> gaps;
    const Line* before = nullptr;
    for (const Line& l : told) {
      if (l.shownAt == kUnknown) continue;
      if (before != nullptr && l.shownAt > before->shownAt) {
        gaps.push_back(static_cast<double>(l.shownAt - before->shownAt));
      }
      before = &l;
    }
    period = gaps.empty() ? 1e9 / 60 : Median(gaps);
  }

  const Line* before = nullptr;
  for (const Line& l : told) {
    if (l.shownAt == kUnknown) {
      ++audit.skipped;
      continue;
    }
    ++audit.shown;
    if (before != nullptr) {
      const std::int64_t step =
          l.counter != kUnknown && before->counter != kUnknown
              ? l.counter - before->counter
              : std::llround(static_cast<double>(l.shownAt - before->shownAt) / period);
      // The same vblank (or an earlier one) as the frame before: that frame
      // was replaced before it was seen.
      if (step <= 0) ++audit.skipped;
      if (step >= 2) audit.doubled += step - 1;
      audit.vblanks += std::max<std::int64_t>(step, 0);
    } else {
      audit.vblanks = 1;
    }
    before = &l;
  }
  return audit;
}

std::string Table(const Audit& a) {
  char text[1024];
  int n = std::snprintf(text, sizeof text,
                        "frames          %lld\n"
                        "frames/s        %.3f\n"
                        "interval median %.3f ms\n"
                        "interval p99    %.3f ms\n"
                        "interval max    %.3f ms\n",
                        static_cast<long long>(a.frames), a.framesPerSecond, a.medianMs, a.p99Ms,
                        a.longestMs);
  if (a.told == 0) {
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                  "shown           (no presentation columns in this log)\n");
  } else {
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                  "told            %lld\n"
                  "shown           %lld\n"
                  "vblanks         %lld\n"
                  "doubled         %lld\n"
                  "skipped         %lld\n",
                  static_cast<long long>(a.told), static_cast<long long>(a.shown),
                  static_cast<long long>(a.vblanks), static_cast<long long>(a.doubled),
                  static_cast<long long>(a.skipped));
  }
  return text;
}

}  // namespace frame_audit
