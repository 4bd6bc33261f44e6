/*
 * Simulates a station over several independent replications and turns their records into interval
 * estimates. Worker threads take replication positions from one shared object, simulate vehicles
 * chunk by chunk, and write each record into the slot of its position, so the order of results
 * does not depend on which thread ran what. Each thread reuses one work room for its percentile
 * sample, queue follower and chunk buffers. A record counts as complete once its replication
 * number is set; the final step drops those still at 0 before estimating.
 */
#include "core/studies/StationStudy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "core/memory/MemoryGuard.h"
#include "core/random/Random.h"
#include "core/statistics/Percentiles.h"
#include "core/statistics/QueueLength.h"
#include "core/studies/StudyRules.h"
#include "core/studies/StudyShared.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void Check(const TStationStudySettings& s) { ThrowFirstProblem(StationStudyProblems(s)); }

using TShared = TStudyShared<TStationStudySettings>;

// What a thread reuses from one replication to the next.
struct TWorkRoom {
  TPercentileSample Times;
  TQueueLength Queue;
  // A chunk's arrivals, instants each leaves the queue (none when not
  // later), and observed times in system: followed after the chunk, each
  // in a loop of its own.
  std::vector<double> Arrivals = std::vector<double>(kStudyChunk);
  std::vector<double> QueueLeaves = std::vector<double>(kStudyChunk);
  std::vector<double> TimesInSystem = std::vector<double>(kStudyChunk);
};

// Done means the record is complete. Stopped and Again both return before the replication number
// is written, so the record still counts as unfinished.
enum class TPass { Done, Stopped, Again };

// Again: the percentiles need a second pass of the same stream (see
// TPercentileSample), which `counted` false leaves out of the progress.
// One loop per station shape, with or without patience.
template <TStation::TShape Shape, bool Impatient>
TPass RunReplicationAs(std::int64_t r, TShared& shared, const TStationObserver* observer, TWorkRoom& room, bool counted,
                       TStationReplication& out) {
  const TStationStudySettings& s = shared.Settings();
  const TStationModel& m = s.Model;
  // The stream depends on the study's seed and the replication number alone, so any thread gives
  // the same record and a second pass sees the same vehicles.
  const std::uint64_t seed = TRandom::ReplicationSeed(s.Seed, r);
  TStationDraws draws(m, seed);
  TStation station(m.Servers, m.Capacity);
  TPercentileSample& times = room.Times;
  TQueueLength& queue = room.Queue;
  double* arrivalTimes = room.Arrivals.data();
  double* queueLeaves = room.QueueLeaves.data();
  double* timesInSystem = room.TimesInSystem.data();
  queue.Clear();
  // Without warm-up no chunk below would open the window, so observation has to begin before the
  // first arrival is followed.
  if (s.Warmup == 0) queue.Observe();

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
    // The last chunk may be short: 10 vehicles in chunks of 4 would give 1 to 4, 5 to 8 and 9 to
    // 10.
    const std::int32_t last = first - 1 + std::min(kStudyChunk, s.Vehicles - first + 1);
    std::size_t observed = 0;
    // Without an observer nor warm-up vehicles, a loop whose vehicle stays
    // in registers and that checks nothing of the settings.
    const auto vehicles = [&]<bool Plain>() {
      for (std::int32_t i = first; i <= last; ++i) {
        // Drawn for every vehicle, even one then turned away, and in the order StationArrivalSums
        // uses, so that a vehicle's draws do not depend on what happened to those before it.
        const double x = draws.Interarrival();
        const double y = draws.Service();
        const double p = Impatient ? draws.Patience() : std::numeric_limits<double>::infinity();
        const TStationVehicle v = station.template NextAs<Shape, Impatient>(x, y, p);
        if (!Plain && observer != nullptr) (*observer)(v);
        lastArrival = v.Arrival;
        const std::size_t at = static_cast<std::size_t>(i - first);
        arrivalTimes[at] = v.Arrival;
        // Not later than the arrival: not in the queue.
        queueLeaves[at] = v.Outcome == TStationOutcome::Served ? v.ServiceStart : v.Leave;
        // Taken before the warm-up test, since MeanTimeInSystem covers the whole run, warm-up
        // included.
        if (v.Admitted()) {
          allTime = allTime + v.TimeInSystem;
          ++allAdmitted;
        }
        // After the last warm-up vehicle windowStart holds its arrival, which is where the time
        // averages begin. With no warm-up it stays 0.
        if (!Plain && i <= s.Warmup) {
          windowStart = v.Arrival;
          continue;
        }
        // The continue goes on to the next vehicle, so one turned away adds nothing to the sums
        // below. One that abandons does count as admitted, with its wait and time in system, but
        // adds no service.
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
        timesInSystem[observed++] = v.TimeInSystem;
      }
    };
    // A chunk that straddles the end of the warm-up still has vehicles to skip, so it takes the
    // checking loop; the chunks after it can take the plain one.
    if (observer == nullptr && first > s.Warmup) {
      vehicles.template operator()<true>();
    } else {
      vehicles.template operator()<false>();
    }
    const std::int32_t count = last - first + 1;
    const auto n = static_cast<std::size_t>(count);
    // The window opens after the last warm-up vehicle has joined.
    const auto warm = static_cast<std::size_t>(std::clamp(s.Warmup - first + 1, 0, count));
    if (warm > 0) {
      queue.Follow({arrivalTimes, warm}, {queueLeaves, warm});
      if (first - 1 + static_cast<std::int32_t>(warm) == s.Warmup) queue.Observe();
    }
    queue.Follow({arrivalTimes + warm, n - warm}, {queueLeaves + warm, n - warm});
    times.Add({timesInSystem, observed});
    if (counted) shared.Done(count);
    first = last + 1;
    // A stop is looked at between chunks only; once the last chunk has run, the replication is
    // finished and kept.
    if (first <= s.Vehicles && shared.Stopped()) return TPass::Stopped;
  }

  // From the last warm-up arrival to the last arrival of the run, not to the last departure.
  const double window = lastArrival - windowStart;
  const auto arrivals = static_cast<double>(s.Vehicles - s.Warmup);
  const auto admittedCount = static_cast<double>(admitted);
  auto& q = out.Measures;
  q[TMeasure::W] = admitted > 0 ? time / admittedCount : kNaN;
  q[TMeasure::Wq] = admitted > 0 ? wait / admittedCount : kNaN;
  // Little's law: the admitted rate times the mean time is the total time over the window. With
  // 100 vehicles, 500 minutes in all and a window of 250, W is 5, the rate 0.4 and L is 2.
  q[TMeasure::L] = time / window;
  q[TMeasure::Lq] = wait / window;
  q[TMeasure::Rho] = service / (static_cast<double>(m.Servers) * window);
  q[TMeasure::PWait] = admitted > 0 ? static_cast<double>(waited) / admittedCount : kNaN;
  q[TMeasure::PBlock] = static_cast<double>(turnedAway) / arrivals;
  q[TMeasure::PAbandon] = static_cast<double>(abandoned) / arrivals;
  // Times are in minutes, so the factor 60 makes this vehicles per hour.
  q[TMeasure::Throughput] = 60.0 * static_cast<double>(served) / window;
  const auto percentiles = times.P90P95();
  // The measures already written are overwritten by the second pass.
  if (!percentiles) return TPass::Again;
  std::tie(q[kW90], q[kW95]) = *percentiles;
  q[kLq95] = queue.Percentile(0.95);
  q[kLqMax] = queue.Longest();
  out.WaitOverShare = s.WaitOverMinutes && admitted > 0 ? static_cast<double>(waitedOver) / admittedCount : kNaN;
  // Set after the last early return, because a nonzero number is what marks the record as
  // complete.
  out.Replication = r;
  out.Seed = seed;
  out.Vehicles = s.Vehicles;
  out.MeanTimeInSystem = allAdmitted > 0 ? allTime / static_cast<double>(allAdmitted) : kNaN;
  return TPass::Done;
}

// Picks the compiled loop once per replication, so the station's shape and patience are not tested
// again for each vehicle.
TPass RunReplication(std::int64_t r, TShared& shared, const TStationObserver* observer, TWorkRoom& room, bool counted,
                     TStationReplication& out) {
  const TStationModel& m = shared.Settings().Model;
  const bool impatient = m.MeanPatienceMinutes.has_value();
  return TStation::WithShape(TStation::ShapeOf(m.Servers, m.Capacity.has_value()), [&](auto shape) {
    return impatient ? RunReplicationAs<shape.value, true>(r, shared, observer, room, counted, out)
                     : RunReplicationAs<shape.value, false>(r, shared, observer, room, counted, out);
  });
}

void Work(TShared& shared, const TStationObserver* observer, std::vector<TStationReplication>& results) {
  try {
    TWorkRoom room{TPercentileSample(), TQueueLength(!shared.Settings().Model.MeanPatienceMinutes)};
    room.Times.Reserve(static_cast<std::size_t>(shared.Settings().Vehicles - shared.Settings().Warmup));
    for (std::int64_t r = shared.Take(); r != 0; r = shared.Take()) {
      TStationReplication& result = results[static_cast<std::size_t>(r - 1)];
      // The slot follows the position, the stream follows the number: with FirstReplication 21,
      // position 3 fills slot 2 with replication 23. This lets a later round continue where an
      // earlier one ended.
      const std::int64_t number = shared.Settings().FirstReplication + r - 1;
      room.Times.Clear();
      TPass pass = RunReplication(number, shared, r == 1 ? observer : nullptr, room, true, result);
      if (pass == TPass::Again) {
        room.Times.ClearForEveryValue();
        // No observer this time, or it would see the first replication's vehicles twice.
        pass = RunReplication(number, shared, nullptr, room, false, result);
      }
      if (pass == TPass::Stopped) return;
    }
  } catch (...) {
    // An exception must not leave a thread's function, which would end the program. It is kept
    // here and rethrown by RunStationStudy after the workers return.
    shared.Fail(std::current_exception());
  }
}

template <typename Value>
TStationEstimate Estimate(const std::vector<TStationReplication>& results, Value value, double confidence) {
  std::vector<double> values;
  values.reserve(results.size());
  // Values go in record order, so the floating-point result does not vary with the thread count.
  for (const TStationReplication& r : results) values.push_back(value(r));
  return StudentInterval(values, confidence);
}

}  // namespace

// Also called by RunStationOutput on records gathered over several rounds, so it relies on nothing
// but the records passed in.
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
  // Comes first because the sizes below subtract and convert settings that must already be valid.
  Check(settings);
  const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
  // Threads 0 means one per core, and more threads than replications would sit idle: 8 cores and 3
  // replications give 3. The core count may be reported as 0, hence the floor of 1.
  const std::int64_t threads =
      std::min<std::int64_t>(settings.Threads == 0 ? cores : settings.Threads, settings.Replications);
  // The results, and each thread's times in system kept for the
  // percentiles, with as much again, at most, for those above the threshold.
  const auto kept = std::min<std::size_t>(static_cast<std::size_t>(settings.Vehicles - settings.Warmup),
                                          TPercentileSample::kExactLimit);
  // Asked for before anything is allocated. For 4 threads keeping 10 000 times each, the second
  // term is 4 x 2 x 10 000 x 8 = 640 000 bytes.
  MemoryGuard::Require(static_cast<std::size_t>(settings.Replications) * sizeof(TStationReplication) +
                       static_cast<std::size_t>(threads) * 2 * kept * sizeof(double));
  std::vector<TStationReplication> results(static_cast<std::size_t>(settings.Replications));

  TShared shared(settings, settings.Replications, settings.Vehicles, progress, cancel);
  const TStationObserver* observer = firstReplication ? &firstReplication : nullptr;
  RunWorkers(threads, settings.Replications, [&] { Work(shared, observer, results); });
  shared.RethrowFailure();

  TStationStudyResult study;
  // As RunStudy: the replications that completed, and estimates from them.
  std::erase_if(results, [](const TStationReplication& r) { return r.Replication == 0; });
  // Judged by what is missing, not by the cancel flag: a cancel that arrives after every
  // replication has finished leaves the study complete.
  study.Cancelled = static_cast<std::int64_t>(results.size()) < settings.Replications;
  if (!study.Cancelled) shared.ReportEnd();
  study.Estimates = StationEstimates(results, settings.Confidence);
  if (settings.WaitOverMinutes) {
    const auto value = [](const TStationReplication& r) { return r.WaitOverShare; };
    study.WaitOver = Estimate(results, value, settings.Confidence);
  } else {
    // NaN rather than 0, which would read as a share of no vehicles.
    study.WaitOver = {kNaN, kNaN, kNaN, kNaN};
  }
  study.Replications = std::move(results);
  return study;
}
