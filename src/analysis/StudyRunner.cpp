#include "analysis/StudyRunner.h"

#include <QProgressBar>
#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "toolkit/Application.h"
#include "toolkit/Controls.h"

namespace {

// Puts the calling thread behind the window's: a study then takes the
// processor only when the window does not need it. On Linux the threads it
// starts afterwards inherit the lower priority, and the nice value is kept
// per thread, addressed by its thread id.
void LowerThisThreadsPriority() {
  constexpr int kNice = 10;
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, thread, kNice);
}

}  // namespace

TStudyRunner::TStudyRunner(QObject* owner, TButton* start, TButton* cancel, QProgressBar* bar)
    : m_start(start), m_cancel(cancel), m_bar(bar), m_worker(owner) {
  m_cancel->setEnabled(false);
  m_cancel->OnClick = [this](QObject*) { Cancel(); };
  m_timer.setInterval(50);
  QObject::connect(&m_timer, &QTimer::timeout, owner, [this] {
    DrawBar();
    ShowPending();
  });
}

TStudyRunner::~TStudyRunner() = default;

void TStudyRunner::Run(std::function<TEnd(const TStudyContext&)> job, std::function<void()> failed) {
  // The old study's thread writes the counters until it is joined.
  m_worker.Stop();
  Begin();
  auto shown = std::make_shared<TShown>();
  m_shown = shown;
  m_worker.Start(
      [this, job = std::move(job), shown, hook = OnProgress](const std::atomic<bool>& cancel) {
        // The study's threads start from this one and take its priority.
        LowerThisThreadsPriority();
        const TStudyContext context{cancel,
                                    [this, &hook](std::int64_t done, std::int64_t total) {
                                      if (hook) hook(done, total);
                                      m_total = std::max<std::int64_t>(1, total);
                                      m_done = done;
                                    },
                                    [shown](std::function<void()> show) {
                                      const std::lock_guard<std::mutex> lock(shown->Lock);
                                      shown->Pending.push_back(std::move(show));
                                    }};
        return job(context);
      },
      [this](const TEnd& end) {
        End(!end.Cancelled);
        ShowPending();
        m_shown.reset();
        end.Deliver();
      },
      [this, failed = std::move(failed)](const std::exception_ptr& failure) {
        End(false);
        m_shown.reset();
        if (failed) failed();
        Application->Dispatch([&] { std::rethrow_exception(failure); });
      });
}

void TStudyRunner::Begin() {
  m_start->setEnabled(false);
  m_cancel->setEnabled(true);
  m_done = 0;
  m_total = 1;
  m_bar->setValue(0);
  m_timer.start();
}

void TStudyRunner::DrawBar() {
  const std::int64_t total = m_total;
  const std::int64_t done = std::min<std::int64_t>(m_done, total);
  m_bar->setValue(static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * m_bar->maximum()));
}

void TStudyRunner::ShowPending() {
  if (!m_shown) return;
  std::vector<std::function<void()>> pending;
  {
    const std::lock_guard<std::mutex> lock(m_shown->Lock);
    pending.swap(m_shown->Pending);
  }
  for (const auto& show : pending) show();
}

// The bar full, or where the study stopped. Full on completion whatever the
// counters say: a sizing counts against a bound it seldom reaches.
void TStudyRunner::End(bool full) {
  m_timer.stop();
  if (full) {
    m_bar->setValue(m_bar->maximum());
  } else {
    DrawBar();
  }
  m_start->setEnabled(true);
  m_cancel->setEnabled(false);
}
