#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/statistics/OutputAnalysis.h"

namespace {

// A stationary AR(1) series X_t = mean + phi (X_(t-1) - mean) + e_t with
// e_t ~ N(0, 1), started from its stationary law so that it needs no warm-up.
std::vector<double> Ar1(std::size_t n, double phi, double mean, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(n);
  double deviation = normal(engine) / std::sqrt(1.0 - phi * phi);
  for (auto& v : x) {
    v = mean + deviation;
    deviation = phi * deviation + normal(engine);
  }
  return x;
}

// The lag-1 correlation of consecutive means of b points of a stationary
// AR(1) series: Cov(S_1, S_2) / Var(S) for the sums S of two adjacent
// batches, with Var(S) = b + 2 sum_(k<b) (b - k) phi^k (in units of the
// series' variance) written in closed form.
double Ar1BatchLag1(double phi, int b) {
  const double q = 1.0 - std::pow(phi, b);
  const double covariance = phi * q * q / ((1.0 - phi) * (1.0 - phi));
  const double variance = b * (1.0 + phi) / (1.0 - phi) - 2.0 * phi * q / ((1.0 - phi) * (1.0 - phi));
  return covariance / variance;
}

// ---------------------------------------------------------------------------
// MSER-5

// A transient bias(i) added to noise of standard deviation sigma around a level.
struct TTransientCase {
  const char* Name;
  std::size_t Length;
  double Level;
  double Sigma;
  std::function<double(double)> Bias;
};

void PrintTo(const TTransientCase& c, std::ostream* os) {
  *os << c.Name << " {" << c.Length << " points, sigma " << c.Sigma << "}";
}

class MserTransient : public ::testing::TestWithParam<TTransientCase> {};

// MSER keeps cutting batch d while its mean lies further from the rest than
// sqrt(2) times the spread of a batch mean (the derivative of
// log MSER(d) = -(Z_d - mean)^2 / SS + 2 / (m - d) is negative), i.e. while
// the bias exceeds sqrt(2 / 5) sigma ~ 0.63 sigma. The chosen K is accepted
// from where the bias falls to 1.5 sigma (the noise of a few batch means can
// end the cut earlier) up to where it falls to 0.3 sigma plus 100
// observations: past the transient log MSER drifts upwards by 1 / (m - d) a
// batch with a spread of sqrt(2) / (m - d), so a minimum 20 batches further on
// needs a three-sigma excursion.
TEST_P(MserTransient, FindsTheEndOfTheTransient) {
  const TTransientCase& c = GetParam();
  std::mt19937_64 engine(20261216);
  std::normal_distribution<double> normal(0.0, c.Sigma);
  std::vector<double> series(c.Length);
  for (std::size_t i = 0; i < series.size(); ++i) series[i] = c.Level + c.Bias(static_cast<double>(i)) + normal(engine);

  std::int64_t low = 0;
  while (std::fabs(c.Bias(static_cast<double>(low))) > 1.5 * c.Sigma) ++low;
  std::int64_t high = 0;
  while (std::fabs(c.Bias(static_cast<double>(high))) > 0.3 * c.Sigma) ++high;
  high += 100;

  const TWarmup w = MserWarmup(series);
  ASSERT_EQ(w.Verdict, TWarmupVerdict::Found);
  EXPECT_EQ(w.Observations, 5 * w.Batches);
  EXPECT_GE(w.Observations, low);
  EXPECT_LE(w.Observations, high);
}

double Linear(double i, double amplitude, double length) { return i < length ? amplitude * (1.0 - i / length) : 0.0; }

INSTANTIATE_TEST_SUITE_P(
    Cases, MserTransient,
    ::testing::Values(
        TTransientCase{"NoTransient", 5000, 3.0, 1.0, [](double) { return 0.0; }},
        TTransientCase{"LinearDecay200", 5000, 0.0, 1.0, [](double i) { return Linear(i, 10.0, 200.0); }},
        TTransientCase{"LinearDecay1000", 10000, 0.0, 1.0, [](double i) { return Linear(i, 5.0, 1000.0); }},
        TTransientCase{"LinearRiseFromEmpty", 8000, 40.0, 4.0, [](double i) { return Linear(i, -30.0, 500.0); }},
        TTransientCase{"ExponentialDecay", 5000, 0.0, 1.0, [](double i) { return 10.0 * std::exp(-i / 100.0); }},
        TTransientCase{"ExponentialSmallNoise", 20000, 100.0, 0.1,
                       [](double i) { return -5.0 * std::exp(-i / 800.0); }},
        TTransientCase{"StepDown", 3000, 1.0, 0.5, [](double i) { return i < 400.0 ? 4.0 : 0.0; }}),
    [](const ::testing::TestParamInfo<TTransientCase>& info) { return std::string(info.param.Name); });

// The backward pass against MSER(d) computed from scratch for every d.
TEST(Mser, MatchesTheDefinitionComputedDirectly) {
  for (std::uint64_t seed : {1, 2, 3}) {
    std::vector<double> series = Ar1(1003, 0.7, 1e6, seed);  // a large level: deviations must not cancel
    for (std::size_t i = 0; i < 150; ++i) series[i] += 3.0 * (1.0 - i / 150.0);
    const std::size_t m = series.size() / 5;
    std::vector<double> z(m);
    for (std::size_t j = 0; j < m; ++j) {
      z[j] = (series[5 * j] + series[5 * j + 1] + series[5 * j + 2] + series[5 * j + 3] + series[5 * j + 4]) / 5.0;
    }
    std::size_t best = 0;
    double bestValue = std::numeric_limits<double>::infinity();
    for (std::size_t d = 0; d <= m / 2; ++d) {
      double mean = 0.0;
      for (std::size_t j = d; j < m; ++j) mean += z[j];
      mean /= static_cast<double>(m - d);
      double squares = 0.0;
      for (std::size_t j = d; j < m; ++j) squares += (z[j] - mean) * (z[j] - mean);
      const double value = squares / static_cast<double>((m - d) * (m - d));
      if (value < bestValue) {
        bestValue = value;
        best = d;
      }
    }
    const TWarmup w = MserWarmup(series);
    EXPECT_EQ(w.Batches, static_cast<std::int64_t>(best)) << "seed " << seed;
    EXPECT_NEAR(w.StandardError, bestValue, 1e-9 * bestValue) << "seed " << seed;
  }
}

TEST(Mser, SaysTooShortToTell) {
  std::mt19937_64 engine(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> noise(54);
  for (auto& v : noise) v = normal(engine);

  // 54 points are 10 batches and a remainder; 49 are 9.
  EXPECT_NE(MserWarmup(noise).Verdict, TWarmupVerdict::TooShort);
  EXPECT_EQ(MserWarmup(std::span(noise).first(49)).Verdict, TWarmupVerdict::TooShort);
  EXPECT_EQ(MserWarmup({}).Verdict, TWarmupVerdict::TooShort);
  EXPECT_FALSE(MserWarmup(std::span(noise).first(49)).Found());

  // A steady upward trend never settles: every cut at the start lowers the
  // spread of what is left, so the minimum sits at the end of the first half.
  std::vector<double> trend(10000);
  for (std::size_t i = 0; i < trend.size(); ++i) trend[i] = 0.01 * static_cast<double>(i) + normal(engine);
  const TWarmup rising = MserWarmup(trend);
  EXPECT_EQ(rising.Verdict, TWarmupVerdict::Unsettled);
  EXPECT_EQ(rising.Batches, 1000);
  EXPECT_FALSE(rising.Found());

  // A transient that lasts the whole run.
  std::vector<double> decay(4000);
  for (std::size_t i = 0; i < decay.size(); ++i)
    decay[i] = Linear(static_cast<double>(i), 20.0, 4000.0) + normal(engine);
  EXPECT_EQ(MserWarmup(decay).Verdict, TWarmupVerdict::Unsettled);
}

TEST(Mser, ConstantSeriesNeedsNoWarmup) {
  const std::vector<double> flat(1000, 2.5);
  const TWarmup w = MserWarmup(flat);
  EXPECT_EQ(w.Verdict, TWarmupVerdict::Found);
  EXPECT_EQ(w.Observations, 0);
  EXPECT_EQ(w.StandardError, 0.0);
}

// ---------------------------------------------------------------------------
// Welch's moving average

TEST(Welch, MovingAverageByHand) {
  const std::vector<double> y = {1, 2, 3, 4, 10, 6, 8};
  struct TCase {
    std::int64_t Window;
    std::vector<double> Expected;
  };
  const TCase cases[] = {
      {0, {1, 2, 3, 4, 10, 6, 8}},
      // (1), (1+2+3)/3, (2+3+4)/3, (3+4+10)/3, (4+10+6)/3, (10+6+8)/3
      {1, {1, 2, 3, 17.0 / 3, 20.0 / 3, 8}},
      // (1), (1+2+3)/3, then windows of five: 20/5, 25/5, 31/5
      {2, {1, 2, 4, 5, 31.0 / 5}},
      // (1), (1+2+3)/3, (1+..+10)/5, then the full window of seven, 34/7
      {3, {1, 2, 4, 34.0 / 7}},
      {6, {1}},
      {7, {}},
      {9, {}},
  };
  for (const TCase& c : cases) {
    const std::vector<double> average = WelchMovingAverage(y, c.Window);
    ASSERT_EQ(average.size(), c.Expected.size()) << "w = " << c.Window;
    for (std::size_t i = 0; i < average.size(); ++i) {
      EXPECT_NEAR(average[i], c.Expected[i], 1e-14) << "w = " << c.Window << ", point " << i + 1;
    }
  }
  EXPECT_THROW(WelchMovingAverage(y, -1), std::invalid_argument);
}

// The plot's reduction: w = n / 100 and every s-th average with the last.
// On a straight line y = i / 2 every average is the line itself, so each
// point must be (position of observation i, i / 2) for the i kept.
struct WelchPlotCase {
  std::string Name;
  std::int64_t Observations;
  std::int64_t Window;
  std::int64_t Step;
  std::int64_t Points;  // the last average included
};
void PrintTo(const WelchPlotCase& c, std::ostream* os) { *os << c.Name; }

class WelchPlotReduction : public ::testing::TestWithParam<WelchPlotCase> {};

TEST_P(WelchPlotReduction, KeepsEverySthAverageAndTheLast) {
  const WelchPlotCase& c = GetParam();
  std::vector<double> line;
  std::vector<std::int64_t> positions;
  for (std::int64_t i = 0; i < c.Observations; ++i) {
    line.push_back(0.5 * static_cast<double>(i));
    positions.push_back(10 * i + 3);
  }
  const TWelchPlot plot = WelchPlot(line, positions);
  EXPECT_EQ(plot.Window, c.Window);
  ASSERT_EQ(static_cast<std::int64_t>(plot.Points.size()), c.Points);
  const std::int64_t averages = c.Observations - c.Window;
  for (std::size_t k = 0; k < plot.Points.size(); ++k) {
    const std::int64_t i = k + 1 == plot.Points.size() ? averages - 1 : static_cast<std::int64_t>(k) * c.Step;
    EXPECT_EQ(plot.Points[k].first, static_cast<double>(10 * i + 3)) << "point " << k;
    EXPECT_EQ(plot.Points[k].second, 0.5 * static_cast<double>(i)) << "point " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WelchPlotReduction,
                         ::testing::Values(WelchPlotCase{"Empty", 0, 0, 1, 0},
                                           // Fewer than 100: no averaging, every point.
                                           WelchPlotCase{"Short", 7, 0, 1, 7},
                                           // 3 961 averages: still one in one, the last among them.
                                           WelchPlotCase{"JustUnderTwoSteps", 4001, 40, 1, 3961},
                                           // The header's example: 1, 5, .., 9 897, then 9 900.
                                           WelchPlotCase{"TenThousand", 10000, 100, 4, 2476},
                                           // 12 222 averages, every sixth up to 12 217, then 12 222.
                                           WelchPlotCase{"LastOffTheStep", 12345, 123, 6, 2038},
                                           // 4 001 averages two apart: the last is on the step.
                                           WelchPlotCase{"LastOnTheStep", 4041, 40, 2, 2001},
                                           // 990 000 averages, 495 apart, then the last.
                                           WelchPlotCase{"AMillion", 1000000, 10000, 495, 2001}),
                         [](const ::testing::TestParamInfo<WelchPlotCase>& info) { return info.param.Name; });

TEST(WelchPlot, WantsAPositionForEachObservation) {
  const std::vector<double> y = {1, 2, 3};
  const std::vector<std::int64_t> positions = {1, 2};
  EXPECT_THROW(WelchPlot(y, positions), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Batch means

TEST(BatchMeans, SmallCaseByHand) {
  // 7 observations in 3 batches of 2: the first is dropped, next to the
  // warm-up. Batch means 2, 3, 7, mean 4, squared deviations 4 + 1 + 9 = 14,
  // s^2 = 7, t(2, 0.975) = 4.302652729749464, h = t sqrt(7 / 3);
  // r1 = ((2 - 4)(3 - 4) + (3 - 4)(7 - 4)) / 14 = -1 / 14.
  const std::vector<double> x = {100, 1, 3, 2, 4, 6, 8};
  const TBatchMeans b = BatchMeans(x, 0.95, 3);
  EXPECT_EQ(b.BatchSize, 2);
  EXPECT_EQ(b.Unused, 1);
  EXPECT_EQ(b.Means, (std::vector<double>{2, 3, 7}));
  EXPECT_DOUBLE_EQ(b.Mean, 4.0);
  EXPECT_NEAR(b.HalfWidth, 6.572410607728333, 1e-12);
  EXPECT_DOUBLE_EQ(b.Lower, b.Mean - b.HalfWidth);
  EXPECT_DOUBLE_EQ(b.Upper, b.Mean + b.HalfWidth);
  EXPECT_NEAR(b.Lag1, -1.0 / 14.0, 1e-15);
  EXPECT_FALSE(b.CorrelationTooHigh);

  const std::vector<double> same(40, 1.5);
  const TBatchMeans flat = BatchMeans(same, 0.95);
  EXPECT_EQ(flat.HalfWidth, 0.0);
  EXPECT_EQ(flat.Lag1, 0.0);

  EXPECT_THROW(BatchMeans(x, 0.95, 8), std::invalid_argument);
  EXPECT_THROW(BatchMeans(x, 0.95, 1), std::invalid_argument);
  EXPECT_THROW(BatchMeans(x, 0.95), std::invalid_argument);  // fewer than 20
  EXPECT_THROW(BatchMeans(x, 1.0, 3), std::invalid_argument);
}

TEST(BatchMeans, ChoosesTheCountThatWastesFewest) {
  struct TCase {
    std::int64_t Observations;
    std::int64_t Batches;
  };
  // Remainders worked out for every B in 20 .. 30.
  const TCase cases[] = {
      {20, 20},       // only 20 fits
      {21, 21},       // 1 left over with 20, none with 21
      {30, 30},       // remainders 10, 9, ..., 1, 0
      {45, 22},       // remainders 5, 3, 1, then 22 and down to 15
      {59, 29},       // remainders 19, 17, ..., 3, 1, 29
      {600, 20},      // 20, 24, 25 and 30 all divide it: the longest batches
      {1000003, 20},  // remainder 3 with 20 and 25, more with the others
  };
  for (const TCase& c : cases) EXPECT_EQ(ChooseBatchCount(c.Observations), c.Batches) << c.Observations;
  EXPECT_THROW(ChooseBatchCount(19), std::invalid_argument);
}

// With 2000 batches r1 has a spread of about sqrt((1 - r^2) / 2000) <= 0.023
// and a bias of about -(1 + 3 r) / 2000; 0.1 is over four spreads.
TEST(BatchMeans, Lag1OfAnAr1SeriesMatchesTheory) {
  struct TCase {
    double Phi;
    int BatchSize;
  };
  const TCase cases[] = {{0.0, 10}, {0.5, 1}, {0.9, 1}, {0.9, 5}, {0.9, 50}, {0.99, 20}, {-0.6, 1}};
  std::uint64_t seed = 100;
  for (const TCase& c : cases) {
    const std::int64_t batches = 2000;
    const std::vector<double> x = Ar1(static_cast<std::size_t>(batches * c.BatchSize), c.Phi, 10.0, ++seed);
    const TBatchMeans b = BatchMeans(x, 0.95, batches);
    EXPECT_NEAR(b.Lag1, Ar1BatchLag1(c.Phi, c.BatchSize), 0.1) << "phi " << c.Phi << ", b " << c.BatchSize;
  }
}

// 400 series of phi = 0.9 in 30 batches.
// Batches of one point: r1 is about 0.9 - (1 + 4 * 0.9) / 30 ~ 0.75; so
// short a series this near a unit root spreads r1 well beyond its asymptotic
// sqrt((1 - 0.81) / 30) ~ 0.08, with a long left tail. Allowing a spread of
// 0.15, Cantelli's inequality bounds P(r1 <= 0.2) by
// 0.15^2 / (0.15^2 + 0.55^2) ~ 0.07: 28 of 400 escape the flag on average,
// 43 at three binomial standard deviations, so at least 355 must be flagged.
// Batches of 1000 points: the batch means' correlation is 0.005, and r1 of
// 30 independent values is about N(-1/30, 28/900), above 0.2 with
// probability P(Z > 1.29) ~ 0.10; the binomial band for 400 series reaches
// 0.14 at three standard deviations, and 0.18 leaves room for r1's skew at
// 30 values.
TEST(BatchMeans, FlagsShortBatchesOfACorrelatedSeries) {
  int shortFlagged = 0;
  int longFlagged = 0;
  const int series = 400;
  for (int k = 0; k < series; ++k) {
    shortFlagged += BatchMeans(Ar1(30, 0.9, 0.0, 5000 + k), 0.95, 30).CorrelationTooHigh;
    longFlagged += BatchMeans(Ar1(30000, 0.9, 0.0, 9000 + k), 0.95, 30).CorrelationTooHigh;
  }
  EXPECT_GE(shortFlagged, 355);
  EXPECT_LE(longFlagged, 0.18 * series);
}

// 1000 series of 20000 points of AR(1) with phi = 0.9 and mean 5, in the 20
// batches of 1000 that ChooseBatchCount gives. The batch means' correlation
// is 0.005, which inflates the variance of the mean by about 1 % and lowers
// the coverage to about 0.948. For p = 0.95 and n = 1000 the binomial
// probabilities P(X <= 926) and P(X >= 971) are each below 0.001, so 927 to
// 970 intervals must hold the mean.
TEST(BatchMeans, IntervalCoversTheMeanOfAnAr1Series) {
  const double mean = 5.0;
  int covered = 0;
  for (std::uint64_t k = 0; k < 1000; ++k) {
    const TBatchMeans b = BatchMeans(Ar1(20000, 0.9, mean, 70000 + k), 0.95);
    ASSERT_EQ(b.Means.size(), 20u);
    covered += b.Lower <= mean && mean <= b.Upper;
  }
  EXPECT_GE(covered, 927);
  EXPECT_LE(covered, 970);
}

// ---------------------------------------------------------------------------
// Precision on demand

// Ten values, five 9s and five 11s: mean 10, s^2 = 10 / 9,
// h = t(9, 0.975) s / sqrt(10) = 0.75405238760; n* = ceil(10 (h / (REL 10))^2).
TEST(Precision, RoundsByHand) {
  const std::vector<double> values = {9, 11, 9, 11, 9, 11, 9, 11, 9, 11};
  struct TCase {
    const char* Name;
    double Relative;
    std::int64_t Maximum;
    bool Reached;
    std::int64_t Add;
  };
  const TCase cases[] = {
      {"far: n* = 569", 0.01, 1000, false, 559},
      {"far, capped by the maximum", 0.01, 300, false, 290},
      {"near: n* = 12, raised to a minimum round", 0.07, 1000, false, 10},
      {"near, the minimum round capped", 0.07, 15, false, 5},
      {"reached: h = 0.754 <= 0.8", 0.08, 1000, true, 0},
      {"at the maximum", 0.01, 10, false, 0},
  };
  for (const TCase& c : cases) {
    TPrecisionRule rule;
    rule.Relative = c.Relative;
    rule.Maximum = c.Maximum;
    const TPrecisionStep step = NextPrecisionRound(values, rule);
    EXPECT_EQ(step.Replications, 10) << c.Name;
    EXPECT_DOUBLE_EQ(step.Mean, 10.0) << c.Name;
    EXPECT_NEAR(step.HalfWidth, 0.75405238760, 1e-10) << c.Name;
    EXPECT_EQ(step.Reached, c.Reached) << c.Name;
    EXPECT_EQ(step.Add, c.Add) << c.Name;
  }

  TPrecisionRule rule;
  const TPrecisionStep first = NextPrecisionRound(std::span(values).first(3), rule);
  EXPECT_EQ(first.Add, 7);
  EXPECT_FALSE(first.Reached);
  EXPECT_TRUE(std::isnan(first.HalfWidth));
  EXPECT_EQ(NextPrecisionRound({}, rule).Add, 10);

  // No estimate to go by: straight to the maximum.
  const std::vector<double> aroundZero = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1};
  EXPECT_EQ(NextPrecisionRound(aroundZero, rule).Add, 990);
  std::vector<double> withNaN = values;
  withNaN[4] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(NextPrecisionRound(withNaN, rule).Add, 990);
  // Every value the same: a half-width of 0 is within any precision.
  EXPECT_TRUE(NextPrecisionRound(std::vector<double>(10, 0.0), rule).Reached);

  for (auto change : std::vector<std::function<void(TPrecisionRule&)>>{
           [](TPrecisionRule& r) { r.Relative = 0.0; }, [](TPrecisionRule& r) { r.Confidence = 1.0; },
           [](TPrecisionRule& r) { r.FirstRound = 1; }, [](TPrecisionRule& r) { r.Maximum = 9; },
           [](TPrecisionRule& r) { r.MinimumRound = 0; }}) {
    TPrecisionRule bad;
    change(bad);
    EXPECT_THROW(NextPrecisionRound(values, bad), std::invalid_argument);
  }
}

struct TSequentialRun {
  std::vector<std::int64_t> Rounds;
  TPrecisionStep Last;
};

// A study as the batch program runs it: replication r's value is drawn from
// its own stream, so the values do not depend on the rounds' sizes.
TSequentialRun RunSequential(const TPrecisionRule& rule, double mean, double sd) {
  TSequentialRun run;
  std::vector<double> values;
  for (;;) {
    run.Last = NextPrecisionRound(values, rule);
    if (run.Last.Add == 0) return run;
    run.Rounds.push_back(run.Last.Add);
    for (std::int64_t k = 0; k < run.Last.Add; ++k) {
      std::mt19937_64 stream(1000 + values.size());
      values.push_back(std::normal_distribution<double>(mean, sd)(stream));
    }
  }
}

TEST(Precision, StopsWhenReachedAndNeverPassesTheMaximum) {
  struct TCase {
    const char* Name;
    double Relative;
    std::int64_t Maximum;
  };
  const TCase cases[] = {
      {"loose", 0.05, 1000},  // reached within a few rounds
      {"tight", 0.005, 100000},
      {"unreachable", 1e-5, 777},
      {"small maximum", 0.01, 12},
  };
  for (const TCase& c : cases) {
    TPrecisionRule rule;
    rule.Relative = c.Relative;
    rule.Maximum = c.Maximum;
    const TSequentialRun run = RunSequential(rule, 20.0, 6.0);
    std::int64_t total = 0;
    for (std::int64_t r : run.Rounds) total += r;
    EXPECT_EQ(run.Last.Replications, total) << c.Name;
    EXPECT_LE(total, c.Maximum) << c.Name;
    if (run.Last.Reached) {
      EXPECT_LE(run.Last.HalfWidth, c.Relative * std::fabs(run.Last.Mean)) << c.Name;
    } else {
      EXPECT_EQ(total, c.Maximum) << c.Name;
    }
    // The same values give the same rounds.
    EXPECT_EQ(RunSequential(rule, 20.0, 6.0).Rounds, run.Rounds) << c.Name;
  }
  TPrecisionRule loose;
  loose.Relative = 0.05;
  EXPECT_TRUE(RunSequential(loose, 20.0, 6.0).Last.Reached);
  TPrecisionRule unreachable;
  unreachable.Relative = 1e-5;
  unreachable.Maximum = 777;
  EXPECT_EQ(RunSequential(unreachable, 20.0, 6.0).Rounds, (std::vector<std::int64_t>{10, 767}));
}

// ---------------------------------------------------------------------------
// Merging parts of a study

struct TRecord {
  std::int64_t Replication = 0;
  double W = 0.0;
};

TPart<TRecord> Part(const std::string& name, std::int64_t first, std::int64_t count) {
  TPart<TRecord> p{name, first, count, {}};
  for (std::int64_t r = first; r < first + count; ++r) p.Records.push_back({r, 0.5 * static_cast<double>(r)});
  return p;
}

TEST(Merge, PartsInAnyOrderGiveReplicationOrder) {
  const std::vector<TRecord> merged =
      MergeParts<TRecord>({Part("c.json", 6, 5), Part("a.json", 1, 3), Part("b.json", 4, 2)});
  ASSERT_EQ(merged.size(), 10u);
  for (std::size_t i = 0; i < merged.size(); ++i) {
    EXPECT_EQ(merged[i].Replication, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(merged[i].W, 0.5 * static_cast<double>(i + 1));
  }
  // One part alone, not from 1: what a run from that replication makes.
  EXPECT_EQ(MergeParts<TRecord>({Part("x.json", 11, 4)}).front().Replication, 11);

  // Any record type, by a function that reads its number.
  struct TOther {
    int Number;
  };
  const auto others =
      MergeParts<TOther>({{"q", 3, 1, {{3}}}, {"p", 1, 2, {{1}, {2}}}}, [](const TOther& o) { return o.Number; });
  ASSERT_EQ(others.size(), 3u);
  EXPECT_EQ(others[2].Number, 3);
}

TEST(Merge, RefusesOverlapsGapsAndPartsThatDoNotMatchTheirRange) {
  struct TCase {
    const char* Name;
    std::vector<TPart<TRecord>> Parts;
    std::vector<std::string> Blamed;
    std::string Message;
  };
  TPart<TRecord> skipping = Part("skip.json", 4, 3);
  skipping.Records[1].Replication = 6;
  skipping.Records[2].Replication = 7;
  TPart<TRecord> missing = Part("short.json", 4, 3);
  missing.Records.pop_back();
  const TCase cases[] = {
      {"overlap",
       {Part("a.json", 1, 5), Part("b.json", 4, 5)},
       {"a.json", "b.json"},
       "a.json and b.json overlap: both hold replications 4 to 5"},
      {"overlap, listed the other way",
       {Part("b.json", 4, 5), Part("a.json", 1, 5)},
       {"a.json", "b.json"},
       "replications 4 to 5"},
      {"one inside another",
       {Part("all.json", 1, 10), Part("mid.json", 3, 2), Part("end.json", 11, 1)},
       {"all.json", "mid.json"},
       "replications 3 to 4"},
      {"same range twice", {Part("a.json", 1, 3), Part("a2.json", 1, 3)}, {"a.json", "a2.json"}, "overlap"},
      {"gap",
       {Part("a.json", 1, 3), Part("c.json", 6, 5)},
       {"a.json", "c.json"},
       "replications 4 to 5 are in no part, between a.json and c.json"},
      {"records skip",
       {Part("a.json", 1, 3), skipping},
       {"skip.json"},
       "replication 6 where replication 5 was expected"},
      {"records missing", {Part("a.json", 1, 3), missing}, {"short.json"}, "2 replication records for 3 replications"},
      {"empty part", {Part("a.json", 1, 3), Part("none.json", 4, 0)}, {"none.json"}, "holds no replications"},
      {"replication 0", {Part("zero.json", 0, 3)}, {"zero.json"}, "counted from 1"},
  };
  for (const TCase& c : cases) {
    try {
      MergeParts(c.Parts);
      ADD_FAILURE() << c.Name << ": merged";
    } catch (const EMergeError& e) {
      EXPECT_EQ(e.Parts, c.Blamed) << c.Name;
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.Name << ": " << e.what();
    }
  }
}

}  // namespace
