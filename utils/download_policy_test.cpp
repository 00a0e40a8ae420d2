#include "utils/download_policy.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

struct FakeClock {
  TimePoint now{std::chrono::hours(1)};
  ConcurrencyPolicy::Clock fn() {
    return [this] { return now; };
  }
};

// Feeds results ('s' fast success, 'S' slow success, 'f' failure) and
// returns the limit after each.
std::vector<size_t> feed(ConcurrencyPolicy& p, std::string_view results) {
  std::vector<size_t> limits;
  for (char c : results) {
    if (c == 's') p.record_success(50);
    if (c == 'S') p.record_success(2500);
    if (c == 'f') p.record_failure();
    limits.push_back(p.limit());
  }
  return limits;
}

TEST(ConcurrencyPolicy, OnlyEveryFifthResultMovesTheLimit) {
  FakeClock clock;
  ConcurrencyPolicy p(clock.fn());
  EXPECT_EQ(p.limit(), 4u);
  EXPECT_EQ(feed(p, "ffff"), (std::vector<size_t>{4, 4, 4, 4}));
  // A fifth result that succeeds raises only a healthy window; 4 of these 5
  // failed.
  EXPECT_EQ(feed(p, "s"), std::vector<size_t>{4});
  EXPECT_EQ(feed(p, "ssss"), (std::vector<size_t>{4, 4, 4, 4}));
  // Four successes then a failure lower the limit.
  EXPECT_EQ(feed(p, "f"), std::vector<size_t>{3});
}

TEST(ConcurrencyPolicy, FiveQuickSuccessesRaiseByOne) {
  FakeClock clock;
  ConcurrencyPolicy p(clock.fn());
  PolicyDecision d;
  for (int i = 0; i < 5; ++i) d = p.record_success(100);
  EXPECT_EQ(d.new_limit, 5u);
  EXPECT_EQ(p.limit(), 5u);
}

TEST(ConcurrencyPolicy, SlowSuccessesLeaveTheLimit) {
  FakeClock clock;
  ConcurrencyPolicy p(clock.fn());
  PolicyDecision d;
  for (int i = 0; i < 4; ++i) p.record_success(1999);
  d = p.record_success(2001);  // mean 1999.4: quick enough
  EXPECT_EQ(p.limit(), 5u);
  ConcurrencyPolicy slow(clock.fn());
  for (int i = 0; i < 5; ++i) d = slow.record_success(2000);  // mean exactly 2000
  EXPECT_FALSE(d.new_limit.has_value());
  EXPECT_EQ(slow.limit(), 4u);
}

TEST(ConcurrencyPolicy, FailuresLowerByAQuarterRoundedUp) {
  FakeClock clock;
  ConcurrencyPolicy p(clock.fn());
  // Raise to 50, one evaluation per quick second so the window stays fresh.
  while (p.limit() < 50) {
    feed(p, "sssss");
    clock.now += 100ms;
  }
  feed(p, "sssss");
  EXPECT_EQ(p.limit(), 50u);
  std::vector<size_t> seen;
  for (int i = 0; i < 11; ++i) {
    feed(p, "fffff");
    seen.push_back(p.limit());
  }
  EXPECT_EQ(seen, (std::vector<size_t>{37, 27, 20, 15, 11, 8, 6, 4, 3, 2, 1}));

  ConcurrencyPolicy five(clock.fn());
  feed(five, "sssss");
  ASSERT_EQ(five.limit(), 5u);
  feed(five, "sssss");
  feed(five, "fffff");  // 6 -> 4
  EXPECT_EQ(five.limit(), 4u);
  ConcurrencyPolicy at5(clock.fn());
  feed(at5, "sssss");
  feed(at5, "ffff");
  feed(at5, "f");
  EXPECT_EQ(at5.limit(), 3u);  // 5 -> 3
}

TEST(ConcurrencyPolicy, TwoFailureEvaluationsAtOneGiveUp) {
  FakeClock clock;
  ConcurrencyPolicy p(clock.fn());
  feed(p, std::string(20, 'f'));  // 4 -> 3 -> 2 -> 1 -> (first at 1)
  EXPECT_EQ(p.limit(), 1u);
  EXPECT_EQ(p.failures_at_min(), 1u);
  PolicyDecision d;
  for (int i = 0; i < 5; ++i) d = p.record_failure();
  EXPECT_TRUE(d.give_up);
}

TEST(ConcurrencyPolicy, FirstFailureEvaluationAtOneWarnsAndKeepsOne) {
  FakeClock clock;
  ConcurrencyPolicy p(clock.fn());
  feed(p, std::string(15, 'f'));
  ASSERT_EQ(p.limit(), 1u);
  PolicyDecision d;
  for (int i = 0; i < 5; ++i) d = p.record_failure();
  EXPECT_FALSE(d.give_up);
  EXPECT_EQ(d.failures_at_min, 1u);
  EXPECT_FALSE(d.new_limit.has_value());
  EXPECT_EQ(p.limit(), 1u);
}

TEST(ConcurrencyPolicy, DroppingToOneAgainRestartsTheCount) {
  FakeClock clock;
  ConcurrencyPolicy p(clock.fn());
  feed(p, std::string(15, 'f'));  // at 1
  feed(p, "fffff");               // first failure at the minimum
  ASSERT_EQ(p.failures_at_min(), 1u);
  clock.now += 3s;  // old failures leave the window
  feed(p, "sssss");
  ASSERT_EQ(p.limit(), 2u);
  EXPECT_EQ(p.failures_at_min(), 1u);  // a raise keeps the count
  feed(p, "fffff");                    // 2 -> 1: count starts again
  EXPECT_EQ(p.limit(), 1u);
  EXPECT_EQ(p.failures_at_min(), 0u);
  PolicyDecision d;
  for (int i = 0; i < 5; ++i) d = p.record_failure();
  EXPECT_FALSE(d.give_up);
  EXPECT_EQ(d.failures_at_min, 1u);
}

TEST(SampleWindow, KeepsTwoSecondsInclusive) {
  TimePoint t0{std::chrono::hours(1)};
  SampleWindow w;
  w.record(Sample{t0, 5000, true}, t0);
  EXPECT_FALSE(w.healthy());  // mean 5000 ms
  // Exactly two seconds later the slow sample is still in.
  EXPECT_FALSE(w.record(Sample{t0 + 2s, 10, true}, t0 + 2s));
  EXPECT_EQ(w.count(), 2u);
  // A millisecond later it is gone.
  EXPECT_TRUE(w.record(Sample{t0 + 2001ms, 10, true}, t0 + 2001ms));
  EXPECT_EQ(w.count(), 2u);
  // A sample stamped after the clock's reading counts as new.
  SampleWindow later;
  EXPECT_TRUE(later.record(Sample{t0 + 5s, 10, true}, t0));
  EXPECT_EQ(later.count(), 1u);
}

TEST(SampleWindow, NeedsMoreThanNinetyPercentSuccesses) {
  TimePoint t0{std::chrono::hours(1)};
  SampleWindow w;
  for (int i = 0; i < 9; ++i) w.record(Sample{t0, 10, true}, t0);
  EXPECT_FALSE(w.record(Sample{t0, 0, false}, t0));  // exactly 0.9
  EXPECT_TRUE(w.record(Sample{t0, 10, true}, t0));   // 10 of 11
  SampleWindow failures;
  EXPECT_FALSE(failures.record(Sample{t0, 0, false}, t0));
}

}  // namespace
}  // namespace korvel
