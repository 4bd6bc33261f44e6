#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/studies/MeasureReport.h"
#include "core/studies/StationStudy.h"
#include "core/studies/StudyProgress.h"
#include "core/theory/QueueTheory.h"

// The curve of a station's measures against its arrival rate: one station
// study per λ, evenly spaced from From to To. Every point draws from the
// same seed (common random numbers), so neighbouring points differ by λ and
// not by luck, and point i equals RunStationStudy of the model at its λ with
// that seed, whatever the threads.

struct TSweepSettings {
  TStationStudySettings Study;  // the model (its Lambda is replaced), vehicles, replications, seed, threads
  double From = 1.0;            // λ of the first point, per hour, > 0
  double To = 1.0;              // λ of the last point, > 0; may be below From
  std::int32_t Points = 2;      // >= 1; with 1, only From
};

struct TSweepPoint {
  std::int32_t Index = 0;  // from 0
  double Lambda = 0.0;
  double Rho = 0.0;  // offered load per server, λ E[S] / (60 c)
  // Unlimited room, nobody abandons and ρ >= 1: there is no steady state, the
  // means grow with the run length and no theory value is given.
  bool Growing = false;
  TTheory Theory;
  // Mean, half-width, theory with its kind, inside: per measure, in
  // kStationMeasureNames' order (as the station summary's measure block).
  TByStationMeasure<TMeasureReport> Measures{};
};

struct TSweepResult {
  std::vector<TSweepPoint> Points;  // the finished ones, in point order
  bool Cancelled = false;
};

// The λ of point i (0-based): From + i (To - From) / (Points - 1).
double SweepLambda(const TSweepSettings& settings, std::int32_t index);

// Throws std::invalid_argument naming what is wrong (the range, the points,
// or the study's settings at the first λ).
void CheckSweep(const TSweepSettings& settings);

// Called on the sweep's thread after each finished point, in point order.
using TSweepPointDone = std::function<void(const TSweepPoint& point)>;
// `progress` counts the vehicles done over the whole sweep.
// Runs the points one after another, each study on settings.Study.Threads
// threads. A cancel keeps the finished points and drops the one under way.
TSweepResult RunSweep(const TSweepSettings& settings, const TSweepPointDone& pointDone = {},
                      const TStudyProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

// The point of one study already run at `model`'s λ (the sweep's own rows).
TSweepPoint MakeSweepPoint(std::int32_t index, const TStationModel& model, const TStationStudyResult& study);
