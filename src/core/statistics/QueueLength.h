#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The number waiting over time, told by each waiting vehicle's arrival and
// the instant it leaves the queue: how long each length lasted once
// observation began, and the longest seen. Memory grows with the longest
// queue, not with the vehicles.
class TQueueLength {
 public:
  // inOrder: vehicles leave the queue in the order they joined it (first
  // come first served, nobody abandons), so the pending leaves form a ring
  // instead of a heap.
  explicit TQueueLength(bool inOrder) : m_inOrder(inOrder) {}

  void Clear();
  // Vehicles in arrival order: the i-th arrives at arrivals[i] (never
  // before the clock) and, if leaves[i] is later, waits until then. Those
  // due to leave at or before an arrival leave first.
  void Follow(std::span<const double> arrivals, std::span<const double> leaves);
  // Time counts from the clock's instant on.
  void Observe();

  // The smallest length that lasted, with the shorter ones, at least the
  // share p of the observed time; NaN when no time was observed.
  double Percentile(double p) const;
  // The longest queue while observing (at the moment observation began, or after).
  double Longest() const { return static_cast<double>(m_longest); }

 private:
  template <bool InOrder>
  void FollowAll(std::span<const double> arrivals, std::span<const double> leaves);
  std::size_t Waiting() const { return m_inOrder ? m_tail - m_head : m_heap.size(); }
  void Grow();

  bool m_inOrder;
  double m_now = 0.0;
  std::size_t m_longest = 0;
  // In order: the pending leaves from m_head to m_tail (counting on, taken
  // modulo the ring's size); else a min-heap.
  std::vector<double> m_ring = std::vector<double>(64);
  std::size_t m_head = 0;
  std::size_t m_tail = 0;
  std::vector<double> m_heap;
  std::vector<double> m_time = std::vector<double>(64, 0.0);  // time at each length since Observe
};
