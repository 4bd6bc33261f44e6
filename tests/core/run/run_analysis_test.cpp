#include "core/run/RunAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "core/random/Random.h"
#include "core/run/Run.h"
#include "ks_test.h"

namespace {

std::vector<TVehicleRow> Vehicles(const TRunRecord& record) {
  TRandom random(record.Seed);
  TRun run(record.Lambda, record.MeanServiceMinutes);
  run.Start(random);
  std::vector<TVehicleRow> out;
  run.Vehicles(record.Vehicles, [&](const TVehicleRow& v, std::int64_t) { out.push_back(v); });
  return out;
}

// The number in system worked out the slow way: every arrival and departure
// sorted by time; at one instant, vehicles ahead leave before the next
// arrives, and a vehicle that stays no time leaves after its own arrival.
struct TExactSteps {
  std::vector<TChartPoint> Events;
  std::vector<double> LevelTime;
  double Duration = 0.0;
};

TExactSteps ExactSteps(const std::vector<TVehicleRow>& vehicles) {
  struct Event {
    double Time;
    double Order;  // vehicle i arrives at i, leaves at i + 0.5
    int Change;
  };
  std::vector<Event> events;
  for (std::size_t i = 0; i < vehicles.size(); ++i) {
    events.push_back({vehicles[i].Arrival, static_cast<double>(i), +1});
    events.push_back({vehicles[i].Departure, static_cast<double>(i) + 0.5, -1});
  }
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.Time < b.Time || (a.Time == b.Time && a.Order < b.Order); });
  TExactSteps exact;
  int level = 0;
  double clock = 0.0;
  for (const Event& e : events) {
    if (static_cast<std::size_t>(level) >= exact.LevelTime.size()) exact.LevelTime.resize(level + 1, 0.0);
    exact.LevelTime[static_cast<std::size_t>(level)] += e.Time - clock;
    clock = e.Time;
    level += e.Change;
    exact.Events.push_back({e.Time, static_cast<double>(level)});
  }
  exact.Duration = clock;
  return exact;
}

struct AnalysisCase {
  std::string name;
  TRunRecord run;
  int columns;
};

void PrintTo(const AnalysisCase& c, std::ostream* os) {
  *os << c.name << " {lambda " << c.run.Lambda << ", mean service " << c.run.MeanServiceMinutes << ", vehicles "
      << c.run.Vehicles << ", seed " << c.run.Seed << ", columns " << c.columns << "}";
}

class RunAnalysisOfARun : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(RunAnalysisOfARun, AgreesWithTheVehicles) {
  const AnalysisCase& c = GetParam();
  const std::vector<TVehicleRow> vehicles = Vehicles(c.run);
  const std::optional<TRunAnalysis> analysed = AnalyseRun(c.run, c.columns);
  ASSERT_TRUE(analysed.has_value());
  const TRunAnalysis& a = *analysed;
  ASSERT_EQ(a.Problem, TAnalysisProblem::None);
  const auto n = static_cast<std::int64_t>(vehicles.size());

  // The running mean ends on the run's own mean, bit for bit, and every
  // point kept is a true one; each column keeps its lowest and highest.
  TRun run(c.run.Lambda, c.run.MeanServiceMinutes);
  TRandom random(c.run.Seed);
  run.Start(random);
  run.Vehicles(c.run.Vehicles, [](const TVehicleRow&, std::int64_t) {});
  ASSERT_FALSE(a.RunningMean.empty());
  EXPECT_EQ(a.RunningMean.back().X, static_cast<double>(n));
  EXPECT_EQ(a.RunningMean.back().Y, run.MeanTimeInSystem(c.run.Vehicles));
  EXPECT_EQ(a.Simulated.W, run.MeanTimeInSystem(c.run.Vehicles));
  std::vector<double> means;
  double total = 0.0;
  for (const TVehicleRow& v : vehicles) {
    total = total + v.TimeInSystem;
    means.push_back(total / static_cast<double>(means.size() + 1));
  }
  for (const TChartPoint& p : a.RunningMean) EXPECT_EQ(p.Y, means[static_cast<std::size_t>(p.X) - 1]);
  EXPECT_LE(a.RunningMean.size(), 4U * static_cast<std::size_t>(c.columns));
  const double lowest = *std::min_element(means.begin(), means.end());
  const double highest = *std::max_element(means.begin(), means.end());
  const auto [low, high] = std::minmax_element(a.RunningMean.begin(), a.RunningMean.end(),
                                               [](const TChartPoint& x, const TChartPoint& y) { return x.Y < y.Y; });
  EXPECT_EQ(low->Y, lowest);
  EXPECT_EQ(high->Y, highest);

  // Every vehicle is in the histogram, in a bin or beyond.
  const THistogram& h = a.TimeInSystem;
  EXPECT_EQ(std::accumulate(h.Counts.begin(), h.Counts.end(), std::int64_t{0}) + h.Beyond, n);
  EXPECT_LE(h.Beyond, n / 100 + 1) << "the bins cover nearly every vehicle";

  // The time shares against the exact step function.
  const TExactSteps exact = ExactSteps(vehicles);
  EXPECT_EQ(a.Duration, exact.Duration);
  ASSERT_EQ(a.TimeShares.size(), exact.LevelTime.size());
  for (std::size_t k = 0; k < exact.LevelTime.size(); ++k) {
    EXPECT_NEAR(a.TimeShares[k], exact.LevelTime[k] / exact.Duration, 1e-12) << "level " << k;
  }
  EXPECT_NEAR(std::accumulate(a.TimeShares.begin(), a.TimeShares.end(), 0.0), 1.0, 1e-12);
  EXPECT_NEAR(a.Simulated.P0 + a.Simulated.Rho, 1.0, 1e-12);
  EXPECT_NEAR(a.Simulated.L - a.Simulated.Lq, a.Simulated.Rho, 1e-9);
  // Little's law holds on any run that ends empty: area = total time in system.
  EXPECT_NEAR(a.Simulated.L, a.LittleLambdaW, 1e-9 * a.Simulated.L);
  EXPECT_DOUBLE_EQ(a.ObservedLambda, static_cast<double>(n) / exact.Duration * 60.0);

  // The step chart: starts with the first arrival, ends empty at the last
  // departure, never goes back in time, and spans the levels reached.
  ASSERT_FALSE(a.NumberInSystem.empty());
  EXPECT_EQ(a.NumberInSystem.front().X, 0.0);
  EXPECT_EQ(a.NumberInSystem.back().X, exact.Duration);
  EXPECT_EQ(a.NumberInSystem.back().Y, 0.0);
  EXPECT_TRUE(std::is_sorted(a.NumberInSystem.begin(), a.NumberInSystem.end(),
                             [](const TChartPoint& x, const TChartPoint& y) { return x.X < y.X; }));
  const auto top = std::max_element(a.NumberInSystem.begin(), a.NumberInSystem.end(),
                                    [](const TChartPoint& x, const TChartPoint& y) { return x.Y < y.Y; });
  EXPECT_EQ(top->Y, static_cast<double>(exact.LevelTime.size() - 1));
  EXPECT_LE(a.NumberInSystem.size(), 8U * static_cast<std::size_t>(c.columns));

  // Percentiles: the time in system's among the sorted times, the number's
  // by time weight.
  std::vector<float> times;
  for (const TVehicleRow& v : vehicles) times.push_back(static_cast<float>(v.TimeInSystem));
  std::sort(times.begin(), times.end());
  EXPECT_EQ(a.Simulated.W85, times[static_cast<std::size_t>((n * 85 + 99) / 100 - 1)]);
  EXPECT_EQ(a.Simulated.W95, times[static_cast<std::size_t>((n * 95 + 99) / 100 - 1)]);
  double below = 0.0;
  std::size_t k85 = 0;
  while ((below += exact.LevelTime[k85]) < 0.85 * exact.Duration) ++k85;
  EXPECT_EQ(a.Simulated.N85, static_cast<double>(k85));
}

// With a column per event, the step chart is the exact step function.
TEST(RunAnalysis, FineColumnsGiveTheExactStepFunction) {
  const TRunRecord record{15.0, 2.0, 40, 5};
  const TExactSteps exact = ExactSteps(Vehicles(record));
  const TRunAnalysis a = *AnalyseRun(record, 1 << 20);
  std::vector<TChartPoint> steps;
  for (const TChartPoint& e : exact.Events) {
    if (!steps.empty() && steps.back().X == e.X) {
      steps.back().Y = e.Y;  // a departure and an arrival at one instant
      continue;
    }
    if (!steps.empty()) steps.push_back({e.X, steps.back().Y});
    steps.push_back(e);
  }
  ASSERT_EQ(a.NumberInSystem.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(a.NumberInSystem[i].X, steps[i].X) << i;
    EXPECT_EQ(a.NumberInSystem[i].Y, steps[i].Y) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunAnalysisOfARun,
                         ::testing::Values(AnalysisCase{"HalfLoaded", {15.0, 2.0, 1000, 42}, 700},
                                           AnalysisCase{"HeavilyLoaded", {27.0, 2.0, 20000, 7}, 500},
                                           AnalysisCase{"Overloaded", {45.0, 2.0, 3000, 3}, 300},
                                           AnalysisCase{"FewerVehiclesThanColumns", {15.0, 2.0, 25, 11}, 1000},
                                           AnalysisCase{"OneVehicle", {15.0, 2.0, 1, 9}, 100},
                                           AnalysisCase{"OneColumn", {15.0, 2.0, 500, 13}, 1}),
                         [](const ::testing::TestParamInfo<AnalysisCase>& info) { return info.param.name; });

TEST(RunAnalysis, TheoryOfTheSteadyState) {
  const TRunAnalysis half = *AnalyseRun({15.0, 2.0, 10, 1}, 100);
  EXPECT_TRUE(half.SteadyState);
  EXPECT_DOUBLE_EQ(half.Theory.Rho, 0.5);
  EXPECT_DOUBLE_EQ(half.Theory.L, 1.0);
  EXPECT_DOUBLE_EQ(half.Theory.Lq, 0.5);
  EXPECT_DOUBLE_EQ(half.Theory.W, 4.0);
  EXPECT_DOUBLE_EQ(half.Theory.Wq, 2.0);
  EXPECT_DOUBLE_EQ(half.Theory.P0, 0.5);
  // Exponential with rate μ − λ = 0.25 per minute: -ln(1 - p) / 0.25.
  EXPECT_DOUBLE_EQ(half.Theory.W85, 4.0 * -std::log(0.15));
  EXPECT_DOUBLE_EQ(half.Theory.W95, 4.0 * -std::log(0.05));
  // Geometric: the smallest n with 1 - 0.5^(n+1) >= p.
  EXPECT_EQ(half.Theory.N85, 2.0);
  EXPECT_EQ(half.Theory.N95, 4.0);
  EXPECT_EQ(half.Theory.W, half.Figures.T) << "the main window's T";

  const TRunAnalysis heavy = *AnalyseRun({27.0, 2.0, 10, 1}, 100);
  EXPECT_EQ(heavy.Theory.N85, 18.0);
  EXPECT_EQ(heavy.Theory.N95, 28.0);

  // ρ >= 1: no steady state, nothing to compare with but ρ.
  for (const double lam : {30.0, 45.0}) {
    const TRunAnalysis over = *AnalyseRun({lam, 2.0, 10, 1}, 100);
    EXPECT_FALSE(over.SteadyState);
    EXPECT_DOUBLE_EQ(over.Theory.Rho, lam / 30.0);
    for (const double x : {over.Theory.L, over.Theory.Lq, over.Theory.W, over.Theory.Wq, over.Theory.P0,
                           over.Theory.W85, over.Theory.W95, over.Theory.N85, over.Theory.N95}) {
      EXPECT_TRUE(std::isnan(x));
    }
  }
}

// A long run at ρ = 0.5 comes close to every figure of the steady state.
TEST(RunAnalysis, LongRunComesCloseToTheory) {
  const TRunAnalysis a = *AnalyseRun({15.0, 2.0, 1000000, 2024}, 1000);
  const TQueueStatistics& s = a.Simulated;
  const TQueueStatistics& t = a.Theory;
  for (const auto& [name, sim, theory] :
       {std::tuple{"rho", s.Rho, t.Rho}, std::tuple{"L", s.L, t.L}, std::tuple{"Lq", s.Lq, t.Lq},
        std::tuple{"W", s.W, t.W}, std::tuple{"Wq", s.Wq, t.Wq}, std::tuple{"P0", s.P0, t.P0},
        std::tuple{"W85", s.W85, t.W85}, std::tuple{"W95", s.W95, t.W95}}) {
    EXPECT_NEAR(sim, theory, 0.03 * theory) << name;
  }
  EXPECT_EQ(s.N85, t.N85);
  EXPECT_EQ(s.N95, t.N95);
  EXPECT_NEAR(a.ObservedLambda, 15.0, 0.1);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(a.TimeShares[k], 0.5 * std::pow(0.5, k), 0.01) << k;
  // Reduced, yet about a point per column.
  EXPECT_LE(a.RunningMean.size(), 4000U);
  EXPECT_LE(a.NumberInSystem.size(), 8000U);
  EXPECT_GE(a.NumberInSystem.size(), 500U);
}

TEST(RunAnalysis, RunsThatCannotBeAnalysed) {
  struct Case {
    const char* name;
    TRunRecord run;
    TAnalysisProblem problem;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{"no vehicles", {15.0, 2.0, 0, 1}, TAnalysisProblem::NoVehicles},
                        Case{"negative count", {15.0, 2.0, -5, 1}, TAnalysisProblem::NoVehicles},
                        Case{"no arrivals", {0.0, 2.0, 100, 1}, TAnalysisProblem::BadRates},
                        Case{"negative rate", {-15.0, 2.0, 100, 1}, TAnalysisProblem::BadRates},
                        Case{"no service time", {15.0, 0.0, 100, 1}, TAnalysisProblem::BadRates},
                        Case{"infinite rate", {inf, 2.0, 100, 1}, TAnalysisProblem::BadRates},
                        Case{"not a number", {std::nan(""), 2.0, 100, 1}, TAnalysisProblem::BadRates},
                        Case{"times overflow", {1e-306, 2.0, 100, 1}, TAnalysisProblem::NotFinite}}) {
    SCOPED_TRACE(c.name);
    const std::optional<TRunAnalysis> a = AnalyseRun(c.run, 100);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->Problem, c.problem);
    EXPECT_TRUE(a->RunningMean.empty());
  }
}

TEST(RunAnalysis, CancelledBeforeTheEndGivesNothing) {
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(AnalyseRun({15.0, 2.0, 100000, 1}, 100, &cancel).has_value());
}

// The times in system after a warm-up follow the exponential law of rate
// μ − λ; a rate 8 % off is told apart. Across seeds this rejects more often
// than 1 %: the times of consecutive vehicles are correlated, and draws in
// thousandths make each exponential draw's mean 0.44 % short. It holds for
// this seed and catches a wrong law, which is what it is for.
TEST(KsTest, TimesInSystemAtHalfLoadAreExponential) {
  const std::vector<TVehicleRow> vehicles = Vehicles({15.0, 2.0, 110000, 20240611});
  std::vector<double> times;
  for (std::size_t i = 10000; i < vehicles.size(); ++i) times.push_back(vehicles[i].TimeInSystem);
  ASSERT_EQ(times.size(), 100000U);
  const TKsTest right = KsTestExponential(times, 0.25);
  EXPECT_GE(right.PValue, 0.01) << "distance " << right.Distance;
  const TKsTest wrong = KsTestExponential(times, 0.27);
  EXPECT_LT(wrong.PValue, 0.01) << "distance " << wrong.Distance;
}

// A sample at the law's quantiles less a known distance (none below 0): the
// p-value is the Kolmogorov distribution's at sqrt(n) times that distance.
TEST(KsTest, DistanceAndPValueOfAKnownSample) {
  const int n = 10000;
  const double rate = 0.5;
  const double distance = 1.3581 / std::sqrt(n);  // P(sqrt(n) D > 1.3581) = 0.05
  std::vector<double> sample;
  for (int i = n; i >= 1; --i) {
    const double f = std::max(0.0, static_cast<double>(i) / n - distance);
    sample.push_back(-std::log1p(-f) / rate);
  }
  const TKsTest ks = KsTestExponential(sample, rate);
  EXPECT_NEAR(ks.Distance, distance, 1e-12);
  EXPECT_NEAR(ks.PValue, 0.05, 0.002);
}

}  // namespace
