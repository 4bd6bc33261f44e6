#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/day/DayStudy.h"
#include "core/day/DayTheory.h"
#include "core/text/NumberText.h"

// The fewest booths in each period so that a target holds in every period.
// Targets: "Wq<=X", "W<=X", "P_wait_over:T<=P", "P_block<=P", "P_abandon<=P"
// (as the station's sizing reads them) and "Lq<=N", the period's
// time-average queue. A target holds in a period when that period's value
// meets it.
enum class TDayStaffMeasure { Wq, W, PWaitOver, PBlock, PAbandon, Lq };

struct TDayStaffTarget {
  TDayStaffMeasure Measure = TDayStaffMeasure::Wq;
  double Limit = 0.0;
  double WaitMinutes = 0.0;  // T, PWaitOver only
};

// Throws std::invalid_argument naming what is wrong (rho and Lq_p95 are the
// station's only).
TDayStaffTarget ParseDayStaffTarget(std::string_view text, const TFormatSettings& fs);
std::string DayStaffTargetText(const TDayStaffTarget& target, const TFormatSettings& fs);
// The period measure the target limits.
TDayMeasure DayStaffMeasure(const TDayStaffTarget& target);

struct TDayStaffSettings {
  TDayStudySettings Study;  // the day (its periods' Servers are replaced), days, seed, threads
  TDayStaffTarget Target;
  std::int32_t MaxServers = 100;  // none above it is tried
};

struct TDayStaffPeriod {
  double StartMinutes = 0.0;
  // The fewest booths by the transient theory, searched forward period by
  // period (the queue carries over; later periods keep these booths while
  // the period's vehicles are still there); empty without exact theory or
  // when none up to MaxServers meets the target.
  std::optional<std::int32_t> ServersTheory;
  // The same search by simulation (upper confidence bound within the
  // limit); empty when none up to MaxServers, or cancelled.
  std::optional<std::int32_t> ServersSimulation;
  // The target's measure with the theory's schedule (NaN without theory),
  // and the same simulated (with the simulation's schedule without theory).
  double TheoryValue = 0.0;
  TMeanInterval SimulationValue;
  // The theory's value outside the simulated interval (the answers may still
  // differ by the simulation's margin, its upper bound held to the limit).
  bool Disagree = false;
};

struct TDayStaffResult {
  std::vector<TDayStaffPeriod> Periods;
  double ServerHoursTheory = 0.0;  // sum of booths x period hours; NaN when a period has no answer
  double ServerHoursSimulation = 0.0;
  bool Cancelled = false;
};

TDayStaffResult RunDayStaffing(const TDayStaffSettings& settings, const TStudyProgress& progress = {},
                               const std::atomic<bool>* cancel = nullptr);
