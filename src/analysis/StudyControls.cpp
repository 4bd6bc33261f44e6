/*
 * Swaps a study's two buttons while it runs and keeps its bar moving. The worker only stores two
 * atomic counters through Reporter, and a 50 ms timer reads them in Show. Begin resets the
 * counters before starting the timer; End, which Fail also calls, stops it.
 */
#include "analysis/StudyControls.h"

#include <QProgressBar>
#include <algorithm>
#include <utility>

#include "toolkit/Application.h"
#include "toolkit/Controls.h"

TStudyControls::TStudyControls(QObject* owner, TButton* start, TButton* cancel, QProgressBar* bar,
                               std::function<void()> tick)
    : m_start(start), m_cancel(cancel), m_bar(bar), m_tick(std::move(tick)) {
  m_timer.setInterval(50);
  QObject::connect(&m_timer, &QTimer::timeout, owner, [this] {
    Show();
    if (m_tick) m_tick();
  });
}

void TStudyControls::Begin() {
  m_start->setEnabled(false);
  m_cancel->setEnabled(true);
  m_done = 0;
  m_total = 1;
  m_bar->setValue(0);
  m_timer.start();
}

TStudyProgress TStudyControls::Reporter() {
  return [this](std::int64_t done, std::int64_t total) {
    m_total = std::max<std::int64_t>(1, total);
    m_done = done;
  };
}

void TStudyControls::Show() {
  const std::int64_t total = m_total;
  // The two counters are read separately, so done is capped at total: 30 of 120 on a bar of 100
  // draws 25.
  const std::int64_t done = std::min<std::int64_t>(m_done, total);
  m_bar->setValue(static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * m_bar->maximum()));
}

void TStudyControls::End(bool full) {
  m_timer.stop();
  if (full) {
    m_bar->setValue(m_bar->maximum());
  } else {
    Show();
  }
  m_start->setEnabled(true);
  m_cancel->setEnabled(false);
}

void TStudyControls::Fail(const std::exception_ptr& failure) {
  End(false);
  Application->Dispatch([&] { std::rethrow_exception(failure); });
}
