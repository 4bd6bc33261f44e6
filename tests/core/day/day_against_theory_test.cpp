// The day's simulation against its exact theory, and a day where staffing
// each hour by its steady state goes wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/day/DayStaffing.h"
#include "core/day/DayStudy.h"
#include "core/day/DayTheory.h"

namespace {

using M = TDayMeasure;

// Service 2 min; a morning hour, a 150-an-hour peak on 6 booths, then a drop
// to 3 booths that leaves vehicles finishing at closing ones.
TDayModel Morning() {
  TDayModel m;
  m.MeanServiceMinutes = 2.0;
  m.Periods = {{360, 420, 30, 1}, {420, 480, 150, 6}, {480, 540, 60, 3}, {540, 600, 40, 2}};
  return m;
}

// 300 studies of 60 days each, seeds 1..300: how many intervals of each
// period's Lq (one value a day) and Wq (pooled over the vehicles) hold the
// exact value. At the nominal 95 % the count is binomial(300, 0.95); its
// 0.05 % and 99.95 % quantiles are 270 and 296, so a correct study falls
// outside with a chance of about 1 in 1 000 a period. Student's plain
// interval, skewed by the days with a long queue, held Lq in the hour after
// the peak 265 times and the per-day mean of Wq far fewer.
TEST(DayAgainstTheory, IntervalsCoverTheTransient) {
  const TDayModel m = Morning();
  const TDayTheory theory = DayTheory(m);
  ASSERT_EQ(theory.Kind, TTheoryKind::Exact);
  std::vector<int> coveredLq(m.Periods.size(), 0);
  std::vector<int> coveredWq(m.Periods.size(), 0);
  const auto holds = [](const TMeanInterval& e, double exact) { return e.Lower <= exact && exact <= e.Upper ? 1 : 0; };
  constexpr int kStudies = 300;
  for (int seed = 1; seed <= kStudies; ++seed) {
    TDayStudySettings s;
    s.Model = m;
    s.Replications = 60;
    s.Seed = static_cast<std::uint64_t>(seed);
    s.Threads = 1;
    const TDayStudyResult r = RunDayStudy(s);
    for (std::size_t i = 0; i < m.Periods.size(); ++i) {
      coveredLq[i] += holds(r.Periods[i][M::Lq], theory.Periods[i][M::Lq]);
      coveredWq[i] += holds(r.Periods[i][M::Wq], theory.Periods[i][M::Wq]);
    }
  }
  for (std::size_t i = 0; i < m.Periods.size(); ++i) {
    EXPECT_GE(coveredLq[i], 270) << "period " << i;
    EXPECT_LE(coveredLq[i], 296) << "period " << i;
    EXPECT_GE(coveredWq[i], 270) << "period " << i;
    EXPECT_LE(coveredWq[i], 296) << "period " << i;
  }
}

// Hourly 07:00 λ 40, 08:00 λ 170, 09:00 λ 40, service 2 min, target Wq <= 2.
// Each hour's steady state asks for 2, 7 and 2 booths; but the peak's queue
// carries over, and with 2 booths from 09:00 that hour waits 2.05 min. The
// values were checked against an independent integration of the same chain
// (fourth-order Runge-Kutta, step 0.05 min).
TEST(DayAgainstTheory, SteadyStateStaffingMissesTheHourAfterThePeak) {
  TDayStaffSettings s;
  s.Study.Model.MeanServiceMinutes = 2.0;
  s.Study.Model.Periods = {{420, 480, 40, 2}, {480, 540, 170, 7}, {540, 600, 40, 2}};
  s.Study.Replications = 100;
  s.Study.Seed = 11;
  s.Target = {TDayStaffMeasure::Wq, 2.0, 0.0};

  const TDayTheory steady = DayTheory(s.Study.Model);
  const double expected[] = {1.2327, 0.6606, 2.0488};
  for (std::size_t i = 0; i < 3; ++i) {
    // The stationary approximation meets the target in every hour...
    EXPECT_LE(steady.Stationary[i][M::Wq], 2.0) << i;
    EXPECT_NEAR(steady.Periods[i][M::Wq], expected[i], 2e-4) << i;
  }
  // ...which is how it picks 2, 7 and 2, but the transient misses 09:00.
  EXPECT_GT(steady.Periods[2][M::Wq], 2.0);

  const TDayStaffResult r = RunDayStaffing(s);
  ASSERT_EQ(r.Periods.size(), 3U);
  TDayModel staffed = s.Study.Model;
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(r.Periods[i].ServersTheory) << i;
    staffed.Periods[i].Servers = *r.Periods[i].ServersTheory;
  }
  const TDayTheory t = DayTheory(staffed);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(t.Periods[i][M::Wq], 2.0) << i;
  // A booth fewer than the steady state at the peak, or one more after it.
  EXPECT_EQ(r.ServerHoursTheory, 12.0);
  EXPECT_TRUE(staffed.Periods[1].Servers == 6 || staffed.Periods[2].Servers >= 3);
}

}  // namespace
