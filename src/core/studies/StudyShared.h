#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/studies/StudyProgress.h"

// The machinery shared by the studies of both engines: workers take
// replications one at a time, report progress and stop together.

// Vehicles between two looks at the cancel flag and the clock: well under a
// millisecond at the engines' pace, and rare enough to cost nothing.
inline constexpr std::int32_t kStudyChunk = 1 << 14;
inline constexpr auto kProgressInterval = std::chrono::milliseconds(40);

// What the workers share: the next replication to take, the vehicles done,
// the stop flag and the first failure.
template <typename TSettings>
class TStudyShared {
 public:
  TStudyShared(const TSettings& settings, std::int64_t replications, std::int64_t vehicles,
               const TStudyProgress& progress, const std::atomic<bool>* cancel)
      : m_settings(settings),
        m_replications(replications),
        m_progress(progress),
        m_cancel(cancel),
        m_total(replications * vehicles),
        m_lastReport(std::chrono::steady_clock::now()) {}

  const TSettings& Settings() const { return m_settings; }
  std::int64_t Total() const { return m_total; }

  // The next replication (from 1) to run, or 0 when none is left.
  std::int64_t Take() {
    if (Stopped()) return 0;
    const std::int64_t r = m_next.fetch_add(1, std::memory_order_relaxed);
    return r <= m_replications ? r : 0;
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
  const TSettings& m_settings;
  const std::int64_t m_replications;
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

// Runs `work` on min(threads or all cores, replications) threads, the
// calling thread being one of them.
template <typename Work>
void RunWorkers(std::int64_t threadsAsked, std::int64_t replications, Work work) {
  const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
  const std::int64_t threads = std::min(threadsAsked == 0 ? cores : threadsAsked, replications);
  std::vector<std::jthread> helpers;
  try {
    for (std::int64_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (...) {
    // Could not start them all: the ones running finish the work.
  }
  work();
}
