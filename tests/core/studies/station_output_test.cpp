// The station study's output analysis: the warm-up found from the data,
// batch means on one long run and replications until a precision, called
// directly (the program's options are batch_output_test's).
#include "core/studies/StationOutput.h"

#include <gtest/gtest.h>

#include <bit>
#include <boost/math/distributions/binomial.hpp>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/theory/QueueTheory.h"
#include "station_fixtures.h"

namespace {

constexpr auto kW = static_cast<std::size_t>(MeasureIndex(TMeasure::W));

void ExpectSameBits(const TStationOutputResult& a, const TStationOutputResult& b) {
  ASSERT_EQ(a.Study.Replications.size(), b.Study.Replications.size());
  EXPECT_EQ(a.Report.WarmupUsed, b.Report.WarmupUsed);
  EXPECT_EQ(a.Report.PrecisionReached, b.Report.PrecisionReached);
  for (std::size_t r = 0; r < a.Study.Replications.size(); ++r) {
    for (std::size_t m = 0; m < a.Study.Replications[r].Measures.size(); ++m) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.Study.Replications[r].Measures[m]),
                std::bit_cast<std::uint64_t>(b.Study.Replications[r].Measures[m]));
    }
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.Study.Estimates[kW].HalfWidth),
            std::bit_cast<std::uint64_t>(b.Study.Estimates[kW].HalfWidth));
}

// ---------------------------------------------------------------------------

TEST(StationWarmup, KLeavesOutThreeTimesMserInArrivalsWithinTheFirstHalf) {
  // 60 observations at 10, then noise around 0, on arrivals 1, 3, 5, ...:
  // MSER-5 ends the transient at observation 60, and K leaves out the
  // arrivals before observation 180 (arrival 361), or before the middle of
  // a series too short for that.
  struct Case {
    int observations;
    std::int32_t k;
  };
  for (const Case c : {Case{400, 360}, Case{300, 300}}) {
    TArrivalSeries series;
    for (int i = 0; i < c.observations; ++i) {
      series.Mean.push_back(i < 60 ? 10.0 : (i % 2 == 0 ? 0.5 : -0.5));
      series.Arrival.push_back(2 * i + 1);
    }
    const auto [warmup, k] = ChooseWarmup(series, 2 * c.observations);
    ASSERT_TRUE(warmup.Found()) << c.observations;
    EXPECT_EQ(warmup.Observations, 60) << c.observations;
    EXPECT_EQ(k, c.k) << c.observations;
  }

  TArrivalSeries shortSeries;
  for (int i = 0; i < 40; ++i) {
    shortSeries.Mean.push_back(i < 10 ? 10.0 : 0.0);
    shortSeries.Arrival.push_back(2 * i + 1);
  }
  const auto [tooShort, none] = ChooseWarmup(shortSeries, 80);
  EXPECT_EQ(tooShort.Verdict, TWarmupVerdict::TooShort);
  EXPECT_EQ(none, 0);
}

TEST(StationWarmup, SeriesIsTheMeanOverReplicationsOfEachArrival) {
  // With a room of one, arrivals are turned away: the mean of each arrival
  // is over the replications that admitted it.
  const TStationStudySettings s = StationStudyOf(StationModelOf(60, 1.5, 1, 1), 3, 50, 0, 7);
  const TArrivalSeries series = StationArrivalSeries(s);
  std::vector<double> sum(50, 0.0);
  std::vector<int> count(50, 0);
  for (std::int64_t r = 1; r <= 3; ++r) {
    TStationStudySettings one = s;
    one.Replications = 1;
    one.FirstReplication = r;
    RunStationStudy(one, {}, nullptr, [&](const TStationVehicle& v) {
      if (!v.Admitted()) return;
      sum[static_cast<std::size_t>(v.Number - 1)] += v.TimeInSystem;
      ++count[static_cast<std::size_t>(v.Number - 1)];
    });
  }
  std::size_t j = 0;
  for (std::size_t i = 0; i < 50; ++i) {
    if (count[i] == 0) continue;
    ASSERT_LT(j, series.Mean.size());
    EXPECT_EQ(series.Arrival[j], static_cast<std::int64_t>(i) + 1);
    EXPECT_DOUBLE_EQ(series.Mean[j], sum[i] / count[i]);
    ++j;
  }
  EXPECT_EQ(j, series.Mean.size());
  EXPECT_LT(j, 50U) << "some arrival should be turned away in every replication";
}

TEST(StationOutput, SameBitsWhateverTheThreads) {
  TStationOutputSettings automatic;
  automatic.AutoWarmup = true;
  TStationOutputSettings precise = automatic;
  precise.Precision = 0.05;
  precise.MaxReplications = 60;
  for (const TStationOutputSettings& o : {automatic, precise}) {
    const TStationModel m = StationModelOf(54, 1, 1);
    ExpectSameBits(RunStationOutput(StationStudyOf(m, 10, 3000, 0, 11, 1), o),
                   RunStationOutput(StationStudyOf(m, 10, 3000, 0, 11, 2), o));
  }
}

TEST(StationOutput, PrecisionRoundsFollowTheRuleOnTheRecords) {
  TStationOutputSettings o;
  o.Precision = 0.03;
  o.MaxReplications = 200;
  const TStationOutputResult out = RunStationOutput(StationStudyOf(StationModelOf(30, 1, 1), 10, 2000, 0, 3), o);
  ASSERT_GT(out.Report.ReplicationsUsed, 10);
  const auto& records = out.Study.Replications;
  ASSERT_EQ(static_cast<std::int64_t>(records.size()), out.Report.ReplicationsUsed);
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].Replication, static_cast<std::int64_t>(i) + 1);
  // The same replications in one study give the same estimate.
  const TStationStudyResult whole =
      RunStationStudy(StationStudyOf(StationModelOf(30, 1, 1), out.Report.ReplicationsUsed, 2000, 0, 3));
  EXPECT_EQ(whole.Estimates[kW].Mean, out.Study.Estimates[kW].Mean);
  EXPECT_EQ(whole.Estimates[kW].HalfWidth, out.Study.Estimates[kW].HalfWidth);
  EXPECT_EQ(out.Report.PrecisionReached, out.Study.Estimates[kW].HalfWidth <= 0.03 * out.Study.Estimates[kW].Mean);
}

TEST(StationOutput, WarmupIsFoundOnAPilotOfItsOwnStreamsAsLargeAsTheStudy) {
  // At rho 0.9 the first round's pilot and the final one choose different
  // K, so that the replications of the first rounds are run again.
  const TStationStudySettings s = StationStudyOf(StationModelOf(54, 1, 1), 10, 2000, 0, 5);
  TStationOutputSettings automatic;
  automatic.AutoWarmup = true;
  TStationOutputSettings precise = automatic;
  precise.Precision = 0.1;
  precise.MaxReplications = 300;
  for (const TStationOutputSettings& o : {automatic, precise}) {
    const TStationOutputResult out = RunStationOutput(s, o);
    const std::int64_t used = out.Report.ReplicationsUsed;
    TStationStudySettings pilot = PilotSettings(s);
    pilot.Replications = used;
    const TArrivalSeries series = StationArrivalSeries(pilot);
    ASSERT_EQ(series.Mean.size(), out.Report.Series.Mean.size());
    // Rounds add their sums in another order than one pass.
    for (std::size_t i = 0; i < series.Mean.size(); ++i) {
      ASSERT_NEAR(series.Mean[i], out.Report.Series.Mean[i], 1e-12 * series.Mean[i]) << i;
    }
    const std::int32_t k = ChooseWarmup(out.Report.Series, s.Vehicles).second;
    EXPECT_EQ(out.Report.WarmupUsed, k);
    EXPECT_EQ(out.Used.Warmup, k);
    if (o.Precision > 0.0) {
      ASSERT_GT(used, 20);
      pilot.Replications = 10;
      EXPECT_NE(ChooseWarmup(StationArrivalSeries(pilot), s.Vehicles).second, k);
    }

    // The same replications in one study with that K give the same bits.
    TStationStudySettings study = s;
    study.Warmup = k;
    study.Replications = used;
    TStationOutputResult whole;
    whole.Study = RunStationStudy(study);
    whole.Report = out.Report;
    ExpectSameBits(out, whole);
  }
}

TEST(StationOutput, BadOutputSettingsAreRefused) {
  TStationOutputSettings batches;
  batches.Method = TStationMethod::BatchMeans;
  EXPECT_THROW(RunStationOutput(StationStudyOf(StationModelOf(30, 1, 1), 2, 1000, 0, 1), batches),
               std::invalid_argument);
  EXPECT_THROW(RunStationOutput(StationStudyOf(StationModelOf(30, 1, 1), 1, 19, 0, 1), batches), std::invalid_argument);
  TStationOutputSettings precise;
  precise.Precision = 0.1;
  precise.MaxReplications = 5;
  EXPECT_THROW(RunStationOutput(StationStudyOf(StationModelOf(30, 1, 1), 10, 1000, 0, 1), precise),
               std::invalid_argument);
  EXPECT_THROW(RunStationOutput(StationStudyOf(StationModelOf(30, 1, 1), 1, 1000, 0, 1), precise),
               std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Coverage of W's 95 % interval over fixed seeds 1 .. 400, M/M/1 at rho 0.5
// (W = 2 min) and M/M/3 at rho 0.7 (Erlang C). The bands are the binomial's
// 0.05 % and 99.95 % quantiles of 400 studies. Decided before any run:
// replications are independent and their intervals exact up to the t
// approximation, so p = 0.95; batch means keep some correlation between 20
// to 30 batches, and the lower band is taken at p = 0.93; the sequential
// rule stops when the half-width happens to be small, which lowers coverage
// by a few points with a first round of 10, and its lower band is taken at
// p = 0.92. The upper band stays at p = 0.95 in all three.

struct CoverageCase {
  const char* name;
  TStationModel model;
};
void PrintTo(const CoverageCase& c, std::ostream* os) { *os << c.name; }

const std::vector<CoverageCase> kCoverage = {{"MM1", StationModelOf(30, 1, 1)}, {"MM3", StationModelOf(60, 2.1, 3)}};
constexpr int kStudies = 400;

// Counts the studies of seeds 1 .. studies whose interval holds the exact W,
// and checks the count against the binomial's 0.05 % quantile at lowerP and
// its 99.95 % quantile at 0.95.
template <typename RunOne>
void CheckCoverage(const CoverageCase& c, const char* method, int studies, double lowerP, RunOne runOne) {
  const double exact = StationTheory(c.model).Values[kW];
  int inside = 0;
  for (int seed = 1; seed <= studies; ++seed) {
    const TStationOutputResult out = runOne(static_cast<std::uint64_t>(seed));
    const TStationEstimate& e = out.Study.Estimates[kW];
    if (e.Lower <= exact && exact <= e.Upper) ++inside;
  }
  const double low = boost::math::quantile(boost::math::binomial(studies, lowerP), 0.0005);
  const double high = boost::math::quantile(boost::math::complement(boost::math::binomial(studies, 0.95), 0.0005));
  std::printf("coverage %s %s: %d of %d (%.3f), band %g .. %g\n", c.name, method, inside, studies,
              static_cast<double>(inside) / studies, low, high);
  ::testing::Test::RecordProperty(std::string("coverage_") + method, inside);
  EXPECT_GE(inside, low);
  EXPECT_LE(inside, high);
}

class StationCoverage : public ::testing::TestWithParam<CoverageCase> {
 protected:
  template <typename RunOne>
  void Check(const char* method, double lowerP, RunOne runOne) {
    CheckCoverage(GetParam(), method, kStudies, lowerP, runOne);
  }
};

TEST_P(StationCoverage, ReplicationsWithAutomaticWarmup) {
  TStationOutputSettings o;
  o.AutoWarmup = true;
  Check("replications", 0.95,
        [&](std::uint64_t seed) { return RunStationOutput(StationStudyOf(GetParam().model, 10, 2000, 0, seed), o); });
}

TEST_P(StationCoverage, BatchMeansOnLongRuns) {
  TStationOutputSettings o;
  o.AutoWarmup = true;
  o.Method = TStationMethod::BatchMeans;
  Check("batch_means", 0.93,
        [&](std::uint64_t seed) { return RunStationOutput(StationStudyOf(GetParam().model, 1, 50000, 0, seed), o); });
}

TEST_P(StationCoverage, SequentialPrecision) {
  TStationOutputSettings o;
  o.AutoWarmup = true;
  o.Precision = 0.05;
  o.MaxReplications = 500;
  Check("precision", 0.92,
        [&](std::uint64_t seed) { return RunStationOutput(StationStudyOf(GetParam().model, 10, 2000, 0, seed), o); });
}

INSTANTIATE_TEST_SUITE_P(Models, StationCoverage, ::testing::ValuesIn(kCoverage),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The same at rho 0.9, where the transient of a station that starts empty
// lasts about 1 000 vehicles and one replication's mean is skewed: M/M/1 (λ
// 54, 1 min, W = 10 min) and M/M/3 (λ 162, 1 min, Erlang C), 5 000 vehicles
// a replication, seeds 1 .. 300. Both bands are the binomial's 0.05 % and
// 99.95 % quantiles at the nominal p = 0.95: 270 .. 296 of 300. With K
// found by MSER-5 alone on the study's own first 10 replications, a
// precision of 0.05 held W in 252 (M/M/1) and 262 (M/M/3) of these 300.

const std::vector<CoverageCase> kHighLoad = {{"MM1", StationModelOf(54, 1, 1)}, {"MM3", StationModelOf(162, 1, 3)}};
constexpr int kHighLoadStudies = 300;
constexpr std::int32_t kHighLoadVehicles = 5000;

class StationCoverageHighLoad : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(StationCoverageHighLoad, ReplicationsWithAutomaticWarmup) {
  TStationOutputSettings o;
  o.AutoWarmup = true;
  CheckCoverage(GetParam(), "replications", kHighLoadStudies, 0.95, [&](std::uint64_t seed) {
    return RunStationOutput(StationStudyOf(GetParam().model, 40, kHighLoadVehicles, 0, seed), o);
  });
}

TEST_P(StationCoverageHighLoad, SequentialPrecision) {
  TStationOutputSettings o;
  o.AutoWarmup = true;
  o.Precision = 0.05;
  o.MaxReplications = 1000;
  CheckCoverage(GetParam(), "precision", kHighLoadStudies, 0.95, [&](std::uint64_t seed) {
    return RunStationOutput(StationStudyOf(GetParam().model, 10, kHighLoadVehicles, 0, seed), o);
  });
}

INSTANTIATE_TEST_SUITE_P(Models, StationCoverageHighLoad, ::testing::ValuesIn(kHighLoad),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
