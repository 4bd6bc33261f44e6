#include "core/statistics/QueueLength.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();

// `pick` (0 or 1) ? yes : no, in bits: written as a conditional, the
// compiler branches on it.
std::uint64_t Select(std::uint64_t pick, std::uint64_t yes, std::uint64_t no) {
  return no ^ ((yes ^ no) & (0U - pick));
}
double Select(std::uint64_t pick, double yes, double no) {
  return std::bit_cast<double>(Select(pick, std::bit_cast<std::uint64_t>(yes), std::bit_cast<std::uint64_t>(no)));
}

// Doubles (no NaN) as integers in the same order: a negative one's bits
// turned over, a positive one's sign bit set. Only -0 and +0 part, and
// neither arrives here: the clock starts at +0.
constexpr std::uint64_t kSign = std::uint64_t{1} << 63U;
std::uint64_t Key(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return bits ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63) | kSign);
}
double Unkey(std::uint64_t key) {
  return std::bit_cast<double>(key ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(~key) >> 63) | kSign));
}
}  // namespace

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
  std::vector<std::uint64_t> ring(2 * m_ring.size());
  for (std::size_t i = m_head; i != m_tail; ++i) ring[i - m_head] = m_ring[i & mask];
  m_tail -= m_head;
  m_head = 0;
  m_ring.swap(ring);
}

void TQueueLength::Follow(std::span<const double> arrivals, std::span<const double> leaves) {
  if (m_inOrder) {
    FollowInOrder(arrivals, leaves);
  } else {
    FollowAny(arrivals, leaves);
  }
}

// Arrivals and leaves merged without a branch on which comes first, nor on
// whether an arrival joins: both are coin tosses for the branch predictor.
// In order, no vehicle can leave before it joins, so the chunk's leaves go
// to the ring first and the merge only reads. Times are compared as
// integers that order as the doubles do, and each side's next value is
// loaded a step ahead, so that a step waits on a compare and a move, not on
// a load. Each event's time at the length before it is added to `lasted`;
// an event that changes the length hands it to a log, which goes to m_time
// after the merge in the same order, so that every sum is the same as one
// event at a time.
void TQueueLength::FollowInOrder(std::span<const double> arrivals, std::span<const double> leaves) {
  const std::size_t n = arrivals.size();
  if (n == 0) return;
  std::size_t head = m_head;
  std::size_t tail = m_tail;
  // Room for the chunk's leaves and the infinity after them.
  while (tail - head + n + 1 > m_ring.size()) {
    Grow();
    head = m_head;
    tail = m_tail;
  }
  const std::size_t mask = m_ring.size() - 1;
  std::uint64_t* ring = m_ring.data();
  if (m_arrivalKeys.size() < n) m_arrivalKeys.resize(n);
  std::uint64_t* arrival = m_arrivalKeys.data();
  for (std::size_t i = 0; i < n; ++i) {
    arrival[i] = Key(arrivals[i]);
    ring[tail & mask] = Key(leaves[i]);
    tail += leaves[i] > arrivals[i] ? 1U : 0U;
  }
  ring[tail & mask] = Key(kNever);

  // Events: every arrival, the leaves pending and those of the vehicles
  // joining now, and the last addition.
  const std::size_t most = 2 * n + (m_tail - m_head) + 1;
  if (m_addTime.size() < most) {
    m_addTime.resize(most);
    m_addLength.resize(most);
  }
  std::size_t* addLength = m_addLength.data();
  double* addTime = m_addTime.data();
  std::size_t added = 0;
  double now = m_now;
  double lasted = 0.0;
  std::size_t length = m_tail - m_head;
  std::size_t longest = m_longest;
  const std::size_t lastArrival = n - 1;
  // The current and next arrival and leave; a leave past the ring's
  // infinity is never taken.
  std::uint64_t a = arrival[0];
  std::uint64_t nextA = arrival[std::min<std::size_t>(1, lastArrival)];
  std::uint64_t f = ring[head & mask];
  std::uint64_t nextF = ring[(head + 1) & mask];
  for (std::size_t i = 0; i < n;) {
    const std::uint64_t aheadA = arrival[std::min(i + 2, lastArrival)];
    const std::uint64_t aheadF = ring[(head + 2) & mask];
    const std::uint64_t out = f <= a ? 1U : 0U;
    const double t = Unkey(Select(out, f, a));
    const double x = lasted + (t - now);
    now = t;
    const std::uint64_t joins = (out ^ 1U) & (leaves[i] > arrivals[i] ? 1U : 0U);
    const std::uint64_t changes = out | joins;
    addLength[added] = length;
    addTime[added] = x;
    added += changes;
    lasted = Select(changes, 0.0, x);
    length = length + joins - out;
    longest = std::max(longest, length);
    a = Select(out, a, nextA);
    nextA = Select(out, nextA, aheadA);
    f = Select(out, nextF, f);
    nextF = Select(out, aheadF, nextF);
    head += out;
    i += out ^ 1U;
  }
  addLength[added] = length;
  addTime[added] = lasted;
  ++added;
  if (longest >= m_time.size()) m_time.resize(longest + longest / 2 + 64, 0.0);
  double* time = m_time.data();
  for (std::size_t k = 0; k < added; ++k) time[addLength[k]] += addTime[k];
  m_now = now;
  m_head = head;
  m_tail = tail;
  m_longest = longest;
}

// A tight loop of its own, with the state in locals: inside the engine's
// loop the same work cost twice as much. The time at the current length
// gathers in a local and goes to its slot only when the length changes:
// adding to the same slot at every arrival chained each addition to the
// store before it.
void TQueueLength::FollowAny(std::span<const double> arrivals, std::span<const double> leaves) {
  double now = m_now;
  double lasted = 0.0;  // at the current length, not yet in m_time
  std::size_t longest = m_longest;
  double* time = m_time.data();
  std::size_t lengths = m_time.size();
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const double a = arrivals[i];
    while (!m_heap.empty() && m_heap.front() <= a) {
      const double leave = m_heap.front();
      time[m_heap.size()] += lasted + (leave - now);
      lasted = 0.0;
      now = leave;
      std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
      m_heap.pop_back();
    }
    lasted += a - now;
    now = a;
    const double leave = leaves[i];
    if (!(leave > a)) continue;
    const std::size_t before = m_heap.size();
    time[before] += lasted;
    lasted = 0.0;
    m_heap.push_back(leave);
    std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
    const std::size_t waiting = before + 1;
    if (waiting >= lengths) {
      m_time.resize(waiting + waiting / 2 + 64, 0.0);
      time = m_time.data();
      lengths = m_time.size();
    }
    longest = std::max(longest, waiting);
  }
  time[m_heap.size()] += lasted;
  m_now = now;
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
