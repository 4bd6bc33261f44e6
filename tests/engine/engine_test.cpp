/*
 * Checks a single-server queue simulator, its closed-form steady-state figures and the random
 * source that feeds it. The fixed-input tests call Start, then NextVehicle with a scripted draw
 * sequence, and compare the returned rows, down to the last bit where the arithmetic is
 * deterministic. Rows depend on the ones before them through the running arrival and departure
 * times, so call order matters. The statistical tests at the end use TRandom and tolerances of
 * several standard errors instead of exact values.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "core/random/Random.h"
#include "engine/QueueSimulator.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Hands out a fixed sequence of draws and counts them.
struct ScriptedDraws {
  std::vector<std::int32_t> values;
  std::size_t next = 0;
  // Running past the script makes at() throw, which fails the test instead of inventing a draw.
  // The simulator has to work on the caller's object: with a copy, next would stay 0 and each
  // vehicle would reread the same pair.
  std::int32_t operator()() { return values.at(next++); }
};

::testing::AssertionResult SameBits(double expected, double actual) {
  // Comparing bit patterns allows no rounding slack and, unlike ==, tells 0.0 from -0.0 and lets a
  // NaN match an identical NaN.
  if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected " << std::hexfloat << expected << ", got " << actual;
}

// Values are given in the order X, inter-arrival, arrival, Y, service, departure, time in system.
// The actual and names arrays below must keep that same order, or a failure is reported under the
// wrong label.
void ExpectRow(const TVehicleRow& row, std::int32_t number, const std::array<double, 7>& values) {
  SCOPED_TRACE(::testing::Message() << "vehicle " << number);
  EXPECT_EQ(row.Number, number);
  const std::array<double, 7> actual{row.X,       row.InterArrival, row.Arrival,     row.Y,
                                     row.Service, row.Departure,    row.TimeInSystem};
  const char* names[] = {"X", "inter-arrival", "arrival", "Y", "service", "departure", "time in system"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_TRUE(SameBits(values[i], actual[i])) << names[i];
  }
}

// Expected bits worked out independently with the same IEEE operations:
// lambda 15, mu 30, draws (500, 200), (100, 500), (900, 300).
TEST(QueueSimulator, ReproducesHandComputedRowsBitForBit) {
  TQueueSimulator sim;
  sim.Start(15.0, 30.0);
  // Each vehicle takes two draws, first for X and then for Y, each divided by 1000. Vehicle 1's Y
  // is 0.2, so its service is -ln(0.8) * 60/30, about 0.446 minutes.
  ScriptedDraws draws{{500, 200, 100, 500, 900, 300}};

  // Vehicle 1: X and inter-arrival reported as 0, arrives at 0, leaves after its service.
  const double s1 = 0x1.c8ff7c79a9a20p-2;
  ExpectRow(sim.NextVehicle(draws), 1, {0.0, 0.0, 0.0, 0x1.999999999999ap-3, s1, s1, s1});
  EXPECT_EQ(draws.next, 2U) << "both draws are taken for vehicle 1";

  // Vehicle 2 arrives before vehicle 1 leaves: it waits.
  ExpectRow(sim.NextVehicle(draws), 2,
            {0x1.999999999999ap-4, 0x1.af8e8210a415cp-2, 0x1.af8e8210a415cp-2, 0x1.0000000000000p-1,
             0x1.62e42fefa39efp+0, 0x1.d5240f0e0e077p+0, 0x1.69406e89e5020p+0});

  // Vehicle 3 arrives after vehicle 2 left: its time in system is its service time.
  ExpectRow(sim.NextVehicle(draws), 3,
            {0x1.ccccccccccccdp-1, 0x1.26bb1bbb55516p+3, 0x1.34378fcbda721p+3, 0x1.3333333333333p-2,
             0x1.6d3c324e13f50p-1, 0x1.4b0b52f0bbb16p+3, 0x1.6d3c324e13f50p-1});

  // The three times in the system, about 0.446, 1.411 and 0.713, sum to 2.571, which divided by 3
  // gives 0.857.
  EXPECT_TRUE(SameBits(0x1.b6beef34e6435p-1, sim.MeanTimeInSystem(3)));
}

TEST(QueueSimulator, StartResetsEveryRunningValue) {
  TQueueSimulator sim;
  // The final 0, 0 pair gives the vehicle after the second Start no service time. Its departure
  // and the mean can then be zero only if the earlier departure and the accumulated sum were
  // cleared.
  ScriptedDraws draws{{700, 700, 700, 700, 0, 0}};
  sim.Start(15.0, 30.0);
  sim.NextVehicle(draws);
  sim.NextVehicle(draws);
  sim.Start(15.0, 30.0);
  const TVehicleRow row = sim.NextVehicle(draws);
  EXPECT_EQ(row.Number, 1);
  EXPECT_EQ(row.Departure, 0.0);
  EXPECT_EQ(sim.MeanTimeInSystem(1), 0.0);
}

TEST(QueueSimulator, ZeroMeanServiceTimeGivesNoServiceAndNoWait) {
  TQueueSimulator sim;
  // Dividing by zero gives an infinite service rate, and 60 divided by that is a mean service time
  // of 0. Even Y = 0.999 then yields no service.
  sim.Start(15.0, 60.0 / 0.0);
  ScriptedDraws draws{{0, 999, 400, 999, 999, 0}};
  for (int i = 1; i <= 3; ++i) {
    const TVehicleRow row = sim.NextVehicle(draws);
    SCOPED_TRACE(i);
    EXPECT_EQ(row.Service, 0.0);
    EXPECT_TRUE(SameBits(row.Arrival, row.Departure));
    EXPECT_EQ(row.TimeInSystem, 0.0);
  }
  EXPECT_EQ(sim.MeanTimeInSystem(3), 0.0);
}

TEST(QueueSimulator, ZeroArrivalRateFloodsWithInfinityAndNaN) {
  TQueueSimulator sim;
  sim.Start(0.0, 30.0);
  // Vehicle 2 draws X = 0.5 (infinite gap), vehicle 3 draws X = 0 (0/0).
  ScriptedDraws draws{{500, 500, 500, 500, 0, 500}};
  const TVehicleRow first = sim.NextVehicle(draws);
  EXPECT_EQ(first.InterArrival, 0.0);
  EXPECT_EQ(first.TimeInSystem, first.Service);

  const TVehicleRow second = sim.NextVehicle(draws);
  EXPECT_EQ(second.InterArrival, kInf);
  EXPECT_EQ(second.Arrival, kInf);
  EXPECT_EQ(second.Departure, kInf);
  // Departure and arrival are both infinite, and infinity minus infinity is NaN. That NaN enters
  // the running sum, so the mean checked at the end is NaN too.
  EXPECT_TRUE(std::isnan(second.TimeInSystem));

  const TVehicleRow third = sim.NextVehicle(draws);
  EXPECT_TRUE(std::isnan(third.InterArrival));
  EXPECT_TRUE(std::isnan(third.Arrival));
  // p is NaN and does not compare: the previous departure wins.
  EXPECT_EQ(third.Departure, kInf);
  EXPECT_TRUE(std::isnan(third.TimeInSystem));
  EXPECT_TRUE(std::isnan(sim.MeanTimeInSystem(3)));
}

TEST(QueueSimulator, MeanTimeInSystemWithDegenerateDivisors) {
  TQueueSimulator sim;
  sim.Start(15.0, 30.0);
  // Nothing has been simulated, so the sum is 0.0 and the argument is the bare divisor: 0/0 is NaN
  // and 0/-5 is -0.0. EXPECT_EQ treats -0.0 as equal to 0.0, hence the separate signbit check.
  EXPECT_TRUE(std::isnan(sim.MeanTimeInSystem(0)));
  const double negative = sim.MeanTimeInSystem(-5);
  EXPECT_EQ(negative, 0.0);
  EXPECT_TRUE(std::signbit(negative));
}

struct FiguresCase {
  const char* name;
  double lam, mu;
  double rho, n, t;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FiguresCase. Without it, failures would show the parameter as raw bytes.
void PrintTo(const FiguresCase& c, std::ostream* os) {
  *os << c.name << " {lambda " << ::testing::PrintToString(c.lam) << ", mu " << ::testing::PrintToString(c.mu) << "}";
}

class SteadyStateFigures : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(SteadyStateFigures, FollowTheMM1Formulas) {
  const FiguresCase& c = GetParam();
  const TQueueFigures f = TQueueSimulator::SteadyStateFigures(c.lam, c.mu);
  EXPECT_TRUE(SameBits(c.rho, f.Rho));
  // The sign and payload of a computed NaN are not fixed, so two NaNs count as a match even when
  // their bits differ.
  EXPECT_TRUE(SameBits(c.n, f.N) || (std::isnan(c.n) && std::isnan(f.N))) << f.N;
  EXPECT_TRUE(SameBits(c.t, f.T) || (std::isnan(c.t) && std::isnan(f.T))) << f.T;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// T is in minutes: for HalfLoaded, 0.5 * 60 / (0.5 * 15) = 4. At rho of 1 or more the expected N
// and T are infinity, not the negative values the formula would give above 1. The name of each
// case becomes part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SteadyStateFigures,
    ::testing::Values(FiguresCase{"HalfLoaded", 15.0, 30.0, 0.5, 1.0, 4.0},
                      FiguresCase{"FullyLoaded", 30.0, 30.0, 1.0, kInf, kInf},
                      FiguresCase{"OverloadedHasNoSteadyState", 45.0, 30.0, 1.5, kInf, kInf},
                      FiguresCase{"OverloadedTwice", 20.0, 10.0, 2.0, kInf, kInf},
                      FiguresCase{"NoArrivals", 0.0, 30.0, 0.0, 0.0, kNaN},
                      FiguresCase{"InstantService", 15.0, kInf, 0.0, 0.0, 0.0},
                      FiguresCase{"NegativeArrivalRate", -15.0, 30.0, -0.5, -0.5 / 1.5, (-0.5 * 60.0) / (1.5 * -15.0)}),
    [](const ::testing::TestParamInfo<FiguresCase>& info) { return std::string(info.param.name); });

TEST(RandomSource, DrawsAreUniformOverZeroTo999) {
  TRandom random;
  random.Randomize();
  constexpr int kDraws = 2'000'000;
  std::vector<int> counts(1000, 0);
  for (int i = 0; i < kDraws; ++i) {
    const std::int32_t k = random.Next(1000);
    // The range checks are ASSERTs so that a bad draw ends the test before it is used as an index
    // into counts.
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 999);
    ++counts[static_cast<std::size_t>(k)];
  }
  // Chi-square with 999 degrees of freedom: mean 999, sd about 45.
  const double expected = kDraws / 1000.0;
  double chi2 = 0.0;
  for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
  // The limits are 639 and 1359. The lower one matters as well: a generator that merely cycled
  // through 0 to 999 would fill the buckets evenly and score 0.
  EXPECT_LT(chi2, 999.0 + 8 * 45.0);
  EXPECT_GT(chi2, 999.0 - 8 * 45.0);
}

TEST(RandomSource, SameSeedSameStream) {
  TRandom a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const std::int32_t x = a.Next(1000);
    EXPECT_EQ(x, b.Next(1000));
    // One mismatch in 100 draws is enough, since different seeds may still agree on single values.
    differs = differs || x != c.Next(1000);
  }
  EXPECT_TRUE(differs);
}

// The mean of a discrete draw k/1000 turned exponential is slightly below 1:
// (1/1000) * sum over k of -ln(1 - k/1000) = 0.99563. Times scale by it.
constexpr double kDiscreteMean = 0.9956271004939743;

TEST(QueueSimulatorWithRealDraws, MeanServiceTimeMatchesTheDraws) {
  TRandom random;
  random.Randomize();
  TQueueSimulator sim;
  sim.Start(15.0, 30.0);
  constexpr int kVehicles = 1'000'000;
  double service = 0.0;
  // The draw source is a temporary here, so NextVehicle has to accept that as well as a named
  // object such as ScriptedDraws.
  for (int i = 0; i < kVehicles; ++i) service += sim.NextVehicle(TThousandthDraw{random}).Service;
  // Exponential service, mean 2 min, sd 2 min: standard error 0.002.
  EXPECT_NEAR(service / kVehicles, 2.0 * kDiscreteMean, 0.02);
}

TEST(QueueSimulatorWithRealDraws, MeanTimeInSystemApproachesMM1) {
  TRandom random;
  random.Randomize();
  TQueueSimulator sim;
  sim.Start(15.0, 30.0);
  constexpr int kVehicles = 2'000'000;
  for (int i = 0; i < kVehicles; ++i) sim.NextVehicle(TThousandthDraw{random});
  // W = 4 min in theory; the discrete draws shrink every time by kDiscreteMean.
  // The standard error of this mean is near 0.01 at rho = 0.5.
  EXPECT_NEAR(sim.MeanTimeInSystem(kVehicles), 4.0 * kDiscreteMean, 0.1);
}

}  // namespace
