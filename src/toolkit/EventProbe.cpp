#include "toolkit/EventProbe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QtGlobal>
#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>

#if defined(__x86_64__) && __has_include(<cpuid.h>)
#include <cpuid.h>
#include <x86intrin.h>
#endif

// The state read here is laid out as in Qt 6.4 (checked against the 6.4.2
// binaries: GLib source sizes 0x70 and 0xb8, serial at 0x60, timer list at
// 0x60). Any other Qt, or a build without Qt's private headers or GLib's,
// gets a probe that always answers "maybe".
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0) && \
    __has_include(<QtCore/private/qthread_p.h>) && __has_include(<glib.h>)
#define CODALBA_READS_QT_STATE 1
#include <QtCore/private/qabstracteventdispatcher_p.h>
#include <QtCore/private/qeventdispatcher_glib_p.h>
#include <QtCore/private/qeventdispatcher_unix_p.h>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>
#include <QtCore/private/qtimerinfo_unix_p.h>
#include <glib.h>
#endif

namespace {

#ifdef CODALBA_READS_QT_STATE

// Qt keeps these GLib sources in qeventdispatcher_glib.cpp; their layouts are
// copied from Qt 6.4.
struct PostEventSourceLayout {
  GSource source;
  QAtomicInt serialNumber;  // bumped by every wakeUp()
  int lastSerialNumber;     // the serial seen when posted events were last sent
  QEventDispatcherGlibPrivate* d;
};

struct TimerSourceLayout {
  GSource source;
  QTimerInfoList timerList;
  QEventLoop::ProcessEventsFlags processEventsFlags;
  bool runWithIdlePriority;
};

static_assert(sizeof(void*) != 8 || (sizeof(PostEventSourceLayout) == 0x70 && sizeof(TimerSourceLayout) == 0xb8),
              "GLib sources laid out unlike Qt 6.4's");

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// The list is sorted by deadline; a timer being activated further up the
// stack is skipped, as Qt's own wait does.
std::int64_t FirstDue(const QTimerInfoList& timers) {
  for (const QTimerInfo* t : timers) {
    if (t->activateRef != nullptr) continue;
    return Nanoseconds(t->timeout);
  }
  return std::numeric_limits<std::int64_t>::max();
}

#endif

}  // namespace

std::int64_t TEventProbe::NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

bool TEventProbe::Readable() {
  if (!m_bound || m_dispatcher.isNull()) Bind();
  return m_readable;
}

bool TEventProbe::Bind() {
  m_bound = true;
  m_readable = false;
  m_dispatcher = QCoreApplication::instance() != nullptr ? QCoreApplication::eventDispatcher() : nullptr;
#ifdef CODALBA_READS_QT_STATE
  QAbstractEventDispatcher* dispatcher = m_dispatcher.data();
  if (dispatcher == nullptr || std::strcmp(qVersion(), QT_VERSION_STR) != 0) return false;
  auto* state = static_cast<QAbstractEventDispatcherPrivate*>(QObjectPrivate::get(dispatcher));
  QThreadData* thread = state->threadData.loadRelaxed();
  if (thread == nullptr) return false;
  m_canWait = &thread->canWait;
  m_wakeUpSerial = m_wakeUps = nullptr;
  if (dispatcher->inherits("QEventDispatcherGlib")) {
    auto* glib = static_cast<QEventDispatcherGlibPrivate*>(state);
    auto* post = reinterpret_cast<PostEventSourceLayout*>(glib->postEventSource);
    auto* timers = reinterpret_cast<TimerSourceLayout*>(glib->timerSource);
    // The sources point back at their context and dispatcher: a cheap check
    // that the layouts above are the ones this Qt uses.
    if (post == nullptr || timers == nullptr || post->d != glib || post->source.context != glib->mainContext ||
        timers->source.context != glib->mainContext) {
      return false;
    }
    m_wakeUpSerial = &post->serialNumber;
    m_handledSerial = &post->lastSerialNumber;
    m_timers = &timers->timerList;
  } else if (dispatcher->inherits("QEventDispatcherUNIX")) {
    auto* plain = static_cast<QEventDispatcherUNIXPrivate*>(state);
    if (plain->threadPipe.fds[0] < 0) return false;
    m_wakeUps = &plain->threadPipe.wakeUps;
    m_timers = &plain->timerList;
  } else {
    return false;
  }
  m_readable = true;
#endif
  return m_readable;
}

bool TEventProbe::EventsWaiting() {
  if (!Readable()) return true;
#ifdef CODALBA_READS_QT_STATE
  // Another thread posts under a lock and then wakes the dispatcher up: the
  // wake-up is what orders this read, the flag is only a hint.
  if (!std::atomic_ref<bool>(*m_canWait).load(std::memory_order_relaxed)) return true;
  if (m_wakeUpSerial != nullptr && m_wakeUpSerial->loadAcquire() != *m_handledSerial) return true;
  if (m_wakeUps != nullptr && m_wakeUps->loadAcquire() != 0) return true;
  return false;
#else
  return true;
#endif
}

std::int64_t TEventProbe::FirstTimerDueNs() {
  if (!Readable()) return std::numeric_limits<std::int64_t>::min();
#ifdef CODALBA_READS_QT_STATE
  return FirstDue(*m_timers);
#else
  return std::numeric_limits<std::int64_t>::min();
#endif
}

TDeadlineClock::TDeadlineClock() {
#if defined(__x86_64__) && __has_include(<cpuid.h>)
  // "Invariant TSC": the counter ticks at one rate whatever the processor's
  // power state, so its rate learnt once holds.
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  m_counterUsable = __get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) != 0 && (edx & (1U << 8)) != 0;
#endif
}

bool TDeadlineClock::CertainlyBefore([[maybe_unused]] std::int64_t deadlineNs) const {
#if defined(__x86_64__) && __has_include(<cpuid.h>)
  if (m_nsPerTickAtMost == 0.0) return false;
  const std::uint64_t ticks = __rdtsc();
  if (ticks < m_lastTicks) return false;
  // The last reading's time is no earlier than its counter value's.
  const double latest = static_cast<double>(m_lastNs) + static_cast<double>(ticks - m_lastTicks) * m_nsPerTickAtMost;
  return latest < static_cast<double>(deadlineNs);
#else
  return false;
#endif
}

std::int64_t TDeadlineClock::Now() {
#if defined(__x86_64__) && __has_include(<cpuid.h>)
  if (!m_counterUsable) return TEventProbe::NowNs();
  // The clock between two counter readings: the thread may be interrupted
  // anywhere, so a reading's time is known only to lie between the two.
  const std::uint64_t before = __rdtsc();
  const std::int64_t now = TEventProbe::NowNs();
  const std::uint64_t after = __rdtsc();
  if (m_firstNs == 0 || before < m_firstAfterTicks || now < m_firstNs) {
    m_firstAfterTicks = after;
    m_firstNs = now;
    m_nsPerTickAtMost = 0.0;
  } else if (now - m_firstNs >= 1'000'000) {
    m_nsPerTickAtMost = NsPerTickAtMost(m_firstNs, m_firstAfterTicks, now, before);
  }
  m_lastTicks = before;
  m_lastNs = now;
  return now;
#else
  return TEventProbe::NowNs();
#endif
}

double TDeadlineClock::NsPerTickAtMost(std::int64_t firstNs, std::uint64_t firstAfterTicks, std::int64_t secondNs,
                                       std::uint64_t secondBeforeTicks) {
  if (secondBeforeTicks <= firstAfterTicks || secondNs <= firstNs) return 0.0;
  // At least this many ticks passed between the two clock readings. The one
  // per cent more covers the clock's own rate being adjusted later on.
  return 1.01 * static_cast<double>(secondNs - firstNs) / static_cast<double>(secondBeforeTicks - firstAfterTicks);
}
