#pragma once

#include <QAtomicInt>
#include <QPointer>
#include <cstdint>

QT_BEGIN_NAMESPACE
class QAbstractEventDispatcher;
class QTimerInfoList;
QT_END_NAMESPACE

// Tells, without a system call, whether Qt's event dispatcher of the GUI
// thread would find anything to do: a posted event, a wake-up (window system
// input, posts from other threads), a timer that is due. It reads Qt's
// private state, so it works only with the Qt it was built against (checked
// at build time and again at run time) and only for the dispatchers whose
// inner state it knows; everywhere else it answers "maybe" and the caller
// processes events as usual.
//
// It cannot judge registered socket notifiers nor sources that others attach
// to GLib's main context: callers process events in full at short intervals
// for those.
class TEventProbe {
 public:
  // Call these on the GUI thread.
  // False only when no posted event and no wake-up waits.
  bool EventsWaiting();
  // When the first timer falls due, in CLOCK_MONOTONIC nanoseconds as Qt's
  // timers use it: INT64_MAX when there is none, INT64_MIN when unknown.
  std::int64_t FirstTimerDueNs();

  // Whether this Qt and its dispatcher can be read at all.
  bool Readable();

  // Nanoseconds of CLOCK_MONOTONIC.
  static std::int64_t NowNs();

 private:
  bool Bind();

  QPointer<QAbstractEventDispatcher> m_dispatcher;
  bool m_bound = false;
  bool m_readable = false;
  // Into the dispatcher's state, valid while m_dispatcher lives.
  bool* m_canWait = nullptr;                   // false while posted events wait
  const QAtomicInt* m_wakeUpSerial = nullptr;  // GLib: bumped by every wake-up
  const int* m_handledSerial = nullptr;        // GLib: the serial last handled
  const QAtomicInt* m_wakeUps = nullptr;       // UNIX: non-zero after a wake-up
  const QTimerInfoList* m_timers = nullptr;
};

// Tells whether CLOCK_MONOTONIC has passed a deadline mostly without reading
// it: a read costs about 20 ns in a virtual machine, as much as the rest of
// the check a run makes after every vehicle. The processor's time-stamp
// counter, read in half that, bounds the time from above once its rate is
// known from two clock readings a millisecond or more apart; only when that
// bound reaches the deadline is the clock read. Where the counter is missing
// or does not tick at a constant rate, every question reads the clock.
class TDeadlineClock {
 public:
  TDeadlineClock();
  // True only when the clock is certainly still before deadlineNs.
  bool CertainlyBefore(std::int64_t deadlineNs) const;
  // Reads the clock (and learns the counter's rate from it).
  std::int64_t Now();

  // An upper bound of the counter's nanoseconds a tick from two clock
  // readings, each read between two counter readings: the first clock
  // reading was taken at firstAfterTicks or before, the second at
  // secondBeforeTicks or after. 0 when they tell nothing.
  static double NsPerTickAtMost(std::int64_t firstNs, std::uint64_t firstAfterTicks, std::int64_t secondNs,
                                std::uint64_t secondBeforeTicks);

 private:
  bool m_counterUsable = false;
  std::uint64_t m_firstAfterTicks = 0;  // the counter just after the first clock reading
  std::int64_t m_firstNs = 0;
  std::uint64_t m_lastTicks = 0;  // the counter just before the latest clock reading
  std::int64_t m_lastNs = 0;
  double m_nsPerTickAtMost = 0.0;  // 0 until known
};
