#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/station/Station.h"
#include "core/station/StationModel.h"
#include "core/statistics/MeanInterval.h"
#include "core/studies/StudyProgress.h"

struct TStationStudySettings {
  TStationModel Model;
  std::int32_t Vehicles = 1000;  // arrivals per replication, turned away included
  std::int64_t Replications = 1;
  std::int32_t Warmup = 0;  // arrivals left out at the start, 0 <= K < Vehicles
  double Confidence = 0.95;
  std::uint64_t Seed = 0;
  int Threads = 0;  // 0: all cores; the results do not depend on it
  // When set, each replication also counts the admitted vehicles whose wait
  // exceeds this many minutes (sizing's P(wait > T)); the summaries ignore it.
  std::optional<double> WaitOverMinutes;
  // The study runs replications FirstReplication .. FirstReplication +
  // Replications - 1 of the seed's streams, so that parts run apart add up
  // to the study one run would have made.
  std::int64_t FirstReplication = 1;
};

// One replication's measures over its vehicles after the warm-up.
//
// The observation window is (A_k, A_n]: from the arrival of the last
// warm-up vehicle (time 0 without warm-up) to the arrival of the last
// vehicle; it holds exactly the observed arrivals. Time averages are the
// area the observed vehicles add to their curve, over the window's length T:
//   L   = sum of their times in system / T
//   Lq  = sum of their waits / T
//   rho = sum of their service times / (c T)
//   throughput = served / T, per hour
// so that L = (admitted / T) W and Lq = (admitted / T) Wq hold exactly in
// every replication (Little's law), and rho = (served / T) E[S] / c. A
// vehicle that abandons counts its wait until it leaves in W, Wq, L and Lq.
// A measure with nothing to average (W without admitted vehicles) is NaN.
// W_p90 and W_p95 are over the observed admitted vehicles' times in system:
// exact order statistics up to 2^20 of them, within a relative 2^-15 beyond
// (TPercentileSample). Lq_p95 and Lq_max follow the number waiting through
// the window, warm-up vehicles still waiting included.
struct TStationReplication {
  std::int64_t Replication = 0;  // from 1
  std::uint64_t Seed = 0;        // of its stream
  std::int32_t Vehicles = 0;
  double MeanTimeInSystem = 0.0;  // W over every admitted vehicle, warm-up included
  TByStationMeasure<double> Measures{};
  // Share of observed admitted vehicles that waited longer than
  // WaitOverMinutes (an abandoning one counts its wait until it left); NaN
  // when not asked for or nobody was admitted.
  double WaitOverShare = std::numeric_limits<double>::quiet_NaN();
};

// Over the replications: Student's t, R - 1 degrees of freedom; NaN
// half-width for R = 1.
using TStationEstimate = TMeanInterval;

struct TStationStudyResult {
  std::vector<TStationReplication> Replications;  // in replication order
  TByStationMeasure<TStationEstimate> Estimates{};
  TStationEstimate WaitOver;  // of WaitOverShare; NaN fields when not asked for
  bool Cancelled = false;
};

using TStationObserver = std::function<void(const TStationVehicle& vehicle)>;

// Throws std::invalid_argument when a setting is out of range (the model's
// rules are TStationModel's and ParseLaw's). Replication r draws from the
// stream TRandom::ReplicationSeed(seed, r), whatever the threads; progress,
// cancel and the observer of replication 1 behave as RunStudy's.
TStationStudyResult RunStationStudy(const TStationStudySettings& settings, const TStudyProgress& progress = {},
                                    const std::atomic<bool>* cancel = nullptr,
                                    const TStationObserver& firstReplication = {});

// The estimates of every measure from replications' records, as
// RunStationStudy makes them (Student's t over the records in their order).
TByStationMeasure<TStationEstimate> StationEstimates(const std::vector<TStationReplication>& records,
                                                     double confidence);
