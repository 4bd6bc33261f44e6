// The λ sweep and server sizing over the station study.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/studies/Sizing.h"
#include "core/studies/Sweep.h"
#include "core/theory/QueueTheory.h"

namespace {

// Bitwise, so that NaN equals NaN and any drift shows.
void ExpectSameEstimate(const TStationEstimate& a, const TStationEstimate& b, const std::string& where) {
  // The bit_cast compiles only while the fields are 64 bits wide. It also tells 0.0 from -0.0,
  // which a plain == would not.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.Mean), std::bit_cast<std::uint64_t>(b.Mean)) << where;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.HalfWidth), std::bit_cast<std::uint64_t>(b.HalfWidth)) << where;
}

// Compares the index, λ and the estimates of each pair of points. Rho, Growing and the theory
// values are not looked at, so a test that cares about them must check them itself.
void ExpectSamePoints(const std::vector<TSweepPoint>& a, const std::vector<TSweepPoint>& b) {
  // The sizes must agree before b is indexed by a's positions. The ASSERT leaves this helper only;
  // the calling test goes on after the failure.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Index, b[i].Index);
    EXPECT_EQ(a[i].Lambda, b[i].Lambda);
    // The count is taken from a, so b's point must hold at least as many measures.
    for (std::size_t m = 0; m < a[i].Measures.size(); ++m) {
      ExpectSameEstimate(a[i].Measures[m].Estimate, b[i].Measures[m].Estimate,
                         "point " + std::to_string(i) + " measure " + std::to_string(m));
    }
  }
}

// The base case the sweep tests copy and alter. With two servers and 2-minute services ρ = λ · 2 /
// 120, so the range 12 to 54 runs from 0.2 to 0.9 and every point has a steady state. Raising To
// to 60 or more would bring in growing points and break the tests that count on none.
TSweepSettings TwoServerSweep() {
  TSweepSettings s;
  s.Study.Model.Servers = 2;
  s.Study.Model.MeanServiceMinutes = 2.0;
  s.Study.Vehicles = 3000;
  s.Study.Replications = 6;
  s.Study.Seed = 20261216;
  s.Study.Threads = 2;
  s.From = 12.0;
  s.To = 54.0;
  s.Points = 4;
  return s;
}

TEST(Sweep, EachPointIsTheStudyAtItsLambdaWithTheSameSeed) {
  const TSweepSettings s = TwoServerSweep();
  std::vector<std::int32_t> reported;
  // Collects the indices in the order the sweep reports them, so that a point skipped, repeated or
  // reported out of turn shows below.
  const TSweepResult sweep = RunSweep(s, [&reported](const TSweepPoint& p) { reported.push_back(p.Index); });
  ASSERT_FALSE(sweep.Cancelled);
  ASSERT_EQ(sweep.Points.size(), 4U);
  EXPECT_EQ(reported, (std::vector<std::int32_t>{0, 1, 2, 3}));
  // Four points leave three steps of (54 - 12) / 3 = 14.
  const double lambdas[] = {12.0, 26.0, 40.0, 54.0};
  for (std::size_t i = 0; i < 4; ++i) {
    const TSweepPoint& p = sweep.Points[i];
    EXPECT_DOUBLE_EQ(p.Lambda, lambdas[i]);
    // λ is per hour and the service time in minutes, hence 60 minutes × 2 servers = 120. The last
    // point gives 54 · 2 / 120 = 0.9.
    EXPECT_DOUBLE_EQ(p.Rho, lambdas[i] * 2.0 / 120.0);
    EXPECT_FALSE(p.Growing);
    // The reference is a lone study with the same seed but one thread, where the sweep has two.
    // Since the estimates are compared bit by bit, the λ written here must lead to the very same
    // draws as the one the sweep worked out.
    TStationStudySettings single = s.Study;
    single.Model.Lambda = lambdas[i];
    single.Threads = 1;
    const TStationStudyResult study = RunStationStudy(single);
    const TTheory theory = StationTheory(single.Model);
    for (std::size_t m = 0; m < p.Measures.size(); ++m) {
      ExpectSameEstimate(p.Measures[m].Estimate, study.Estimates[m], "point " + std::to_string(i));
      // A point may hold measures past kMeasureCount; those have an estimate to compare but no
      // entry taken from StationTheory.
      if (m < static_cast<std::size_t>(kMeasureCount)) {
        // EXPECT_EQ fails when both sides are NaN, so this line relies on every point lying below
        // saturation, where the theory has values.
        EXPECT_EQ(p.Measures[m].Theory, theory.Values[m]);
      }
    }
  }
  // The same seed at every point: W rises with λ in the first replication too.
  const auto w = static_cast<std::size_t>(MeasureIndex(TMeasure::W));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_GT(sweep.Points[i].Measures[w].Estimate.Mean, sweep.Points[i - 1].Measures[w].Estimate.Mean);
  }
}

TEST(Sweep, ResultsDoNotDependOnTheThreads) {
  TSweepSettings one = TwoServerSweep();
  one.Study.Threads = 1;
  // Copied from the first settings, so that the thread count is the one thing that differs.
  TSweepSettings three = one;
  three.Study.Threads = 3;
  ExpectSamePoints(RunSweep(one).Points, RunSweep(three).Points);
}

TEST(Sweep, CancelKeepsTheFinishedPointsAndANewSweepRunsAfterwards) {
  const TSweepSettings s = TwoServerSweep();
  // The uncut run is the reference for all three sweeps below; each must give the same points, bit
  // for bit, as far as it gets.
  const TSweepResult whole = RunSweep(s);

  // Between points.
  std::atomic<bool> cancel{false};
  // The flag is written after each point: false after index 0, true after index 1. The sweep must
  // look at it before it starts index 2, which leaves exactly two points.
  TSweepResult cut = RunSweep(
      s, [&cancel](const TSweepPoint& p) { cancel.store(p.Index == 1); }, {}, &cancel);
  EXPECT_TRUE(cut.Cancelled);
  ASSERT_EQ(cut.Points.size(), 2U);
  ExpectSamePoints(cut.Points, {whole.Points[0], whole.Points[1]});

  // Asked during the third point: the points kept are finished ones. Progress
  // is reported every 40 ms, so the third may have ended before the ask.
  cancel.store(false);
  // 3000 vehicles × 6 replications = 18000 arrivals a point, the unit in which progress is
  // counted.
  const std::int64_t perPoint = s.Study.Vehicles * s.Study.Replications;
  cut = RunSweep(
      s, {},
      [&cancel, perPoint](std::int64_t done, std::int64_t) {
        // Progress adds up over the points, so the ask comes past 2 · 18000 + 6000 = 42000
        // arrivals, a third of the way into the third point. The flag is only ever raised here, so
        // later reports cannot take the ask back.
        if (done > 2 * perPoint + perPoint / 3) cancel.store(true);
      },
      &cancel);
  // Holds for either count of points: if the third had already ended, the fourth is still not run.
  EXPECT_TRUE(cut.Cancelled);
  ASSERT_GE(cut.Points.size(), 2U);
  ASSERT_LE(cut.Points.size(), 3U);
  // Whatever was kept must be the leading part of the full sweep, with no half-run point at its
  // end.
  ExpectSamePoints(cut.Points,
                   std::vector<TSweepPoint>(whole.Points.begin(),
                                            whole.Points.begin() + static_cast<std::ptrdiff_t>(cut.Points.size())));

  // The flag still holds true from the last cut, and the sweep would see it at once.
  cancel.store(false);
  const TSweepResult again = RunSweep(s, {}, {}, &cancel);
  EXPECT_FALSE(again.Cancelled);
  ExpectSamePoints(again.Points, whole.Points);
}

TEST(Sweep, PointsAtOrPastSaturationGrowWithoutRoomLimitOnly) {
  TSweepSettings s = TwoServerSweep();
  // With one server ρ = λ · 2 / 60, so a λ of 30 sits exactly at saturation.
  s.Study.Model.Servers = 1;
  s.From = 20.0;
  s.To = 40.0;
  s.Points = 3;  // ρ = 0.667, 1, 1.333
  const TSweepResult open = RunSweep(s);
  ASSERT_EQ(open.Points.size(), 3U);
  EXPECT_FALSE(open.Points[0].Growing);
  // ρ = 1 counts as growing already: with random arrivals and services the queue has no steady
  // state there, not only beyond it.
  EXPECT_TRUE(open.Points[1].Growing);
  EXPECT_TRUE(open.Points[2].Growing);
  const auto wq = static_cast<std::size_t>(MeasureIndex(TMeasure::Wq));
  for (std::size_t i = 1; i < 3; ++i) {
    // Theory has no steady-state wait to offer, yet the simulation still gives a finite mean,
    // because it runs a finite number of vehicles.
    EXPECT_TRUE(std::isnan(open.Points[i].Measures[wq].Theory));
    EXPECT_EQ(open.Points[i].Measures[wq].Kind, TTheoryKind::None);
    EXPECT_TRUE(std::isfinite(open.Points[i].Measures[wq].Estimate.Mean));
  }
  // With room for 5 the queue cannot grow without end, so a steady state exists at any load and
  // the exact formulas apply even at ρ = 1.333.
  s.Study.Model.Capacity = 5;
  // The loop binds to a member of the returned result, which keeps the whole temporary alive until
  // the loop ends.
  for (const TSweepPoint& p : RunSweep(s).Points) {
    EXPECT_FALSE(p.Growing) << p.Lambda;
    EXPECT_EQ(p.Measures[wq].Kind, TTheoryKind::Exact) << p.Lambda;
  }
}

TEST(Sweep, RangeEndsAreExactAndBadRangesAreRefused) {
  TSweepSettings s;
  s.From = 0.1;
  s.To = 0.7;
  s.Points = 7;
  // Exact comparison on purpose of the range: 0.1 and 0.7 have no exact binary form, so an end
  // reached by adding up steps could be off in the last bit.
  EXPECT_EQ(SweepLambda(s, 0), 0.1);
  EXPECT_EQ(SweepLambda(s, 6), 0.7);
  // A falling range is allowed: the step is (10 - 30) / 2 = -10, which puts the middle point at
  // 20.
  s.From = 30.0;
  s.To = 10.0;
  s.Points = 3;
  EXPECT_EQ(SweepLambda(s, 1), 20.0);
  // A single point has no step, as dividing by Points - 1 would divide by zero. It sits at From
  // and To plays no part.
  s.Points = 1;
  EXPECT_EQ(SweepLambda(s, 0), 30.0);

  struct Bad {
    double from, to;
    std::int32_t points;
  };
  // Each row breaks one rule: a zero start, a negative end, a NaN, an infinite end, no points. NaN
  // needs its own row because every ordered comparison with it is false, so a test such as "from
  // <= 0" would let it pass.
  for (const Bad b :
       {Bad{0.0, 10.0, 3}, Bad{5.0, -1.0, 3}, Bad{NAN, 10.0, 3}, Bad{5.0, INFINITY, 3}, Bad{5.0, 10.0, 0}}) {
    TSweepSettings bad;
    bad.From = b.from;
    bad.To = b.to;
    bad.Points = b.points;
    EXPECT_THROW(CheckSweep(bad), std::invalid_argument) << b.from << ' ' << b.to << ' ' << b.points;
    // The sweep must refuse the same settings itself, so callers need not call CheckSweep first.
    EXPECT_THROW(RunSweep(bad), std::invalid_argument);
  }
}

// ---------------------------------------------------------------------------
// The wait-over share the sizing needs, without changing the study.

TEST(StationWaitOver, ZeroMinutesIsPWaitAndTheOtherMeasuresStayTheSame) {
  TStationStudySettings s;
  s.Model.Lambda = 100.0;
  s.Model.MeanServiceMinutes = 2.0;
  s.Model.Servers = 4;
  s.Vehicles = 5000;
  s.Replications = 5;
  s.Seed = 7;
  const TStationStudyResult plain = RunStationStudy(s);
  // Without a time set the share is NaN, not 0, so that "not asked for" cannot be taken for
  // "nobody waited".
  EXPECT_TRUE(std::isnan(plain.WaitOver.Mean));
  // Zero is a real request and differs from leaving the time unset.
  s.WaitOverMinutes = 0.0;
  const TStationStudyResult counted = RunStationStudy(s);
  const auto pWait = static_cast<std::size_t>(MeasureIndex(TMeasure::PWait));
  for (std::size_t r = 0; r < counted.Replications.size(); ++r) {
    // Waiting longer than 0 minutes is the same event as having to wait, so both shares count the
    // same vehicles and agree exactly in each replication.
    EXPECT_EQ(counted.Replications[r].WaitOverShare, counted.Replications[r].Measures[pWait]);
    // Counting the share must not use up a random draw or change the order of draws; with the same
    // seed any such change would show here.
    EXPECT_EQ(counted.Replications[r].Measures, plain.Replications[r].Measures);
  }
  // One minute, against C e^-(cμ-λ)t: 0.4712781574413243 by hand.
  s.WaitOverMinutes = 1.0;
  s.Vehicles = 40000;
  s.Replications = 20;
  const TStationStudyResult minute = RunStationStudy(s);
  // cμ - λ = 4 · 30 - 100 = 20 per hour, or 1/3 per minute, so the share is 0.65772 · e^(-1/3) =
  // 0.65772 · 0.71653 = 0.47128.
  EXPECT_NEAR(MmcWaitExceedsProbability(s.Model, 1.0), 0.4712781574413243, 1e-12);
  // Four half-widths: a miss would be a fault, not luck.
  EXPECT_NEAR(minute.WaitOver.Mean, 0.4712781574413243, 4 * minute.WaitOver.HalfWidth);
}

// ---------------------------------------------------------------------------
// Sizing. λ = 100/h, E[S] = 2 min (a = 10/3), M/M/c by Erlang C, by hand:
//   c = 4: C = 0.65772, Wq = 1.97316, P(Wq > 1) = 0.47128
//   c = 5: C = 0.32667, Wq = 0.39200, P(Wq > 1) = 0.14197
//   c = 6: C = 0.14822, Wq = 0.11116, W = 2.11116, P(Wq > 1) = 0.03907
//   c = 7:              Wq = 0.03342, W = 2.03342
// and with room for 10, P_block: c = 4: 0.044965, c = 5: 0.014763.
// Lq_p95, the least q with C (a/c)^(q+1) <= 0.05: c = 4: 14, c = 5: 4, c = 6: 1.
// With room for 10, P(Wq > 1) = sum over n >= c of the admitted arrival's
// p(n) times P(Poisson(cμ) < n - c + 1): c = 4: 0.32218, c = 5: 0.10421.

struct TheoryCase {
  // Becomes the suffix of the test's name, so it must be unique in the suite and hold only letters
  // and digits, or underscores.
  const char* name;
  const char* target;
  // Empty means no room limit.
  std::optional<std::int64_t> capacity;
  // Empty means that no count within the limit of 100 meets the target.
  std::optional<std::int32_t> servers;
};
// GoogleTest finds this through the type's namespace, so it must stay beside the struct. Without
// it a failing case is printed as raw bytes.
void PrintTo(const TheoryCase& c, std::ostream* os) { *os << c.name; }

class SizingTheory : public testing::TestWithParam<TheoryCase> {};

TEST_P(SizingTheory, FewestServersByErlang) {
  const TheoryCase& c = GetParam();
  TStationModel m;
  m.Lambda = 100.0;
  m.MeanServiceMinutes = 2.0;
  m.Capacity = c.capacity;
  // The cases write their limits with a decimal comma, so the separator is passed explicitly.
  const TSizingTarget target = ParseSizingTarget(c.target, TFormatSettings{U','});
  EXPECT_EQ(SizeServersByTheory(m, target, 100), c.servers);
}

INSTANTIATE_TEST_SUITE_P(
    HandValues, SizingTheory,
    testing::Values(TheoryCase{"WqJustAboveC5", "Wq<=0,3921", {}, 5}, TheoryCase{"WqJustBelowC5", "Wq<=0,3919", {}, 6},
                    TheoryCase{"WJustAboveC6", "W<=2,1112", {}, 6}, TheoryCase{"WJustBelowC6", "W<=2,1111", {}, 7},
                    TheoryCase{"WaitOverAboveC5", "P_wait_over:1<=0,142", {}, 5},
                    TheoryCase{"WaitOverBelowC5", "P_wait_over:1<=0,1419", {}, 6},
                    TheoryCase{"RhoAtC4", "rho<=0,8334", {}, 4}, TheoryCase{"RhoBelowC4", "rho<=0,8333", {}, 5},
                    TheoryCase{"BlockAboveC4", "P_block<=0,045", 10, 4},
                    TheoryCase{"BlockBelowC4", "P_block<=0,0449", 10, 5}, TheoryCase{"QueueAtC5", "Lq_p95<=4", {}, 5},
                    TheoryCase{"QueueBelowC5", "Lq_p95<=3", {}, 6}, TheoryCase{"QueueAtC4", "Lq_p95<=14", {}, 4},
                    TheoryCase{"WaitOverWithRoomAboveC5", "P_wait_over:1<=0,1043", 10, 5},
                    TheoryCase{"WaitOverWithRoomBelowC5", "P_wait_over:1<=0,1041", 10, 6},
                    // No abandonment: met by the first c with a steady state.
                    TheoryCase{"AbandonFirstStable", "P_abandon<=0", {}, 4},
                    // No c up to 100 gets Wq to 0 without a room limit.
                    TheoryCase{"Unreachable", "Wq<=0", {}, {}}),
    [](const testing::TestParamInfo<TheoryCase>& info) { return std::string(info.param.name); });

TEST(Sizing, NoneWithoutAnExactTheory) {
  TStationModel m;
  m.Lambda = 100.0;
  m.MeanServiceMinutes = 2.0;
  m.Service = ParseLaw("det");  // M/D/c: Allen–Cunneen only
  // The search returns empty rather than sizing by an approximation, although a large enough c
  // would surely meet this limit.
  EXPECT_EQ(SizeServersByTheory(m, ParseSizingTarget("Wq<=1", {}), 100), std::nullopt);
  m.Service = ParseLaw("exp");
  EXPECT_EQ(SizeServersByTheory(m, ParseSizingTarget("Wq<=1", {}), 4), std::nullopt);  // needs 5
  // The server limit is inclusive: Wq is 1.97316 at c = 4 and 0.392 at c = 5, so a limit of 4
  // finds nothing and a limit of 5 finds its last candidate.
  EXPECT_EQ(SizeServersByTheory(m, ParseSizingTarget("Wq<=1", {}), 5), 5);
}

TEST(Sizing, SimulationFindsTheSameServersWithRowsAroundThem) {
  struct Case {
    const char* target;
    std::int32_t servers;
  };
  // Each limit lies well between the hand values of two neighbouring counts, so that sampling
  // error does not move the answer: Wq 1 between 1.973 and 0.392, ρ 0.8 between 0.833 and 0.667,
  // the wait share 0.09 between 0.142 and 0.039, the queue 3 between 4 and 1. A limit close to a
  // hand value would make this test depend on the seed.
  for (const Case c : {Case{"Wq<=1", 5}, Case{"rho<=0.8", 5}, Case{"P_wait_over:1<=0.09", 6}, Case{"Lq_p95<=3", 6}}) {
    TSizingSettings s;
    s.Study.Model.Lambda = 100.0;
    s.Study.Model.MeanServiceMinutes = 2.0;
    s.Study.Vehicles = 20000;
    s.Study.Replications = 10;
    s.Study.Seed = 99;
    s.Study.Threads = 2;
    s.Target = ParseSizingTarget(c.target, {});
    const TSizingResult r = RunSizing(s);
    EXPECT_FALSE(r.Cancelled);
    EXPECT_EQ(r.ServersTheory, c.servers) << c.target;
    EXPECT_EQ(r.ServersSimulation, c.servers) << c.target;
    ASSERT_EQ(r.Rows.size(), 3U) << c.target;
    for (std::int32_t i = 0; i < 3; ++i) {
      const TSizingRow& row = r.Rows[static_cast<std::size_t>(i)];
      // The rows are the answer and its two neighbours: for 5 servers they are 4, 5 and 6. The
      // first must fail the target and the other two must meet it.
      EXPECT_EQ(row.Servers, c.servers - 1 + i);
      EXPECT_EQ(row.MeetsTheory, i > 0) << c.target << " c = " << row.Servers;
      EXPECT_EQ(row.MeetsSimulation, i > 0) << c.target << " c = " << row.Servers;
      EXPECT_TRUE(std::isfinite(row.Target.Estimate.Upper));
    }
  }
}

TEST(Sizing, SaturatedServersNeverMeetATargetAndRowsStartAtOne) {
  TSizingSettings s;
  s.Study.Model.Lambda = 40.0;  // a = 4/3 with 2 min: c = 1 has no steady state
  s.Study.Model.MeanServiceMinutes = 2.0;
  s.Study.Vehicles = 2000;
  s.Study.Replications = 4;
  s.Study.Seed = 3;
  s.Target = ParseSizingTarget("P_block<=0", {});  // met by any c, were it not saturated
  const TSizingResult r = RunSizing(s);
  EXPECT_EQ(r.ServersTheory, 2);
  EXPECT_EQ(r.ServersSimulation, 2);
  ASSERT_EQ(r.Rows.size(), 3U);
  EXPECT_TRUE(r.Rows[0].Growing);
  // No vehicle is turned away without a room limit, so the measured share alone would pass; the
  // growing queue is what rules the row out.
  EXPECT_FALSE(r.Rows[0].MeetsSimulation);
  EXPECT_EQ(r.Rows[0].Servers, 1);

  // Now a = 1/3, so a single server is enough and the row below the answer falls away.
  s.Study.Model.Lambda = 10.0;
  const TSizingResult one = RunSizing(s);
  EXPECT_EQ(one.ServersSimulation, 1);
  ASSERT_EQ(one.Rows.size(), 2U);  // no c = 0
  EXPECT_EQ(one.Rows[0].Servers, 1);
}

// Why a search gives no number, by theory, before any study: λ = 100/h,
// E[S] = 2 min as above.
struct VerdictCase {
  const char* name;
  const char* target;
  std::optional<std::int64_t> capacity;
  // Gives the vehicles a mean patience of 3 minutes; otherwise the model's patience is left unset.
  bool patience;
  std::optional<TSizingVerdict> verdict;  // none: any but Never
  // The reason no count of servers can ever do, or No when that cannot be said before searching.
  TSizingNever never;
  // Last and with a default, so that only the case with another service law has to name it.
  const char* service = "exp";
};
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class SizingVerdicts : public testing::TestWithParam<VerdictCase> {};
using V = TSizingVerdict;

TEST_P(SizingVerdicts, TellTheoryFromTheLimit) {
  const VerdictCase& c = GetParam();
  TStationModel m;
  m.Lambda = 100.0;
  m.MeanServiceMinutes = 2.0;
  m.Capacity = c.capacity;
  if (c.patience) m.MeanPatienceMinutes = 3.0;
  m.Service = ParseLaw(c.service);
  const TSizingTarget target = ParseSizingTarget(c.target, {});
  // The reason and the verdict come from two calls that must agree: wherever the table gives a
  // reason other than No, the search must answer Never.
  EXPECT_EQ(SizingNeverMet(m, target), c.never);
  // The limit passed is 100, but a smaller room lowers it.
  const TSizingVerdict verdict = SizingTheorySearch(m, target, 100).first;
  if (c.verdict) {
    EXPECT_EQ(verdict, *c.verdict);
  } else {
    EXPECT_NE(verdict, V::Never);
  }
}

using N = TSizingNever;
// Never is for limits that no c reaches: W includes the 2-minute service, and with random arrivals
// some wait, load and, given a room, blocking always remain. NotWithin is for limits that only the
// search range rules out: with room for 15, P_block is still about 1.9E-6 at c = 15, above 1E-6.
INSTANTIATE_TEST_SUITE_P(
    Targets, SizingVerdicts,
    testing::Values(VerdictCase{"WBelowTheServiceTime", "W<=1.5", {}, false, V::Never, N::BelowService},
                    // Not below E[S]: the search decides.
                    VerdictCase{"WAtTheServiceTime", "W<=2", {}, false, std::nullopt, N::No},
                    // The impatient may leave early: W can go below E[S].
                    VerdictCase{"WBelowTheServiceTimeWithPatience", "W<=1.5", {}, true, std::nullopt, N::No},
                    VerdictCase{"NoWaitAtAll", "Wq<=0", {}, false, V::Never, N::Zero},
                    VerdictCase{"NoBusyServer", "rho<=0", {}, false, V::Never, N::Zero},
                    VerdictCase{"NoBlockWithARoom", "P_block<=0", 10, false, V::Never, N::Zero},
                    // Nobody is ever turned away without a room limit.
                    VerdictCase{"NoBlockWithoutARoom", "P_block<=0", {}, false, V::Met, N::No},
                    VerdictCase{"RoomLimitsTheSearch", "P_block<=1e-6", 15, false, V::NotWithin, N::No},
                    VerdictCase{"NoExactTheory", "Wq<=1", {}, false, V::NoTheory, N::No, "det"},
                    VerdictCase{"Found", "Wq<=1", {}, false, V::Met, N::No}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

TEST(Sizing, AnswerWordsTellEveryVerdict) {
  // A number appears only for Met. The last argument is the server limit, and of the words below
  // only NotWithin shows it, as ">15".
  EXPECT_EQ(SizingAnswerText(V::Met, 6, 100), "6");
  EXPECT_EQ(SizingAnswerText(V::NoTheory, std::nullopt, 100), "none");
  EXPECT_EQ(SizingAnswerText(V::Never, std::nullopt, 100), "never");
  EXPECT_EQ(SizingAnswerText(V::NotWithin, std::nullopt, 15), ">15");
  EXPECT_EQ(SizingAnswerText(V::Unverifiable, std::nullopt, 100), "unverifiable");
  EXPECT_EQ(SizingAnswerText(V::Cancelled, std::nullopt, 100), "cancelled");
}

// The rule of three: 3 / P arrivals observed over the replications.
TEST(Sizing, VehiclesNeededToVerifyARareEvent) {
  struct Case {
    const char* target;
    std::optional<std::int64_t> capacity;
    // Empty when no practical run could verify the target, 0 when there is nothing to verify.
    std::optional<std::int64_t> needed;
  };
  TStationStudySettings s;
  s.Replications = 10;
  // The warm-up vehicles are not observed, so they come on top of the count needed in each
  // replication.
  s.Warmup = 100;
  // For 0.001 it takes 3 / 0.001 = 3000 arrivals, 300 in each of 10 replications, plus 100 of
  // warm-up: 400. A limit of 0 would need endless arrivals, and 1e-12 needs 3E11 a replication,
  // which is also given as empty. The zeros are events that cannot happen in the model, blocking
  // without a room limit or abandoning without patience, and Wq, which is no share of rare events.
  for (const Case c : {Case{"P_block<=0.001", 20, 400}, Case{"P_wait_over:1<=1e-4", {}, 3100},
                       Case{"P_block<=0", 20, std::nullopt}, Case{"P_block<=1e-12", 20, std::nullopt},
                       Case{"P_block<=0", {}, 0}, Case{"P_abandon<=1e-9", {}, 0}, Case{"Wq<=0.5", {}, 0}}) {
    s.Model.Capacity = c.capacity;
    EXPECT_EQ(SizingVehiclesNeeded(s, ParseSizingTarget(c.target, {})), c.needed) << c.target;
  }
}

// M/M/c/15 at a = 10/3: P_block is 1.9E-6 at c = 15, so no c up to the room
// meets 1E-6 by theory; 2 × 300 arrivals soon see no vehicle turned away,
// which is within the limit but proves nothing: 1 500 000 are needed.
TEST(Sizing, ATargetTooRareForTheRunIsUnverifiable) {
  TSizingSettings s;
  s.Study.Model.Lambda = 100.0;
  s.Study.Model.MeanServiceMinutes = 2.0;
  s.Study.Model.Capacity = 15;
  s.Study.Vehicles = 300;
  s.Study.Replications = 2;
  s.Study.Seed = 4;
  s.Target = ParseSizingTarget("P_block<=1e-6", {});
  const TSizingResult r = RunSizing(s);
  EXPECT_EQ(r.TheoryVerdict, V::NotWithin);
  // The room caps the search, since servers beyond the 15 places could never be in use.
  EXPECT_EQ(r.MostServers, 15);
  EXPECT_EQ(r.SimulationVerdict, V::Unverifiable);
  EXPECT_EQ(r.ServersSimulation, std::nullopt);
  // 3 / 1E-6 = 3000000 arrivals, shared by 2 replications.
  EXPECT_EQ(r.VehiclesNeeded, 1500000);
  // At least one row must carry the mark, not all of them: at few servers vehicles are turned away
  // often enough for the target to fail outright.
  bool unverifiable = false;
  for (const TSizingRow& row : r.Rows) {
    EXPECT_FALSE(row.MeetsSimulation);
    unverifiable = unverifiable || row.Unverifiable;
  }
  EXPECT_TRUE(unverifiable);
}

// W <= 1 with 2-minute services: no search, the rows from the first c with
// a steady state show W staying above 2; with a room the limit is K.
TEST(Sizing, ATargetNeverMetRunsOnlyTheRows) {
  TSizingSettings s;
  s.Study.Model.Lambda = 100.0;
  s.Study.Model.MeanServiceMinutes = 2.0;
  s.Study.Vehicles = 500;
  s.Study.Replications = 2;
  s.Study.Seed = 6;
  s.Target = ParseSizingTarget("W<=1", {});
  std::int64_t last = 0;
  // Keeps the last progress value, which tells how many arrivals were run in all and so whether a
  // search took place.
  const TSizingResult r = RunSizing(s, [&](std::int64_t done, std::int64_t) { last = done; });
  EXPECT_EQ(r.TheoryVerdict, V::Never);
  EXPECT_EQ(r.SimulationVerdict, V::Never);
  EXPECT_EQ(r.Never, N::BelowService);
  EXPECT_EQ(last, 3 * 1000);  // c = 3 (growing), 4 and 5
  ASSERT_EQ(r.Rows.size(), 3U);
  // ρ is 100 / 90 at c = 3 and 100 / 120 at c = 4, so 4 is the first count with a steady state and
  // takes the middle row.
  EXPECT_EQ(r.Rows[1].Servers, 4);
  for (const TSizingRow& row : r.Rows) EXPECT_GT(row.Target.Estimate.Mean, 2.0);

  s.Study.Model.Capacity = 15;
  EXPECT_EQ(RunSizing(s).MostServers, 15);
}

TEST(Sizing, CancelKeepsWhatWasRun) {
  TSizingSettings s;
  s.Study.Model.Lambda = 100.0;
  s.Study.Model.MeanServiceMinutes = 2.0;
  s.Study.Vehicles = 5000;
  s.Study.Replications = 4;
  s.Target = ParseSizingTarget("Wq<=0.001", {});  // about 10 servers: a long search
  s.MaxServers = 30;
  std::atomic<bool> cancel{false};
  // 5000 · 4 = 20000 arrivals for each server count tried.
  const std::int64_t perStudy = s.Study.Vehicles * s.Study.Replications;
  // The cancel is asked for once more than three studies' worth of arrivals, 60000, is done, which
  // is in the midst of the search.
  const TSizingResult r = RunSizing(
      s, [&](std::int64_t done, std::int64_t) { cancel.store(done > 3 * perStudy); }, &cancel);
  EXPECT_TRUE(r.Cancelled);
  // A search cut short gives no number, not even the best count tried so far.
  EXPECT_EQ(r.ServersSimulation, std::nullopt);
}

// ---------------------------------------------------------------------------

struct ParseCase {
  const char* text;
  TSizingMeasure measure;
  double limit;
  // The time of P_wait_over; 0 for the measures that take none.
  double minutes;
};

TEST(SizingTarget, ReadsEveryFormWithTheSeparator) {
  const TFormatSettings comma{U','};
  // Besides the measures themselves the rows cover blanks around the parts, an exponent, a comma
  // in both the time and the limit, and limits at the ends 0 and 1 of a share's range.
  for (const ParseCase c :
       {ParseCase{"Wq<=0,5", TSizingMeasure::Wq, 0.5, 0.0}, ParseCase{" W <= 12 ", TSizingMeasure::W, 12.0, 0.0},
        ParseCase{"P_wait_over:2,5<=0,1", TSizingMeasure::PWaitOver, 0.1, 2.5},
        ParseCase{"P_block<=1E-3", TSizingMeasure::PBlock, 0.001, 0.0},
        ParseCase{"P_abandon<=0", TSizingMeasure::PAbandon, 0.0, 0.0},
        ParseCase{"rho<=1", TSizingMeasure::Rho, 1.0, 0.0},
        ParseCase{"Lq_p95<=12", TSizingMeasure::LqP95, 12.0, 0.0}}) {
    const TSizingTarget t = ParseSizingTarget(c.text, comma);
    EXPECT_EQ(t.Measure, c.measure) << c.text;
    // Exact equality holds because the expected literal and the parsed text must round to the same
    // double.
    EXPECT_EQ(t.Limit, c.limit) << c.text;
    EXPECT_EQ(t.WaitMinutes, c.minutes) << c.text;
    // The text form reads back the same.
    const TSizingTarget back = ParseSizingTarget(SizingTargetText(t, comma), comma);
    EXPECT_EQ(back.Measure, t.Measure);
    EXPECT_EQ(back.Limit, t.Limit);
    EXPECT_EQ(back.WaitMinutes, t.WaitMinutes);
  }
  // Pins the written form itself. The round trip above would still pass if the writer and the
  // parser changed together.
  EXPECT_EQ(SizingTargetText(ParseSizingTarget("P_wait_over:2,5<=0,1", comma), comma), "P_wait_over:2,5<=0,1");
}

TEST(SizingTarget, RefusesWithAMessageNamingThePart) {
  struct Bad {
    const char* text;
    // A fragment that the message must contain, so the rest of the wording may change freely.
    const char* message;
  };
  const TFormatSettings comma{U','};
  // Names are case-sensitive, so "wq" is unknown, and with a comma as the separator "0.5" is no
  // number. A value that reads well but lies out of range gets another message than one that does
  // not read at all.
  for (const Bad b :
       {Bad{"Wq", "no \"<=\""}, Bad{"Wq<0,5", "no \"<=\""}, Bad{"L<=3", "measure 'L'"}, Bad{"wq<=1", "measure 'wq'"},
        Bad{"Wq<=0.5", "limit '0.5' is not a number"}, Bad{"Wq<=", "limit '' is not a number"},
        Bad{"Wq<=-1", "limit of Wq must lie in 0 .. 1e9"}, Bad{"P_block<=1,5", "must lie in 0 .. 1"},
        Bad{"rho<=-0,1", "must lie in 0 .. 1"}, Bad{"P_wait_over<=0,1", "needs its time"},
        Bad{"P_wait_over:x<=0,1", "time 'x'"}, Bad{"P_wait_over:-1<=0,1", "time must lie in 0 .. 1e9 minutes"},
        Bad{"W:3<=1", "only P_wait_over"}, Bad{"Wq<=INF", "is not a number"},
        Bad{"Lq_p95<=-1", "limit of Lq_p95 must lie in 0 .. 2.147e9"},
        Bad{"W<=1e308", "limit of W must lie in 0 .. 1e9"}}) {
    // Written as try and catch because the message has to be looked at, which EXPECT_THROW does
    // not do. An exception of another type is not caught here and fails the test.
    try {
      ParseSizingTarget(b.text, comma);
      // Reached only when the parser accepted the text; without this line such a case would pass
      // unnoticed.
      ADD_FAILURE() << b.text << " was read";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << b.text << ": " << e.what();
    }
  }
}

}  // namespace
