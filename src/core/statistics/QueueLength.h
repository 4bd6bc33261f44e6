#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The number waiting over time, told by each waiting vehicle's arrival and
// the instant it leaves the queue: how long each length lasted once
// observation began, and the longest seen. Memory grows with the longest
// queue, not with the vehicles.
class TQueueLength {
 public:
  // inOrder: vehicles leave the queue in the order they joined it (first
  // come first served, nobody abandons), so the pending leaves form a line
  // instead of a heap.
  explicit TQueueLength(bool inOrder) : m_inOrder(inOrder) {}

  void Clear();
  // Moves the clock to t, never backwards; the vehicles due to leave by t
  // (at t included) leave first.
  void Advance(double t) {
    while (m_waiting > 0) {
      const double leave = m_inOrder ? m_pending[m_head] : m_pending.front();
      if (leave > t) break;
      Pass(leave);
      PopFirst();
    }
    Pass(t);
  }
  // Time counts from the clock's instant on.
  void Observe() {
    m_observing = true;
    m_longest = m_waiting;
  }
  // A vehicle joins the queue now and leaves it at `leave` (later than now).
  void Join(double leave) {
    if (m_inOrder) {
      m_pending.push_back(leave);
    } else {
      m_pending.push_back(leave);
      std::push_heap(m_pending.begin(), m_pending.end(), std::greater<>());
    }
    ++m_waiting;
    if (m_waiting >= m_time.size()) m_time.resize(m_waiting + 1, 0.0);
    if (m_observing) m_longest = std::max(m_longest, m_waiting);
  }

  // The smallest length that lasted, with the shorter ones, at least the
  // share p of the observed time; NaN when no time was observed.
  double Percentile(double p) const;
  // The longest queue while observing (at the moment observation began, or after).
  double Longest() const { return static_cast<double>(m_longest); }

 private:
  void Pass(double t) {
    if (m_observing) m_time[m_waiting] += t - m_now;
    m_now = t;
  }
  void PopFirst();

  bool m_inOrder;
  bool m_observing = false;
  double m_now = 0.0;
  std::size_t m_waiting = 0;
  std::size_t m_longest = 0;
  std::size_t m_head = 0;                                    // in order: the first pending leave
  std::vector<double> m_pending;                             // in order: a line from m_head; else a min-heap
  std::vector<double> m_time = std::vector<double>(1, 0.0);  // observed time at each length
};
