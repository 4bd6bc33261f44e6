#include "core/statistics/Percentiles.h"
#include "core/studies/StationStudy.h"

#include "core/theory/QueueTheory.h"
#include "station_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <boost/math/distributions/binomial.hpp>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
using enum TStationOutcome;

// ---------------------------------------------------------------------------
// The engine against times worked out by hand.

struct Given {
  double interarrival, service, patience;
};
struct Expected {
  TStationOutcome outcome;
  std::int32_t server;  // 0: none
  double start;         // served only
  double leave;         // admitted only
  double wait;          // admitted only
};
struct HandCase {
  const char* name;
  std::int32_t servers;
  std::optional<std::int64_t> capacity;
  std::vector<Given> vehicles;
  std::vector<Expected> expected;
};
void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

const std::vector<HandCase> kHandCases = {
    {"OneServerQueue",
     1,
     {},
     {{1, 3, kNever}, {1, 1, kNever}, {1, 1, kNever}},
     {{Served, 1, 1, 4, 0}, {Served, 1, 4, 5, 2}, {Served, 1, 5, 6, 2}}},
    // Vehicle 2 arrives at 3, when vehicle 1 leaves: the place and the
    // server are free for it, and it does not wait.
    {"ArrivalAtADeparture",
     1,
     1,
     {{1, 2, kNever}, {2, 2, kNever}, {1, 1, kNever}},
     {{Served, 1, 1, 3, 0}, {Served, 1, 3, 5, 0}, {TurnedAway, 0, 0, 0, 0}}},
    // Room for 2: the third finds it full; the fourth comes as the first
    // leaves and gets its place.
    {"FullStation",
     1,
     2,
     {{0.5, 10, kNever}, {0.5, 10, kNever}, {0.5, 10, kNever}, {9, 1, kNever}},
     {{Served, 1, 0.5, 10.5, 0}, {Served, 1, 10.5, 20.5, 9.5}, {TurnedAway, 0, 0, 0, 0}, {Served, 1, 20.5, 21.5, 10}}},
    {"TwoServersBusy",
     2,
     {},
     {{1, 5, kNever}, {1, 5, kNever}, {1, 5, kNever}, {1, 5, kNever}},
     {{Served, 1, 1, 6, 0}, {Served, 2, 2, 7, 0}, {Served, 1, 6, 11, 3}, {Served, 2, 7, 12, 3}}},
    // Idle servers: the one free the longest, the lowest number on a tie.
    {"TwoServersIdle",
     2,
     {},
     {{1, 1, kNever}, {2, 1, kNever}, {2, 1, kNever}},
     {{Served, 1, 1, 2, 0}, {Served, 2, 3, 4, 0}, {Served, 1, 5, 6, 0}}},
    // Vehicle 2 would wait 4 > 3 and leaves at 5 without a server; vehicle 3
    // waits exactly its patience and is served.
    {"Abandonment",
     1,
     {},
     {{1, 5, kNever}, {1, 9, 3}, {1, 1, 3}},
     {{Served, 1, 1, 6, 0}, {Abandoned, 0, 0, 5, 3}, {Served, 1, 6, 7, 3}}},
    // An abandonment frees its place, at the instant of the next arrival too.
    {"AbandonmentFreesRoom",
     1,
     2,
     {{1, 5, kNever}, {1, 1, 1}, {1, 1, kNever}, {0.5, 1, kNever}},
     {{Served, 1, 1, 6, 0}, {Abandoned, 0, 0, 3, 1}, {Served, 1, 6, 7, 3}, {TurnedAway, 0, 0, 0, 0}}},
    // Departures at the same instant leave before the arrival, both of them.
    {"TwoDeparturesAtAnArrival",
     2,
     2,
     {{1, 2, kNever}, {0, 2, kNever}, {2, 1, kNever}, {0, 1, kNever}, {0, 1, kNever}},
     {{Served, 1, 1, 3, 0},
      {Served, 2, 1, 3, 0},
      {Served, 1, 3, 4, 0},
      {Served, 2, 3, 4, 0},
      {TurnedAway, 0, 0, 0, 0}}},
};

class StationByHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(StationByHand, Vehicles) {
  const HandCase& c = GetParam();
  TStation station(c.servers, c.capacity);
  double arrival = 0.0;
  for (std::size_t i = 0; i < c.vehicles.size(); ++i) {
    SCOPED_TRACE("vehicle " + std::to_string(i + 1));
    const Given& g = c.vehicles[i];
    const Expected& e = c.expected[i];
    arrival += g.interarrival;
    const TStationVehicle v = station.Next(g.interarrival, g.service, g.patience);
    EXPECT_EQ(v.Number, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(v.Arrival, arrival);
    EXPECT_EQ(v.Outcome, e.outcome);
    EXPECT_EQ(v.Server, e.server);
    if (e.outcome == Served) {
      EXPECT_EQ(v.ServiceStart, e.start);
      EXPECT_EQ(v.Service, g.service);
    }
    if (e.outcome != TurnedAway) {
      EXPECT_EQ(v.Leave, e.leave);
      EXPECT_EQ(v.Wait, e.wait);
      EXPECT_EQ(v.TimeInSystem, e.leave - arrival);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StationByHand, ::testing::ValuesIn(kHandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Few servers are scanned and many kept in a heap; with a room limit the
// vehicles present are counted either way. Both against a plain reference
// that keeps every vehicle, on times in halves so that ties abound.
TEST(StationEngine, SameVehiclesAsAPlainReference) {
  struct Kept {
    double leave;
  };
  for (const std::int32_t servers : {1, 3, 16, 17, 40}) {
    for (const int variant : {0, 1, 2, 3}) {
      const bool impatient = variant % 2 == 1;
      const bool limited = variant < 2;
      SCOPED_TRACE(std::to_string(servers) + " servers" + (impatient ? ", impatient" : "") +
                   (limited ? ", limited room" : ""));
      const std::int64_t room = limited ? servers + 5 : std::numeric_limits<std::int64_t>::max();
      TStation station(servers, limited ? std::optional<std::int64_t>(room) : std::nullopt);
      TStationRandom random(static_cast<std::uint64_t>(servers) * 2 + (impatient ? 1 : 0));
      const auto half = [&random](double most) { return std::floor(random.Uniform() * most * 2.0) / 2.0; };
      std::vector<double> freeAt(static_cast<std::size_t>(servers), 0.0);
      std::vector<double> leaves;  // of every admitted vehicle
      double clock = 0.0;
      for (int i = 0; i < 20000; ++i) {
        const double gap = half(2.0 / servers);
        const double service = 0.5 + half(3.0);
        const double patience = impatient ? half(2.0) : kNever;
        clock += gap;
        const TStationVehicle v = station.Next(gap, service, patience);
        const auto present =
            limited ? std::count_if(leaves.begin(), leaves.end(), [&](double l) { return l > clock; }) : 0;
        if (present >= room) {
          ASSERT_EQ(v.Outcome, TurnedAway) << "vehicle " << i + 1;
          continue;
        }
        std::size_t earliest = 0;
        for (std::size_t s = 1; s < freeAt.size(); ++s) {
          if (freeAt[s] < freeAt[earliest]) earliest = s;
        }
        const double start = std::max(clock, freeAt[earliest]);
        if (start - clock > patience) {
          ASSERT_EQ(v.Outcome, Abandoned) << "vehicle " << i + 1;
          ASSERT_EQ(v.Leave, clock + patience);
        } else {
          ASSERT_EQ(v.Outcome, Served) << "vehicle " << i + 1;
          ASSERT_EQ(v.Server, static_cast<std::int32_t>(earliest) + 1) << "vehicle " << i + 1;
          ASSERT_EQ(v.ServiceStart, start);
          freeAt[earliest] = start + service;
        }
        if (limited) leaves.push_back(v.Leave);
        if (leaves.size() > 4096) {
          std::erase_if(leaves, [&](double l) { return l <= clock; });
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The laws: mean and squared coefficient of variation of many draws.

struct LawCase {
  const char* name;
  const char* law;
};
class LawDraws : public ::testing::TestWithParam<LawCase> {};

TEST_P(LawDraws, MeanAndVariation) {
  const TLaw law = ParseLaw(GetParam().law);
  const double mean = 2.5;
  TLawDraw draw(law, mean);
  TStationRandom random(12345);
  constexpr int kDraws = 400000;
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    const double x = draw(random);
    ASSERT_GE(x, 0.0);
    sum += x;
    squares += x * x;
  }
  const double m = sum / kDraws;
  const double variance = squares / kDraws - m * m;
  const double sd = mean * std::sqrt(law.Cv2());
  // Five standard errors of the mean; the variance within 3 % (well over
  // five of its standard errors for these shapes and this many draws).
  EXPECT_NEAR(m, mean, 5.0 * sd / std::sqrt(kDraws) + 1e-12);
  EXPECT_NEAR(variance / (m * m), law.Cv2(), 0.03 * law.Cv2() + 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Laws, LawDraws,
                         ::testing::Values(LawCase{"exp", "exp"}, LawCase{"det", "det"}, LawCase{"erlang2", "erlang:2"},
                                           LawCase{"erlang7", "erlang:7"}, LawCase{"gamma02", "gamma:0.2"},
                                           LawCase{"gamma2", "gamma:2"}, LawCase{"lognormal05", "lognormal:0.5"},
                                           LawCase{"uniform05", "uniform:0.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StationRandom, UniformHasFiftyThreeBits) {
  TStationRandom random(7);
  bool lowBitSeen = false;
  for (int i = 0; i < 64 && !lowBitSeen; ++i) {
    const double u = random.Uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    lowBitSeen = std::fmod(u * 0x1.0p52, 1.0) != 0.0;
  }
  EXPECT_TRUE(lowBitSeen) << "draws finer than 2^-52";
}

// The percentiles against a sorted copy, on samples small and large, with
// and without ties (a deterministic service gives many equal times).
TEST(StationPercentiles, NearestRankOfTheSortedSample) {
  TStationRandom random(3);
  std::vector<double> scratch;
  for (const std::size_t size : {1UL, 2UL, 19UL, 20UL, 2047UL, 2048UL, 100000UL}) {
    for (const bool ties : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (ties ? " with ties" : ""));
      std::vector<double> sample(size);
      for (double& x : sample) x = ties ? std::floor(random.Uniform() * 4.0) : random.Uniform();
      std::vector<double> sorted = sample;
      std::sort(sorted.begin(), sorted.end());
      const auto at = [&](double p) {
        return sorted[std::max<std::size_t>(static_cast<std::size_t>(std::ceil(p * size)), 1) - 1];
      };
      const auto [p90, p95] = TimePercentiles(sample, scratch);
      EXPECT_EQ(p90, at(0.90));
      EXPECT_EQ(p95, at(0.95));
    }
  }
  std::vector<double> empty;
  EXPECT_TRUE(std::isnan(TimePercentiles(empty, scratch).first));
}

// ---------------------------------------------------------------------------
// Studies.

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(StationStudy, SameResultsWhateverTheThreads) {
  const TStationModel model = StationModelOf(60, 1.5, 2, 5, "gamma:0.5", 2.0);
  const TStationStudyResult one = RunStationStudy(StationStudyOf(model, 7, 3000, 100, 99, 1));
  const TStationStudyResult two = RunStationStudy(StationStudyOf(model, 7, 3000, 100, 99, 2));
  const TStationStudyResult three = RunStationStudy(StationStudyOf(model, 7, 3000, 100, 99, 3));
  ASSERT_EQ(one.Replications.size(), 7U);
  for (const TStationStudyResult* other : {&two, &three}) {
    ASSERT_EQ(other->Replications.size(), 7U);
    for (std::size_t r = 0; r < 7; ++r) {
      EXPECT_EQ(one.Replications[r].Seed, other->Replications[r].Seed);
      for (int m = 0; m < kStationMeasureCount; ++m) {
        EXPECT_EQ(Bits(one.Replications[r].Measures[m]), Bits(other->Replications[r].Measures[m]))
            << kStationMeasureNames[m] << " of replication " << r + 1;
      }
    }
  }
  EXPECT_EQ(one.Replications[0].Seed, 99U) << "replication 1 draws from the study's seed";
  EXPECT_NE(one.Replications[0].Measures[0], one.Replications[1].Measures[0]);
}

TEST(StationStudy, LittlesLawHoldsInEveryReplication) {
  const TStationStudyResult study =
      RunStationStudy(StationStudyOf(StationModelOf(60, 1.5, 2, 6, "lognormal:0.8", 3.0), 5, 5000, 500, 3, 1));
  for (const TStationReplication& r : study.Replications) {
    const auto q = [&r](TMeasure m) { return r.Measures[static_cast<std::size_t>(MeasureIndex(m))]; };
    // L / W and Lq / Wq are both the admitted vehicles over the window.
    EXPECT_NEAR(q(TMeasure::L) / q(TMeasure::W), q(TMeasure::Lq) / q(TMeasure::Wq), 1e-12);
    EXPECT_GT(q(TMeasure::PBlock), 0.0);
    EXPECT_GT(q(TMeasure::PAbandon), 0.0);
    EXPECT_LE(q(TMeasure::Rho), 1.0);
    EXPECT_LE(r.Measures[kW90], r.Measures[kW95]);
  }
}

TEST(StationStudy, CancelStopsWithinAReplication) {
  std::atomic<bool> cancel{false};
  int calls = 0;
  // One thread: replication 1 runs first, and stops half way.
  const TStationStudyResult study = RunStationStudy(StationStudyOf(StationModelOf(30, 1, 1), 50, 100000, 0, 5, 1), {},
                                                    &cancel, [&](const TStationVehicle&) {
                                                      if (++calls == 50000) cancel = true;
                                                    });
  EXPECT_TRUE(study.Cancelled);
  EXPECT_TRUE(study.Replications.empty());
  EXPECT_LT(calls, 100000);
}

TEST(StationStudy, BadSettingsAreRefused) {
  EXPECT_THROW(RunStationStudy(StationStudyOf(StationModelOf(30, 1, 3, 2), 2, 100, 0, 1, 1)), std::invalid_argument);
  EXPECT_THROW(RunStationStudy(StationStudyOf(StationModelOf(30, 1, 1, {}, "exp", 0.0), 2, 100, 0, 1, 1)),
               std::invalid_argument);
  EXPECT_THROW(RunStationStudy(StationStudyOf(StationModelOf(30, 1, 1), 2, 100, 100, 1, 1)), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Statistical agreement: over 200 studies with seeds 1 to 200, the 95 %
// intervals hold the exact value about 190 times. A measure passes when the
// count lies in the central 99.9 % of Binomial(200, 0.95), from Boost.

struct Agreement {
  const char* name;
  TStationModel model;
  // NaN: not checked (no exact value, or identically zero).
  std::array<double, kStationMeasureCount> exact;
};
void PrintTo(const Agreement& a, std::ostream* os) { *os << a.name; }

constexpr double kSkip = std::numeric_limits<double>::quiet_NaN();

// Exact values: M/M/1 and M/M/c (Erlang C) as in Gross and Harris,
// "Fundamentals of Queueing Theory", sections 2.2 and 2.3; M/D/1 by
// Pollaczek–Khinchine; M/M/2/5 and M/M/2+M from the birth–death balance
// equations (the chain's p(n) summed, 2 000 states for the unlimited one).
// In minutes; throughput per hour. W of M/M/1 is exponential with rate
// μ - λ, whence its percentiles 2 ln 10 and 2 ln 20. Those of M/M/3 are the
// roots of P(T > t) = (1 - C)e^(-μt) + C (a e^(-μt) - μ e^(-at))/(a - μ),
// a = cμ - λ; those of M/M/2/5 of the sum over the states n an admitted
// vehicle finds of P(n) times e^(-μt) (n < 2) or P(Erlang(n - 1, 2μ) + S > t),
// each found by bisection apart from this code.
const std::vector<Agreement> kAgreements = {
    {"MM1",
     StationModelOf(30, 1, 1),
     {2.0, 1.0, 1.0, 0.5, 0.5, 0.5, kSkip, kSkip, 30.0, 2.0 * std::log(10.0), 2.0 * std::log(20.0), kSkip, kSkip}},
    {"MM3",
     StationModelOf(60, 2.1, 3),
     {3.2488038277511984, 1.1488038277511974, 3.2488038277511984, 1.1488038277511974, 0.7, 0.4923444976076558, kSkip,
      kSkip, 60.0, 7.137562767540421, 9.001190901889863, kSkip, kSkip}},
    {"MM2K5",
     StationModelOf(60, 1.5, 2, 5),
     {2.192572741194487, 0.692572741194487, 2.005954465849387, 0.6336252189141857, 0.6861646234676007,
      0.5099540581929556, 0.0851138353765324, kSkip, 54.89316987740805, 4.676799469857974, 5.798708497808704, kSkip,
      kSkip}},
    {"MD1",
     StationModelOf(30, 1, 1, {}, "det"),
     {1.5, 0.5, 0.75, 0.25, 0.5, 0.5, kSkip, kSkip, 30.0, kSkip, kSkip, kSkip, kSkip}},
    {"MM2M",
     StationModelOf(60, 1.5, 2, {}, "exp", 3.0),
     {1.719891222057612, 0.4397824441152249, 1.719891222057612, 0.4397824441152249, 0.6400543889711935,
      0.4857919842445623, kSkip, 0.14659414803840828, 51.204351117695474, kSkip, kSkip, kSkip, kSkip}},
};

class StationAgreement : public ::testing::TestWithParam<Agreement> {};

// The values above are the ones the summaries put beside the intervals.
TEST_P(StationAgreement, TheoryGivesTheSameExactValues) {
  const Agreement& a = GetParam();
  const TTheory theory = StationTheory(a.model);
  for (int m = 0; m < kStationMeasureCount; ++m) {
    if (std::isnan(a.exact[m])) continue;
    EXPECT_EQ(theory.Kinds[m], TTheoryKind::Exact) << kStationMeasureNames[m];
    EXPECT_NEAR(theory.Values[m], a.exact[m], 1e-9 * a.exact[m]) << kStationMeasureNames[m];
  }
}

TEST_P(StationAgreement, IntervalsHoldTheExactValues) {
  const Agreement& a = GetParam();
  constexpr int kStudies = 200;
  std::array<int, kStationMeasureCount> inside{};
  for (int seed = 1; seed <= kStudies; ++seed) {
    const TStationStudyResult study = RunStationStudy(StationStudyOf(a.model, 20, 4000, 400, seed, 2));
    for (int m = 0; m < kStationMeasureCount; ++m) {
      const TStationEstimate& e = study.Estimates[m];
      if (e.Lower <= a.exact[m] && a.exact[m] <= e.Upper) ++inside[m];
    }
  }
  const boost::math::binomial band(kStudies, 0.95);
  const double low = boost::math::quantile(band, 0.0005);
  const double high = boost::math::quantile(boost::math::complement(band, 0.0005));
  for (int m = 0; m < kStationMeasureCount; ++m) {
    if (std::isnan(a.exact[m])) continue;
    EXPECT_GE(inside[m], low) << kStationMeasureNames[m];
    EXPECT_LE(inside[m], high) << kStationMeasureNames[m];
  }
}

INSTANTIATE_TEST_SUITE_P(Models, StationAgreement, ::testing::ValuesIn(kAgreements),
                         [](const auto& info) { return std::string(info.param.name); });

// The 95th percentile of the number waiting, the least q whose states
// n <= c + q hold 95 % of the birth–death chain's time: M/M/1 at ρ = 0.5,
// 1 - ρ^(q+2) = 0.96875 at q = 3 (0.9375 at 2); M/M/3 at ρ = 0.7,
// 1 - C 0.7^(q+1) = 0.9595 at 6 (0.9421 at 5); M/M/2/5 holds at most 3
// waiting and P(n <= 4) = 0.9149; M/M/2+M, the chain's sums give 0.9539 at
// q = 2 (0.8844 at 1).
// A replication's estimate is a whole number, and with replications long
// enough it is the exact one in nearly all of them, so that intervals of
// width zero hold it: only too few intervals holding it is a fault.
TEST(QueueLengthPercentile, TheoryAndLongRunsAgree) {
  struct Case {
    const char* name;
    TStationModel model;
    double exact;
    bool simulated;  // the chain's share at the answer far enough from 95 %
  };
  const Case cases[] = {{"MM1", StationModelOf(30, 1, 1), 3.0, true},
                        {"MM3", StationModelOf(60, 2.1, 3), 6.0, false},
                        {"MM2K5", StationModelOf(60, 1.5, 2, 5), 3.0, true},
                        {"MM2M", StationModelOf(60, 1.5, 2, {}, "exp", 3.0), 2.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTheory theory = StationTheory(c.model);
    EXPECT_EQ(theory.Values[kLq95], c.exact);
    EXPECT_EQ(theory.Kinds[kLq95], TTheoryKind::Exact);
    EXPECT_EQ(theory.Kinds[kLqMax], TTheoryKind::None);
    if (!c.simulated) continue;
    constexpr int kStudies = 100;
    int inside = 0;
    for (int seed = 1; seed <= kStudies; ++seed) {
      const TStationStudyResult study = RunStationStudy(StationStudyOf(c.model, 10, 40000, 1000, seed, 2));
      const TStationEstimate& e = study.Estimates[kLq95];
      if (e.Lower <= c.exact && c.exact <= e.Upper) ++inside;
    }
    const double low = boost::math::quantile(boost::math::binomial(kStudies, 0.95), 0.0005);
    EXPECT_GE(inside, low);
  }
}

}  // namespace
