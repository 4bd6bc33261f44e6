// A day's simulation: hand-worked days, balances that hold in every day,
// the infinite-server law, and the study's replications.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/day/DayEngine.h"
#include "core/day/DayStudy.h"
#include "core/random/Random.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using M = TDayMeasure;

TDayModel Deterministic(std::vector<TDayPeriod> periods, double service) {
  TDayModel m;
  m.Periods = std::move(periods);
  m.MeanServiceMinutes = service;
  m.Service = {TLawKind::Deterministic, 1.0};
  return m;
}

struct TExpected {
  const char* What;
  std::size_t Period;  // kDay for the whole day
  M Measure;
  double Value;
};
constexpr std::size_t kDay = 99;

void ExpectMeasures(const TDayReplication& day, const std::vector<TExpected>& expected) {
  for (const TExpected& e : expected) {
    const double got = e.Period == kDay ? day.Day[e.Measure] : day.Periods[e.Period][e.Measure];
    EXPECT_NEAR(got, e.Value, 1e-12) << e.What << " " << DayMeasureName(e.Measure);
  }
}

// Two booths, then one, then three; four-minute services. At 10:00 the
// booth serving since 7 closes after its vehicle while the queue waits for
// the other; at 20:00 the two new booths take the queue at once, before the
// vehicle finishing at that instant leaves. At 8 a departure comes before
// the arrival at the same instant, which then does not wait.
TEST(DaySimulation, BoothRulesByHand) {
  const TDayModel m = Deterministic({{0, 10, 30, 2}, {10, 20, 30, 1}, {20, 30, 30, 3}}, 4.0);
  TDayScript script;
  script.Arrivals = {0, 1, 2, 7, 8, 9, 11.5, 13, 14, 21};
  script.Services.assign(script.Arrivals.size(), 4.0);
  TDayTally tally;
  const TDayReplication day = RunScriptedDay(m, script, 3.0, &tally);
  ExpectMeasures(day, {
                          {"waits 0 0 2 0 0 3", 0, M::Arrivals, 6},
                          {"", 0, M::Wq, 5.0 / 6},
                          {"", 0, M::W, 29.0 / 6},
                          {"found both busy: 2 and 9", 0, M::PWait, 2.0 / 6},
                          {"queue 1 over 2..4 and 9..10", 0, M::Lq, 0.3},
                          {"", 0, M::L, 2.0},
                          {"", 0, M::LqMax, 1},
                          {"waits 4.5, 7, 6", 1, M::Wq, 17.5 / 3},
                          {"", 1, M::PWait, 1.0},
                          {"", 1, M::Lq, 1.95},
                          {"closing booth's vehicle counts", 1, M::L, 3.05},
                          {"", 1, M::LqMax, 3},
                          {"a new booth free at 21", 2, M::Wq, 0.0},
                          {"the queue left at the change", 2, M::LqMax, 0},
                          {"", 2, M::L, 1.2},
                          {"waits over 3: 6, 7, 4.5", kDay, M::PWaitOver, 3.0 / 10},
                          {"Little: area 62.5 over 30", kDay, M::L, 62.5 / 30},
                          {"", kDay, M::W, 62.5 / 10},
                          {"", kDay, M::PBlock, 0.0},
                      });
  EXPECT_EQ(day.ClearMinutes, 0.0);
  const std::vector<double> slots = {0.4, 0.2, 1.7, 2.2, 0.0, 0.0};
  ASSERT_EQ(day.LqSlots.size(), slots.size());
  for (std::size_t k = 0; k < slots.size(); ++k) EXPECT_NEAR(day.LqSlots[k], slots[k], 1e-12) << "slot " << k;
  EXPECT_EQ(tally.Served, 10);
}

// One booth, room for two, one vehicle there at the start: arrivals at 2
// and 3 find the room full; the one at 6 is still in service at the end.
TEST(DaySimulation, RoomAndTheDaysEnd) {
  TDayModel m = Deterministic({{0, 10, 30, 1}}, 4.0);
  m.Capacity = 2;
  m.InitialVehicles = 1;
  TDayScript script;
  script.Arrivals = {1, 2, 3, 6};
  script.Services.assign(3, 4.0);
  for (const bool serve : {true, false}) {
    m.ServeAfterEnd = serve;
    TDayTally tally;
    const TDayReplication day = RunScriptedDay(m, script, {}, &tally);
    const std::string name = serve ? "served after the end" : "stopped at the end";
    // The vehicle still in service at 10 counts only when served after.
    ExpectMeasures(day, {
                            {name.c_str(), kDay, M::Arrivals, 4},
                            {name.c_str(), kDay, M::PBlock, 0.5},
                            {name.c_str(), kDay, M::Wq, serve ? 2.5 : 3.0},
                            {name.c_str(), kDay, M::W, serve ? 6.5 : 7.0},
                            {name.c_str(), kDay, M::PWait, 1.0},
                            {"with the one there at the start", kDay, M::L, 1.5},
                            {name.c_str(), kDay, M::Lq, 0.5},
                            {name.c_str(), kDay, M::LqMax, 1},
                        });
    EXPECT_EQ(day.ClearMinutes, serve ? 2.0 : 0.0) << name;
    EXPECT_EQ(tally.Served, serve ? 2 : 1) << name;
    EXPECT_EQ(tally.TurnedAway, 2) << name;
    EXPECT_EQ(tally.Unfinished, serve ? 0 : 1) << name;
  }
}

// A wait equal to the patience is served; a longer one leaves at its
// patience, which counts as its time in system.
TEST(DaySimulation, PatienceByHand) {
  TDayModel m = Deterministic({{0, 10, 30, 1}}, 4.0);
  m.MeanPatienceMinutes = 5.0;
  TDayScript script;
  script.Arrivals = {0, 1, 2};
  script.Services.assign(3, 4.0);
  script.Patiences = {100.0, 3.0, 5.0};
  const TDayReplication day = RunScriptedDay(m, script, 3.0);
  ExpectMeasures(day, {
                          {"", kDay, M::PAbandon, 1.0 / 3},
                          {"waits 0, 3, 5", kDay, M::Wq, 8.0 / 3},
                          {"", kDay, M::W, 16.0 / 3},
                          {"only 5 is over 3", kDay, M::PWaitOver, 1.0 / 3},
                      });
}

// The vehicles balance and Little's law holds exactly in every day that
// ends empty (the last hour has no arrivals), with impatience and a room.
TEST(DaySimulation, EveryDayBalances) {
  TDayModel m;
  m.Periods = {{360, 420, 200, 3}, {420, 450, 400, 5}, {450, 480, 100, 1}, {480, 540, 0, 2}};
  m.MeanServiceMinutes = 1.0;
  m.Capacity = 12;
  m.MeanPatienceMinutes = 6.0;
  const double span = 180.0;
  int checkedLittle = 0;
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    for (const bool serve : {true, false}) {
      m.ServeAfterEnd = serve;
      TDayTally t;
      const TDayReplication day = RunDayTallied(m, seed, {}, &t);
      EXPECT_EQ(t.Arrivals, t.Served + t.TurnedAway + t.Abandoned + t.Unfinished);
      EXPECT_EQ(static_cast<double>(t.Arrivals), day.Day[M::Arrivals]);
      EXPECT_NEAR(day.Day[M::PBlock] * static_cast<double>(t.Arrivals), static_cast<double>(t.TurnedAway), 1e-9);
      EXPECT_NEAR(day.Day[M::PAbandon] * static_cast<double>(t.Arrivals), static_cast<double>(t.Abandoned), 1e-9);
      if (serve) {
        EXPECT_EQ(t.Unfinished, 0);
      }
      if (!serve || t.Unfinished > 0) continue;
      const auto admitted = static_cast<double>(t.Arrivals - t.TurnedAway);
      EXPECT_NEAR(day.Day[M::L] * span, day.Day[M::W] * admitted, 1e-9 * span * day.Day[M::L]);
      EXPECT_NEAR(day.Day[M::Lq] * span, day.Day[M::Wq] * admitted, 1e-9 * span * (1 + day.Day[M::Lq]));
      ++checkedLittle;
    }
  }
  EXPECT_GT(checkedLittle, 20);
}

// Booths enough for every vehicle: nobody waits, and from an empty start
// the mean number present over a period of length T with exponential
// services of mean m is a (1 - m/T (1 - e^(-T/m))), a = λ m. Arrivals per
// period are Poisson with mean λ T; a period without arrivals has none.
// Bounds: 4 standard errors, chosen beforehand.
TEST(DaySimulation, InfiniteServerLaw) {
  TDayStudySettings s;
  s.Model.Periods = {{0, 60, 600, 1000}, {60, 90, 0, 1000}, {90, 120, 300, 1000}};
  s.Model.MeanServiceMinutes = 2.0;
  s.Replications = 400;
  s.Seed = 20261218;
  s.Threads = 2;
  const TDayStudyResult r = RunDayStudy(s, {});
  const auto within = [](const TMeanInterval& e, double theory, const char* what) {
    const double se = e.HalfWidth / 1.966;  // t(399, 0.975)
    EXPECT_LT(std::abs(e.Mean - theory), 4 * se) << what << ": " << e.Mean << " vs " << theory;
  };
  const double a = 20.0;
  within(r.Periods[0][M::L], a * (1 - 2.0 / 60 * (1 - std::exp(-30.0))), "L of the first hour");
  within(r.Periods[0][M::Arrivals], 600.0, "arrivals of the first hour");
  within(r.Periods[2][M::Arrivals], 150.0, "arrivals of the last half hour");
  EXPECT_EQ(r.Periods[1][M::Arrivals].Mean, 0.0);
  EXPECT_EQ(r.Periods[1][M::Arrivals].HalfWidth, 0.0);
  EXPECT_TRUE(std::isnan(r.Periods[1][M::W].Mean)) << "no arrivals, no W";
  for (const auto& period : r.Periods) {
    EXPECT_EQ(period[M::Lq].Mean, 0.0);
    EXPECT_EQ(period[M::LqMax].Mean, 0.0);
  }
  EXPECT_EQ(r.Day[M::Wq].Mean, 0.0);
  EXPECT_EQ(r.Day[M::PWait].Mean, 0.0);
  EXPECT_EQ(r.LqSlots.size(), 24U);
}

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TDayStudySettings Busy() {
  TDayStudySettings s;
  s.Model.Periods = {{420, 480, 250, 5}, {480, 540, 300, 4}, {540, 600, 60, 3}};
  s.Model.MeanServiceMinutes = 1.0;
  s.Model.MeanPatienceMinutes = 10.0;
  s.Replications = 24;
  s.Seed = 7;
  s.WaitOverMinutes = 2.0;
  return s;
}

TEST(DayStudy, SameBitsWhateverTheThreads) {
  TDayStudySettings s = Busy();
  s.Threads = 1;
  const TDayStudyResult one = RunDayStudy(s);
  s.Threads = 3;
  const TDayStudyResult three = RunDayStudy(s);
  ASSERT_EQ(one.Replications.size(), 24U);
  ASSERT_EQ(three.Replications.size(), 24U);
  for (std::size_t r = 0; r < 24; ++r) {
    const TDayReplication& a = one.Replications[r];
    EXPECT_EQ(a.Replication, static_cast<std::int64_t>(r + 1));
    EXPECT_EQ(a.Seed, TRandom::ReplicationSeed(7, a.Replication));
    for (std::size_t m = 0; m < kDayMeasureCount; ++m) EXPECT_TRUE(SameBits(a.Day[m], three.Replications[r].Day[m]));
  }
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t m = 0; m < kDayMeasureCount; ++m) {
      EXPECT_TRUE(SameBits(one.Periods[p][m].Mean, three.Periods[p][m].Mean));
      EXPECT_TRUE(SameBits(one.Periods[p][m].HalfWidth, three.Periods[p][m].HalfWidth));
    }
  }
  EXPECT_EQ(one.WorstPeriod, std::optional<std::size_t>(1));
  EXPECT_FALSE(one.Cancelled);
  // A replication is RunDay from its seed.
  const TDayReplication day = RunDay(s.Model, TRandom::ReplicationSeed(7, 5), s.WaitOverMinutes);
  EXPECT_TRUE(SameBits(day.Day[M::W], one.Replications[4].Day[M::W]));
}

// Days of 200 000 arrivals: the first progress report (after 40 ms) asks
// to stop, long before 100 of them are done.
TEST(DayStudy, CancelKeepsTheDaysDone) {
  TDayStudySettings s;
  s.Model.Periods = {{0, 60, 200000, 4000}};
  s.Model.MeanServiceMinutes = 1.0;
  s.Replications = 100;
  s.Seed = 3;
  s.Threads = 2;
  std::atomic<bool> cancel{false};
  std::int64_t lastDone = -1;
  bool monotone = true;
  const TDayStudyResult r = RunDayStudy(
      s,
      [&](std::int64_t done, std::int64_t total) {
        monotone = monotone && done >= lastDone && done <= total && total == 100 * 200000;
        lastDone = done;
        cancel = true;
      },
      &cancel);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_TRUE(monotone);
  ASSERT_LT(r.Replications.size(), 100U);
  for (std::size_t i = 1; i < r.Replications.size(); ++i) {
    EXPECT_LT(r.Replications[i - 1].Replication, r.Replications[i].Replication);
  }
  if (!r.Replications.empty()) {
    const TDayReplication& last = r.Replications.back();
    const TDayReplication again = RunDay(s.Model, TRandom::ReplicationSeed(3, last.Replication));
    EXPECT_TRUE(SameBits(again.Day[M::L], last.Day[M::L]));
  }
}

TEST(DayStudy, RefusesBadSettings) {
  TDayStudySettings s = Busy();
  s.Replications = 0;
  EXPECT_THROW(RunDayStudy(s), std::invalid_argument);
  s = Busy();
  s.Confidence = 1.0;
  EXPECT_THROW(RunDayStudy(s), std::invalid_argument);
  s = Busy();
  s.Model.Periods[1].StartMinutes = 490;
  EXPECT_THROW(RunDayStudy(s), std::invalid_argument);
}

}  // namespace
