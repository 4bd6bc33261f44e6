#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/day/DayStudy.h"
#include "core/theory/QueueTheory.h"

// The theory of a day beside its simulation.
//
// Exact (exponential service): the transient distribution of the
// birth-death chain of the day, whose state is the vehicles present and
// those still finishing at closing booths, integrated period by period by
// uniformization from the day's start. Without a room limit the states are
// cut where the probability beyond is below 1e-10 at every instant
// (Truncation says where). Time averages are exact integrals of the chain;
// W, Wq, P_abandon and P_wait_over of a period's arrivals come from the
// chain as arrivals see it (Poisson arrivals see time averages) and the
// tagged vehicle's own chain to its service, which depends only on those
// ahead of it and on the booths to come.
//
// The tagged vehicle's wait and abandonment are exact sums of the chain (no
// quadrature): each period's arrivals still waiting ride along the chain as
// an extra vector fed by arrivals, and what is left at the period's end is
// priced by the backward equation of the tagged vehicle. When the day stops
// at its end (!ServeAfterEnd), a vehicle still waiting then is counted as if
// the last booths served it: W, Wq and P_abandon of the periods whose
// arrivals may still wait at the end are then Approximation.
//
// Approximation: the pointwise stationary approximation, the steady state
// of each period's station as if its rate held for ever (NaN where there is
// none: ρ >= 1 with unlimited room and patient vehicles).

struct TDayTheoryPoint {
  double Minutes = 0.0;  // time of day
  double L = 0.0;
  double Lq = 0.0;
  double PBlock = 0.0;    // P(room full)
  double PAllBusy = 0.0;  // P(every open booth busy)
  double Mass = 1.0;      // total probability kept: 1 up to rounding, for checks
};

struct TDayTheory {
  TTheoryKind Kind = TTheoryKind::None;  // Exact for exponential service, else None
  std::string Method;                    // e.g. "transient birth-death (uniformization)", or why none
  std::vector<TDayTheoryPoint> Curve;    // every curveStep minutes, the day's start and end included
  // Per period (NaN and None where the theory gives nothing: Lq_max always).
  std::vector<TByDayMeasure<double>> Periods;
  std::vector<TByDayMeasure<TTheoryKind>> Kinds;
  TByDayMeasure<double> Day{};  // the whole day, as the simulation's Day
  TByDayMeasure<TTheoryKind> DayKinds{};
  double ClearMinutes = 0.0;    // expected time from the day's end until empty; NaN without theory
  std::int64_t Truncation = 0;  // states n = 0 .. Truncation - 1 kept; at most the room K + 1
  // P(n vehicles present) when the last period ends, n from 0 (the states kept):
  // what is left for the booths after the day. Empty without theory.
  std::vector<double> EndDistribution;
  // The pointwise stationary approximation per period (kind Approximation
  // where QueueTheory has a value, else None).
  std::vector<TByDayMeasure<double>> Stationary;
  std::vector<TByDayMeasure<TTheoryKind>> StationaryKinds;
};

// waitOverMinutes: also P_wait_over per period. Throws std::invalid_argument
// as CheckDayModel.
TDayTheory DayTheory(const TDayModel& model, double curveStepMinutes = 1.0, std::optional<double> waitOverMinutes = {});
