#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

// Runs one job at a time on a thread of its own and hands its outcome to the
// owner's thread through its event queue, so the window keeps handling events
// meanwhile. A job polls the cancel flag it is given. Dropping the worker
// cancels the job and waits for it; a result that arrives after that, or for
// a job replaced by a newer one, is never delivered.
//
// A thread of its own rather than Qt Concurrent: a study lowers its thread's
// priority (and its study's threads inherit it), which must not reach the
// global pool's threads that Qt paints with. Tried on a private pool of one
// with QFutureWatcher (Qt 6.4): studies ended without their results reaching
// the panel, and a later Stop waited for ever, so the plain thread stays.
template <typename Result>
class TWorker {
 public:
  using Job = std::function<Result(const std::atomic<bool>& cancel)>;
  using Deliver = std::function<void(Result)>;
  using Fail = std::function<void(std::exception_ptr)>;

  explicit TWorker(QObject* owner) : m_owner(owner) {}
  ~TWorker() { Stop(); }
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  // A job still running is stopped first; its outcome is dropped.
  void Start(Job job, Deliver deliver, Fail fail) {
    Stop();
    const std::uint64_t generation = ++m_generation;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    m_thread = std::thread([this, generation, cancel = m_cancel, job = std::move(job), deliver = std::move(deliver),
                            fail = std::move(fail)] {
      auto outcome = std::make_shared<std::optional<Result>>();
      std::exception_ptr failure;
      try {
        outcome->emplace(job(*cancel));
      } catch (...) {
        failure = std::current_exception();
      }
      // Queued to the owner; dropped with it if the owner goes first.
      QMetaObject::invokeMethod(
          m_owner,
          [this, generation, outcome, failure, deliver, fail] {
            if (generation != m_generation) return;
            Finish();
            if (failure) {
              fail(failure);
            } else {
              deliver(std::move(**outcome));
            }
          },
          Qt::QueuedConnection);
    });
  }

  // Asks the job to stop; it still delivers what it has.
  void Cancel() {
    if (m_cancel) m_cancel->store(true);
  }

  // Cancels, waits, and drops the outcome.
  void Stop() {
    Cancel();
    ++m_generation;
    Finish();
  }

  bool Running() const { return m_running; }

 private:
  void Finish() {
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
  }

  QObject* m_owner;
  std::thread m_thread;
  std::shared_ptr<std::atomic<bool>> m_cancel;
  // Read on the owner's thread only.
  std::uint64_t m_generation = 0;
  bool m_running = false;
};
