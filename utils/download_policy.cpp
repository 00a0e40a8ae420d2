/*
 * Turns the outcome of each transfer into a limit on parallel transfers. Both entry points build a
 * sample and pass it to one private step, which stamps it, feeds the two-second window and, on
 * each fifth result, may move the limit. That fifth result picks the direction, while the window's
 * health only decides whether a success raises. Nothing here locks, so calls must not overlap.
 */
#include "utils/download_policy.hpp"

#include <algorithm>

namespace korvel {

bool SampleWindow::record(Sample sample, std::chrono::steady_clock::time_point now) {
  ++count_;
  if (sample.success) {
    ++successes_;
    success_ms_ += sample.elapsed_ms;
  }
  samples_.push_back(sample);
  // A sample exactly two seconds old stays; one stamped after `now` is 0 old.
  while (!samples_.empty() && samples_.front().time < now &&
         now - samples_.front().time > kLength) {
    const Sample& old = samples_.front();
    --count_;
    if (old.success) {
      --successes_;
      success_ms_ -= old.elapsed_ms;
    }
    samples_.pop_front();
  }
  return healthy();
}

bool SampleWindow::healthy() const {
  if (count_ == 0) return true;
  if (successes_ == 0) return false;
  double ratio = static_cast<double>(successes_) / static_cast<double>(count_);
  double mean = static_cast<double>(success_ms_) / static_cast<double>(successes_);
  return ratio > 0.9 && mean < 2000.0;
}

ConcurrencyPolicy::ConcurrencyPolicy(Clock clock) : clock_(std::move(clock)) {}

PolicyDecision ConcurrencyPolicy::record_success(u128 elapsed_ms) {
  return record(Sample{{}, elapsed_ms, true});
}

PolicyDecision ConcurrencyPolicy::record_failure() { return record(Sample{{}, 0, false}); }

PolicyDecision ConcurrencyPolicy::record(Sample sample) {
  sample.time = clock_();
  bool healthy = window_.record(sample, clock_());
  PolicyDecision d;
  if (--countdown_ != 0) return d;
  countdown_ = kResultsPerEvaluation;
  size_t c = limit_;
  size_t next = c;
  if (sample.success) {
    if (healthy) next = std::min(c + 1, kMax);
  } else {
    if (c == kMin) {
      ++failures_at_min_;
      if (failures_at_min_ >= 2) {
        d.give_up = true;
        return d;
      }
      d.failures_at_min = failures_at_min_;
    }
    // A quarter rounded up: 50 drops 13 to 37, and 5 drops 2 to 3. At 1 the drop equals the limit,
    // so the guarded subtraction gives 0 and kMin restores 1.
    size_t drop = (c + 3) / 4;
    next = std::max(c > drop ? c - drop : 0, kMin);
  }
  if (next != c) {
    // A raise cannot end at kMin, so going from 1 to 2 keeps the count and only a fall back clears
    // it.
    if (next == kMin) failures_at_min_ = 0;
    limit_ = next;
    d.new_limit = next;
  }
  return d;
}

}  // namespace korvel
