#pragma once

#include <QTimer>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/Worker.h"
#include "core/studies/StudyProgress.h"

class QObject;
class QProgressBar;
class TButton;

// What a study's job is given on the worker thread.
struct TStudyContext {
  const std::atomic<bool>& Cancel;  // set by "Annulla"; the study polls it
  TStudyProgress Progress;          // drawn on the bar
  // Hands `show` to the window's thread, which runs it after the bar's next
  // tick, and at the latest before the study's result. Dropped if the study
  // fails or another one replaces it.
  std::function<void(std::function<void()> show)> Show;
};

// A result tells whether its study was cancelled: the bar then stays where
// it stopped instead of filling.
template <typename Result>
concept CStudyResult = std::move_constructible<Result> && requires(const Result& r) {
  { r.Cancelled } -> std::convertible_to<bool>;
};

// Everything a study panel does around a study: the job on a worker thread
// behind the window's in priority, "Avvia" and "Annulla" swapped while it
// runs, the progress bar drawn by a timer on the window's thread from two
// counters the worker sets, and the end handed back to the window's thread:
// the result, or the failure reported as the window reports any error.
//
// The bar is drawn from counters rather than by queued calls so that nothing
// but the end crosses threads. A study replaced by a newer one, or still
// running when the runner goes, never delivers (TWorker's generations).
class TStudyRunner {
 public:
  // Takes over `cancel`'s click; `owner` is the panel, whose thread gets the
  // results.
  TStudyRunner(QObject* owner, TButton* start, TButton* cancel, QProgressBar* bar);
  ~TStudyRunner();
  TStudyRunner(const TStudyRunner&) = delete;
  TStudyRunner& operator=(const TStudyRunner&) = delete;

  // Runs `job(const TStudyContext&) -> Result` and then, on the window's
  // thread, `finished(Result)`; or, if the job throws, `failed()` (may be
  // null) before the error is reported. A study still running is stopped
  // first and its outcome dropped.
  template <typename Job, typename Finished>
  void Start(Job job, Finished finished, const std::function<void()>& failed = {}) {
    using Result = std::invoke_result_t<const Job&, const TStudyContext&>;
    static_assert(CStudyResult<Result>);
    Run(
        [job = std::move(job), finished = std::move(finished)](const TStudyContext& context) -> TEnd {
          auto result = std::make_shared<Result>(job(context));
          const bool cancelled = result->Cancelled;
          return {cancelled, [finished, result] { finished(std::move(*result)); }};
        },
        failed);
  }

  // Asks the study to stop; it still delivers what it has.
  void Cancel() { m_worker.Cancel(); }
  bool Running() const { return m_worker.Running(); }

  // Tests: called on the study's thread with each progress report, before
  // the bar sees it, so that a test can act, or hold the study, at a known
  // point (the end of a replication round, of a curve's point). Set before
  // Start: each study takes the hook it starts with.
  std::function<void(std::int64_t done, std::int64_t total)> OnProgress;

 private:
  struct TEnd {
    bool Cancelled = false;
    std::function<void()> Deliver;
  };
  // What a study hands to the window's thread while it runs; a new study
  // gets a new one, so nothing of an old study is shown.
  struct TShown {
    std::mutex Lock;
    std::vector<std::function<void()>> Pending;
  };

  void Run(std::function<TEnd(const TStudyContext&)> job, std::function<void()> failed);
  void Begin();
  void DrawBar();
  void ShowPending();
  void End(bool full);

  TButton* m_start;
  TButton* m_cancel;
  QProgressBar* m_bar;
  std::atomic<std::int64_t> m_done{0};
  std::atomic<std::int64_t> m_total{1};
  std::shared_ptr<TShown> m_shown;
  QTimer m_timer;
  // Last: dropping it waits for the job, which writes the counters above.
  TWorker<TEnd> m_worker;
};
