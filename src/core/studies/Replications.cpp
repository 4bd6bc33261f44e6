/*
 * Runs independent replications of one queue on worker threads and makes a confidence interval
 * from their means. RunStudy checks the settings and allocates one result slot per replication;
 * the workers then take replication numbers from the shared state and fill the slot of each
 * number. When the workers are done, a failure is rethrown, unfinished slots are dropped and the
 * estimate is made from the rest.
 */
#include "core/studies/Replications.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/memory/MemoryGuard.h"
#include "core/random/Random.h"
#include "core/run/Run.h"
#include "core/statistics/MeanInterval.h"
#include "core/studies/StudyRules.h"
#include "core/studies/StudyShared.h"

namespace {

void Check(const TStudySettings& s) { ThrowFirstProblem(StudyProblems(s)); }

// Runs replication r alone, from its own stream; the result depends on
// nothing but the settings and r. Returns false when stopped before the end.
bool RunReplication(std::int64_t r, TStudyShared<TStudySettings>& shared, const TVehicleObserver* observer,
                    TReplicationResult& out) {
  const TStudySettings& s = shared.Settings();
  TRandom random(TRandom::ReplicationSeed(s.Seed, r));
  TRun run(s.Lambda, s.MeanServiceMinutes);
  run.Start(random);
  double afterWarmup = 0.0;
  for (std::int32_t first = 1; first <= s.Vehicles;) {
    // The chunk ends at Vehicles at the latest: with 100 vehicles and first = 91, at most 100 - 91
    // + 1 = 10 remain, so last is at most 90 + 10 = 100.
    const std::int32_t last = first - 1 + std::min(kStudyChunk, s.Vehicles - first + 1);
    for (std::int32_t i = first; i <= last; ++i) {
      const TVehicleRow vehicle = run.NextVehicle();
      // Summed in vehicle order, like the run's own total.
      if (i > s.Warmup) afterWarmup = afterWarmup + vehicle.TimeInSystem;
      if (observer != nullptr) (*observer)(vehicle);
    }
    shared.Done(last - first + 1);
    first = last + 1;
    // A stop is looked for only between chunks and not after the last one, so a replication that
    // has run all its vehicles still counts as completed.
    if (first <= s.Vehicles && shared.Stopped()) return false;
  }
  // Filled in only at the end: a slot whose Replication is still 0 is how RunStudy recognizes a
  // replication that did not finish.
  out.Replication = r;
  out.Seed = random.LastSeed();
  out.Vehicles = s.Vehicles;
  out.MeanTimeInSystem = run.MeanTimeInSystem(s.Vehicles);
  out.MeanAfterWarmup = afterWarmup / static_cast<double>(s.Vehicles - s.Warmup);
  return true;
}

void Work(TStudyShared<TStudySettings>& shared, const TVehicleObserver* observer,
          std::vector<TReplicationResult>& results) {
  try {
    // Replications count from 1, which leaves 0 to say that there is nothing more to take and
    // makes r - 1 the slot.
    for (std::int64_t r = shared.Take(); r != 0; r = shared.Take()) {
      TReplicationResult& result = results[static_cast<std::size_t>(r - 1)];
      if (!RunReplication(r, shared, r == 1 ? observer : nullptr, result)) return;
    }
  } catch (...) {
    shared.Fail(std::current_exception());
  }
}

TStudyEstimate Estimate(const TStudySettings& s, const std::vector<TReplicationResult>& results) {
  std::vector<double> means;
  means.reserve(results.size());
  for (const TReplicationResult& r : results) means.push_back(r.MeanAfterWarmup);
  const TMeanInterval interval = StudentInterval(means, s.Confidence);
  TStudyEstimate e;
  e.Mean = interval.Mean;
  e.HalfWidth = interval.HalfWidth;
  e.Lower = interval.Lower;
  e.Upper = interval.Upper;
  e.Theory = TRun(s.Lambda, s.MeanServiceMinutes).SteadyStateFigures();
  e.SteadyState = e.Theory.Rho < 1.0;
  e.Covers = e.SteadyState && e.Lower <= e.Theory.T && e.Theory.T <= e.Upper;
  return e;
}

}  // namespace

TStudyResult RunStudy(const TStudySettings& settings, const TStudyProgress& progress, const std::atomic<bool>* cancel,
                      const TVehicleObserver& firstReplication) {
  Check(settings);
  // After Check, because a negative count would become a huge size in the cast, and before the
  // vector that needs the memory.
  MemoryGuard::Require(static_cast<std::size_t>(settings.Replications) * sizeof(TReplicationResult));
  std::vector<TReplicationResult> results(static_cast<std::size_t>(settings.Replications));

  TStudyShared shared(settings, settings.Replications, settings.Vehicles, progress, cancel);
  const TVehicleObserver* observer = firstReplication ? &firstReplication : nullptr;
  RunWorkers(settings.Threads, settings.Replications, [&] { Work(shared, observer, results); });
  // Before the results are read, so that a failed study is not mistaken for a cancelled one with
  // fewer replications.
  shared.RethrowFailure();

  TStudyResult study;
  // Only the replications that reached their end; a cancel that came after
  // the last of them changes nothing.
  std::erase_if(results, [](const TReplicationResult& r) { return r.Replication == 0; });
  study.Cancelled = static_cast<std::int64_t>(results.size()) < settings.Replications;
  if (!study.Cancelled) shared.ReportEnd();
  study.Estimate = Estimate(settings, results);
  study.Replications = std::move(results);
  return study;
}
