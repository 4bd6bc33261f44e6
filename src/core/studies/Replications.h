#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/studies/StudyProgress.h"
#include "engine/QueueSimulator.h"

// A replication study: R independent runs of the same queue, each from its
// own stream derived from one seed (TRandom::ReplicationSeed), and the
// confidence interval of the mean time in system after a warm-up.
// Replication 1 draws exactly what the window draws for a run with the seed.
struct TStudySettings {
  double Lambda = 15.0;             // vehicles per hour
  double MeanServiceMinutes = 2.0;  // μ = 60 / this
  std::int32_t Vehicles = 1000;     // per replication
  std::int64_t Replications = 1;    // R >= 1
  std::int32_t Warmup = 0;          // K: vehicles left out at the start, 0 <= K < Vehicles
  double Confidence = 0.95;         // in (0, 1)
  std::uint64_t Seed = 0;
  int Threads = 0;  // 0: all cores; the results do not depend on it
};

struct TReplicationResult {
  std::int64_t Replication = 0;  // from 1
  std::uint64_t Seed = 0;        // of its stream
  std::int32_t Vehicles = 0;
  double MeanTimeInSystem = 0.0;  // over all vehicles, the window's mean
  double MeanAfterWarmup = 0.0;   // over vehicles K + 1 .. n
};

struct TStudyEstimate {
  double Mean = 0.0;       // of the replications' means after warm-up
  double HalfWidth = 0.0;  // Student's t with R - 1 degrees of freedom; NaN for R = 1
  double Lower = 0.0;
  double Upper = 0.0;
  TQueueFigures Theory;      // ρ, N, T
  bool SteadyState = false;  // ρ < 1
  bool Covers = false;       // T inside [Lower, Upper] (only meaningful with a steady state)
};

// A cancelled study keeps the replications that completed, in replication
// order, and its estimate is made from them alone (NaN without any).
struct TStudyResult {
  std::vector<TReplicationResult> Replications;  // in replication order
  TStudyEstimate Estimate;
  bool Cancelled = false;
};

// Sees replication 1's vehicles in order, on the thread that runs it (the
// table of a run with the study's seed). What it throws ends the study and
// is rethrown by RunStudy.
using TVehicleObserver = std::function<void(const TVehicleRow& vehicle)>;

// `cancel` is polled often enough that a study stops within a fraction of a
// second. Throws std::invalid_argument when a setting is outside its range (see
// TStudySettings); an exception from a worker (out of memory, the observer's)
// stops the other workers and is rethrown here.
TStudyResult RunStudy(const TStudySettings& settings, const TStudyProgress& progress = {},
                      const std::atomic<bool>* cancel = nullptr, const TVehicleObserver& firstReplication = {});
