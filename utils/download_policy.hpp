#pragma once
// The concurrency policy of the adaptive downloader, apart from any I/O: a
// window of the last two seconds of results, and the limit on parallel
// transfers that every fifth result may move. The clock is injected.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace korvel {

__extension__ typedef unsigned __int128 u128;

struct Sample {
  std::chrono::steady_clock::time_point time;
  u128 elapsed_ms = 0;  // 0 for a failure
  bool success = false;
};

class SampleWindow {
 public:
  static constexpr std::chrono::seconds kLength{2};

  // Appends the sample (stamped `recorded`), drops samples older than two
  // seconds at `now`, and tells whether the window is healthy: more than 90%
  // successes and a mean success time under 2000 ms.
  bool record(Sample sample, std::chrono::steady_clock::time_point now);
  bool healthy() const;
  uint64_t count() const { return count_; }
  uint64_t successes() const { return successes_; }

 private:
  std::deque<Sample> samples_;
  uint64_t count_ = 0;
  uint64_t successes_ = 0;
  u128 success_ms_ = 0;
};

struct PolicyDecision {
  // The run gives up: a second failure-triggered evaluation at limit 1.
  bool give_up = false;
  // A failure-triggered evaluation at limit 1 that goes on: the count.
  std::optional<uint64_t> failures_at_min;
  // The limit moved to this value.
  std::optional<size_t> new_limit;
};

class ConcurrencyPolicy {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr size_t kInitial = 4;
  static constexpr size_t kMin = 1;
  static constexpr size_t kMax = 50;
  static constexpr int kResultsPerEvaluation = 5;

  explicit ConcurrencyPolicy(Clock clock = [] { return std::chrono::steady_clock::now(); });

  size_t limit() const { return limit_; }
  uint64_t failures_at_min() const { return failures_at_min_; }

  PolicyDecision record_success(u128 elapsed_ms);
  PolicyDecision record_failure();

 private:
  PolicyDecision record(Sample sample);

  Clock clock_;
  SampleWindow window_;
  size_t limit_ = kInitial;
  int countdown_ = kResultsPerEvaluation;
  uint64_t failures_at_min_ = 0;
};

}  // namespace korvel
