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
  // False only when the dispatcher certainly has nothing to do at `nowNs`
  // (CLOCK_MONOTONIC, as Qt's timers use it). Call on the GUI thread.
  bool MaybeWaiting(std::int64_t nowNs);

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
