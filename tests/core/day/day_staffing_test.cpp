// The fewest booths period by period: targets, and the forward search.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/day/DayStaffing.h"

namespace {

// Tests the search for the fewest booths that keep a target such as "Wq<=2" in every period.
// Targets are first parsed and written back, with refusals matched by a part of their message.
// Morning() then supplies one shared day, and RunDayStaffing's schedule for it is checked from
// outside: RunDayStudy replays it, then replays it with a booth less. Where exact day theory
// exists, its schedule is compared with the simulated one. The last test covers a cancelled search
// and settings that must be refused.
struct TGoodTarget {
  const char* Text;
  TDayStaffMeasure Measure;
  double Limit;
  double Wait;
  const char* Written;  // with the comma
};

TEST(DayStaffTarget, ReadsAndWrites) {
  const TFormatSettings comma{U','};
  const TGoodTarget good[] = {
      {"Wq<=2", TDayStaffMeasure::Wq, 2.0, 0.0, "Wq<=2"},
      {" W <= 4,5 ", TDayStaffMeasure::W, 4.5, 0.0, "W<=4,5"},
      {"P_wait_over:1,5<=0,1", TDayStaffMeasure::PWaitOver, 0.1, 1.5, "P_wait_over:1,5<=0,1"},
      {"P_block<=0,05", TDayStaffMeasure::PBlock, 0.05, 0.0, "P_block<=0,05"},
      {"P_abandon<=0", TDayStaffMeasure::PAbandon, 0.0, 0.0, "P_abandon<=0"},
      {"Lq <= 3,5", TDayStaffMeasure::Lq, 3.5, 0.0, "Lq<=3,5"},
  };
  for (const TGoodTarget& g : good) {
    const TDayStaffTarget t = ParseDayStaffTarget(g.Text, comma);
    EXPECT_EQ(t.Measure, g.Measure) << g.Text;
    EXPECT_EQ(t.Limit, g.Limit) << g.Text;
    EXPECT_EQ(t.WaitMinutes, g.Wait) << g.Text;
    // Writing gives one normal form: the spaces in " W <= 4,5 " are gone, and the decimal comma
    // stays.
    EXPECT_EQ(DayStaffTargetText(t, comma), g.Written) << g.Text;
  }
  // The fields are measure, limit and wait; only the measure decides which day measure the target
  // is compared with.
  EXPECT_EQ(DayStaffMeasure({TDayStaffMeasure::Lq, 1.0, 0.0}), TDayMeasure::Lq);
  EXPECT_EQ(DayStaffMeasure({TDayStaffMeasure::PWaitOver, 0.1, 1.0}), TDayMeasure::PWaitOver);

  const std::pair<const char*, const char*> bad[] = {
      {"rho<=0,8", "station's only"},
      {"Lq_p95<=3", "station's only"},
      {"Lq<=-1", "limit"},
      {"Lq<=tre", "not a number"},
      {"Wq 5", "<="},
      {"Lw<=1", "none of"},
      {"P_block<=2", "P_block"},
      {"P_wait_over<=0,1", "time"},
      {"Wq:2<=1", "only P_wait_over"},
  };
  for (const auto& [text, says] : bad) {
    try {
      ParseDayStaffTarget(text, comma);
      ADD_FAILURE() << text << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << text << ": " << e.what();
    }
  }
}

TDayStaffSettings Morning() {
  TDayStaffSettings s;
  // Rates are per hour and services last a minute, so the loads are about 0.67, 4, 1.5 and 0
  // booths. The second hour is the peak, and the last has no arrivals.
  s.Study.Model.Periods = {{360, 420, 40, 1}, {420, 480, 240, 1}, {480, 540, 90, 1}, {540, 600, 0, 1}};
  s.Study.Model.MeanServiceMinutes = 1.0;
  s.Study.Replications = 40;
  s.Study.Seed = 11;
  s.Study.Threads = 2;
  s.Target = {TDayStaffMeasure::Wq, 0.5, 0.0};
  s.MaxServers = 12;
  return s;
}

// The schedule found meets the target in every period, the peak takes the
// most booths, and one booth fewer in a period (the later ones as it) fails.
TEST(DayStaffing, SimulationFindsTheFewest) {
  const TDayStaffSettings s = Morning();
  const TDayStaffResult r = RunDayStaffing(s);
  ASSERT_EQ(r.Periods.size(), 4U);
  EXPECT_FALSE(r.Cancelled);
  std::vector<std::int32_t> servers;
  for (const TDayStaffPeriod& p : r.Periods) {
    // Fatal, because the next line reads the optional's value.
    ASSERT_TRUE(p.ServersSimulation.has_value()) << p.StartMinutes;
    servers.push_back(*p.ServersSimulation);
  }
  EXPECT_GT(servers[1], servers[0]);
  EXPECT_GT(servers[1], servers[2]);
  // 240 vehicles an hour at one minute each are full work for 4 booths, which leaves no slack to
  // keep waits short.
  EXPECT_GE(servers[1], 5) << "a load of 4 with Wq within half a minute";
  double hours = 0.0;
  // Booths add up to booth-hours directly only because each period lasts 60 minutes.
  for (const std::int32_t c : servers) hours += c;
  EXPECT_EQ(r.ServerHoursSimulation, hours);

  // Runs the day with a given schedule and everything else as in the search, seed and replications
  // included, so the results can be compared with the search's own.
  const auto study = [&](std::vector<std::int32_t> schedule) {
    TDayStudySettings d = s.Study;
    for (std::size_t i = 0; i < schedule.size(); ++i) d.Model.Periods[i].Servers = schedule[i];
    return RunDayStudy(d);
  };
  const TDayStudyResult met = study(servers);
  // The interval's upper end must meet the limit, not just the mean. The fourth period is left
  // out: without arrivals it has no wait to measure.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(met.Periods[i][TDayMeasure::Wq].Upper, 0.5) << "period " << i;
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<std::int32_t> fewer = servers;
    // Later periods are changed too, because a vehicle arriving in period i may still be waiting
    // when the next one opens. If the schedule were {2, 6, 3, 1}, i = 1 would try {2, 5, 5, 5}.
    for (std::size_t j = i; j < fewer.size(); ++j) fewer[j] = std::max(1, servers[i] - 1);
    // One booth is the floor here, so there is no smaller number that could fail.
    if (servers[i] == 1) continue;
    EXPECT_GT(study(fewer).Periods[i][TDayMeasure::Wq].Upper, 0.5) << "period " << i;
  }
  // Without exact theory, the values shown are the simulation's own schedule's.
  if (!r.Periods[0].ServersTheory) {
    EXPECT_TRUE(std::isnan(r.ServerHoursTheory));
    EXPECT_TRUE(std::isnan(r.Periods[1].TheoryValue));
    // Exact equality is meant: the same schedule, seed and replications must give the same mean.
    EXPECT_EQ(r.Periods[1].SimulationValue.Mean, met.Periods[1][TDayMeasure::Wq].Mean);
    EXPECT_FALSE(r.Periods[1].Disagree);
  }
}

// Exact theory and simulation agree within a booth, and the theory's
// schedule meets the target by theory.
TEST(DayStaffing, TheoryAndSimulationAgree) {
  TDayStaffSettings s = Morning();
  if (DayTheory(s.Study.Model).Kind == TTheoryKind::None) GTEST_SKIP() << "no exact day theory yet";
  // More replications narrow the intervals, which brings the simulated choice closer to the
  // theory's.
  s.Study.Replications = 200;
  const TDayStaffResult r = RunDayStaffing(s);
  for (std::size_t i = 0; i < 3; ++i) {
    const TDayStaffPeriod& p = r.Periods[i];
    ASSERT_TRUE(p.ServersTheory && p.ServersSimulation) << "period " << i;
    EXPECT_LE(std::abs(*p.ServersTheory - *p.ServersSimulation), 1) << "period " << i;
    // Theory gives a value without an interval, so it is compared with the limit directly.
    EXPECT_LE(p.TheoryValue, 0.5) << "period " << i;
  }
  EXPECT_FALSE(std::isnan(r.ServerHoursTheory));
}

TEST(DayStaffing, CancelAndRefusals) {
  TDayStaffSettings s = Morning();
  // Set before the call, so the search is stopped from the outset and no period may show a
  // simulated number.
  const std::atomic<bool> cancel{true};
  const TDayStaffResult r = RunDayStaffing(s, {}, &cancel);
  EXPECT_TRUE(r.Cancelled);
  for (const TDayStaffPeriod& p : r.Periods) EXPECT_FALSE(p.ServersSimulation.has_value());
  EXPECT_TRUE(std::isnan(r.ServerHoursSimulation));
  s.MaxServers = 0;
  EXPECT_THROW(RunDayStaffing(s), std::invalid_argument);
  // Restores a valid MaxServers, so that the next refusal can only come from the target.
  s = Morning();
  // Filled in directly, the target never passes ParseDayStaffTarget; RunDayStaffing itself has to
  // refuse a probability limit above 1.
  s.Target = {TDayStaffMeasure::PBlock, 1.5, 0.0};
  EXPECT_THROW(RunDayStaffing(s), std::invalid_argument);
}

}  // namespace
