/*
 * Decides how much of a simulation's start to drop, how far a mean can be trusted and how many
 * replications to run next, and checks that the parts of a split study join up. The functions keep
 * no state between calls, so each answer rests on its arguments alone. BatchMeans and
 * NextPrecisionRound take their intervals from StudentInterval, and WelchPlot thins the points of
 * WelchMovingAverage. BatchMeans does not look for a warm-up itself: what MserWarmup finds has to
 * be cut off before the call.
 */
#include "core/statistics/OutputAnalysis.h"

#include "core/statistics/MeanInterval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void CheckConfidence(double confidence) {
  // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
  if (!(confidence > 0.0 && confidence < 1.0)) throw std::invalid_argument("confidence must lie in (0, 1)");
}

struct TMeanSpread {
  double Mean = 0.0;
  double Squares = 0.0;  // sum of squared deviations from Mean
};

// Two passes: the squares of deviations, not of values, so that a large
// mean does not swallow a small spread.
TMeanSpread MeanSpread(std::span<const double> v) {
  TMeanSpread r;
  for (double x : v) r.Mean += x;
  r.Mean /= static_cast<double>(v.size());
  for (double x : v) r.Squares += (x - r.Mean) * (x - r.Mean);
  return r;
}

}  // namespace

TWarmup MserWarmup(std::span<const double> series) {
  const auto m = static_cast<std::int64_t>(series.size()) / kMserBatch;
  TWarmup w;
  // The default verdict is already TooShort: 49 observations make 9 batches and return here.
  if (m < kMserMinimumBatches) return w;

  std::vector<double> z(static_cast<std::size_t>(m));
  for (std::int64_t j = 0; j < m; ++j) {
    double sum = 0.0;
    for (std::int64_t k = 0; k < kMserBatch; ++k) sum += series[static_cast<std::size_t>(j * kMserBatch + k)];
    z[static_cast<std::size_t>(j)] = sum / static_cast<double>(kMserBatch);
  }

  // Every MSER(d) in one backward pass: Welford's update adds batch d to the
  // mean and squared deviations of batches d + 1 .. m - 1, stable where sums
  // of squares would cancel.
  const std::int64_t last = m / 2;
  // One slot for each cut d = 0 .. m / 2, so m = 10 needs six.
  std::vector<double> mser(static_cast<std::size_t>(last + 1));
  double mean = 0.0;
  double squares = 0.0;
  for (std::int64_t j = m - 1; j >= 0; --j) {
    const double count = static_cast<double>(m - j);
    const double x = z[static_cast<std::size_t>(j)];
    const double delta = x - mean;
    mean += delta / count;
    // Uses the deviation from the old mean times that from the new one. With last batches 3, 1: x
    // = 1 leaves mean 1 and squares 0, then x = 3 has delta 2, mean 2 and squares 2 * 1 = 2, so
    // its MSER is 2 / 4 = 0.5.
    squares += delta * (x - mean);
    // Later cuts enter the running sums but are not candidates: the last batch alone has squares 0
    // and would otherwise always be among the minima.
    if (j <= last) mser[static_cast<std::size_t>(j)] = squares / (count * count);
  }

  std::int64_t best = 0;
  for (std::int64_t d = 1; d <= last; ++d) {
    // Strictly less, so equal minima keep the shortest warm-up; a constant series gives d = 0.
    if (mser[static_cast<std::size_t>(d)] < mser[static_cast<std::size_t>(best)]) best = d;
  }
  w.Batches = best;
  w.Observations = best * kMserBatch;
  w.StandardError = mser[static_cast<std::size_t>(best)];
  w.Verdict = best == last ? TWarmupVerdict::Unsettled : TWarmupVerdict::Found;
  return w;
}

std::vector<double> WelchMovingAverage(std::span<const double> series, std::int64_t window) {
  if (window < 0) throw std::invalid_argument("the window must not be negative");
  const auto n = static_cast<std::int64_t>(series.size());
  if (n <= window) return {};
  // Prefix sums in long double: a window's sum is a difference of two, and
  // the extra bits keep it exact enough for series of millions of points.
  std::vector<long double> prefix(static_cast<std::size_t>(n + 1));
  // prefix[i] is the sum of the first i values, so the values first .. end - 1 sum to prefix[end]
  // - prefix[first].
  prefix[0] = 0.0L;
  for (std::int64_t i = 0; i < n; ++i) {
    prefix[static_cast<std::size_t>(i + 1)] = prefix[static_cast<std::size_t>(i)] + series[static_cast<std::size_t>(i)];
  }
  std::vector<double> average(static_cast<std::size_t>(n - window));
  for (std::int64_t i = 1; i <= n - window; ++i) {
    // The end needs no such shrinking: i stops at n - window, so i + half never passes n. For 1 2
    // 3 4 10 with window 1, i = 4 has half = 1, first = 2, end = 5 and gives (20 - 3) / 3 = 17/3.
    const std::int64_t half = std::min(i - 1, window);  // points either side of point i
    const auto first = static_cast<std::size_t>(i - 1 - half);
    const auto end = static_cast<std::size_t>(i + half);  // one past the last, 0-based
    average[static_cast<std::size_t>(i - 1)] =
        static_cast<double>((prefix[end] - prefix[first]) / static_cast<long double>(2 * half + 1));
  }
  return average;
}

TWelchPlot WelchPlot(std::span<const double> series, std::span<const std::int64_t> positions) {
  if (positions.size() != series.size()) throw std::invalid_argument("one position for each observation");
  TWelchPlot plot;
  if (series.empty()) return plot;
  // Below 100 observations the window is 0 and the average is the series itself.
  plot.Window = static_cast<std::int64_t>(series.size() / 100);
  const std::vector<double> average = WelchMovingAverage(series, plot.Window);
  // At least 1, or the loop below would never advance.
  const std::size_t step = std::max<std::size_t>(1, average.size() / kWelchPlotPoints);
  for (std::size_t i = 0; i < average.size(); i += step) plot.Points.emplace_back(positions[i], average[i]);
  // The stride may step over the last point: with 9 900 points and step 4 the loop ends at index 9
  // 896, so index 9 899 is added here.
  if (!average.empty() && (average.size() - 1) % step != 0) {
    plot.Points.emplace_back(positions[average.size() - 1], average.back());
  }
  return plot;
}

std::int64_t ChooseBatchCount(std::int64_t observations) {
  if (observations < kMinimumBatches) throw std::invalid_argument("batch means need at least 20 observations");
  std::int64_t best = kMinimumBatches;
  for (std::int64_t b = kMinimumBatches + 1; b <= kMaximumBatches; ++b) {
    // For 59 observations 20 batches would drop 19 and 29 drop only 1, so 29 is chosen.
    if (observations % b < observations % best) best = b;
  }
  return best;
}

TBatchMeans BatchMeans(std::span<const double> observations, double confidence, std::int64_t batches) {
  CheckConfidence(confidence);
  const auto n = static_cast<std::int64_t>(observations.size());
  if (batches == 0) batches = ChooseBatchCount(n);
  // One batch has no spread to estimate from, and more batches than observations would make the
  // batch size 0.
  if (batches < 2 || batches > n) throw std::invalid_argument("batch means need 2 to n batches");

  TBatchMeans r;
  r.BatchSize = n / batches;
  r.Unused = n % batches;
  r.Means.resize(static_cast<std::size_t>(batches));
  for (std::int64_t j = 0; j < batches; ++j) {
    // With 103 observations in 20 batches, the size is 5 and 3 are unused: batch 0 takes indices 3
    // to 7 and batch 19 takes 98 to 102.
    const auto batch = observations.subspan(static_cast<std::size_t>(r.Unused + j * r.BatchSize),
                                            static_cast<std::size_t>(r.BatchSize));
    r.Means[static_cast<std::size_t>(j)] =
        std::accumulate(batch.begin(), batch.end(), 0.0) / static_cast<double>(r.BatchSize);
  }

  const TMeanInterval interval = StudentInterval(r.Means, confidence);
  r.Mean = interval.Mean;
  r.HalfWidth = interval.HalfWidth;
  r.Lower = interval.Lower;
  r.Upper = interval.Upper;
  // StudentInterval does not return the sum of squares that the lag-1 ratio divides by.
  const TMeanSpread s = MeanSpread(r.Means);

  double lagged = 0.0;
  for (std::size_t j = 0; j + 1 < r.Means.size(); ++j) lagged += (r.Means[j] - s.Mean) * (r.Means[j + 1] - s.Mean);
  // Batch means all alike show no correlation to warn about.
  r.Lag1 = s.Squares > 0.0 ? lagged / s.Squares : 0.0;
  r.CorrelationTooHigh = r.Lag1 > kBatchLag1Limit;
  return r;
}

TPrecisionStep NextPrecisionRound(std::span<const double> values, const TPrecisionRule& rule) {
  CheckConfidence(rule.Confidence);
  if (!(rule.Relative > 0.0)) throw std::invalid_argument("the relative precision must be positive");
  if (rule.FirstRound < 2) throw std::invalid_argument("the first round needs at least 2 replications");
  if (rule.Maximum < rule.FirstRound) throw std::invalid_argument("the maximum is below the first round");
  if (rule.MinimumRound < 1) throw std::invalid_argument("a round adds at least 1 replication");

  TPrecisionStep step;
  const auto n = static_cast<std::int64_t>(values.size());
  step.Replications = n;
  // Adding up to FirstRound cannot pass Maximum, which was checked to be no smaller.
  if (n < rule.FirstRound) {
    step.Mean = kNaN;
    step.HalfWidth = kNaN;
    step.Add = rule.FirstRound - n;
    return step;
  }
  const TMeanInterval interval = StudentInterval(values, rule.Confidence);
  const double count = static_cast<double>(n);
  step.Mean = interval.Mean;
  step.HalfWidth = interval.HalfWidth;
  const double target = rule.Relative * std::fabs(step.Mean);
  // False for a NaN half-width. With a mean of 0 the target is 0, reached only when the half-width
  // is 0 as well.
  step.Reached = step.HalfWidth <= target;
  if (step.Reached || n >= rule.Maximum) return step;

  // In doubles: the ratio can be huge or infinite (mean 0) or NaN, and any of
  // these sends the next round to the maximum.
  const double ratio = step.HalfWidth / target;
  // With n = 10, mean 100, half-width 2 and Relative 0.01, the target is 1 and the ratio 2, so 40
  // are needed and 30 added.
  const double needed = std::ceil(count * ratio * ratio);
  const std::int64_t room = rule.Maximum - n;
  std::int64_t add = room;
  // Compared as doubles before the cast, since converting an infinite, NaN or too large double to
  // an integer is undefined. NaN fails the test and leaves add at room.
  if (needed - count < static_cast<double>(room)) add = static_cast<std::int64_t>(needed) - n;
  // The cap comes last because MinimumRound may exceed the room left; room is at least 1 here, so
  // a step not yet reached always adds something.
  step.Add = std::min(std::max(add, rule.MinimumRound), room);
  return step;
}

std::vector<std::size_t> OrderParts(std::span<const TPartRange> parts) {
  for (const auto& p : parts) {
    if (p.Count < 1) throw EMergeError(p.Name + ": holds no replications", {p.Name});
    if (p.First < 1) throw EMergeError(p.Name + ": replications are counted from 1", {p.Name});
  }
  std::vector<std::size_t> order(parts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so parts with the same First are named in the error in the order given.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return parts[a].First < parts[b].First; });
  // Comparing neighbours is enough: each pair that passes has b starting exactly where a ends, so
  // the parts so far form one unbroken range. Writing k + 1 < size also lets an empty list
  // through.
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const TPartRange& a = parts[order[k]];
    const TPartRange& b = parts[order[k + 1]];
    const std::int64_t end = a.First + a.Count;  // one past a's last
    if (b.First < end) {
      // The overlap ends with whichever part ends first: 1 to 10 and 5 to 7 share 5 to 7.
      const std::int64_t last = std::min(end, b.First + b.Count) - 1;
      throw EMergeError(a.Name + " and " + b.Name + " overlap: both hold replications " + std::to_string(b.First) +
                            " to " + std::to_string(last),
                        {a.Name, b.Name});
    }
    if (b.First > end) {
      throw EMergeError("replications " + std::to_string(end) + " to " + std::to_string(b.First - 1) +
                            " are in no part, between " + a.Name + " and " + b.Name,
                        {a.Name, b.Name});
    }
  }
  return order;
}
