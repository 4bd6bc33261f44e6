#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/Exceptions.h"

// Output analysis of a simulation: how much of the start to leave out, and
// how far a mean can be trusted. Pure functions of the numbers given; the
// same numbers in the same order give the same bits, whatever the threads.

// ---------------------------------------------------------------------------
// Warm-up by MSER-5 (White, 1997).
//
// The series (say the mean over replications of each vehicle's time in
// system, in arrival order) is cut into m = n / 5 batches of five; a last
// incomplete batch is left out. For d = 0 .. m / 2 batches cut at the start,
//   MSER(d) = sum over j >= d of (Z_j - mean of Z_d..Z_m-1)^2 / (m - d)^2
// where Z_j are the batch means; the d with the smallest MSER (the first of
// equal ones) is the truncation point, d * 5 observations.
//
// Example: 100 observations at 10, then 900 around 0 (noise of unit
// variance) give Observations = 100 (or within a batch or two of it).

enum class TWarmupVerdict {
  Found,     // Observations is the warm-up
  TooShort,  // fewer than kMserMinimumBatches batches
  Unsettled  // the minimum lies at the end of the first half: the series may not have settled
};

inline constexpr std::int64_t kMserBatch = 5;
// Below 10 batches the second half holds fewer than five batch means, whose
// spread is too rough to rank truncation points by.
inline constexpr std::int64_t kMserMinimumBatches = 10;

struct TWarmup {
  TWarmupVerdict Verdict = TWarmupVerdict::TooShort;
  std::int64_t Observations = 0;  // d * 5; with a verdict other than Found, where the minimum lay (0 when too short)
  std::int64_t Batches = 0;       // d
  double StandardError = 0.0;     // MSER(d): the squared standard error of the kept mean, in the series' units squared
  bool Found() const { return Verdict == TWarmupVerdict::Found; }
};

// O(n) time, O(n / 5) memory. NaN in the series gives NaN standard errors and
// an unspecified d; callers pass finite values.
TWarmup MserWarmup(std::span<const double> series);

// ---------------------------------------------------------------------------
// Welch's moving average (Welch, 1983) with window w >= 0, for the Welch
// plot: point i (from 1) of the result is
//   the mean of Y_(i-w) .. Y_(i+w)        for i = w + 1 .. n - w
//   the mean of Y_1 .. Y_(2i-1)            for i = 1 .. w (the window shrinks
//                                          to fit the start)
// so the result has n - w points (none when n <= w).
//
// Example: Y = 1 2 3 4 10, w = 1  ->  1, 2, 3, 17/3.
std::vector<double> WelchMovingAverage(std::span<const double> series, std::int64_t window);

// Welch's plot as drawn: the moving average over a window of a hundredth of
// the series, w = n / 100, and of its n - w points every s-th from the
// first, s = max(1, (n - w) / kWelchPlotPoints), and the last. A few
// thousand points draw the line as well as millions, and fast.
//
// Example: n = 10 000 gives w = 100, s = 4: points 1, 5, .., 9 897 and
// 9 900 of the average, 2 476 in all.
inline constexpr std::size_t kWelchPlotPoints = 2000;

struct TWelchPlot {
  std::int64_t Window = 0;                        // w
  std::vector<std::pair<double, double>> Points;  // (position, average)
};

// `positions` are the observations' places on the plot's x axis (say their
// arrival numbers), one for each. Throws std::invalid_argument when the two
// lengths differ.
TWelchPlot WelchPlot(std::span<const double> series, std::span<const std::int64_t> positions);

// ---------------------------------------------------------------------------
// Batch means on one long run's observations after the warm-up.
//
// The observations are cut into B equal batches of b = n / B; the n mod B
// observations left over are dropped from the start, next to the warm-up,
// where any bias left is largest. The interval is Student's t on the B batch
// means with B - 1 degrees of freedom. The lag-1 autocorrelation of the batch
// means is
//   r1 = sum_(j=1..B-1) (Z_j - Z)(Z_(j+1) - Z) / sum_(j=1..B) (Z_j - Z)^2
// (0 when every batch mean is the same); above kBatchLag1Limit the batches
// are too short for the interval to be trusted.
//
// Even with independent batch means r1 exceeds 0.2 about once in ten with 30
// batches (its spread is about 1 / sqrt(B)), so the flag is a warning, not a
// test.

inline constexpr std::int64_t kMinimumBatches = 20;
inline constexpr std::int64_t kMaximumBatches = 30;
inline constexpr double kBatchLag1Limit = 0.2;

struct TBatchMeans {
  std::vector<double> Means;   // B batch means in order
  std::int64_t BatchSize = 0;  // b
  std::int64_t Unused = 0;     // observations dropped at the start, n mod B
  double Mean = 0.0;           // of the batch means
  double HalfWidth = 0.0;
  double Lower = 0.0;
  double Upper = 0.0;
  double Lag1 = 0.0;                // r1
  bool CorrelationTooHigh = false;  // r1 > kBatchLag1Limit
};

// The B in [20, 30] that drops fewest observations; of equal ones the
// smallest (longer batches are less correlated). n >= 20.
std::int64_t ChooseBatchCount(std::int64_t observations);

// batches 0: ChooseBatchCount; otherwise 2 <= batches <= n. Confidence in
// (0, 1). Throws std::invalid_argument when these do not hold.
TBatchMeans BatchMeans(std::span<const double> observations, double confidence, std::int64_t batches = 0);

// ---------------------------------------------------------------------------
// Precision on demand: replications are added in rounds until the half-width
// of the mean is at most Relative * |mean|, or until Maximum replications.
//
// The rule, given the n replication values so far (in replication order):
//   n < FirstRound          add FirstRound - n (a first look needs enough
//                           values for the half-width to mean something)
//   h <= Relative * |mean|  reached, add nothing
//   n >= Maximum            not reached, add nothing
//   otherwise               add max(MinimumRound, ceil(n (h / (Relative |mean|))^2) - n),
//                           the classic estimate of the count at which the
//                           half-width shrinks to the target as 1 / sqrt(n)
// and every addition is capped so that n never passes Maximum. A mean of 0,
// or a NaN among the values, makes the estimate infinite: the next round goes
// to Maximum. The rule reads only the values, so the rounds, and the result,
// do not depend on how many threads ran them.
struct TPrecisionRule {
  double Confidence = 0.95;        // in (0, 1)
  double Relative = 0.01;          // REL > 0
  std::int64_t Maximum = 1000;     // >= FirstRound
  std::int64_t FirstRound = 10;    // >= 2
  std::int64_t MinimumRound = 10;  // >= 1
};

struct TPrecisionStep {
  std::int64_t Replications = 0;  // n
  double Mean = 0.0;              // NaN with fewer than FirstRound values
  double HalfWidth = 0.0;         // NaN with fewer than FirstRound values
  bool Reached = false;
  std::int64_t Add = 0;  // replications of the next round; 0: stop
};

// Throws std::invalid_argument when the rule is outside the ranges above.
TPrecisionStep NextPrecisionRound(std::span<const double> values, const TPrecisionRule& rule);

// ---------------------------------------------------------------------------
// A study run in parts (replications First .. First + Count - 1 each) is
// merged into the replications one run would have made. The parts may come
// in any order; together they must cover one unbroken range, each exactly
// once, and each must hold a record for every one of its replications, in
// order. Any record type serves: `replicationOf(record)` gives its number,
// by default the member Replication (as the study results have).

struct EMergeError : public Exception {
  EMergeError(const std::string& message, std::vector<std::string> parts)
      : Exception(message), Parts(std::move(parts)) {}
  std::vector<std::string> Parts;  // the names of the parts at fault
};

template <class Record>
struct TPart {
  std::string Name;  // what the messages call it, e.g. its file name
  std::int64_t First = 1;
  std::int64_t Count = 0;
  std::vector<Record> Records;
};

struct TPartRange {
  std::string Name;
  std::int64_t First = 1;
  std::int64_t Count = 0;
};

// The parts' indices in replication order. Throws EMergeError naming the
// parts when one is empty, two overlap or a gap lies between two.
std::vector<std::size_t> OrderParts(std::span<const TPartRange> parts);

struct TReplicationMember {
  template <class Record>
  auto operator()(const Record& r) const {
    return r.Replication;
  }
};

// Throws EMergeError naming the part whose records do not match its range,
// and as OrderParts.
template <class Record, class ReplicationOf = TReplicationMember>
std::vector<Record> MergeParts(std::vector<TPart<Record>> parts, ReplicationOf replicationOf = {}) {
  std::vector<TPartRange> ranges;
  ranges.reserve(parts.size());
  std::size_t total = 0;
  for (const auto& p : parts) {
    if (p.Records.size() != static_cast<std::size_t>(std::max<std::int64_t>(p.Count, 0))) {
      throw EMergeError(p.Name + ": " + std::to_string(p.Records.size()) + " replication records for " +
                            std::to_string(p.Count) + " replications",
                        {p.Name});
    }
    for (std::size_t i = 0; i < p.Records.size(); ++i) {
      const auto expected = p.First + static_cast<std::int64_t>(i);
      if (static_cast<std::int64_t>(replicationOf(p.Records[i])) != expected) {
        throw EMergeError(p.Name + ": replication " + std::to_string(replicationOf(p.Records[i])) +
                              " where replication " + std::to_string(expected) + " was expected",
                          {p.Name});
      }
    }
    ranges.push_back({p.Name, p.First, p.Count});
    total += p.Records.size();
  }
  std::vector<Record> merged;
  merged.reserve(total);
  for (std::size_t i : OrderParts(ranges)) {
    for (auto& r : parts[i].Records) merged.push_back(std::move(r));
  }
  return merged;
}
