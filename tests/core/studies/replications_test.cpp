/*
 * Exercises RunStudy and the summary written from its result. The tests build their settings
 * through one helper, run a study with an optional progress callback, cancel flag and vehicle
 * observer, and compare the result with values worked out by another route: a TRun driven by hand,
 * the interval formula, or another thread count. Where exact agreement is expected, doubles are
 * compared by bit pattern. Several callbacks write to plain local variables that are read after
 * RunStudy returns, so these tests rely on the calls to one callback not overlapping.
 * Parameterised cases cover the points of cancellation and the settings that are refused.
 */
#include "core/studies/Replications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors/Exceptions.h"
#include "core/files/StringList.h"
#include "core/random/Random.h"
#include "core/reports/StudySummary.h"
#include "core/run/Run.h"
#include "core/statistics/MeanInterval.h"

namespace {

// Lambda, the mean service time, Confidence and Threads keep their defaults here; a test that
// needs other values sets them on the returned copy.
TStudySettings Settings(std::int64_t replications, std::int32_t vehicles, std::int32_t warmup, std::uint64_t seed) {
  TStudySettings s;
  s.Replications = replications;
  s.Vehicles = vehicles;
  s.Warmup = warmup;
  s.Seed = seed;
  return s;
}

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

void ExpectSameBits(const TStudyResult& a, const TStudyResult& b) {
  // A size mismatch must leave the helper here, because the loop indexes b by a's size. ASSERT_EQ
  // returns from this function only; the calling test goes on.
  ASSERT_EQ(a.Replications.size(), b.Replications.size());
  for (std::size_t i = 0; i < a.Replications.size(); ++i) {
    const TReplicationResult& x = a.Replications[i];
    const TReplicationResult& y = b.Replications[i];
    EXPECT_EQ(x.Replication, y.Replication);
    EXPECT_EQ(x.Seed, y.Seed);
    EXPECT_EQ(x.Vehicles, y.Vehicles);
    EXPECT_EQ(Bits(x.MeanTimeInSystem), Bits(y.MeanTimeInSystem)) << "replication " << x.Replication;
    EXPECT_EQ(Bits(x.MeanAfterWarmup), Bits(y.MeanAfterWarmup)) << "replication " << x.Replication;
  }
  EXPECT_EQ(Bits(a.Estimate.Mean), Bits(b.Estimate.Mean));
  EXPECT_EQ(Bits(a.Estimate.HalfWidth), Bits(b.Estimate.HalfWidth));
  EXPECT_EQ(a.Estimate.Covers, b.Estimate.Covers);
}

}  // namespace

// Floating-point sums depend on the order of addition, so equal bits for 1, 2 and 5 threads mean
// that the way work is shared out reaches neither the replications nor the estimate. Seven
// replications do not divide evenly among 2 or 5 threads.
TEST(Replications, SameResultsWhateverTheThreadCount) {
  TStudySettings s = Settings(7, 3000, 100, 42);
  s.Threads = 1;
  const TStudyResult one = RunStudy(s);
  s.Threads = 2;
  const TStudyResult two = RunStudy(s);
  s.Threads = 5;
  const TStudyResult five = RunStudy(s);
  ASSERT_EQ(one.Replications.size(), 7U);
  EXPECT_FALSE(one.Cancelled);
  ExpectSameBits(one, two);
  ExpectSameBits(one, five);
  for (std::int64_t r = 1; r <= 7; ++r) {
    // Replications are numbered from 1, so number r sits at index r - 1, whichever thread finished
    // first.
    const TReplicationResult& result = one.Replications[static_cast<std::size_t>(r - 1)];
    EXPECT_EQ(result.Replication, r);
    EXPECT_EQ(result.Seed, TRandom::ReplicationSeed(42, r));
    EXPECT_EQ(result.Vehicles, 3000);
  }
}

TEST(Replications, FirstReplicationIsTheRunWithTheSeed) {
  constexpr std::uint64_t kSeed = 1234567890123ULL;
  constexpr std::int32_t kVehicles = 2500;
  constexpr std::int32_t kWarmup = 300;
  // The expected values come from one generator feeding one TRun directly, with the same rate,
  // service time and seed as the study below. The bits agree only if replication 1 draws its
  // numbers in the same order.
  TRandom random(kSeed);
  TRun run(12.0, 3.5);
  run.Start(random);
  std::vector<TVehicleRow> expected;
  double afterWarmup = 0.0;
  run.Vehicles(kVehicles, [&](const TVehicleRow& v, std::int64_t i) {
    expected.push_back(v);
    // The index counts from 1: i > 300 keeps vehicles 301 to 2500, the 2200 that the divisor
    // kVehicles - kWarmup stands for. The sum is built in vehicle order, since another order could
    // change its last bits.
    if (i > kWarmup) afterWarmup = afterWarmup + v.TimeInSystem;
  });

  TStudySettings s = Settings(4, kVehicles, kWarmup, kSeed);
  s.Lambda = 12.0;
  s.MeanServiceMinutes = 3.5;
  s.Threads = 2;
  std::vector<TVehicleRow> seen;
  // The observer appends to a plain vector without a lock although the study has two threads. That
  // works as long as replication 1 alone is observed and its vehicles are reported one after
  // another.
  const TStudyResult study = RunStudy(s, {}, nullptr, [&](const TVehicleRow& v) { seen.push_back(v); });

  ASSERT_EQ(seen.size(), expected.size()) << "the observer sees replication 1 only";
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].Number, expected[i].Number);
    ASSERT_EQ(Bits(seen[i].TimeInSystem), Bits(expected[i].TimeInSystem)) << "vehicle " << i + 1;
    ASSERT_EQ(Bits(seen[i].Departure), Bits(expected[i].Departure)) << "vehicle " << i + 1;
  }
  const TReplicationResult& first = study.Replications.front();
  EXPECT_EQ(first.Seed, kSeed);
  EXPECT_EQ(Bits(first.MeanTimeInSystem), Bits(run.MeanTimeInSystem(kVehicles))) << "the window's mean";
  EXPECT_EQ(Bits(first.MeanAfterWarmup), Bits(afterWarmup / (kVehicles - kWarmup)));
  // Guards against a study that repeats the first seed: replication 2 must have a mean of its own.
  EXPECT_NE(Bits(study.Replications[1].MeanTimeInSystem), Bits(first.MeanTimeInSystem));
}

TEST(Replications, EstimateIsStudentsIntervalOverTheMeansAfterWarmup) {
  // Confidence is left at its default, which has to be 0.95 for the quantile below to match.
  const TStudyResult study = RunStudy(Settings(3, 1000, 50, 9));
  std::vector<double> means;
  for (const TReplicationResult& r : study.Replications) means.push_back(r.MeanAfterWarmup);
  const double mean = (means[0] + means[1] + means[2]) / 3.0;
  double squares = 0.0;
  for (const double m : means) squares += (m - mean) * (m - mean);
  // With 2 degrees of freedom Student's quantile has a closed form.
  const double p = 0.975;
  // A two-sided 95 % interval leaves 2.5 % in each tail, hence p = 0.975. The formula gives 0.95 /
  // sqrt(0.04875), about 4.303.
  const double t = (2.0 * p - 1.0) / std::sqrt(2.0 * p * (1.0 - p));
  // The squares are divided by n - 1 = 2 for the sample variance, and sqrt(3) turns the deviation
  // of one mean into that of the average of three.
  const double halfWidth = t * std::sqrt(squares / 2.0) / std::sqrt(3.0);
  const TStudyEstimate& e = study.Estimate;
  EXPECT_DOUBLE_EQ(e.Mean, mean);
  EXPECT_NEAR(e.HalfWidth, halfWidth, 1e-12 * halfWidth);
  EXPECT_DOUBLE_EQ(e.Lower, e.Mean - e.HalfWidth);
  EXPECT_DOUBLE_EQ(e.Upper, e.Mean + e.HalfWidth);
  // The default 15 arrivals an hour at 2 minutes each give a load of 15 * 2 / 60 = 0.5, and a mean
  // time in system of 2 / (1 - 0.5) = 4 minutes.
  EXPECT_DOUBLE_EQ(e.Theory.Rho, 0.5);
  EXPECT_DOUBLE_EQ(e.Theory.T, 4.0);
  EXPECT_TRUE(e.SteadyState);
  EXPECT_EQ(e.Covers, e.Lower <= 4.0 && 4.0 <= e.Upper);
}

TEST(Replications, OneReplicationHasNoInterval) {
  const TStudyResult study = RunStudy(Settings(1, 500, 0, 3));
  ASSERT_EQ(study.Replications.size(), 1U);
  EXPECT_EQ(Bits(study.Estimate.Mean), Bits(study.Replications[0].MeanAfterWarmup));
  EXPECT_EQ(Bits(study.Replications[0].MeanAfterWarmup), Bits(study.Replications[0].MeanTimeInSystem))
      << "no warm-up: the same sum and divisor";
  // One mean leaves no degrees of freedom to estimate a spread, so the half-width is NaN rather
  // than 0, which would read as perfect precision. Covers must then be false.
  EXPECT_TRUE(std::isnan(study.Estimate.HalfWidth));
  EXPECT_FALSE(study.Estimate.Covers);
}

TEST(Replications, OverloadedQueueHasNoSteadyState) {
  TStudySettings s = Settings(5, 400, 0, 11);
  s.Lambda = 40.0;  // ρ = 4 / 3
  const TStudyResult study = RunStudy(s);
  EXPECT_FALSE(study.Estimate.SteadyState);
  EXPECT_FALSE(study.Estimate.Covers);
  // The interval needs only the spread of the five means, so it stays finite even though theory
  // has no long-run value for it to cover.
  EXPECT_TRUE(std::isfinite(study.Estimate.HalfWidth));
}

// At ρ = 0.5 a nominal 95 % interval must hold the mean it estimates in
// about 95 % of the experiments; the seeds are fixed, so the count is too.
// The queue's own long-run mean is not T = 4 but 3.9522 (± 0.001, from 40
// replications of 10^7 vehicles): draws in whole thousandths cut the
// exponential tail at ln 1000 and make every time a little shorter. So the
// intervals hold T less often, about 87 % of the time over 4 000 experiments.
TEST(Replications, NinetyFivePercentIntervalsCoverTheMean) {
  constexpr int kExperiments = 200;
  constexpr double kLongRunMean = 3.9522;
  int coveredMean = 0;
  int coveredT = 0;
  for (int experiment = 0; experiment < kExperiments; ++experiment) {
    // Each experiment gets its own seed, 7919 apart from the next, and the 200 studies are the
    // same on every run.
    TStudySettings s = Settings(20, 2000, 200, 0xC0DA1BA000ULL + static_cast<std::uint64_t>(experiment) * 7919U);
    const TStudyResult study = RunStudy(s);
    ASSERT_DOUBLE_EQ(study.Estimate.Theory.T, 4.0);
    // Covers answers for the theoretical T, so coverage of the long-run mean has to be worked out
    // here from the bounds.
    if (study.Estimate.Lower <= kLongRunMean && kLongRunMean <= study.Estimate.Upper) ++coveredMean;
    if (study.Estimate.Covers) ++coveredT;
  }
  // The nominal count is 190 of 200. The band from 180 to 198 also has an upper limit, because
  // intervals that are too wide are as wrong as ones that are too narrow.
  EXPECT_GE(coveredMean, 180) << "coverage " << coveredMean << " of " << kExperiments;
  EXPECT_LE(coveredMean, 198) << "coverage " << coveredMean << " of " << kExperiments;
  // About 87 % of 200 is 174, which lies inside this lower band.
  EXPECT_GE(coveredT, 160) << "coverage of T " << coveredT << " of " << kExperiments;
  EXPECT_LE(coveredT, 190) << "coverage of T " << coveredT << " of " << kExperiments;
}

TEST(Replications, ProgressCallsDoNotOverlapAndEndAtTheTotal) {
  std::atomic<int> inside{0};
  bool overlapped = false;
  // Starting at -1 lets a first report of 0 pass. Repeated values pass too, since only a decrease
  // is recorded.
  std::int64_t last = -1;
  bool decreased = false;
  std::int64_t total = 0;
  TStudySettings s = Settings(6, 200000, 0, 5);
  s.Threads = 3;
  const TStudyResult study = RunStudy(s, [&](std::int64_t done, std::int64_t all) {
    // fetch_add returns the count before the addition, so anything but 0 means that another call
    // is still between here and the fetch_sub.
    if (inside.fetch_add(1) != 0) overlapped = true;
    if (done < last) decreased = true;
    last = done;
    total = all;
    inside.fetch_sub(1);
  });
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(decreased);
  // Progress is counted in vehicles, not replications: 6 * 200000 = 1200000.
  EXPECT_EQ(total, 6 * 200000);
  EXPECT_EQ(last, total);
  EXPECT_FALSE(study.Cancelled);
}

TEST(Replications, CancelStopsEarly) {
  // Some 10^9 vehicles: minutes of work if the flag went unseen.
  TStudySettings s = Settings(1000, 1000000, 0, 8);
  s.Threads = 2;
  std::atomic<bool> cancel{false};
  std::int64_t reported = 0;
  const TStudyResult study = RunStudy(
      s,
      [&](std::int64_t done, std::int64_t) {
        reported = done;
        // The first progress report sets the flag, so the study is already under way when it is
        // cancelled.
        cancel = true;
      },
      &cancel);
  EXPECT_TRUE(study.Cancelled);
  // The limits are loose because the moment at which the threads notice the flag varies: under 100
  // of the 1000 replications and under a tenth of the 10^9 vehicles.
  EXPECT_LT(study.Replications.size(), 100U);
  EXPECT_LT(reported, 100000000);
  // Numbers must rise but may have gaps, as a later replication can finish while an earlier one is
  // abandoned.
  for (std::size_t i = 1; i < study.Replications.size(); ++i) {
    EXPECT_LT(study.Replications[i - 1].Replication, study.Replications[i].Replication);
  }
  for (const TReplicationResult& r : study.Replications) EXPECT_EQ(r.Vehicles, 1000000) << "only complete ones";
}

TEST(Replications, CancelledBeforeTheStartRunsNothing) {
  std::atomic<bool> cancel{true};
  std::int64_t vehicles = 0;
  const TStudyResult study = RunStudy(Settings(4, 1000, 0, 1), {}, &cancel, [&](const TVehicleRow&) { ++vehicles; });
  EXPECT_TRUE(study.Cancelled);
  EXPECT_TRUE(study.Replications.empty());
  EXPECT_EQ(vehicles, 0);
}

// Held by replication 1's observer on one thread: the cancel comes at a
// known vehicle, so the replications that finish are known.
struct CancelCase {
  const char* name;
  std::int64_t replications;
  std::int32_t cancelAt;  // replication 1's vehicle that sets the flag
  // Replications expected in the result.
  std::size_t finished;
  // Expected value of Cancelled, which is false if the flag came when no work was left to stop.
  bool cancelled;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

constexpr std::int32_t kVehicles = 500;  // one chunk: a replication taken ends

class ReplicationsCancelled : public ::testing::TestWithParam<CancelCase> {};

TEST_P(ReplicationsCancelled, EstimateFromTheReplicationsThatFinished) {
  const CancelCase& c = GetParam();
  TStudySettings s = Settings(c.replications, kVehicles, 50, 77);
  // With a second thread, another replication could be under way when the flag is set, and the
  // number that finish would no longer be fixed.
  s.Threads = 1;
  std::atomic<bool> cancel{false};
  std::int32_t seen = 0;
  // The flag stays set once raised. With cancelAt = 100, vehicles 1 to 99 store false and vehicle
  // 100 and those after it store true.
  const TStudyResult study =
      RunStudy(s, {}, &cancel, [&](const TVehicleRow&) { cancel.store(++seen >= c.cancelAt || cancel.load()); });
  EXPECT_EQ(study.Cancelled, c.cancelled);
  ASSERT_EQ(study.Replications.size(), c.finished);
  std::vector<double> means;
  for (const TReplicationResult& r : study.Replications) means.push_back(r.MeanAfterWarmup);
  const TMeanInterval expected = StudentInterval(means, s.Confidence);
  EXPECT_EQ(Bits(study.Estimate.Mean), Bits(expected.Mean));
  // These cases finish a single replication, so both half-widths are NaN. Comparing bits works
  // where == on two NaNs would fail.
  EXPECT_EQ(Bits(study.Estimate.HalfWidth), Bits(expected.HalfWidth));
  EXPECT_DOUBLE_EQ(study.Estimate.Theory.T, 4.0);  // λ 15, 2 min: the theory whatever was cancelled
}

INSTANTIATE_TEST_SUITE_P(Points, ReplicationsCancelled,
                         ::testing::Values(
                             // Replication 1 ends with its chunk, and the flag stops the next.
                             CancelCase{"AfterTheFirstOfFive", 5, kVehicles, 1, true},
                             // One chunk per replication: a replication taken ends even when the
                             // flag comes midway through it.
                             CancelCase{"MidwayThroughTheFirst", 5, 100, 1, true},
                             // The flag after the last vehicle of the only replication: complete.
                             CancelCase{"AfterTheLastReplication", 1, kVehicles, 1, false}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST(Replications, CancelledBeforeAnyReplicationHasNoEstimate) {
  std::atomic<bool> cancel{true};
  const TStudyResult study = RunStudy(Settings(4, 1000, 0, 1), {}, &cancel);
  EXPECT_TRUE(study.Cancelled);
  EXPECT_TRUE(std::isnan(study.Estimate.Mean));
  EXPECT_TRUE(std::isnan(study.Estimate.HalfWidth));
}

// A cancelled study's file: the replications it holds, their count, the
// mark, and the estimate from them, in the lines a complete one has.
TEST(Replications, CancelledSummaryCountsWhatItHoldsAndSaysSo) {
  // These settings ask for 20 replications while the result below holds 3, so the summary shows
  // which of the two it counts.
  const TStudySettings s = Settings(20, 1000, 100, 5);
  TStudyResult complete = RunStudy(Settings(3, 1000, 100, 5));
  // A copy that differs in the flag alone: the replications and the estimate are identical, so the
  // expected text is the complete summary plus one line.
  TStudyResult cancelled = complete;
  cancelled.Cancelled = true;
  TStringList full;
  AddStudySummary(full, Settings(3, 1000, 100, 5), complete, TFormatSettings{});
  TStringList lines;
  AddStudySummary(lines, s, cancelled, TFormatSettings{});
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < full.Count(); ++i) {
    expected.emplace_back(full[i]);
    // The mark belongs directly after the seed line; the lines around it keep their order.
    if (full[i].starts_with("seed\t")) expected.emplace_back("cancelled\tyes");
  }
  ASSERT_EQ(lines.Count(), expected.size());
  for (std::size_t i = 0; i < lines.Count(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  EXPECT_EQ(lines[8], "replications\t3");  // not the 20 asked for
}

// The observer's exception must reach the caller of RunStudy with its type intact, although the
// study runs on two threads and has most of its 50 replications still to do.
TEST(Replications, ObserversFailureEndsTheStudy) {
  TStudySettings s = Settings(50, 100000, 0, 2);
  s.Threads = 2;
  std::int64_t seen = 0;
  EXPECT_THROW(RunStudy(s, {}, nullptr,
                        [&](const TVehicleRow& v) {
                          ++seen;
                          if (v.Number == 10) throw EWriteError("Stream write error");
                        }),
               EWriteError);
  // No vehicle may be handed to the observer after the one on which it threw.
  EXPECT_EQ(seen, 10);
}

// A row of settings that RunStudy must refuse. NoVehicle breaks two rules at once, since a warm-up
// of 0 is already as long as a run of 0 vehicles.
struct BadSettings {
  const char* name;
  std::int64_t replications;
  std::int32_t vehicles;
  std::int32_t warmup;
  double confidence;
};

void PrintTo(const BadSettings& c, std::ostream* os) { *os << c.name; }

class ReplicationsRefuse : public ::testing::TestWithParam<BadSettings> {};

TEST_P(ReplicationsRefuse, SettingsOutsideTheirRange) {
  TStudySettings s = Settings(GetParam().replications, GetParam().vehicles, GetParam().warmup, 1);
  s.Confidence = GetParam().confidence;
  EXPECT_THROW(RunStudy(s), std::invalid_argument);
}

// The warm-up must be shorter than the run: 100 of 100 would leave nothing to average. Both ends
// of the confidence range are excluded. NaN has its own row because it compares false with
// everything, so a check for "too low or too high" would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplicationsRefuse,
    ::testing::Values(BadSettings{"NoReplication", 0, 100, 0, 0.95}, BadSettings{"NoVehicle", 1, 0, 0, 0.95},
                      BadSettings{"NegativeWarmup", 1, 100, -1, 0.95},
                      BadSettings{"WarmupAsLongAsTheRun", 1, 100, 100, 0.95},
                      BadSettings{"ConfidenceZero", 2, 100, 0, 0.0}, BadSettings{"ConfidenceOne", 2, 100, 0, 1.0},
                      BadSettings{"ConfidenceNaN", 2, 100, 0, std::nan("")}),
    [](const ::testing::TestParamInfo<BadSettings>& info) { return std::string(info.param.name); });
