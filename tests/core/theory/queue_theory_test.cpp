#include "core/theory/QueueTheory.h"
#include "station_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* Name(TMeasure m) { return kMeasureNames[static_cast<std::size_t>(MeasureIndex(m))].data(); }

constexpr TMeasure kAllMeasures[] = {TMeasure::W,      TMeasure::Wq,       TMeasure::L,
                                     TMeasure::Lq,     TMeasure::Rho,      TMeasure::PWait,
                                     TMeasure::PBlock, TMeasure::PAbandon, TMeasure::Throughput};

// ---------------------------------------------------------------------------
// Published values. Each row is a worked example or a table entry, with the
// tolerance its printed digits allow.

struct TExpected {
  TMeasure Measure;
  double Value;
  double Tolerance;
};

struct TPublished {
  std::string Name;
  const char* Source;
  TStationModel Model;
  std::vector<TExpected> Values;
};

void PrintTo(const TPublished& p, std::ostream* os) { *os << p.Name << " (" << p.Source << ")"; }

class PublishedValues : public testing::TestWithParam<TPublished> {};

TEST_P(PublishedValues, Agree) {
  const TPublished& p = GetParam();
  const TTheory t = StationTheory(p.Model);
  EXPECT_EQ(t.Kind, TTheoryKind::Exact) << t.Method;
  for (const TExpected& e : p.Values) {
    EXPECT_EQ(t.KindOf(e.Measure), TTheoryKind::Exact) << Name(e.Measure);
    EXPECT_NEAR(t.Value(e.Measure), e.Value, e.Tolerance) << Name(e.Measure) << ", " << p.Source;
  }
}

// Erlang B tables, 1 % grade of service: the offered load (3 or 4 significant
// digits) that c circuits carry with 1 % lost. Any standard table (e.g. the
// one in Cooper, "Introduction to Queueing Theory") gives these loads.
std::vector<TPublished> ErlangBTableRows() {
  const std::pair<std::int32_t, double> rows[] = {{1, 0.0101}, {2, 0.153},  {3, 0.455}, {4, 0.869},  {5, 1.36},
                                                  {10, 4.46},  {20, 12.03}, {50, 37.9}, {100, 84.06}};
  std::vector<TPublished> out;
  for (const auto& [c, load] : rows) {
    // Servers for 6 minutes each, λ chosen to offer that load.
    out.push_back({"ErlangB1Percent_c" + std::to_string(c),
                   "Erlang B table, 1 % column",
                   StationModelOf(load * 10.0, 6.0, c, c),
                   {{TMeasure::PBlock, 0.01, 1e-4}}});
  }
  return out;
}

std::vector<TPublished> PublishedRows() {
  std::vector<TPublished> rows = {
      // Hillier & Lieberman, "Introduction to Operations Research", the
      // County Hospital emergency room: λ = 2 an hour, 20 minutes a patient,
      // one doctor or two. The book's values are exact fractions.
      {"CountyHospitalOneDoctor",
       "Hillier & Lieberman, County Hospital, s = 1",
       StationModelOf(2.0, 20.0, 1),
       {{TMeasure::L, 2.0, 1e-12},
        {TMeasure::Lq, 4.0 / 3.0, 1e-12},
        {TMeasure::W, 60.0, 1e-10},
        {TMeasure::Wq, 40.0, 1e-10},
        {TMeasure::PWait, 2.0 / 3.0, 1e-12}}},
      {"CountyHospitalTwoDoctors",
       "Hillier & Lieberman, County Hospital, s = 2",
       StationModelOf(2.0, 20.0, 2),
       {{TMeasure::L, 0.75, 1e-12},
        {TMeasure::Lq, 1.0 / 12.0, 1e-12},
        {TMeasure::W, 22.5, 1e-10},  // 3/8 hour
        {TMeasure::Wq, 2.5, 1e-10},  // 1/24 hour
        {TMeasure::PWait, 1.0 / 6.0, 1e-12},
        {TMeasure::Rho, 1.0 / 3.0, 1e-12}}},
      // Bronson, Schaum's Outline of Operations Research, problem 24.6:
      // M/M/3, 300 arrivals a year, 2 days each (μ = 182.5 a year); given
      // here in days as hours, so λ = 300/365 and a service of 120 "minutes".
      // Book: Lq = 0.352, L = 1.996, Wq = 0.43 d, W = 2.429 d.
      {"BronsonThreeServers",
       "Bronson, Schaum's Outline of Operations Research, 24.6",
       StationModelOf(300.0 / 365.0, 120.0, 3),
       {{TMeasure::Lq, 0.352, 0.0005},
        {TMeasure::L, 1.996, 0.0005},
        {TMeasure::Wq, 0.43 * 60.0, 0.005 * 60.0},
        {TMeasure::W, 2.429 * 60.0, 0.0005 * 60.0}}},
      // Hsu, Schaum's Outline of Probability, Random Variables and Random
      // Processes, problem 9.20: four docks, 3 aircraft an hour, 2 hours each,
      // no room to wait: p(4) = 54/115, "about 47 percent" diverted.
      {"HsuFourDocks",
       "Hsu, Schaum's Outline of Probability, Random Variables and Random Processes, 9.20",
       StationModelOf(3.0, 120.0, 4, 4),
       {{TMeasure::PBlock, 54.0 / 115.0, 1e-12}, {TMeasure::PWait, 0.0, 0.0}, {TMeasure::Wq, 0.0, 0.0}}},
      // The same docks with a deterministic service: Erlang's loss formula
      // does not depend on the service law.
      {"HsuFourDocksRegularService",
       "Hsu 9.20 with det service (insensitivity of Erlang B)",
       StationModelOf(3.0, 120.0, 4, 4, "det"),
       {{TMeasure::PBlock, 54.0 / 115.0, 1e-12}, {TMeasure::W, 120.0, 1e-12}}},
      // Heizer & Render, "Operations Management", Garcia-Golding Recycling:
      // M/D/1, 8 trucks an hour, 5 minutes each. Book: Lq = 0.667 = 2/3,
      // Wq = 1/12 hour.
      {"GarciaGoldingConstantService",
       "Heizer & Render, Operations Management, Garcia-Golding Recycling (M/D/1)",
       StationModelOf(8.0, 5.0, 1, std::nullopt, "det"),
       {{TMeasure::Lq, 2.0 / 3.0, 1e-12},
        {TMeasure::Wq, 5.0, 1e-10},
        {TMeasure::W, 10.0, 1e-10},
        {TMeasure::PWait, 2.0 / 3.0, 1e-12}}},
      // Gross & Harris, "Fundamentals of Queueing Theory", M/E_k/1:
      // Lq = (k + 1)ρ²/(2k(1 − ρ)); k = 2, ρ = 0.8 gives 2.4, Wq = Lq/λ.
      {"ErlangTwoServiceAtPointEight",
       "Gross & Harris, M/E_k/1 mean queue, k = 2",
       StationModelOf(24.0, 2.0, 1, std::nullopt, "erlang:2"),
       {{TMeasure::Lq, 2.4, 1e-12}, {TMeasure::Wq, 6.0, 1e-10}, {TMeasure::L, 3.2, 1e-12}}},
  };
  for (TPublished& r : ErlangBTableRows()) rows.push_back(std::move(r));
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Textbooks, PublishedValues, testing::ValuesIn(PublishedRows()),
                         [](const testing::TestParamInfo<TPublished>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// The birth–death chain against closed forms, where both exist.

void ExpectSameMeasures(const TTheory& chain, const TTheory& closed, double relative) {
  for (TMeasure m : kAllMeasures) {
    const double want = closed.Value(m);
    EXPECT_NEAR(chain.Value(m), want, relative * std::max(1.0, std::abs(want))) << Name(m);
  }
}

TEST(BirthDeath, HugeRoomIsErlangC) {
  const struct {
    std::int32_t C;
    double Rho;
  } rows[] = {{1, 0.5}, {3, 0.9}, {20, 0.95}, {1000, 0.99}, {1000, 0.999}};
  for (const auto& row : rows) {
    SCOPED_TRACE("c = " + std::to_string(row.C) + ", rho = " + std::to_string(row.Rho));
    const double lambda = row.Rho * row.C * 30.0;  // 2 minutes a vehicle
    const TTheory erlang = StationTheory(StationModelOf(lambda, 2.0, row.C));
    // ρ^(K − c) below 1e-40: the room never fills.
    const auto room = static_cast<std::int64_t>(row.C + 40.0 * std::log(10.0) / -std::log(row.Rho));
    const TTheory chain = StationTheory(StationModelOf(lambda, 2.0, row.C, room));
    ASSERT_EQ(erlang.Method, "M/M/c (Erlang C)");
    ASSERT_EQ(chain.Kind, TTheoryKind::Exact) << chain.Method;
    ExpectSameMeasures(chain, erlang, 1e-9);
  }
}

// Gross & Harris, M/M/1/K: p(0) = (1 − ρ) / (1 − ρ^(K+1)), p(K) = p(0)ρ^K and
// L = ρ/(1 − ρ) − (K + 1)ρ^(K+1) / (1 − ρ^(K+1)); at ρ = 1, 1/(K + 1) and K/2.
TEST(BirthDeath, OneServerLimitedRoomIsItsClosedForm) {
  const struct {
    double Rho;
    std::int64_t K;
  } rows[] = {{0.5, 1},
              {0.5, 5},
              {0.9, 10},
              {1.0, 7},
              {1.5, 4},
              {3.0, 50},
              {0.99, 2000},
              {1.0, 1'000'000'000'000},
              {0.5, 1'000'000'000'000'000},
              {1.0 - 0x1p-20, 10'000'000}};
  for (const auto& row : rows) {
    SCOPED_TRACE("rho = " + std::to_string(row.Rho) + ", K = " + std::to_string(row.K));
    // λ/μ is exactly ρ (1 − 2^−20 included): with a huge room near ρ = 1 the
    // measures move K times as much as ρ does.
    const TTheory t = StationTheory(StationModelOf(row.Rho * 20.0, 3.0, 1, row.K));
    double empty = 0.0;
    double block = 0.0;
    double inSystem = 0.0;
    if (row.Rho == 1.0) {
      empty = block = 1.0 / static_cast<double>(row.K + 1);
      inSystem = static_cast<double>(row.K) / 2.0;
    } else {
      const double r = row.Rho;
      const double k = static_cast<double>(row.K);
      empty = (1.0 - r) / (1.0 - std::pow(r, k + 1.0));
      block = empty * std::pow(r, k);
      inSystem = r / (1.0 - r) - (k + 1.0) * std::pow(r, k + 1.0) / (1.0 - std::pow(r, k + 1.0));
    }
    EXPECT_EQ(t.Method, "M/M/c/K (birth–death balance)");
    EXPECT_NEAR(t.Value(TMeasure::PBlock), block, 1e-12 * std::max(1.0, block));
    EXPECT_NEAR(t.Value(TMeasure::L), inSystem, 1e-11 * std::max(1.0, inSystem));
    // The server is busy for every admitted vehicle's service.
    EXPECT_NEAR(t.Value(TMeasure::Rho), row.Rho * (1.0 - block), 1e-12);
    // An admitted vehicle waits unless it finds the station empty.
    EXPECT_NEAR(t.Value(TMeasure::PWait), 1.0 - empty / (1.0 - block), 1e-12);
  }
}

// Without patience the states from c to K are summed in closed form; with a
// vanishing patience (θ = 1e-30 an hour) the chain is walked term by term.
TEST(BirthDeath, LimitedRoomClosedFormIsTheTermByTermSum) {
  const struct {
    std::int32_t C;
    std::int64_t K;
    double Rho;
  } rows[] = {{1, 1, 0.3},     {3, 3, 0.7},          {5, 30, 0.5},       {5, 30, 1.0},           {5, 30, 2.0},
              {1, 400, 1.01},  {20, 10'000, 0.9999}, {1000, 2000, 0.99}, {1000, 2000, 1.0},      {5, 30, 1.0001},
              {5, 30, 0.9995}, {5, 30, 1.001},       {1000, 1001, 1.5},  {1000, 100'000, 1.0001}};
  for (const auto& row : rows) {
    SCOPED_TRACE("c = " + std::to_string(row.C) + ", K = " + std::to_string(row.K) +
                 ", rho = " + std::to_string(row.Rho));
    const double lambda = row.Rho * row.C * 30.0;
    const TTheory closed = StationTheory(StationModelOf(lambda, 2.0, row.C, row.K));
    const TTheory walked = StationTheory(StationModelOf(lambda, 2.0, row.C, row.K, "exp", 6e31));
    ASSERT_EQ(closed.Method, "M/M/c/K (birth–death balance)");
    ASSERT_EQ(walked.Method, "M/M/c/K+M (birth–death with abandonment)");
    ExpectSameMeasures(walked, closed, 1e-12);
  }
}

TEST(BirthDeath, NearlyEndlessPatienceIsErlangC) {
  const struct {
    std::int32_t C;
    double Rho;
  } rows[] = {{1, 0.8}, {5, 0.9}, {1000, 0.99}};
  for (const auto& row : rows) {
    SCOPED_TRACE("c = " + std::to_string(row.C) + ", rho = " + std::to_string(row.Rho));
    const double lambda = row.Rho * row.C * 30.0;
    const TTheory erlang = StationTheory(StationModelOf(lambda, 2.0, row.C));
    // θ = 6e-8 an hour: a vehicle waiting W_q abandons with odds about θ·Wq.
    const TTheory patient = StationTheory(StationModelOf(lambda, 2.0, row.C, std::nullopt, "exp", 1e9));
    ASSERT_EQ(patient.Method, "M/M/c+M (birth–death with abandonment)");
    ExpectSameMeasures(patient, erlang, 1e-6);
  }
}

// With θ = μ every vehicle present leaves at rate μ, served or not: the
// number in the system is Poisson(a), truncated at K when the room is limited.
TEST(BirthDeath, PatienceEqualToServiceIsPoisson) {
  const struct {
    std::int32_t C;
    double Load;
    std::optional<std::int64_t> K;
  } rows[] = {{1, 0.5, std::nullopt}, {3, 5.0, std::nullopt}, {10, 20.0, std::nullopt}, {2, 2.0, 5}, {4, 9.0, 6}};
  for (const auto& row : rows) {
    SCOPED_TRACE("c = " + std::to_string(row.C) + ", a = " + std::to_string(row.Load));
    const std::int64_t last = row.K.value_or(400);
    std::vector<double> p(static_cast<std::size_t>(last + 1));
    double total = 0.0;
    for (std::int64_t n = 0; n <= last; ++n) {
      p[static_cast<std::size_t>(n)] =
          std::exp(static_cast<double>(n) * std::log(row.Load) - std::lgamma(static_cast<double>(n) + 1.0));
      total += p[static_cast<std::size_t>(n)];
    }
    double inSystem = 0.0, inQueue = 0.0, busy = 0.0;
    for (std::int64_t n = 0; n <= last; ++n) {
      const double q = p[static_cast<std::size_t>(n)] / total;
      inSystem += static_cast<double>(n) * q;
      inQueue += static_cast<double>(std::max<std::int64_t>(0, n - row.C)) * q;
      busy += static_cast<double>(std::min<std::int64_t>(n, row.C)) * q;
    }
    const double full = row.K ? p[static_cast<std::size_t>(last)] / total : 0.0;
    // 6 minutes of service and of patience: μ = θ = 10 an hour.
    const TTheory t = StationTheory(StationModelOf(row.Load * 10.0, 6.0, row.C, row.K, "exp", 6.0));
    ASSERT_EQ(t.Kind, TTheoryKind::Exact) << t.Method;
    EXPECT_NEAR(t.Value(TMeasure::L), inSystem, 1e-12 * inSystem);
    EXPECT_NEAR(t.Value(TMeasure::Lq), inQueue, 1e-12 * std::max(1.0, inQueue));
    EXPECT_NEAR(t.Value(TMeasure::Rho), busy / row.C, 1e-12);
    EXPECT_NEAR(t.Value(TMeasure::PBlock), full, 1e-14);
    EXPECT_NEAR(t.Value(TMeasure::PAbandon), inQueue / row.Load, 1e-12);
  }
}

// ---------------------------------------------------------------------------
// Little's law and the flow balance, for every exact model: admitted vehicles
// λ(1 − P_block) = L/W = Lq/Wq; they are either served or abandon; each
// busy server is one vehicle in service.

TEST(ExactTheory, KeepsLittlesLawAndTheFlowBalance) {
  const struct {
    const char* Name;
    TStationModel Model;
  } rows[] = {
      {"M/M/1", StationModelOf(15.0, 2.0)},
      {"M/M/5", StationModelOf(140.0, 2.0, 5)},
      {"M/M/2/5", StationModelOf(50.0, 2.0, 2, 5)},
      {"M/M/3/3", StationModelOf(80.0, 2.0, 3, 3)},
      {"M/M/2/5 overloaded", StationModelOf(200.0, 2.0, 2, 5)},
      {"M/M/2+M", StationModelOf(50.0, 2.0, 2, std::nullopt, "exp", 5.0)},
      {"M/M/2+M overloaded", StationModelOf(90.0, 2.0, 2, std::nullopt, "exp", 5.0)},
      {"M/M/3/8+M", StationModelOf(100.0, 2.0, 3, 8, "exp", 4.0)},
      {"M/D/1", StationModelOf(25.0, 2.0, 1, std::nullopt, "det")},
      {"M/E2/1", StationModelOf(25.0, 2.0, 1, std::nullopt, "erlang:2")},
      {"M/lognormal/1", StationModelOf(25.0, 2.0, 1, std::nullopt, "lognormal:2.5")},
      {"M/D/4/4", StationModelOf(100.0, 2.0, 4, 4, "det")},
      {"M/M/1000/1200+M", StationModelOf(31000.0, 2.0, 1000, 1200, "exp", 3.0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const TTheory t = StationTheory(row.Model);
    ASSERT_EQ(t.Kind, TTheoryKind::Exact) << t.Method;
    for (TMeasure m : kAllMeasures) {
      EXPECT_EQ(t.KindOf(m), TTheoryKind::Exact) << Name(m);
      EXPECT_TRUE(std::isfinite(t.Value(m))) << Name(m);
    }
    const double lambda = row.Model.Lambda;
    const double mu = 60.0 / row.Model.MeanServiceMinutes;
    const double admitted = lambda * (1.0 - t.Value(TMeasure::PBlock));
    const double tol = 1e-12 * std::max(1.0, t.Value(TMeasure::L));
    EXPECT_NEAR(t.Value(TMeasure::L), admitted * t.Value(TMeasure::W) / 60.0, tol);
    EXPECT_NEAR(t.Value(TMeasure::Lq), admitted * t.Value(TMeasure::Wq) / 60.0, tol);
    EXPECT_NEAR(admitted, t.Value(TMeasure::Throughput) + lambda * t.Value(TMeasure::PAbandon), 1e-12 * lambda);
    EXPECT_NEAR(t.Value(TMeasure::L) - t.Value(TMeasure::Lq), row.Model.Servers * t.Value(TMeasure::Rho), tol);
    EXPECT_NEAR(t.Value(TMeasure::Throughput), row.Model.Servers * t.Value(TMeasure::Rho) * mu, 1e-12 * lambda);
    for (TMeasure m : {TMeasure::Rho, TMeasure::PWait, TMeasure::PBlock, TMeasure::PAbandon}) {
      EXPECT_GE(t.Value(m), 0.0) << Name(m);
      EXPECT_LE(t.Value(m), 1.0) << Name(m);
    }
  }
}

// ---------------------------------------------------------------------------
// A thousand servers near saturation.

TEST(LargeStation, ErlangCAgreesWithExactArithmetic) {
  // C(1000, a) from the factorial sums in exact rational arithmetic
  // (Python's fractions), rounded to 16 digits.
  const struct {
    double Load;
    double C;
  } rows[] = {{990.0, 0.6590804218808545}, {999.0, 0.9612392604084191}};
  for (const auto& row : rows) {
    SCOPED_TRACE("a = " + std::to_string(row.Load));
    EXPECT_NEAR(ErlangC(1000, row.Load), row.C, 1e-13);
    const TTheory t = StationTheory(StationModelOf(row.Load * 30.0, 2.0, 1000));
    EXPECT_NEAR(t.Value(TMeasure::PWait), row.C, 1e-13);
    // Wq = C/(cμ − λ) in minutes.
    EXPECT_NEAR(t.Value(TMeasure::Wq), 60.0 * row.C / (1000.0 * 30.0 - row.Load * 30.0), 1e-11);
  }
}

TEST(LargeStation, EveryMarkovianModelGivesSensibleNumbers) {
  for (const double rho : {0.99, 0.999, 1.0, 1.2}) {
    const double lambda = rho * 1000.0 * 30.0;
    const struct {
      const char* Name;
      TStationModel Model;
    } rows[] = {{"M/M/c", StationModelOf(lambda, 2.0, 1000)},
                {"M/M/c/K", StationModelOf(lambda, 2.0, 1000, 2000)},
                {"M/M/c/K with a huge room", StationModelOf(lambda, 2.0, 1000, 1'000'000'000'000)},
                {"M/M/c+M", StationModelOf(lambda, 2.0, 1000, std::nullopt, "exp", 20.0)},
                {"M/M/c/K+M", StationModelOf(lambda, 2.0, 1000, 1100, "exp", 20.0)}};
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.Name) + " at rho " + std::to_string(rho));
      const TTheory t = StationTheory(row.Model);
      if (rho >= 1.0 && !row.Model.Capacity && !row.Model.MeanPatienceMinutes) {
        EXPECT_FALSE(t.SteadyState);
        continue;
      }
      ASSERT_EQ(t.Kind, TTheoryKind::Exact) << t.Method;
      for (TMeasure m : kAllMeasures) EXPECT_TRUE(std::isfinite(t.Value(m))) << Name(m);
      EXPECT_GT(t.Value(TMeasure::Wq), 0.0);
      EXPECT_GT(t.Value(TMeasure::W), 2.0);
      EXPECT_GT(t.Value(TMeasure::PWait), 0.0);
      EXPECT_LE(t.Value(TMeasure::PWait), 1.0);
      EXPECT_GT(t.Value(TMeasure::Rho), 0.9);
      EXPECT_LE(t.Value(TMeasure::Rho), 1.0);
      EXPECT_LE(t.Value(TMeasure::Throughput), lambda * (1.0 + 1e-12));
    }
  }
}

// ---------------------------------------------------------------------------
// What the theory says, and how sure it is, for models beyond the exact ones.

struct TKindCase {
  const char* Name;
  TStationModel Model;
  TTheoryKind Kind;
  const char* MethodStart;
  // Measures with a number and their kind; every other measure is NaN and None.
  std::vector<std::pair<TMeasure, TTheoryKind>> Known;
};

TEST(TheoryKinds, SayWhatIsKnownAndHowWell) {
  const auto A = TTheoryKind::Approximation;
  const auto E = TTheoryKind::Exact;
  const TKindCase rows[] = {
      {"G/G/1 Kingman",
       StationModelOf(20.0, 2.0, 1, std::nullopt, "gamma:0.5", std::nullopt, "erlang:3"),
       A,
       "G/G/1 (Kingman)",
       {{TMeasure::W, A},
        {TMeasure::Wq, A},
        {TMeasure::L, A},
        {TMeasure::Lq, A},
        {TMeasure::Rho, E},
        {TMeasure::PBlock, E},
        {TMeasure::PAbandon, E},
        {TMeasure::Throughput, E}}},
      {"M/D/3 Allen-Cunneen",
       StationModelOf(60.0, 2.5, 3, std::nullopt, "det"),
       A,
       "G/G/c (Allen–Cunneen)",
       {{TMeasure::W, A},
        {TMeasure::Wq, A},
        {TMeasure::L, A},
        {TMeasure::Lq, A},
        {TMeasure::Rho, E},
        {TMeasure::PWait, A},
        {TMeasure::PBlock, E},
        {TMeasure::PAbandon, E},
        {TMeasure::Throughput, E}}},
      {"M/D/1/5", StationModelOf(20.0, 2.0, 1, 5, "det"), TTheoryKind::None, "none", {{TMeasure::PAbandon, E}}},
      {"M/uniform/2+patience",
       StationModelOf(50.0, 2.0, 2, std::nullopt, "uniform:0.3", 4.0),
       TTheoryKind::None,
       "none",
       {{TMeasure::PBlock, E}}},
      {"D/M/2/5+patience", StationModelOf(50.0, 2.0, 2, 5, "exp", 4.0, "det"), TTheoryKind::None, "none", {}},
      {"D/lognormal/2/2",
       StationModelOf(50.0, 2.0, 2, 2, "lognormal:1", std::nullopt, "det"),
       TTheoryKind::None,
       "none",
       {{TMeasure::W, E}, {TMeasure::Wq, E}, {TMeasure::Lq, E}, {TMeasure::PWait, E}, {TMeasure::PAbandon, E}}},
      {"M/M/1 at rho 1", StationModelOf(30.0, 2.0), TTheoryKind::None, "none: no steady state", {}},
      {"D/D/3 at rho 1.2",
       StationModelOf(108.0, 2.0, 3, std::nullopt, "det", std::nullopt, "det"),
       TTheoryKind::None,
       "none: no steady state",
       {}},
      {"K below c", StationModelOf(20.0, 2.0, 3, 2), TTheoryKind::None, "none", {}},
      {"no arrivals", StationModelOf(0.0, 2.0), TTheoryKind::None, "none", {}},
  };
  for (const TKindCase& row : rows) {
    SCOPED_TRACE(row.Name);
    const TTheory t = StationTheory(row.Model);
    EXPECT_EQ(t.Kind, row.Kind);
    EXPECT_EQ(t.Method.rfind(row.MethodStart, 0), 0U) << t.Method;
    EXPECT_EQ(t.SteadyState, t.Method.find("no steady state") == std::string::npos);
    for (TMeasure m : kAllMeasures) {
      TTheoryKind want = TTheoryKind::None;
      for (const auto& [known, kind] : row.Known) {
        if (known == m) want = kind;
      }
      EXPECT_EQ(t.KindOf(m), want) << Name(m);
      EXPECT_EQ(std::isnan(t.Value(m)), want == TTheoryKind::None) << Name(m);
    }
  }
}

// Allen–Cunneen and Kingman scale M/M/c's wait by (Ca² + Cs²)/2: with both
// laws of CV 1 they give M/M/c's numbers, with regular service half its wait
// (the M/D/1 half of Kleinrock, vol. 1, which Pollaczek–Khinchine gives exactly).
TEST(Approximations, ScaleTheMarkovianWait) {
  for (const std::int32_t c : {1, 4}) {
    SCOPED_TRACE("c = " + std::to_string(c));
    const double lambda = 0.85 * c * 30.0;
    const double markovWait = StationTheory(StationModelOf(lambda, 2.0, c)).Value(TMeasure::Wq);
    const TTheory cv1 =
        StationTheory(StationModelOf(lambda, 2.0, c, std::nullopt, "lognormal:1", std::nullopt, "gamma:1.0"));
    EXPECT_NEAR(cv1.Value(TMeasure::Wq), markovWait, 1e-12 * markovWait);
    const TTheory regular = StationTheory(StationModelOf(lambda, 2.0, c, std::nullopt, "det"));
    EXPECT_NEAR(regular.Value(TMeasure::Wq), markovWait / 2.0, 1e-12 * markovWait);
    EXPECT_EQ(regular.Kind, c == 1 ? TTheoryKind::Exact : TTheoryKind::Approximation);
    const TTheory bothRegular = StationTheory(StationModelOf(lambda, 2.0, c, std::nullopt, "det", std::nullopt, "det"));
    EXPECT_EQ(bothRegular.Value(TMeasure::Wq), 0.0);
  }
}

// ---------------------------------------------------------------------------
// P(Wq > t) against the stationary distribution: a vehicle that finds
// n >= c waits for n − c + 1 departures at rate cμ, an Erlang time.

TEST(WaitTail, AgreesWithTheStationaryDistribution) {
  const std::int32_t c = 3;
  const double lambda = 57.6;  // ρ = 0.8 with 2.5 minutes a vehicle
  const double mu = 24.0;
  const TStationModel model = StationModelOf(lambda, 2.5, c);
  std::vector<double> p(2000);
  double total = 0.0;
  p[0] = 1.0;
  for (std::size_t n = 1; n < p.size(); ++n)
    p[n] = p[n - 1] * lambda / (std::min<double>(static_cast<double>(n), c) * mu);
  for (double x : p) total += x;
  for (const double minutes : {0.0, 0.5, 2.0, 10.0}) {
    SCOPED_TRACE("t = " + std::to_string(minutes));
    const double x = c * mu * minutes / 60.0;
    double tail = 0.0;
    for (std::size_t n = c; n < p.size(); ++n) {
      // P(Erlang(k, cμ) > t) = Σ_{j<k} e^(−x) x^j / j!
      const std::size_t k = n - c + 1;
      double term = std::exp(-x), sum = 0.0;
      for (std::size_t j = 0; j < k && j < 400; ++j) {
        sum += term;
        term *= x / static_cast<double>(j + 1);
      }
      tail += p[n] / total * sum;
    }
    EXPECT_NEAR(MmcWaitExceedsProbability(model, minutes), tail, 1e-12);
  }
  EXPECT_EQ(MmcWaitExceedsProbability(model, -1.0), 1.0);
  EXPECT_TRUE(std::isnan(MmcWaitExceedsProbability(StationModelOf(lambda, 2.5, c, 10), 1.0)));
  EXPECT_TRUE(std::isnan(MmcWaitExceedsProbability(StationModelOf(lambda, 2.5, c, std::nullopt, "det"), 1.0)));
  EXPECT_TRUE(std::isnan(MmcWaitExceedsProbability(StationModelOf(90.0, 2.5, c), 1.0)));
}

// ---------------------------------------------------------------------------
// Tails and percentiles of the time in system, the wait and the queue.

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// M/M/1: T ~ Exp(μ − λ), so P(T > t) = e^(−(μ−λ)t) and the p-percentile is
// −ln(1 − p)/(μ − λ).
TEST(TimeInSystem, OneServerIsExponential) {
  const struct {
    double Lambda;
    double PerMinute;  // μ − λ
  } rows[] = {{15.0, 0.25}, {27.0, 0.05}, {1.0, 29.0 / 60.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE("lambda = " + std::to_string(row.Lambda));
    const TStationModel model = StationModelOf(row.Lambda, 2.0);
    for (const double t : {0.0, 0.5, 4.0, 30.0}) {
      const double want = std::exp(-row.PerMinute * t);
      EXPECT_NEAR(TimeInSystemExceedsProbability(model, t), want, 1e-14 * std::max(1.0, want)) << t;
    }
    for (const double p : {0.1, 0.5, 0.9, 0.95, 0.999}) {
      const double want = -std::log1p(-p) / row.PerMinute;
      EXPECT_NEAR(TimeInSystemPercentile(model, p), want, 1e-12 * want) << p;
    }
  }
  // λ 15/h, 2 minutes a vehicle: p90 = 60·ln(10)/15 minutes.
  EXPECT_NEAR(TimeInSystemPercentile(StationModelOf(15.0, 2.0), 0.9), 9.210340371976184, 1e-12);
}

// M/M/2: C = 2ρ²/(1 + ρ); a waiting vehicle spends Exp(a) + Exp(μ),
// a = 2μ − λ, whose tail is (a·e^(−μt) − μ·e^(−at))/(a − μ).
double TwoServerExceeds(double lambda, double mu, double t) {
  const double rho = lambda / (2.0 * mu);
  const double c = 2.0 * rho * rho / (1.0 + rho);
  const double a = 2.0 * mu - lambda;
  return (1.0 - c) * std::exp(-mu * t) + c * (a * std::exp(-mu * t) - mu * std::exp(-a * t)) / (a - mu);
}

TEST(TimeInSystem, TwoServersAreTheirClosedForm) {
  // λ 45/h, 2 minutes: ρ = 3/4, μ = 1/2 and a = 1/4 a minute.
  const TStationModel model = StationModelOf(45.0, 2.0, 2);
  for (const double t : {0.0, 1.0, 6.0, 25.0})
    EXPECT_NEAR(TimeInSystemExceedsProbability(model, t), TwoServerExceeds(0.75, 0.5, t), 1e-14) << t;
  for (const double p : {0.5, 0.9, 0.95}) {
    const double root = TimeInSystemPercentile(model, p);
    EXPECT_NEAR(TwoServerExceeds(0.75, 0.5, root), 1.0 - p, 1e-10) << p;
  }
}

// At a = 2μ − λ = μ the two exponentials are an Erlang(2, μ): with λ = μ,
// ρ = 1/2 and C = 1/3, P(T > t) = e^(−μt)(1 + μt/3). Beside it the closed form
// in long double, which cancels by a relative 1e-19/δ only.
TEST(TimeInSystem, ContinuousWhereBothRatesMeet) {
  const long double mu = 0.5L;  // a minute
  for (const double delta : {0.0, 1e-13, -1e-13, 1e-7, -1e-7, 1e-4, -1e-4, 1e-2}) {
    SCOPED_TRACE("delta = " + std::to_string(delta));
    const long double lambda = mu * (1.0L + delta);
    const TStationModel model = StationModelOf(static_cast<double>(60.0L * lambda), 2.0, 2);
    for (const long double t : {0.5L, 4.0L, 20.0L}) {
      long double want = std::exp(-mu * t) * (1.0L + mu * t / 3.0L);
      if (std::abs(delta) > 1e-10) {
        const long double rho = lambda / (2.0L * mu);
        const long double c = 2.0L * rho * rho / (1.0L + rho);
        const long double a = 2.0L * mu - lambda;
        want = (1.0L - c) * std::exp(-mu * t) + c * (a * std::exp(-mu * t) - mu * std::exp(-a * t)) / (a - mu);
      }
      // At |δ| = 1e-13 the change in λ moves P by far less than 1e-11.
      EXPECT_NEAR(TimeInSystemExceedsProbability(model, static_cast<double>(t)), static_cast<double>(want), 1e-11);
    }
  }
}

// Small rooms worked by hand. An admitted arrival finds n < K with
// probability π_n/(1 − π_K); it then waits for n − c + 1 departures at cμ.
//   M/M/1/3, λ = μ = 1/2 a minute: n = 0, 1, 2 each 1/3, T | n ~ Erlang(n + 1, μ):
//     P(T > t) = e^(−μt)(3 + 2μt + (μt)²/2)/3, P(Wq > t) = e^(−μt)(2 + μt)/3.
//   M/M/2/4, λ = 1, μ = 1/2 a minute: π ∝ 1, 2, 2, 2, 2, so the arrivals find
//     0..3 with 1/7, 2/7, 2/7, 2/7. Waiting: Exp(1) (n = 2), Erlang(2, 1)
//     (n = 3); then Exp(μ): Exp(1) + Exp(1/2) > t with 2e^(−t/2) − e^(−t), and
//     Erlang(2, 1) + Exp(1/2) > t with e^(−t)(1 + t) + 4e^(−t/2)(1 − e^(−t/2)(1 + t/2))
//     = 4e^(−t/2) − e^(−t)(3 + t).
TEST(TimeInSystem, SmallRoomsWorkedByHand) {
  const struct {
    const char* Name;
    TStationModel Model;
    double (*System)(double);
    double (*Wait)(double);
  } rows[] = {
      {"M/M/1/3", StationModelOf(30.0, 2.0, 1, 3),
       [](double t) { return std::exp(-t / 2.0) * (3.0 + t + t * t / 8.0) / 3.0; },
       [](double t) { return std::exp(-t / 2.0) * (2.0 + t / 2.0) / 3.0; }},
      {"M/M/2/4", StationModelOf(60.0, 2.0, 2, 4),
       [](double t) {
         const double half = std::exp(-t / 2.0);
         const double one = std::exp(-t);
         return (3.0 * half + 2.0 * (2.0 * half - one) + 2.0 * (4.0 * half - one * (3.0 + t))) / 7.0;
       },
       [](double t) { return 2.0 * std::exp(-t) * (2.0 + t) / 7.0; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    for (const double t : {0.0, 0.3, 2.0, 4.0, 15.0}) {
      EXPECT_NEAR(TimeInSystemExceedsProbability(row.Model, t), row.System(t), 1e-14) << t;
      EXPECT_NEAR(WaitExceedsProbability(row.Model, t), row.Wait(t), 1e-14) << t;
    }
    for (const double p : {0.5, 0.9, 0.99}) {
      const double root = TimeInSystemPercentile(row.Model, p);
      EXPECT_NEAR(row.System(root), 1.0 - p, 1e-10) << p;
    }
  }
  // The two values the hand sums give in closed form: 3e^(−2) and 6/(7e).
  EXPECT_NEAR(TimeInSystemExceedsProbability(StationModelOf(30.0, 2.0, 1, 3), 4.0), 3.0 * std::exp(-2.0), 1e-15);
  EXPECT_NEAR(WaitExceedsProbability(StationModelOf(60.0, 2.0, 2, 4), 1.0), 6.0 / 7.0 * std::exp(-1.0), 1e-15);
}

// A room the queue never fills (ρ^(K − c) below 1e-40) is no room limit.
TEST(TimeInSystem, HugeRoomIsTheUnlimitedStation) {
  const struct {
    std::int32_t C;
    double Rho;
  } rows[] = {{1, 0.5}, {2, 0.75}, {3, 0.9}, {20, 0.95}};
  for (const auto& row : rows) {
    SCOPED_TRACE("c = " + std::to_string(row.C) + ", rho = " + std::to_string(row.Rho));
    const double lambda = row.Rho * row.C * 30.0;
    const TStationModel unlimited = StationModelOf(lambda, 2.0, row.C);
    const auto room = static_cast<std::int64_t>(row.C + 40.0 * std::log(10.0) / -std::log(row.Rho));
    const TStationModel limited = StationModelOf(lambda, 2.0, row.C, room);
    for (const double t : {0.0, 1.0, 5.0, 30.0}) {
      EXPECT_NEAR(TimeInSystemExceedsProbability(limited, t), TimeInSystemExceedsProbability(unlimited, t), 1e-9) << t;
      EXPECT_NEAR(WaitExceedsProbability(limited, t), MmcWaitExceedsProbability(unlimited, t), 1e-9) << t;
      EXPECT_EQ(WaitExceedsProbability(unlimited, t), MmcWaitExceedsProbability(unlimited, t)) << t;
    }
    for (const double p : {0.5, 0.95}) {
      const double want = TimeInSystemPercentile(unlimited, p);
      EXPECT_NEAR(TimeInSystemPercentile(limited, p), want, 1e-9 * want) << p;
    }
  }
}

// ∫ P(X > t) dt = E[X]: the tails integrate to W and Wq of the stationary
// distribution (Simpson's rule, error O(h⁴), far below the tolerance). The
// deep rooms (ρ > 1) have arrivals find thousands waiting, where P(j, (β−μ)t)
// underflows and the Erlang-plus-service tail takes its series form.
TEST(TimeInSystem, TailsIntegrateToTheMeans) {
  const struct {
    const char* Name;
    TStationModel Model;
  } rows[] = {{"M/M/3/10", StationModelOf(100.0, 2.0, 3, 10)},
              {"M/M/2/5000 overloaded", StationModelOf(120.0, 2.0, 2, 5000)},
              {"M/M/1/3000 overloaded", StationModelOf(45.0, 2.0, 1, 3000)},
              {"M/M/5/120 at rho 1", StationModelOf(150.0, 2.0, 5, 120)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const TTheory theory = StationTheory(row.Model);
    ASSERT_EQ(theory.Kind, TTheoryKind::Exact) << theory.Method;
    const double end = TimeInSystemPercentile(row.Model, 1.0 - 1e-15) * 1.2;
    ASSERT_TRUE(std::isfinite(end));
    const int steps = 2000;
    const double h = end / steps;
    double system = 0.0;
    double wait = 0.0;
    for (int i = 0; i <= steps; ++i) {
      const double weight = i == 0 || i == steps ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
      system += weight * TimeInSystemExceedsProbability(row.Model, i * h);
      wait += weight * WaitExceedsProbability(row.Model, i * h);
    }
    EXPECT_NEAR(system * h / 3.0, theory.Value(TMeasure::W), 1e-7 * theory.Value(TMeasure::W));
    EXPECT_NEAR(wait * h / 3.0, theory.Value(TMeasure::Wq), 1e-7 * theory.Value(TMeasure::W));
  }
}

// ---------------------------------------------------------------------------
// The queue length's quantile against the plain sums of the birth–death chain.

// Death rate min(n, c)μ + (n − c)⁺θ; the states up to `last`, which for an
// unlimited room is far beyond any likely one.
double QueueQuantileBySums(double lambda, double mu, double theta, std::int32_t c, std::int64_t last, double p) {
  std::vector<double> term(static_cast<std::size_t>(last + 1));
  term[0] = 1.0;
  double total = 1.0;
  for (std::int64_t n = 1; n <= last; ++n) {
    const double death = std::min<double>(static_cast<double>(n), c) * mu +
                         static_cast<double>(std::max<std::int64_t>(0, n - c)) * theta;
    term[static_cast<std::size_t>(n)] = term[static_cast<std::size_t>(n - 1)] * lambda / death;
    total += term[static_cast<std::size_t>(n)];
  }
  double share = 0.0;
  for (std::int64_t n = 0; n <= last; ++n) {
    share += term[static_cast<std::size_t>(n)] / total;
    if (share >= p) return static_cast<double>(std::max<std::int64_t>(0, n - c));
  }
  return kNaN;
}

TEST(QueueLength, PercentileIsTheChainsQuantile) {
  const struct {
    const char* Name;
    double Lambda;
    std::int32_t C;
    std::optional<std::int64_t> K;
    std::optional<double> Patience;
  } rows[] = {{"M/M/1", 27.0, 1, std::nullopt, std::nullopt},
              {"M/M/3", 72.0, 3, std::nullopt, std::nullopt},
              {"M/M/3/10", 100.0, 3, 10, std::nullopt},
              {"M/M/2/30 overloaded", 90.0, 2, 30, std::nullopt},
              {"M/M/2+M", 55.0, 2, std::nullopt, 3.0},
              {"M/M/2+M overloaded", 150.0, 2, std::nullopt, 3.0},
              {"M/M/3/10+M", 150.0, 3, 10, 4.0},
              {"M/M/4/60+M", 100.0, 4, 60, 40.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // 2 minutes a vehicle: μ = 30 an hour.
    const TStationModel model = StationModelOf(row.Lambda, 2.0, row.C, row.K, "exp", row.Patience);
    const double theta = row.Patience ? 60.0 / *row.Patience : 0.0;
    for (const double p : {0.05, 0.3, 0.5, 0.8, 0.9, 0.95, 0.99, 0.999}) {
      EXPECT_EQ(QueueLengthPercentile(model, p),
                QueueQuantileBySums(row.Lambda, 30.0, theta, row.C, row.K.value_or(3000), p))
          << p;
    }
  }
}

// Shares that equal p exactly are reached, whatever the rounding of the sums
// and of p itself:
//   M/M/1 at ρ = 1/2: P(N <= 1 + q) = 1 − 2^−(q + 2), exact in binary;
//   M/M/1/9 at ρ = 1: the ten states equally likely, P(N <= 1 + q) = (q + 2)/10,
//   where the double nearest 0.9 lies above 9/10 and the one nearest 0.3 below.
// Each with a room that never fills or a patience that never runs out too,
// which take the other ways through the code.
TEST(QueueLength, ExactTiesAreReached) {
  const struct {
    std::optional<std::int64_t> K;
    double P;
    double Q;
  } rows[] = {{std::nullopt, 0.75, 0.0},
              {std::nullopt, 0.875, 1.0},
              {std::nullopt, 0.9375, 2.0},
              {9, 0.3, 1.0},
              {9, 0.7, 5.0},
              {9, 0.9, 7.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE("K = " + std::to_string(row.K.value_or(0)) + ", p = " + std::to_string(row.P));
    const double lambda = row.K ? 30.0 : 15.0;
    EXPECT_EQ(QueueLengthPercentile(StationModelOf(lambda, 2.0, 1, row.K), row.P), row.Q);
    EXPECT_EQ(QueueLengthPercentile(StationModelOf(lambda, 2.0, 1, row.K, "exp", 6e31), row.P), row.Q);
    if (!row.K) {
      EXPECT_EQ(QueueLengthPercentile(StationModelOf(lambda, 2.0, 1, 200), row.P), row.Q);
    }
  }
}

// A thousand servers at ρ = 0.99: P(Lq > q) = C·r^(q + 1), r = λ/(cμ), so
// the quantile is the smallest q with C·r^(q + 1) <= 1 − p. A room of a
// million and an endless patience must not move it.
TEST(QueueLength, LargeStationsAgreeWithErlangC) {
  const double lambda = 0.99 * 1000.0 * 30.0;
  const double c = ErlangC(1000, lambda / 30.0);
  for (const double p : {0.5, 0.9, 0.99}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const double want = std::max(0.0, std::ceil(std::log((1.0 - p) / c) / std::log(0.99) - 1.0));
    EXPECT_GT(want, 0.0);
    EXPECT_EQ(QueueLengthPercentile(StationModelOf(lambda, 2.0, 1000), p), want);
    EXPECT_EQ(QueueLengthPercentile(StationModelOf(lambda, 2.0, 1000, 1'000'000), p), want);
    EXPECT_EQ(QueueLengthPercentile(StationModelOf(lambda, 2.0, 1000, std::nullopt, "exp", 6e31), p), want);
    EXPECT_EQ(QueueLengthPercentile(StationModelOf(lambda, 2.0, 1000, 1'000'000, "exp", 6e31), p), want);
  }
}

// M/M/1/K at ρ = 1: the K + 1 states are equally likely, so
// P(N <= 1 + q) = (q + 2)/(K + 1) and the quantile is ⌈p(K + 1)⌉ − 2. Ties
// count within 1e-12 of p, a tenth of a state at K = 1e11: no nearer.
TEST(QueueLength, HugeRoomAtRhoOne) {
  for (const std::int64_t k : {std::int64_t{1'000'000}, std::int64_t{100'000'000'000}}) {
    for (const double p : {0.1, 0.5, 0.9}) {
      SCOPED_TRACE("K = " + std::to_string(k) + ", p = " + std::to_string(p));
      const double want = std::ceil(p * static_cast<double>(k + 1)) - 2.0;
      EXPECT_EQ(QueueLengthPercentile(StationModelOf(30.0, 2.0, 1, k), p), want);
    }
  }
}

TEST(Percentiles, NaNWhereNoFormulaHolds) {
  const struct {
    const char* Name;
    TStationModel Model;
    bool QueueKnown;  // only the queue length's quantile holds with patience
  } rows[] = {{"general service", StationModelOf(20.0, 2.0, 1, std::nullopt, "det"), false},
              {"general arrivals", StationModelOf(20.0, 2.0, 2, 5, "exp", std::nullopt, "erlang:2"), false},
              {"patience", StationModelOf(20.0, 2.0, 2, std::nullopt, "exp", 5.0), true},
              {"room and patience", StationModelOf(20.0, 2.0, 2, 6, "exp", 5.0), true},
              {"rho 1, unlimited", StationModelOf(60.0, 2.0, 2), false},
              {"rho above 1, unlimited", StationModelOf(90.0, 2.0, 2), false},
              {"K below c", StationModelOf(20.0, 2.0, 3, 2), false},
              // A million equally likely states: too many to sum for each t.
              {"huge room at rho 1", StationModelOf(30.0, 2.0, 1, 1'000'000), true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_TRUE(std::isnan(TimeInSystemExceedsProbability(row.Model, 1.0)));
    EXPECT_TRUE(std::isnan(TimeInSystemPercentile(row.Model, 0.9)));
    EXPECT_TRUE(std::isnan(WaitExceedsProbability(row.Model, 1.0)));
    EXPECT_EQ(std::isnan(QueueLengthPercentile(row.Model, 0.9)), !row.QueueKnown);
  }
  const TStationModel fine = StationModelOf(20.0, 2.0, 2, 6);
  for (const double p : {0.0, 1.0, -0.5, kNaN}) {
    EXPECT_TRUE(std::isnan(TimeInSystemPercentile(fine, p))) << p;
    EXPECT_TRUE(std::isnan(QueueLengthPercentile(fine, p))) << p;
  }
  EXPECT_TRUE(std::isnan(TimeInSystemExceedsProbability(fine, kNaN)));
  EXPECT_EQ(TimeInSystemExceedsProbability(fine, -1.0), 1.0);
  EXPECT_EQ(WaitExceedsProbability(fine, -1.0), 1.0);
}

TEST(TheoryKinds, HaveTheSummaryWords) {
  EXPECT_STREQ(TheoryKindName(TTheoryKind::Exact), "exact");
  EXPECT_STREQ(TheoryKindName(TTheoryKind::Approximation), "approximation");
  EXPECT_STREQ(TheoryKindName(TTheoryKind::None), "none");
}

}  // namespace
