#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/statistics/OutputAnalysis.h"
#include "core/studies/Replications.h"
#include "core/studies/StationStudy.h"

// The station study with its output analysed for the user: the warm-up found
// from the data, intervals from batch means on one long run, and
// replications added until W is known to a given precision. Every choice is
// made from results taken in replication order, so that nothing depends on
// the thread count.

enum class TStationMethod : std::uint8_t { Replications, BatchMeans };

struct TStationOutputSettings {
  bool AutoWarmup = false;  // the study's Warmup is then ignored
  TStationMethod Method = TStationMethod::Replications;
  // > 0: replications are added in rounds (the study's Replications the
  // first) until W's half-width is at most Precision times its mean, or
  // until MaxReplications. Replications method only.
  double Precision = 0.0;
  std::int64_t MaxReplications = 0;
};

// The mean time in system of each arrival over the replications (see
// StationArrivalSeries).
struct TArrivalSeries {
  std::vector<double> Mean;
  std::vector<std::int64_t> Arrival;
};

struct TStationOutputReport {
  // Automatic warm-up: MSER-5's verdict and the K used (0 unless Found).
  bool AutoWarmup = false;
  TWarmup Warmup;
  std::int32_t WarmupUsed = 0;
  // The series MSER-5 was given, for a Welch plot; empty without it.
  TArrivalSeries Series;

  TStationMethod Method = TStationMethod::Replications;
  std::optional<TBatchMeans> Batches;  // of W, batch means only

  bool Precision = false;
  bool PrecisionReached = false;
  std::int64_t ReplicationsUsed = 0;
};

struct TStationOutputResult {
  TStationStudyResult Study;
  TStationStudySettings Used;  // the settings the records were made with (K, R)
  TStationOutputReport Report;
};

// Throws std::invalid_argument as RunStationStudy, and when the output
// settings do not fit: batch means need one replication and at least
// kMinimumBatches admitted vehicles after the warm-up; precision needs a
// first round of at least 2 and at most MaxReplications. `observer` sees
// the first replication of the last pass over it. With an automatic warm-up
// `progress` sees its two passes as one.
TStationOutputResult RunStationOutput(const TStationStudySettings& settings, const TStationOutputSettings& o,
                                      const TStudyProgress& progress = {}, const std::atomic<bool>* cancel = nullptr,
                                      const TStationObserver& observer = {});

// The mean over replications of each arrival's time in system, for the
// arrivals admitted in at least one replication, in arrival order, with the
// arrival numbers (from 1) they belong to. Replications are added in
// replication order whatever the threads. A vehicle turned away has no time
// in system: it is left out of its arrival's mean, and an arrival turned away
// in every replication is left out of the series.
TArrivalSeries StationArrivalSeries(const TStationStudySettings& settings, const TStudyProgress& progress = {},
                                    const std::atomic<bool>* cancel = nullptr);

// MSER-5 on such a series and the K (arrivals left out) it gives; 0 unless
// the verdict is Found.
std::pair<TWarmup, std::int32_t> ChooseWarmup(const TArrivalSeries& series, std::int32_t vehicles);
