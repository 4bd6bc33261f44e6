#include "core/statistics/QueueLength.h"

#include <limits>

void TQueueLength::Clear() {
  m_observing = false;
  m_now = 0.0;
  m_waiting = 0;
  m_longest = 0;
  m_head = 0;
  m_pending.clear();
  std::fill(m_time.begin(), m_time.end(), 0.0);
}

void TQueueLength::PopFirst() {
  --m_waiting;
  if (!m_inOrder) {
    std::pop_heap(m_pending.begin(), m_pending.end(), std::greater<>());
    m_pending.pop_back();
    return;
  }
  ++m_head;
  if (m_waiting == 0) {
    m_pending.clear();
    m_head = 0;
  } else if (m_head >= 4096 && m_head >= m_waiting) {
    // Moves no more than it has passed: linear in all.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_head));
    m_head = 0;
  }
}

double TQueueLength::Percentile(double p) const {
  double total = 0.0;
  for (const double t : m_time) total += t;
  if (!(total > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  const double needed = p * total;
  double below = 0.0;
  for (std::size_t n = 0; n < m_time.size(); ++n) {
    below += m_time[n];
    if (below >= needed) return static_cast<double>(n);
  }
  return static_cast<double>(m_time.size() - 1);
}
