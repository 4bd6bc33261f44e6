#include "core/Replications.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/MemoryGuard.h"
#include "core/Random.h"
#include "core/Run.h"

namespace {

// Vehicles between two looks at the cancel flag and the clock: well under a
// millisecond at the engine's pace, and rare enough to cost nothing.
constexpr std::int32_t kChunk = 1 << 14;
constexpr auto kProgressInterval = std::chrono::milliseconds(40);

void Check(const TStudySettings& s) {
  if (s.Replications < 1) throw std::invalid_argument("replications must be at least 1");
  if (s.Vehicles < 1) throw std::invalid_argument("vehicles must be at least 1");
  if (s.Warmup < 0 || s.Warmup >= s.Vehicles) throw std::invalid_argument("warm-up must lie in 0 .. vehicles - 1");
  if (!(s.Confidence > 0.0 && s.Confidence < 1.0)) throw std::invalid_argument("confidence must lie in (0, 1)");
  if (s.Threads < 0) throw std::invalid_argument("threads must not be negative");
  if (s.Replications > std::numeric_limits<std::int64_t>::max() / s.Vehicles) {
    throw std::invalid_argument("too many vehicles in all");
  }
}

// What the workers share: the next replication to take, the vehicles done,
// the stop flag and the first failure.
class TStudyShared {
 public:
  TStudyShared(const TStudySettings& settings, const TStudyProgress& progress, const std::atomic<bool>* cancel)
      : m_settings(settings),
        m_progress(progress),
        m_cancel(cancel),
        m_total(settings.Replications * settings.Vehicles),
        m_lastReport(std::chrono::steady_clock::now()) {}

  const TStudySettings& Settings() const { return m_settings; }
  std::int64_t Total() const { return m_total; }

  // The next replication (from 1) to run, or 0 when none is left.
  std::int64_t Take() {
    if (Stopped()) return 0;
    const std::int64_t r = m_next.fetch_add(1, std::memory_order_relaxed);
    return r <= m_settings.Replications ? r : 0;
  }

  bool Stopped() const {
    return m_failed.load(std::memory_order_relaxed) ||
           (m_cancel != nullptr && m_cancel->load(std::memory_order_relaxed));
  }

  void Done(std::int64_t vehicles) {
    const std::int64_t done = m_done.fetch_add(vehicles, std::memory_order_relaxed) + vehicles;
    if (!m_progress) return;
    const auto now = std::chrono::steady_clock::now();
    // One reporter at a time; the others just go on.
    std::unique_lock lock(m_reportMutex, std::try_to_lock);
    if (!lock.owns_lock() || now - m_lastReport < kProgressInterval) return;
    m_lastReport = now;
    // The count read under the lock never falls behind an earlier report.
    m_reported = std::max(m_reported, std::max(done, m_done.load(std::memory_order_relaxed)));
    m_progress(m_reported, m_total);
  }

  void ReportEnd() {
    if (!m_progress) return;
    const std::lock_guard lock(m_reportMutex);
    m_progress(m_total, m_total);
  }

  void Fail(std::exception_ptr failure) {
    const std::lock_guard lock(m_failureMutex);
    if (!m_failure) m_failure = std::move(failure);
    m_failed.store(true, std::memory_order_relaxed);
  }
  void RethrowFailure() const {
    if (m_failure) std::rethrow_exception(m_failure);
  }

 private:
  const TStudySettings& m_settings;
  const TStudyProgress& m_progress;
  const std::atomic<bool>* m_cancel;
  const std::int64_t m_total;

  std::atomic<std::int64_t> m_next{1};
  std::atomic<std::int64_t> m_done{0};
  std::atomic<bool> m_failed{false};

  std::mutex m_reportMutex;
  std::chrono::steady_clock::time_point m_lastReport;
  std::int64_t m_reported = 0;

  std::mutex m_failureMutex;
  std::exception_ptr m_failure;
};

// Runs replication r alone, from its own stream; the result depends on
// nothing but the settings and r. Returns false when stopped before the end.
bool RunReplication(std::int64_t r, TStudyShared& shared, const TVehicleObserver* observer, TReplicationResult& out) {
  const TStudySettings& s = shared.Settings();
  TRandom random(TRandom::ReplicationSeed(s.Seed, r));
  TRun run(s.Lambda, s.MeanServiceMinutes);
  run.Start(random);
  double afterWarmup = 0.0;
  for (std::int32_t first = 1; first <= s.Vehicles;) {
    const std::int32_t last = first - 1 + std::min(kChunk, s.Vehicles - first + 1);
    for (std::int32_t i = first; i <= last; ++i) {
      const TVehicleRow vehicle = run.NextVehicle();
      // Summed in vehicle order, like the run's own total.
      if (i > s.Warmup) afterWarmup = afterWarmup + vehicle.TimeInSystem;
      if (observer != nullptr) (*observer)(vehicle);
    }
    shared.Done(last - first + 1);
    first = last + 1;
    if (first <= s.Vehicles && shared.Stopped()) return false;
  }
  out.Replication = r;
  out.Seed = random.LastSeed();
  out.Vehicles = s.Vehicles;
  out.MeanTimeInSystem = run.MeanTimeInSystem(s.Vehicles);
  out.MeanAfterWarmup = afterWarmup / static_cast<double>(s.Vehicles - s.Warmup);
  return true;
}

void Work(TStudyShared& shared, const TVehicleObserver* observer, std::vector<TReplicationResult>& results) {
  try {
    for (std::int64_t r = shared.Take(); r != 0; r = shared.Take()) {
      TReplicationResult& result = results[static_cast<std::size_t>(r - 1)];
      if (!RunReplication(r, shared, r == 1 ? observer : nullptr, result)) return;
    }
  } catch (...) {
    shared.Fail(std::current_exception());
  }
}

TStudyEstimate Estimate(const TStudySettings& s, const std::vector<TReplicationResult>& results) {
  TStudyEstimate e;
  const auto count = static_cast<double>(results.size());
  double sum = 0.0;
  for (const TReplicationResult& r : results) sum = sum + r.MeanAfterWarmup;
  e.Mean = sum / count;
  if (results.size() < 2) {
    e.HalfWidth = std::numeric_limits<double>::quiet_NaN();
  } else {
    double squares = 0.0;
    for (const TReplicationResult& r : results) {
      const double d = r.MeanAfterWarmup - e.Mean;
      squares = squares + d * d;
    }
    const double deviation = std::sqrt(squares / (count - 1.0));
    const boost::math::students_t t(count - 1.0);
    const double quantile = boost::math::quantile(t, (1.0 + s.Confidence) / 2.0);
    e.HalfWidth = quantile * deviation / std::sqrt(count);
  }
  e.Lower = e.Mean - e.HalfWidth;
  e.Upper = e.Mean + e.HalfWidth;
  e.Theory = TRun(s.Lambda, s.MeanServiceMinutes).SteadyStateFigures();
  e.SteadyState = e.Theory.Rho < 1.0;
  e.Covers = e.SteadyState && e.Lower <= e.Theory.T && e.Theory.T <= e.Upper;
  return e;
}

}  // namespace

TStudyResult RunStudy(const TStudySettings& settings, const TStudyProgress& progress, const std::atomic<bool>* cancel,
                      const TVehicleObserver& firstReplication) {
  Check(settings);
  MemoryGuard::Require(static_cast<std::size_t>(settings.Replications) * sizeof(TReplicationResult));
  std::vector<TReplicationResult> results(static_cast<std::size_t>(settings.Replications));

  TStudyShared shared(settings, progress, cancel);
  const TVehicleObserver* observer = firstReplication ? &firstReplication : nullptr;
  const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
  const std::int64_t threads = std::min(settings.Threads == 0 ? cores : settings.Threads, settings.Replications);
  {
    // The calling thread is one of the workers.
    std::vector<std::jthread> helpers;
    try {
      for (std::int64_t t = 1; t < threads; ++t) helpers.emplace_back([&] { Work(shared, observer, results); });
    } catch (...) {
      // Could not start them all: the ones running finish the work.
    }
    Work(shared, observer, results);
  }
  shared.RethrowFailure();

  TStudyResult study;
  if (cancel != nullptr && cancel->load()) {
    study.Cancelled = true;
    // Only the replications that reached their end.
    std::erase_if(results, [](const TReplicationResult& r) { return r.Replication == 0; });
    study.Replications = std::move(results);
    return study;
  }
  shared.ReportEnd();
  study.Estimate = Estimate(settings, results);
  study.Replications = std::move(results);
  return study;
}
