#include "core/studies/StationStudy.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "core/memory/MemoryGuard.h"
#include "core/random/Random.h"
#include "core/studies/StudyRules.h"
#include "core/studies/StudyShared.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void Check(const TStationStudySettings& s) { ThrowFirstProblem(StationStudyProblems(s)); }

// The 90th and 95th percentiles: the smallest times with at least that
// share of the sample at or below them (the nearest rank). Reorders the
// sample. A selection over the whole sample cost a third of an M/M/1
// replication, so the selection runs on the values above a threshold a little
// under the 90th percentile, taken from every 64th value; should the
// threshold come out too high (it never does with such samples), the whole
// sample is searched.
}  // namespace

std::pair<double, double> TimePercentiles(std::vector<double>& sample, std::vector<double>& top) {
  if (sample.empty()) return {kNaN, kNaN};
  const std::size_t m = sample.size();
  const auto rank = [m](double p) {
    return std::max<std::size_t>(static_cast<std::size_t>(std::ceil(p * static_cast<double>(m))), 1) - 1;
  };
  const std::size_t k90 = rank(0.90);
  const std::size_t k95 = rank(0.95);
  const auto select = [](std::vector<double>& values, std::size_t i90, std::size_t i95) {
    const auto p90 = values.begin() + static_cast<std::ptrdiff_t>(i90);
    const auto p95 = values.begin() + static_cast<std::ptrdiff_t>(i95);
    std::nth_element(values.begin(), p90, values.end());
    if (p95 != p90) std::nth_element(p90 + 1, p95, values.end());
    return std::pair(*p90, *p95);
  };
  constexpr std::size_t kStride = 64;
  if (m >= 64 * kStride) {
    top.clear();
    for (std::size_t i = 0; i < m; i += kStride) top.push_back(sample[i]);
    const auto at = top.begin() + static_cast<std::ptrdiff_t>(top.size() * 88 / 100);
    std::nth_element(top.begin(), at, top.end());
    const double threshold = *at;
    top.clear();
    for (const double x : sample) {
      if (x >= threshold) top.push_back(x);
    }
    // Every value left out lies below every value kept.
    const std::size_t below = m - top.size();
    if (below <= k90) return select(top, k90 - below, k95 - below);
  }
  return select(sample, k90, k95);
}

namespace {

using TShared = TStudyShared<TStationStudySettings>;

bool RunReplication(std::int64_t r, TShared& shared, const TStationObserver* observer, std::vector<double>& times,
                    std::vector<double>& top, TStationReplication& out) {
  const TStationStudySettings& s = shared.Settings();
  const TStationModel& m = s.Model;
  const std::uint64_t seed = TRandom::ReplicationSeed(s.Seed, r);
  TStationDraws draws(m, seed);
  TStation station(m.Servers, m.Capacity);
  const bool impatient = m.MeanPatienceMinutes.has_value();
  times.clear();

  // Warm-up and observed vehicles apart, each summed in vehicle order.
  double windowStart = 0.0;
  double lastArrival = 0.0;
  double allTime = 0.0;
  std::int64_t allAdmitted = 0;
  double time = 0.0, wait = 0.0, service = 0.0;
  std::int64_t admitted = 0, waited = 0, served = 0, turnedAway = 0, abandoned = 0;
  // Infinity when not asked for: then no wait exceeds it.
  const double waitOver = s.WaitOverMinutes.value_or(std::numeric_limits<double>::infinity());
  std::int64_t waitedOver = 0;
  for (std::int32_t first = 1; first <= s.Vehicles;) {
    const std::int32_t last = first - 1 + std::min(kStudyChunk, s.Vehicles - first + 1);
    for (std::int32_t i = first; i <= last; ++i) {
      const double x = draws.Interarrival();
      const double y = draws.Service();
      const double p = impatient ? draws.Patience() : std::numeric_limits<double>::infinity();
      const TStationVehicle v = station.Next(x, y, p);
      if (observer != nullptr) (*observer)(v);
      lastArrival = v.Arrival;
      if (v.Admitted()) {
        allTime = allTime + v.TimeInSystem;
        ++allAdmitted;
      }
      if (i <= s.Warmup) {
        windowStart = v.Arrival;
        continue;
      }
      switch (v.Outcome) {
        case TStationOutcome::TurnedAway:
          ++turnedAway;
          continue;
        case TStationOutcome::Abandoned:
          ++abandoned;
          break;
        case TStationOutcome::Served:
          ++served;
          service = service + v.Service;
          break;
      }
      ++admitted;
      if (v.Wait > 0.0) ++waited;
      if (v.Wait > waitOver) ++waitedOver;
      time = time + v.TimeInSystem;
      wait = wait + v.Wait;
      times.push_back(v.TimeInSystem);
    }
    shared.Done(last - first + 1);
    first = last + 1;
    if (first <= s.Vehicles && shared.Stopped()) return false;
  }

  const double window = lastArrival - windowStart;
  const auto arrivals = static_cast<double>(s.Vehicles - s.Warmup);
  const auto admittedCount = static_cast<double>(admitted);
  auto& q = out.Measures;
  q[TMeasure::W] = admitted > 0 ? time / admittedCount : kNaN;
  q[TMeasure::Wq] = admitted > 0 ? wait / admittedCount : kNaN;
  q[TMeasure::L] = time / window;
  q[TMeasure::Lq] = wait / window;
  q[TMeasure::Rho] = service / (static_cast<double>(m.Servers) * window);
  q[TMeasure::PWait] = admitted > 0 ? static_cast<double>(waited) / admittedCount : kNaN;
  q[TMeasure::PBlock] = static_cast<double>(turnedAway) / arrivals;
  q[TMeasure::PAbandon] = static_cast<double>(abandoned) / arrivals;
  q[TMeasure::Throughput] = 60.0 * static_cast<double>(served) / window;
  std::tie(q[kW90], q[kW95]) = TimePercentiles(times, top);
  out.WaitOverShare = s.WaitOverMinutes && admitted > 0 ? static_cast<double>(waitedOver) / admittedCount : kNaN;
  out.Replication = r;
  out.Seed = seed;
  out.Vehicles = s.Vehicles;
  out.MeanTimeInSystem = allAdmitted > 0 ? allTime / static_cast<double>(allAdmitted) : kNaN;
  return true;
}

void Work(TShared& shared, const TStationObserver* observer, std::vector<TStationReplication>& results) {
  try {
    std::vector<double> times;
    std::vector<double> top;
    times.reserve(static_cast<std::size_t>(shared.Settings().Vehicles - shared.Settings().Warmup));
    for (std::int64_t r = shared.Take(); r != 0; r = shared.Take()) {
      TStationReplication& result = results[static_cast<std::size_t>(r - 1)];
      const std::int64_t number = shared.Settings().FirstReplication + r - 1;
      if (!RunReplication(number, shared, r == 1 ? observer : nullptr, times, top, result)) return;
    }
  } catch (...) {
    shared.Fail(std::current_exception());
  }
}

template <typename Value>
TStationEstimate Estimate(const std::vector<TStationReplication>& results, Value value, double confidence) {
  std::vector<double> values;
  values.reserve(results.size());
  for (const TStationReplication& r : results) values.push_back(value(r));
  return StudentInterval(values, confidence);
}

}  // namespace

TByStationMeasure<TStationEstimate> StationEstimates(const std::vector<TStationReplication>& records,
                                                     double confidence) {
  TByStationMeasure<TStationEstimate> estimates{};
  for (int m = 0; m < kStationMeasureCount; ++m) {
    const auto value = [m](const TStationReplication& r) { return r.Measures[static_cast<std::size_t>(m)]; };
    estimates[static_cast<std::size_t>(m)] = Estimate(records, value, confidence);
  }
  return estimates;
}

TStationStudyResult RunStationStudy(const TStationStudySettings& settings, const TStudyProgress& progress,
                                    const std::atomic<bool>* cancel, const TStationObserver& firstReplication) {
  Check(settings);
  const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
  const std::int64_t threads =
      std::min<std::int64_t>(settings.Threads == 0 ? cores : settings.Threads, settings.Replications);
  // The results, and each thread's times in system for the percentiles
  // with as much again, at most, for those above the threshold.
  MemoryGuard::Require(static_cast<std::size_t>(settings.Replications) * sizeof(TStationReplication) +
                       static_cast<std::size_t>(threads) * 2 *
                           static_cast<std::size_t>(settings.Vehicles - settings.Warmup) * sizeof(double));
  std::vector<TStationReplication> results(static_cast<std::size_t>(settings.Replications));

  TShared shared(settings, settings.Replications, settings.Vehicles, progress, cancel);
  const TStationObserver* observer = firstReplication ? &firstReplication : nullptr;
  RunWorkers(threads, settings.Replications, [&] { Work(shared, observer, results); });
  shared.RethrowFailure();

  TStationStudyResult study;
  if (cancel != nullptr && cancel->load()) {
    study.Cancelled = true;
    std::erase_if(results, [](const TStationReplication& r) { return r.Replication == 0; });
    study.Replications = std::move(results);
    return study;
  }
  shared.ReportEnd();
  study.Estimates = StationEstimates(results, settings.Confidence);
  if (settings.WaitOverMinutes) {
    const auto value = [](const TStationReplication& r) { return r.WaitOverShare; };
    study.WaitOver = Estimate(results, value, settings.Confidence);
  } else {
    study.WaitOver = {kNaN, kNaN, kNaN, kNaN};
  }
  study.Replications = std::move(results);
  return study;
}
