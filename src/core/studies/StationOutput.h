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
  // first) until W's half-width is at most Precision / (1 + Precision)
  // times its mean, so that the mean lies within Precision of W with the
  // interval's confidence, or until MaxReplications. Replications method
  // only.
  double Precision = 0.0;
  std::int64_t MaxReplications = 0;
};

// The mean time in system of each arrival over the replications (see
// StationArrivalSeries).
struct TArrivalSeries {
  std::vector<double> Mean;
  std::vector<std::int64_t> Arrival;
};

// Its sums, which rounds of replications add up: per arrival (from 0), the
// sum of the admitted vehicles' times in system and their count.
struct TArrivalSums {
  std::vector<double> Sum;
  std::vector<std::int64_t> Count;
  void Add(const TArrivalSums& more);
  TArrivalSeries Series() const;
};

struct TStationOutputReport {
  // Automatic warm-up: MSER-5's verdict and the K used (0 unless Found).
  bool AutoWarmup = false;
  TWarmup Warmup;
  std::int32_t WarmupUsed = 0;
  // The series MSER-5 was given (the pilot's with replications), for a
  // Welch plot; empty without it.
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

// The automatic warm-up of replications is found on a pilot: as many
// replications again, from streams of their own (PilotSettings), so that K
// does not depend on the replications it is applied to. MSER-5 chooses a
// truncation that cuts away where those replications happen to stray, and
// their mean with it: at rho 0.9 (M/M/1, precision 0.05, 1 000 seeds) the
// intervals held W in 92.4 % of studies with K found on the study's own
// replications, 93.6 % with a pilot. With a precision the pilot grows with
// the study, K is found again after each round, and the replications made
// are run again when K changes. Batch means find K on their one run.
//
// Throws std::invalid_argument as RunStationStudy, and when the output
// settings do not fit: batch means need one replication and at least
// kMinimumBatches admitted vehicles after the warm-up; precision needs a
// first round of at least 2 and at most MaxReplications. `observer` sees
// the study's first replication once, never the pilot's. With an automatic warm-up
// `progress` sees the pilot and the first round as one; each later round,
// and each pass again over the replications made, fills it again.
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
// Its sums; empty when cancelled.
TArrivalSums StationArrivalSums(const TStationStudySettings& settings, const TStudyProgress& progress = {},
                                const std::atomic<bool>* cancel = nullptr);

// MSER-5 minimises the mean squared error of the kept mean, and so keeps a
// transient whose bias is small against the spread of one run but not
// against an interval's half-width: at rho 0.9 (M/M/1, 5 000 vehicles) its
// K is about 250 where the mean time in system needs about 1 000 to come
// within 1 % of W. K leaves out kWarmupSafety times MSER-5's observations.
inline constexpr std::int64_t kWarmupSafety = 3;

// MSER-5 on such a series and the K (arrivals left out) it gives: every
// arrival before observation min(kWarmupSafety d 5, n / 2), in the series'
// first half as MSER-5's d is; 0 unless the verdict is Found.
std::pair<TWarmup, std::int32_t> ChooseWarmup(const TArrivalSeries& series, std::int32_t vehicles);

// The pilot of a study: the same replication numbers, drawn from the
// streams of TRandom::ReplicationSeed(seed, 0), a seed that no replication
// of the study has.
TStationStudySettings PilotSettings(const TStationStudySettings& study);
