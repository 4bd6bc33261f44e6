#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/day/DayStudy.h"

// The day's engine with its books open, for tests that check a day by hand
// or balance its vehicles.

// What became of the day's arrivals (the vehicles there at its start are
// not counted).
struct TDayTally {
  std::int64_t Arrivals = 0;
  std::int64_t Served = 0;
  std::int64_t TurnedAway = 0;
  std::int64_t Abandoned = 0;
  std::int64_t Unfinished = 0;  // still there when the day stops (ServeAfterEnd false)
};

// Given times instead of draws: arrival instants in order (those at or after
// the last period's end are ignored), and the services and patiences of the
// admitted vehicles in the order they are admitted, those present at the
// start first. Patiences may be left empty: then nobody leaves unserved.
struct TDayScript {
  std::vector<double> Arrivals;
  std::vector<double> Services;
  std::vector<double> Patiences;
};

TDayReplication RunScriptedDay(const TDayModel& model, const TDayScript& script,
                               std::optional<double> waitOverMinutes = {}, TDayTally* tally = nullptr);

// RunDay with the tally. `every`, when given, is called after each
// kStudyChunk arrivals with the arrivals so far; false stops the day, and
// then the replication returned is incomplete (Replication 0).
TDayReplication RunDayTallied(const TDayModel& model, std::uint64_t streamSeed, std::optional<double> waitOverMinutes,
                              TDayTally* tally, const std::function<bool(std::int64_t)>* every = nullptr);
