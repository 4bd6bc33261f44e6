#include "core/theory/QueueTheory.h"
#include "station_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

TEST(TheoryKinds, HaveTheSummaryWords) {
  EXPECT_STREQ(TheoryKindName(TTheoryKind::Exact), "exact");
  EXPECT_STREQ(TheoryKindName(TTheoryKind::Approximation), "approximation");
  EXPECT_STREQ(TheoryKindName(TTheoryKind::None), "none");
}

}  // namespace
