#pragma once

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

#include "core/studies/Replications.h"

class QObject;
class QProgressBar;
class TButton;

// What every study panel does around its worker: "Avvia" and "Annulla"
// swapped while the study runs, and a progress bar drawn by a timer on the
// window's thread from two counters the worker sets, so that nothing else
// crosses threads.
class TStudyControls {
 public:
  // `tick` runs on every timer tick after the bar is drawn (null: nothing).
  TStudyControls(QObject* owner, TButton* start, TButton* cancel, QProgressBar* bar, std::function<void()> tick = {});

  // The bar at 0 and the timer on; "Avvia" off and "Annulla" on.
  void Begin();
  // For the worker: the study's progress.
  TStudyProgress Reporter();
  // The timer off and the buttons back; the bar full, or where it stopped.
  void End(bool full);
  // After a failure: End(false), then the error reported as the window
  // reports any error.
  void Fail(const std::exception_ptr& failure);

 private:
  void Show();

  TButton* m_start;
  TButton* m_cancel;
  QProgressBar* m_bar;
  std::function<void()> m_tick;
  std::atomic<std::int64_t> m_done{0};
  std::atomic<std::int64_t> m_total{1};
  QTimer m_timer;
};
