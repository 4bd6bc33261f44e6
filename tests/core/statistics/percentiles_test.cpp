// Percentiles in bounded memory and the queue's length over time, against
// plain computations on small cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/station/StationRandom.h"
#include "core/statistics/Percentiles.h"
#include "core/statistics/QueueLength.h"

namespace {

double NearestRank(std::vector<double> sorted, double p) {
  std::sort(sorted.begin(), sorted.end());
  const std::size_t at = std::max<std::size_t>(static_cast<std::size_t>(std::ceil(p * sorted.size())), 1) - 1;
  return sorted[at];
}

std::vector<double> Exponentials(std::size_t n, std::uint64_t seed, double scale) {
  TStationRandom random(seed);
  std::vector<double> v(n);
  for (double& x : v) x = -scale * std::log1p(-random.Uniform());
  return v;
}

// Past the kept values every answer lies within the stated relative bound
// of the exact order statistic, whatever share of the stream was kept.
TEST(PercentileSample, WithinTheBoundOfTheSortedCopy) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::size_t exactLimit;
  };
  std::vector<double> ties(30000);
  for (std::size_t i = 0; i < ties.size(); ++i) ties[i] = static_cast<double>(i % 7) * 0.25 + 1.0;
  std::vector<double> rising = Exponentials(50000, 5, 1.0);
  for (std::size_t i = 0; i < rising.size(); ++i) rising[i] += 1e-3 * static_cast<double>(i);  // no steady state
  const std::vector<Case> cases = {
      {"all kept", Exponentials(20000, 1, 4.0), 20000},
      {"a tenth kept", Exponentials(100000, 2, 4.0), 10000},
      {"none kept", Exponentials(100000, 3, 0.01), 0},
      {"many ties", ties, 1000},
      {"rising", rising, 5000},
      {"wide range", Exponentials(100000, 4, 1e6), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPercentileSample sample(c.exactLimit);
    for (const double x : c.values) sample.Add(x);
    EXPECT_EQ(sample.Size(), c.values.size());
    const auto got = sample.P90P95();
    ASSERT_TRUE(got.has_value());
    const double p90 = NearestRank(c.values, 0.90);
    const double p95 = NearestRank(c.values, 0.95);
    if (c.values.size() <= c.exactLimit) {
      EXPECT_EQ(got->first, p90);
      EXPECT_EQ(got->second, p95);
    } else {
      EXPECT_LE(std::abs(got->first - p90), TPercentileSample::kRelativeError * p90);
      EXPECT_LE(std::abs(got->second - p95), TPercentileSample::kRelativeError * p95);
    }
  }
}

// A stream whose later values lie far below the first ones leaves the 90th
// percentile under the threshold set from the kept values: no answer, and a
// second pass that bins every value gives it. Clearing forgets everything.
TEST(PercentileSample, FallingStreamNeedsASecondPass) {
  std::vector<double> falling = Exponentials(10000, 6, 100.0);
  const std::vector<double> low = Exponentials(90000, 7, 1.0);
  falling.insert(falling.end(), low.begin(), low.end());
  TPercentileSample sample(10000);
  for (const double x : falling) sample.Add(x);
  EXPECT_FALSE(sample.P90P95().has_value());

  sample.ClearForEveryValue();
  for (const double x : falling) sample.Add(x);
  const auto got = sample.P90P95();
  ASSERT_TRUE(got.has_value());
  const double p90 = NearestRank(falling, 0.90);
  EXPECT_LE(std::abs(got->first - p90), TPercentileSample::kRelativeError * p90);

  sample.Clear();
  EXPECT_EQ(sample.Size(), 0U);
  EXPECT_TRUE(std::isnan(sample.P90P95()->first));
  sample.Add(2.5);
  EXPECT_EQ(sample.P90P95()->second, 2.5);
}

// The length over time against a plain sweep of the same intervals: each
// waiting vehicle adds 1 on [join, leave); the observed time starts at the
// warm-up's end.
TEST(QueueLength, TimeAtEachLengthAsAPlainSweep) {
  struct Stay {
    double join;
    double leave;
  };
  // In order (leaves rise with joins), and out of order (one leaves early).
  const std::vector<Stay> inOrder = {{0.0, 3.0}, {1.0, 4.0}, {1.5, 4.5}, {5.0, 6.0}, {8.0, 9.5}};
  const std::vector<Stay> outOfOrder = {{0.0, 3.0}, {1.0, 1.2}, {1.5, 4.5}, {2.0, 2.0 + 1e-9}, {8.0, 9.5}};
  for (const bool ordered : {true, false}) {
    SCOPED_TRACE(ordered ? "in order" : "out of order");
    const std::vector<Stay>& stays = ordered ? inOrder : outOfOrder;
    const double start = 0.5;
    const double end = 10.0;
    TQueueLength queue(ordered);
    // Observation starts between the first and the second join; the clock
    // moves on with a vehicle that does not wait.
    const auto follow = [&queue](double join, double leave) { queue.Follow({&join, 1}, {&leave, 1}); };
    for (const Stay& s : stays) {
      if (&s == &stays[1]) {
        follow(start, start);
        queue.Observe();
      }
      follow(s.join, s.leave);
    }
    follow(end, 0.0);

    // The plain sweep: length at each instant on a fine grid of event times.
    std::vector<double> cuts = {start, end};
    for (const Stay& s : stays) {
      cuts.push_back(s.join);
      cuts.push_back(s.leave);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<double> time(stays.size() + 1, 0.0);
    int longest = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const double a = std::max(cuts[i], start);
      const double b = std::min(cuts[i + 1], end);
      if (!(b > a)) continue;
      const double mid = (a + b) / 2.0;
      int n = 0;
      for (const Stay& s : stays) n += s.join <= mid && mid < s.leave ? 1 : 0;
      time[static_cast<std::size_t>(n)] += b - a;
      longest = std::max(longest, n);
    }
    double total = 0.0;
    for (const double t : time) total += t;
    for (const double p : {0.3, 0.5, 0.8, 0.95, 1.0}) {
      double below = 0.0;
      std::size_t q = 0;
      for (; q < time.size(); ++q) {
        below += time[q];
        if (below >= p * total - 1e-12) break;
      }
      EXPECT_EQ(queue.Percentile(p), static_cast<double>(q)) << p;
    }
    EXPECT_EQ(queue.Longest(), static_cast<double>(longest));
  }
}

// No time observed: no percentile. A ring that wraps and grows many times
// keeps its order.
TEST(QueueLength, EmptyAndLongQueues) {
  TQueueLength empty(true);
  empty.Observe();
  const double zero = 0.0;
  empty.Follow({&zero, 1}, {&zero, 1});
  EXPECT_TRUE(std::isnan(empty.Percentile(0.95)));
  EXPECT_EQ(empty.Longest(), 0.0);

  // 1000 vehicles join one a minute from 0 and each leaves 500 minutes
  // after joining: the length climbs to 500 by minute 500, stays there to
  // 999 and falls to 0 by 1499, when one more arrives and does not wait.
  std::vector<double> arrivals;
  std::vector<double> leaves;
  for (int i = 0; i < 1000; ++i) {
    arrivals.push_back(i);
    leaves.push_back(i + 500.0);
  }
  arrivals.push_back(1500.0);
  leaves.push_back(0.0);
  TQueueLength queue(true);
  queue.Observe();
  queue.Follow(arrivals, leaves);
  EXPECT_EQ(queue.Longest(), 500.0);
  // 1 minute at length 0, 2 at each of 1 .. 499, 501 at 500: half of the
  // 1 500 is reached at 1 + 2n >= 750.
  EXPECT_EQ(queue.Percentile(1.0), 500.0);
  EXPECT_EQ(queue.Percentile(0.5), 375.0);
}

// A first-come-first-served queue's stays, in order, followed as a ring and
// as a heap: the same answers to the last bit, whatever the chunks (one
// vehicle, a few, thousands) and when observation starts, for queues that
// stay short and queues that grow long; negative times and ties included.
TEST(QueueLength, RingAndHeapAgreeOnAnyChunks) {
  struct Case {
    const char* name;
    double meanGap;      // between arrivals
    double meanService;  // one server
    double start;        // clock of the first arrival
    bool halves;         // times in halves: ties abound
  };
  const std::vector<Case> cases = {{"light", 2.0, 1.0, 0.0, false},
                                   {"heavy", 1.0, 0.98, 0.0, false},
                                   {"overloaded", 1.0, 1.5, 0.0, false},
                                   {"negative times", 1.0, 0.9, -3000.0, false},
                                   {"ties", 1.0, 0.9, 0.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStationRandom random(20240611);
    const auto draw = [&](double mean) {
      const double x = -mean * std::log1p(-random.Uniform());
      return c.halves ? std::floor(x * 2.0) / 2.0 : x;
    };
    std::vector<double> arrivals;
    std::vector<double> leaves;  // the service start; the arrival when not waiting
    double clock = c.start;
    double free = c.start;
    for (int i = 0; i < 6000; ++i) {
      clock += draw(c.meanGap);
      const double start = std::max(clock, free);
      free = start + draw(c.meanService);
      arrivals.push_back(clock);
      leaves.push_back(start);
    }
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(chunk);
      TQueueLength ring(true);
      TQueueLength heap(false);
      for (std::size_t from = 0; from < arrivals.size(); from += chunk) {
        const std::size_t n = std::min(chunk, arrivals.size() - from);
        // Observation starts within a chunk for most chunk sizes.
        if (from <= 1000 && 1000 < from + n) {
          const std::size_t warm = 1000 - from;
          for (TQueueLength* q : {&ring, &heap}) {
            q->Follow({arrivals.data() + from, warm}, {leaves.data() + from, warm});
            q->Observe();
            q->Follow({arrivals.data() + 1000, n - warm}, {leaves.data() + 1000, n - warm});
          }
          continue;
        }
        ring.Follow({arrivals.data() + from, n}, {leaves.data() + from, n});
        heap.Follow({arrivals.data() + from, n}, {leaves.data() + from, n});
      }
      EXPECT_EQ(ring.Longest(), heap.Longest());
      for (int k = 1; k <= 100; ++k) EXPECT_EQ(ring.Percentile(k / 100.0), heap.Percentile(k / 100.0)) << k;
    }
  }
}

}  // namespace
