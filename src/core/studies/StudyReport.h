#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/statistics/MeanInterval.h"
#include "core/studies/Replications.h"
#include "core/studies/StationStudy.h"
#include "core/theory/QueueTheory.h"

// What a replication study says about the time in system W, whichever engine
// ran it: one line per replication, and the estimate beside the theory. The
// summaries show both engines' studies through this one shape.

struct TReplicationLine {
  std::int64_t Replication = 0;  // from 1
  std::uint64_t Seed = 0;        // of its stream
  std::int32_t Vehicles = 0;
  double MeanTimeInSystem = 0.0;  // over every vehicle (admitted, for the station)
  double MeanAfterWarmup = 0.0;   // W over the vehicles after the warm-up
};

struct TStudyReport {
  std::vector<TReplicationLine> Replications;  // in replication order
  TMeanInterval W;                             // over the replications
  // The theory's W, ρ and L (N); NaN where it has none.
  double T = 0.0;
  double Rho = 0.0;
  double N = 0.0;
  std::optional<bool> TInside;  // empty without a steady state, a theory value or an interval
  bool Cancelled = false;
};

// The window engine's study: its M/M/1 formulas.
TStudyReport StudyReport(const TStudyResult& result);
// The station engine's study, against `theory` of its model.
TStudyReport StudyReport(const TStationStudyResult& result, const TTheory& theory);
