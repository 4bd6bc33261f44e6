#include "core/statistics/QueueLength.h"

#include <algorithm>
#include <functional>
#include <limits>

void TQueueLength::Clear() {
  m_now = 0.0;
  m_longest = 0;
  m_head = 0;
  m_tail = 0;
  m_heap.clear();
  std::fill(m_time.begin(), m_time.end(), 0.0);
}

void TQueueLength::Observe() {
  std::fill(m_time.begin(), m_time.end(), 0.0);
  m_longest = Waiting();
}

void TQueueLength::Grow() {
  const std::size_t mask = m_ring.size() - 1;
  std::vector<double> ring(2 * m_ring.size());
  for (std::size_t i = m_head; i != m_tail; ++i) ring[i - m_head] = m_ring[i & mask];
  m_tail -= m_head;
  m_head = 0;
  m_ring.swap(ring);
}

void TQueueLength::Follow(std::span<const double> arrivals, std::span<const double> leaves) {
  if (m_inOrder) {
    FollowAll<true>(arrivals, leaves);
  } else {
    FollowAll<false>(arrivals, leaves);
  }
}

// A tight loop of its own, with the state in locals: inside the engine's
// loop the same work cost twice as much. The time at the current length
// gathers in a local and goes to its slot only when the length changes:
// adding to the same slot at every arrival chained each addition to the
// store before it.
template <bool InOrder>
void TQueueLength::FollowAll(std::span<const double> arrivals, std::span<const double> leaves) {
  double now = m_now;
  double lasted = 0.0;  // at the current length, not yet in m_time
  std::size_t head = m_head;
  std::size_t tail = m_tail;
  std::size_t longest = m_longest;
  std::size_t mask = m_ring.size() - 1;
  double* ring = m_ring.data();
  double* time = m_time.data();
  std::size_t lengths = m_time.size();
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const double a = arrivals[i];
    if constexpr (InOrder) {
      while (head != tail && ring[head & mask] <= a) {
        const double leave = ring[head & mask];
        time[tail - head] += lasted + (leave - now);
        lasted = 0.0;
        now = leave;
        ++head;
      }
    } else {
      while (!m_heap.empty() && m_heap.front() <= a) {
        const double leave = m_heap.front();
        time[m_heap.size()] += lasted + (leave - now);
        lasted = 0.0;
        now = leave;
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
        m_heap.pop_back();
      }
    }
    lasted += a - now;
    now = a;
    const double leave = leaves[i];
    if (!(leave > a)) continue;
    const std::size_t before = InOrder ? tail - head : m_heap.size();
    time[before] += lasted;
    lasted = 0.0;
    if constexpr (InOrder) {
      if (tail - head == mask + 1) {
        m_head = head;
        m_tail = tail;
        Grow();
        head = m_head;
        tail = m_tail;
        mask = m_ring.size() - 1;
        ring = m_ring.data();
      }
      ring[tail & mask] = leave;
      ++tail;
    } else {
      m_heap.push_back(leave);
      std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
    }
    const std::size_t waiting = before + 1;
    if (waiting >= lengths) {
      m_time.resize(waiting + waiting / 2 + 64, 0.0);
      time = m_time.data();
      lengths = m_time.size();
    }
    longest = std::max(longest, waiting);
  }
  time[InOrder ? tail - head : m_heap.size()] += lasted;
  m_now = now;
  m_head = head;
  m_tail = tail;
  m_longest = longest;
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
