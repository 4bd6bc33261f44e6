#include "core/day/DayTheory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <boost/math/quadrature/gauss.hpp>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The Poisson terms left out of one uniformization step.
constexpr double kPoissonTail = 1e-13;
// Mass allowed in the top states of the cut chain before it grows: the mass
// beyond the cut is then far below 1e-10.
constexpr double kTopMass = 1e-12;
constexpr std::int64_t kTopStates = 8;
// A state with less probability than this at the edge of the mass is let go:
// even one per edge and sweep term loses far less than 1e-10 in a day.
constexpr double kLiveMass = 1e-18;
// A layer of vehicles at closing booths with less mass than this is merged.
constexpr double kLayerMass = 1e-14;
// Longest Poisson mean of one step: its weights stay well inside double.
constexpr double kMaxStepMean = 50000.0;
// Longest step, in mean services, while vehicles finish at closing booths.
constexpr double kLayerStepServices = 2.0;
// Relative change at which the quadrature of P_wait_over near booth changes stops.
constexpr double kQuadratureChange = 1e-9;
// A change below this share of the period's admitted arrivals is negligible.
constexpr double kQuadratureNegligible = 1e-13;

// erlang:1 and gamma:1 are the exponential law itself.
bool IsMarkovian(const TLaw& law) {
  return law.IsExponential() || ((law.Kind == TLawKind::Erlang || law.Kind == TLawKind::Gamma) && law.Shape == 1.0);
}

// The Poisson(m) weights from First to First + Weights.size() - 1 holding all
// but kPoissonTail of the mass (Fox–Glynn: from the mode outwards, then
// normalised), and Tail[k] = P(N > First + k) for the time integrals.
struct TPoisson {
  std::int64_t First = 0;
  std::vector<double> Weights;
  std::vector<double> Tail;

  void Set(double m) {
    const double mode = std::floor(m);
    const double top = m > 0.0 ? std::exp(-m + mode * std::log(m) - std::lgamma(mode + 1.0)) : 1.0;
    const double floorWeight = kPoissonTail * 1e-3 * top;
    std::vector<double> down;
    double w = top;
    for (double k = mode; k > 0.0;) {
      w *= k / m;
      k -= 1.0;
      if (w < floorWeight) break;
      down.push_back(w);
    }
    First = static_cast<std::int64_t>(mode) - static_cast<std::int64_t>(down.size());
    Weights.assign(down.rbegin(), down.rend());
    w = top;
    for (double k = mode;; k += 1.0) {
      Weights.push_back(w);
      w *= m / (k + 1.0);
      if (w < floorWeight && k >= m) break;
    }
    double sum = 0.0;
    for (double x : Weights) sum += x;
    for (double& x : Weights) x /= sum;
    Tail.assign(Weights.size(), 0.0);
    double tail = 0.0;
    for (std::size_t k = Weights.size(); k-- > 0;) {
      Tail[k] = tail;
      tail += Weights[k];
    }
  }
  std::int64_t Last() const { return First + static_cast<std::int64_t>(Weights.size()) - 1; }
  double Weight(std::int64_t k) const { return k < First ? 0.0 : Weights[static_cast<std::size_t>(k - First)]; }
  double Exceeds(std::int64_t k) const { return k < First ? 1.0 : Tail[static_cast<std::size_t>(k - First)]; }
};

constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

struct TRatesPerMinute {
  double Mu = 0.0;
  double Theta = 0.0;
  std::int64_t K = kUnlimited;
};

// Time integrals of a period, per unit arrival rate where they count arrivals.
struct TPeriodSums {
  double Minutes = 0.0;
  double L = 0.0;
  double Lq = 0.0;
  double Block = 0.0;
  double Admitted = 0.0;
  double AdmittedWait = 0.0;
  double Waiting = 0.0;  // ∫ of the period's own arrivals still waiting
  std::vector<double> WaitingAtEnd;
  double WaitOver = 0.0;  // ∫ of admitted arrivals that will wait longer than the bound
};

// The j-vectors of what arrivals see (Σ over closing layers of p at
// n = j + e + c) for the sweep terms of one step's window, to value them at
// any instant of it afterwards.
struct TSeenTerms {
  double Start = 0.0;  // offset in the period
  double Rate = 0.0;
  std::int64_t First = 0;
  std::size_t Size = 0;
  std::vector<double> Terms;  // term-major, Size each
};

// Σ x[k] and Σ k x[k] over [from, to), in four lanes that the compiler can
// keep in vector registers; k counts in doubles, as integers to 2^53 are
// exact and the conversion from integers has no vector instruction.
std::pair<double, double> Moments(const double* x, std::int64_t from, std::int64_t to) {
  double s0[4] = {}, s1[4] = {}, at[4];
  for (int i = 0; i < 4; ++i) at[i] = static_cast<double>(from + i);
  std::int64_t k = from;
  for (; k + 4 <= to; k += 4)
    for (int i = 0; i < 4; ++i) {
      s0[i] += x[k + i];
      s1[i] += at[i] * x[k + i];
      at[i] += 4.0;
    }
  for (; k < to; ++k) {
    s0[0] += x[k];
    s1[0] += static_cast<double>(k) * x[k];
  }
  return {(s0[0] + s0[1]) + (s0[2] + s0[3]), (s1[0] + s1[1]) + (s1[2] + s1[3])};
}

// The day's chain: p over (n, e), n vehicles present and e of them at closing
// booths, stored as layers e = 0 .. Layers - 1 of N states each; and w, the
// period's own admitted arrivals still waiting, by the vehicles j ahead of
// them. One uniformization step moves both: w is fed by p as vehicles arrive.
class TDayChain {
 public:
  TDayChain(const TRatesPerMinute& r, std::int64_t n, std::int64_t initial)
      : m_r(r), m_n(n), m_maxN(n), m_cap(r.K == kUnlimited ? kUnlimited : r.K + 1) {
    m_p.assign(static_cast<std::size_t>(m_n), 0.0);
    m_p[static_cast<std::size_t>(initial)] = 1.0;
    m_w.assign(static_cast<std::size_t>(m_n), 0.0);
  }

  std::int64_t N() const { return m_n; }
  std::int64_t MaxN() const { return m_maxN; }
  std::int64_t Layers() const { return m_layers; }
  const std::vector<double>& P() const { return m_p; }
  std::vector<double>& W() { return m_w; }

  void SetPeriod(double lambdaPerMinute, std::int32_t servers) {
    m_lambda = lambdaPerMinute;
    // Fewer booths: the idle ones close first; the busy ones beyond the new
    // count finish their vehicle as closing booths.
    if (servers < m_c && m_started) {
      const std::int64_t add = m_c - servers;
      std::vector<double> q(static_cast<std::size_t>((m_layers + add) * m_n), 0.0);
      for (std::int64_t e = 0; e < m_layers; ++e)
        for (std::int64_t n = e; n < m_n; ++n) {
          const std::int64_t busy = std::min<std::int64_t>(n - e, m_c);
          const std::int64_t e2 = e + std::max<std::int64_t>(0, busy - servers);
          q[static_cast<std::size_t>(e2 * m_n + n)] += At(e, n);
        }
      m_p.swap(q);
      m_layers += add;
      MergeLayers();
    }
    m_c = servers;
    m_started = true;
    m_dirty = true;
  }

  // Advances p and w by h minutes, adding the time integrals to sums, and
  // appends the curve's points at the offsets in (0, h) given. One Poisson
  // sweep serves them all: a point needs only scalars of each P^k p. Grows
  // the cut (without a room limit) and repeats the sweep when mass reaches
  // the top states.
  void Advance(double h, TPeriodSums& sums, double start, const std::vector<double>& offsets,
               std::vector<TDayTheoryPoint>& points) {
    double done = 0.0;
    std::size_t first = 0;
    while (done < h) {
      if (m_dirty) Prepare();
      double step = std::min(h - done, kMaxStepMean / m_rate);
      // Closing-booth layers merge only between steps: short steps let them
      // go soon after the booths close.
      if (m_layers > 1) step = std::min(step, kLayerStepServices / m_r.Mu);
      std::size_t last = first;
      while (last < offsets.size() && offsets[last] < done + step) ++last;
      const std::vector<double> p0 = m_p, w0 = m_w, seen0 = m_seenBefore;
      const std::size_t steps0 = m_seen.size();
      const TPeriodSums s0 = sums;
      if (!Step(done, step, sums)) {
        m_p = p0;
        m_w = w0;
        m_seenBefore = seen0;
        m_seen.resize(steps0);
        sums = s0;
        Grow();
        continue;
      }
      for (std::size_t i = first; i < last; ++i)
        points.push_back(PointFromSweep(start + offsets[i], offsets[i] - done));
      MergeLayers();
      first = last;
      done += step;
    }
  }

  // Asks the next Advance to keep what arrivals see: its integral over
  // offsets [0, until), and enough to value it at any offset from until on.
  void KeepSeen(double until) {
    m_seenOn = true;
    m_seenUntil = until;
    m_seenBefore.assign(static_cast<std::size_t>(m_n), 0.0);
    m_seen.clear();
  }
  const std::vector<double>& SeenBefore() const { return m_seenBefore; }
  // What arrivals see at an offset of the last Advance, from its kept terms.
  std::vector<double> SeenAt(double offset) const {
    std::vector<double> a(static_cast<std::size_t>(m_n), 0.0);
    const auto it =
        std::find_if(m_seen.rbegin(), m_seen.rend(), [&](const TSeenTerms& s) { return s.Start <= offset; });
    if (it == m_seen.rend()) return a;
    TPoisson poisson;
    poisson.Set(it->Rate * (offset - it->Start));
    const auto count = static_cast<std::int64_t>(it->Terms.size() / std::max<std::size_t>(1, it->Size));
    for (std::int64_t k = std::max(poisson.First, it->First); k <= std::min(poisson.Last(), it->First + count - 1);
         ++k) {
      const double w = poisson.Weight(k);
      const double* x = it->Terms.data() + (k - it->First) * static_cast<std::int64_t>(it->Size);
      for (std::size_t j = 0; j < it->Size; ++j) a[j] += w * x[j];
    }
    return a;
  }

  TDayTheoryPoint Point(double minutes) const {
    TDayTheoryPoint point;
    point.Minutes = minutes;
    double mass = 0.0;
    for (std::int64_t e = 0; e < m_layers; ++e)
      for (std::int64_t n = e; n < m_n; ++n) {
        const double p = At(e, n);
        point.L += static_cast<double>(n) * p;
        point.Lq += static_cast<double>(Waiting(n, e)) * p;
        if (n >= m_r.K) point.PBlock += p;
        if (AllBusy(n, e)) point.PAllBusy += p;
        mass += p;
      }
    point.Mass = mass;
    return point;
  }

  // The expected time to empty with no more arrivals and c booths open:
  // every move lowers n, so one sweep up n solves the first-passage sums.
  double ClearMinutes(std::int32_t c) const {
    std::vector<double> t(static_cast<std::size_t>(m_layers * m_n), 0.0);
    const auto T = [&](std::int64_t e, std::int64_t n) -> double& { return t[static_cast<std::size_t>(e * m_n + n)]; };
    double mean = 0.0;
    for (std::int64_t n = 1; n < m_n; ++n)
      for (std::int64_t e = 0; e < m_layers && e <= n; ++e) {
        const double close = static_cast<double>(e) * m_r.Mu;
        const double open = static_cast<double>(std::min<std::int64_t>(n - e, c)) * m_r.Mu +
                            static_cast<double>(std::max<std::int64_t>(0, n - e - c)) * m_r.Theta;
        const double rate = close + open;
        double v = std::numeric_limits<double>::infinity();
        if (rate > 0.0)
          v = (1.0 + (e > 0 ? close * T(e - 1, n - 1) : 0.0) + (open > 0.0 ? open * T(e, n - 1) : 0.0)) / rate;
        T(e, n) = v;
        if (At(e, n) > 0.0) mean += At(e, n) * v;
      }
    return mean;
  }

  std::int64_t Waiting(std::int64_t n, std::int64_t e) const { return std::max<std::int64_t>(0, n - e - m_c); }
  bool AllBusy(std::int64_t n, std::int64_t e) const { return n - e >= m_c; }
  double At(std::int64_t e, std::int64_t n) const { return m_p[static_cast<std::size_t>(e * m_n + n)]; }

 private:
  void Prepare() {
    const auto size = static_cast<std::size_t>(m_layers * m_n);
    m_up.assign(size, 0.0);
    m_open.assign(size, 0.0);
    m_stay.assign(size, 1.0);
    double rate = 0.0;
    for (std::int64_t e = 0; e < m_layers; ++e)
      for (std::int64_t n = e; n < m_n; ++n) {
        const std::int64_t i = e * m_n + n;
        const std::int64_t inService = std::min<std::int64_t>(n - e, m_c);
        const double up = (n + 1 < m_n && n < m_r.K) ? m_lambda : 0.0;
        const double open = static_cast<double>(inService) * m_r.Mu + static_cast<double>(Waiting(n, e)) * m_r.Theta;
        const double total = up + open + static_cast<double>(e) * m_r.Mu;
        rate = std::max(rate, total);
        m_up[i] = up;
        m_open[i] = open;
        m_stay[i] = total;
      }
    m_wDown.assign(static_cast<std::size_t>(m_n), 0.0);
    m_wStay.assign(static_cast<std::size_t>(m_n), 0.0);
    for (std::int64_t j = 0; j < m_n; ++j) {
      m_wDown[j] = m_c * m_r.Mu + static_cast<double>(j) * m_r.Theta;
      rate = std::max(rate, m_wDown[j] + m_r.Theta);
    }
    m_rate = std::max(rate, 1e-9);
    const double inv = 1.0 / m_rate;
    for (std::size_t i = 0; i < size; ++i) {
      m_up[i] *= inv;
      m_open[i] *= inv;
      m_stay[i] = 1.0 - m_stay[i] * inv;
    }
    for (std::int64_t j = 0; j < m_n; ++j) {
      m_wStay[j] = 1.0 - (m_wDown[j] + m_r.Theta) * inv;
      m_wDown[j] *= inv;
    }
    m_closeOne = m_r.Mu * inv;
    m_q.assign(size, 0.0);
    m_qLo.assign(static_cast<std::size_t>(m_layers), 0);
    m_qHi.assign(static_cast<std::size_t>(m_layers), 0);
    FindRanges();
    m_wq.assign(static_cast<std::size_t>(m_n), 0.0);
    m_dirty = false;
  }

  // x ← x(I + M/Λ), and the functionals of the x it started from.
  void Multiply(double weightTime, TPeriodSums& sums) {
    const std::int64_t n = m_n;
    double l = 0.0, lq = 0.0, block = 0.0, adm = 0.0, wait = 0.0, busy = 0.0, mass = 0.0;
    for (std::int64_t e = 0; e < m_layers; ++e) {
      const double* p = m_p.data() + e * n;
      const double* above = e + 1 < m_layers ? m_p.data() + (e + 1) * n : nullptr;
      const double* up = m_up.data() + e * n;
      const double* open = m_open.data() + e * n;
      const double* stay = m_stay.data() + e * n;
      double* q = m_q.data() + e * n;
      const double close = static_cast<double>(e + 1) * m_closeOne;
      // The functionals are sums over ranges of n: no per-state tables.
      const std::int64_t busyFrom = std::min<std::int64_t>(n, e + m_c);
      // Only the states that p and the layer above reach move.
      const std::int64_t lo = m_lo[e], hi = m_hi[e];
      std::int64_t from = lo < hi ? lo - 1 : n, to = lo < hi ? hi + 1 : e;
      if (above && m_lo[e + 1] < m_hi[e + 1]) {
        from = std::min(from, m_lo[e + 1] - 1);
        to = std::max(to, m_hi[e + 1] - 1);
      }
      from = std::max(from, e);
      to = std::min(to, n);
      if (from >= to) from = to = e;
      // The ends of the layer apart, so that the rest runs without branches.
      const auto edge = [&](std::int64_t k) {
        double v = stay[k] * p[k];
        if (k > e) v += up[k - 1] * p[k - 1];
        if (k + 1 < n) v += open[k + 1] * p[k + 1] + (above ? close * above[k + 1] : 0.0);
        q[k] = v;
      };
      const std::int64_t inFrom = std::max(from, e + 1), inTo = std::min(to, n - 1);
      if (from < to && from < inFrom) edge(from);
      if (from < to && to > inTo && to - 1 != from) edge(to - 1);
      if (above)
        for (std::int64_t k = inFrom; k < inTo; ++k)
          q[k] = stay[k] * p[k] + up[k - 1] * p[k - 1] + open[k + 1] * p[k + 1] + close * above[k + 1];
      else
        for (std::int64_t k = inFrom; k < inTo; ++k)
          q[k] = stay[k] * p[k] + up[k - 1] * p[k - 1] + open[k + 1] * p[k + 1];
      // States whose probability is below kLiveMass leave the range, so that
      // the range follows the mass instead of spreading one state a term.
      while (from < to && q[from] < kLiveMass) q[from++] = 0.0;
      while (to > from && q[to - 1] < kLiveMass) q[--to] = 0.0;
      for (std::int64_t k = m_qLo[e]; k < std::min(m_qHi[e], from); ++k) q[k] = 0.0;
      for (std::int64_t k = std::max(m_qLo[e], to); k < m_qHi[e]; ++k) q[k] = 0.0;
      m_qLo[e] = from;
      m_qHi[e] = to;
      const std::int64_t split = std::clamp(busyFrom, lo, std::max(lo, hi));
      const auto [freeMass, freeL] = Moments(p, lo, split);
      const auto [layerBusy, busyL] = Moments(p, split, std::max(lo, hi));
      const double layerMass = freeMass + layerBusy, layerL = freeL + busyL;
      const double layerLq = busyL - static_cast<double>(busyFrom) * layerBusy;
      const double full = m_r.K < n ? p[m_r.K] : 0.0;
      mass += layerMass;
      l += layerL;
      lq += layerLq;
      block += full;
      adm += layerMass - full;
      busy += layerBusy;
      wait += layerBusy - (m_r.K >= busyFrom ? full : 0.0);
    }
    // Admitted arrivals that find every open booth busy join w behind j.
    // w only moves down: beyond the longest line fed so far it stays zero.
    double waiting = 0.0;
    for (std::int64_t j = 0; j < std::max(m_wHi, m_wqHi); ++j) {
      waiting += m_w[j];
      double v = m_wStay[j] * m_w[j];
      if (j + 1 < n) v += m_wDown[j + 1] * m_w[j + 1];
      m_wq[j] = v;
    }
    const double inv = 1.0 / m_rate;
    m_wqHi = m_wHi;
    for (std::int64_t e = 0; e < m_layers; ++e) {
      const std::int64_t from = std::max(m_lo[e], e + m_c), to = std::min({m_hi[e], n, m_r.K});
      for (std::int64_t k = from; k < to; ++k) m_wq[k - e - m_c] += inv * m_p[static_cast<std::size_t>(e * n + k)];
      if (from < to) m_wqHi = std::max(m_wqHi, to - e - m_c);
    }
    sums.L += weightTime * l;
    sums.Lq += weightTime * lq;
    sums.Block += weightTime * block;
    sums.Admitted += weightTime * adm;
    sums.AdmittedWait += weightTime * wait;
    sums.Waiting += weightTime * waiting;
    m_sweep.push_back({l, lq, block, busy, mass});
    m_p.swap(m_q);
    m_lo.swap(m_qLo);
    m_hi.swap(m_qHi);
    m_w.swap(m_wq);
    std::swap(m_wHi, m_wqHi);
  }

  // The range of each layer of p outside which it is zero.
  void FindRanges() {
    m_lo.assign(static_cast<std::size_t>(m_layers), 0);
    m_hi.assign(static_cast<std::size_t>(m_layers), 0);
    for (std::int64_t e = 0; e < m_layers; ++e) {
      std::int64_t lo = e, hi = m_n;
      while (lo < hi && At(e, lo) == 0.0) ++lo;
      while (hi > lo && At(e, hi - 1) == 0.0) --hi;
      m_lo[e] = lo;
      m_hi[e] = hi;
    }
  }

  // False when the cut is too near the mass; p and w are then spoilt.
  bool Step(double done, double h, TPeriodSums& sums) {
    m_poisson.Set(m_rate * h);
    const std::size_t size = m_p.size();
    m_accP.assign(size, 0.0);
    m_accW.assign(m_w.size(), 0.0);
    // What the buffer for the next w holds is not known here.
    m_wHi = static_cast<std::int64_t>(m_w.size());
    while (m_wHi > 0 && m_w[m_wHi - 1] == 0.0) --m_wHi;
    m_wqHi = static_cast<std::int64_t>(m_wq.size());
    m_sweep.clear();
    const double inv = 1.0 / m_rate;
    // What arrivals see: integrated before m_seenUntil, kept term by term after.
    const double before = m_seenOn ? std::clamp(m_seenUntil - done, 0.0, h) : 0.0;
    const bool keep = m_seenOn && m_seenUntil - done < h;
    if (before > 0.0) m_beforePoisson.Set(m_rate * before);
    TSeenTerms* kept = nullptr;
    if (keep) {
      TPoisson from;
      from.Set(m_rate * std::max(0.0, m_seenUntil - done));
      m_seen.push_back({done, m_rate, from.First, static_cast<std::size_t>(m_n), {}});
      kept = &m_seen.back();
    }
    for (std::int64_t k = 0; k <= m_poisson.Last(); ++k) {
      const bool integrate = before > 0.0 && k <= m_beforePoisson.Last();
      if (integrate || (kept && k >= kept->First)) {
        Seen(m_seenTerm);
        if (integrate) {
          const double tail = inv * m_beforePoisson.Exceeds(k);
          for (std::size_t j = 0; j < m_seenTerm.size(); ++j) m_seenBefore[j] += tail * m_seenTerm[j];
        }
        if (kept && k >= kept->First) kept->Terms.insert(kept->Terms.end(), m_seenTerm.begin(), m_seenTerm.end());
      }
      const double weight = m_poisson.Weight(k);
      if (weight > 0.0) {
        for (std::int64_t e = 0; e < m_layers; ++e)
          for (std::int64_t i = e * m_n + m_lo[e]; i < e * m_n + m_hi[e]; ++i) m_accP[i] += weight * m_p[i];
        for (std::int64_t i = 0; i < m_wHi; ++i) m_accW[i] += weight * m_w[i];
      }
      if (m_n < m_cap && TopMass() > kTopMass) return false;
      Multiply(inv * m_poisson.Exceeds(k), sums);
    }
    m_p.swap(m_accP);
    m_w.swap(m_accW);
    FindRanges();
    sums.Minutes += h;
    return true;
  }

  // By j ahead, the admitted states an arrival waits in.
  void Seen(std::vector<double>& a) const {
    a.assign(static_cast<std::size_t>(m_n), 0.0);
    const std::int64_t top = std::min(m_n, m_r.K);
    for (std::int64_t e = 0; e < m_layers; ++e) {
      const double* p = m_p.data() + e * m_n;
      for (std::int64_t n = e + m_c; n < top; ++n) a[static_cast<std::size_t>(n - e - m_c)] += p[n];
    }
  }

  TDayTheoryPoint PointFromSweep(double minutes, double h) {
    m_pointPoisson.Set(m_rate * h);
    TDayTheoryPoint point;
    point.Minutes = minutes;
    point.Mass = 0.0;
    for (std::int64_t k = m_pointPoisson.First; k <= m_pointPoisson.Last(); ++k) {
      const double w = m_pointPoisson.Weight(k);
      const auto& f = m_sweep[static_cast<std::size_t>(std::min(k, static_cast<std::int64_t>(m_sweep.size()) - 1))];
      point.L += w * f[0];
      point.Lq += w * f[1];
      point.PBlock += w * f[2];
      point.PAllBusy += w * f[3];
      point.Mass += w * f[4];
    }
    return point;
  }

  double TopMass() const {
    double s = 0.0;
    for (std::int64_t e = 0; e < m_layers; ++e)
      for (std::int64_t n = std::max(e, m_n - kTopStates); n < m_n; ++n) s += At(e, n);
    return s;
  }

  void Grow() {
    const std::int64_t n2 = std::min(m_cap, m_n + std::max<std::int64_t>(64, m_n / 2));
    std::vector<double> q(static_cast<std::size_t>(m_layers * n2), 0.0);
    for (std::int64_t e = 0; e < m_layers; ++e) std::copy_n(m_p.begin() + e * m_n, m_n, q.begin() + e * n2);
    m_p.swap(q);
    m_w.resize(static_cast<std::size_t>(n2), 0.0);
    if (m_seenOn) m_seenBefore.resize(static_cast<std::size_t>(n2), 0.0);
    m_n = n2;
    m_maxN = std::max(m_maxN, m_n);
    m_dirty = true;
  }

  // A top layer with negligible mass is moved one layer down, to the same
  // n: the mass stays whole and the chain narrows.
  void MergeLayers() {
    while (m_layers > 1) {
      const std::int64_t e = m_layers - 1;
      double mass = 0.0;
      for (std::int64_t n = e; n < m_n; ++n) mass += At(e, n);
      if (mass >= kLayerMass) break;
      for (std::int64_t n = e; n < m_n; ++n)
        m_p[static_cast<std::size_t>((e - 1) * m_n + n)] += m_p[static_cast<std::size_t>(e * m_n + n)];
      m_layers = e;
      m_p.resize(static_cast<std::size_t>(m_layers * m_n));
      m_dirty = true;
    }
  }

  TRatesPerMinute m_r;
  std::int64_t m_n = 0;
  std::int64_t m_maxN = 0;
  std::int64_t m_cap = kUnlimited;
  std::int64_t m_layers = 1;
  std::int32_t m_c = 0;
  double m_lambda = 0.0;
  bool m_started = false;
  bool m_dirty = true;
  double m_rate = 1.0;
  double m_closeOne = 0.0;
  std::vector<double> m_p, m_w, m_q, m_wq, m_accP, m_accW;
  // Per layer, [lo, hi) of the states of p and of q that may hold mass.
  std::vector<std::int64_t> m_lo, m_hi, m_qLo, m_qHi;
  // The states of w and of the buffer for the next w that may be nonzero.
  std::int64_t m_wHi = 0, m_wqHi = 0;
  std::vector<double> m_up, m_open, m_stay, m_wDown, m_wStay;
  // L, Lq, P_block, P_all_busy and the mass of each P^k p of the last sweep.
  std::vector<std::array<double, 5>> m_sweep;
  TPoisson m_poisson, m_pointPoisson, m_beforePoisson;
  bool m_seenOn = false;
  double m_seenUntil = 0.0;
  std::vector<double> m_seenBefore, m_seenTerm;
  std::vector<TSeenTerms> m_seen;
};

}  // namespace

namespace {

// What a vehicle waiting with j ahead of it can still expect, from some time
// to the day's end and after: its remaining wait V, the chance A that it
// abandons, and the chance S that it is still waiting when the day ends.
struct TTagged {
  std::vector<double> V, A, S;
};

// After the day: booths fixed, closed forms up the line.
TTagged TaggedAfterDay(std::int64_t size, std::int32_t c, const TRatesPerMinute& r) {
  TTagged t;
  t.V.assign(static_cast<std::size_t>(size), 0.0);
  t.A.assign(static_cast<std::size_t>(size), 0.0);
  t.S.assign(static_cast<std::size_t>(size), 1.0);
  double v = 0.0, a = 0.0;
  for (std::int64_t j = 0; j < size; ++j) {
    const double ahead = c * r.Mu + static_cast<double>(j) * r.Theta;
    const double rate = ahead + r.Theta;
    if (rate <= 0.0) {
      v = std::numeric_limits<double>::infinity();
    } else {
      v = (1.0 + ahead * v) / rate;
      a = (r.Theta + ahead * a) / rate;
    }
    t.V[j] = v;
    t.A[j] = a;
  }
  return t;
}

// Booths opening by d take the first d waiting: those j ahead move up by d,
// and those with fewer ahead start service.
void OpenBooths(std::vector<double>& x, std::int32_t d) {
  if (d <= 0) return;
  for (std::size_t j = x.size(); j-- > 0;) x[j] = j >= static_cast<std::size_t>(d) ? x[j - d] : 0.0;
}

void OpenBooths(TTagged& t, std::int32_t d) {
  for (auto* v : {&t.V, &t.A, &t.S}) OpenBooths(*v, d);
}

// The tagged vehicle's chain with c booths, uniformized: j → j − 1 as one
// ahead leaves, out of the queue on service (from j = 0) or its own leaving.
struct TTaggedKernel {
  double Rate = 0.0;
  std::vector<double> Stay, Down;

  TTaggedKernel(std::size_t size, std::int32_t c, const TRatesPerMinute& r) : Stay(size), Down(size) {
    Rate = std::max(c * r.Mu + static_cast<double>(size) * r.Theta, 1e-9);
    for (std::size_t j = 0; j < size; ++j) {
      Down[j] = (c * r.Mu + static_cast<double>(j) * r.Theta) / Rate;
      Stay[j] = 1.0 - (c * r.Mu + static_cast<double>(j + 1) * r.Theta) / Rate;
    }
  }
  // next = P v, v valued on the states the chain moves to.
  void Apply(const std::vector<double>& v, std::vector<double>& next) const {
    if (v.empty()) return;
    next[0] = Stay[0] * v[0];
    for (std::size_t j = 1; j < v.size(); ++j) next[j] = Stay[j] * v[j] + Down[j] * v[j - 1];
  }
};

// P(still waiting h minutes on) by j ahead, from x at h minutes on, c booths.
void StillWaiting(std::vector<double>& x, std::int32_t c, double h, const TRatesPerMinute& r) {
  const TTaggedKernel kernel(x.size(), c, r);
  TPoisson poisson;
  std::vector<double> acc(x.size()), next(x.size());
  while (h > 0.0) {
    const double step = std::min(h, kMaxStepMean / kernel.Rate);
    poisson.Set(kernel.Rate * step);
    std::fill(acc.begin(), acc.end(), 0.0);
    for (std::int64_t k = 0; k <= poisson.Last(); ++k) {
      const double w = poisson.Weight(k);
      for (std::size_t j = 0; j < x.size(); ++j) acc[j] += w * x[j];
      if (k == poisson.Last()) break;
      kernel.Apply(x, next);
      x.swap(next);
    }
    x.swap(acc);
    h -= step;
  }
}

// From the end of h minutes with c booths back to their start, by
// uniformization of the tagged vehicle's own chain.
void TaggedBack(TTagged& t, std::int32_t c, double h, const TRatesPerMinute& r) {
  const std::size_t size = t.V.size();
  const TTaggedKernel kernel(size, c, r);
  const double rate = kernel.Rate;
  TPoisson poisson;
  std::vector<double> next(size);
  while (h > 0.0) {
    const double step = std::min(h, kMaxStepMean / rate);
    poisson.Set(rate * step);
    std::array<std::vector<double>, 4> acc;
    for (auto& a : acc) a.assign(size, 0.0);
    std::array<std::vector<double>, 4> x{t.V, t.A, t.S, std::vector<double>(size, 1.0)};
    std::vector<double> reward(size, 0.0);
    for (std::int64_t k = 0; k <= poisson.Last(); ++k) {
      const double w = poisson.Weight(k);
      if (w > 0.0)
        for (int i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < x[i].size(); ++j) acc[i][j] += w * x[i][j];
      const double tail = poisson.Exceeds(k) / rate;
      for (std::size_t j = 0; j < size; ++j) reward[j] += tail * x[3][j];
      if (k == poisson.Last()) break;
      for (auto& v : x) {
        if (v.empty()) continue;
        kernel.Apply(v, next);
        v.swap(next);
      }
    }
    for (std::size_t j = 0; j < size; ++j) {
      t.V[j] = acc[0][j] + reward[j];
      t.A[j] = acc[1][j] + r.Theta * reward[j];
      if (!t.S.empty()) t.S[j] = acc[2][j];
    }
    h -= step;
  }
}

// The booths open from each time on, equal neighbours merged; the last
// entry is after the day.
struct TBoothsFrom {
  double From = 0.0;
  std::int32_t Servers = 0;
};

std::vector<TBoothsFrom> BoothPlan(const TDayModel& model) {
  std::vector<TBoothsFrom> plan;
  const auto add = [&](double from, std::int32_t servers) {
    if (plan.empty() || plan.back().Servers != servers) plan.push_back({from, servers});
  };
  for (const auto& p : model.Periods) add(p.StartMinutes, p.Servers);
  add(model.EndMinutes(), model.ServersAfterEnd());
  return plan;
}

// P(still waiting at s + wait) by j ahead at s, across the booth changes.
std::vector<double> StillWaitingFrom(const std::vector<TBoothsFrom>& plan, double s, double wait, std::size_t size,
                                     const TRatesPerMinute& r) {
  std::vector<double> x(size, 1.0);
  const double end = s + wait;
  for (std::size_t i = plan.size(); i-- > 0;) {
    const double from = plan[i].From;
    if (from >= end) continue;
    const double to = i + 1 < plan.size() ? std::min(plan[i + 1].From, end) : end;
    StillWaiting(x, plan[i].Servers, to - std::max(from, s), r);
    if (from <= s || i == 0) break;
    OpenBooths(x, plan[i].Servers - plan[i - 1].Servers);
  }
  return x;
}

// Composite Gauss–Legendre, panels doubled until the sum settles, or moves
// by less than negligible (what a sum far below the measure's scale needs).
template <typename F>
double Integrate(const F& f, double a, double b, double negligible) {
  using TRule = boost::math::quadrature::gauss<double, 10>;
  double previous = TRule::integrate(f, a, b);
  for (int panels = 2; panels <= 1024; panels *= 2) {
    const double width = (b - a) / panels;
    double sum = 0.0;
    for (int k = 0; k < panels; ++k) sum += TRule::integrate(f, a + k * width, a + (k + 1) * width);
    if (std::abs(sum - previous) <= std::max(kQuadratureChange * std::abs(sum), negligible)) return sum;
    previous = sum;
  }
  return previous;
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != 0.0) s += a[i] * b[i];
  return s;
}

void SetMeasure(TByDayMeasure<double>& values, TByDayMeasure<TTheoryKind>& kinds, TDayMeasure m, double v,
                TTheoryKind kind) {
  values[m] = v;
  kinds[m] = std::isnan(v) ? TTheoryKind::None : kind;
}

TByDayMeasure<double> NaNs() {
  TByDayMeasure<double> v{};
  v.fill(kNaN);
  return v;
}

TByDayMeasure<TTheoryKind> Nones() {
  TByDayMeasure<TTheoryKind> k{};
  k.fill(TTheoryKind::None);
  return k;
}

void FillStationary(const TDayModel& model, TDayTheory& t) {
  for (std::size_t i = 0; i < model.Periods.size(); ++i) {
    auto& v = t.Stationary[i];
    auto& k = t.StationaryKinds[i];
    v = NaNs();
    k = Nones();
    SetMeasure(v, k, TDayMeasure::Arrivals, model.Periods[i].Lambda * model.Periods[i].Minutes() / 60.0,
               TTheoryKind::Exact);
    const TTheory theory = StationTheory(model.PeriodStation(i), false);
    const std::pair<TDayMeasure, TMeasure> map[] = {{TDayMeasure::W, TMeasure::W},
                                                    {TDayMeasure::Wq, TMeasure::Wq},
                                                    {TDayMeasure::PWait, TMeasure::PWait},
                                                    {TDayMeasure::PBlock, TMeasure::PBlock},
                                                    {TDayMeasure::PAbandon, TMeasure::PAbandon},
                                                    {TDayMeasure::L, TMeasure::L},
                                                    {TDayMeasure::Lq, TMeasure::Lq}};
    for (const auto& [day, station] : map) SetMeasure(v, k, day, theory.Values[station], TTheoryKind::Approximation);
  }
}

// Whole-day means from the periods': weights are admitted arrivals for the
// times and P_wait, arrivals for the shares of arrivals, minutes for L, Lq.
void FillDay(const TDayModel& model, TDayTheory& t, const std::vector<TPeriodSums>& sums,
             const std::vector<double>& lambdas) {
  t.Day = NaNs();
  t.DayKinds = Nones();
  double arrivals = 0.0, admitted = 0.0, minutes = 0.0;
  double w = 0.0, wq = 0.0, wait = 0.0, block = 0.0, abandon = 0.0, l = 0.0, lq = 0.0, over = 0.0;
  TTheoryKind kind = TTheoryKind::Exact;
  for (std::size_t i = 0; i < model.Periods.size(); ++i) {
    const auto& p = t.Periods[i];
    const double arr = lambdas[i] * sums[i].Minutes;
    const double adm = lambdas[i] * sums[i].Admitted;
    arrivals += p[TDayMeasure::Arrivals];
    minutes += sums[i].Minutes;
    l += sums[i].L;
    lq += sums[i].Lq;
    if (arr <= 0.0) continue;
    admitted += adm;
    w += adm * p[TDayMeasure::W];
    wq += adm * p[TDayMeasure::Wq];
    wait += adm * p[TDayMeasure::PWait];
    over += adm * p[TDayMeasure::PWaitOver];
    block += arr * p[TDayMeasure::PBlock];
    abandon += arr * p[TDayMeasure::PAbandon];
    if (t.Kinds[i][TDayMeasure::W] == TTheoryKind::Approximation) kind = TTheoryKind::Approximation;
  }
  auto& d = t.Day;
  auto& k = t.DayKinds;
  SetMeasure(d, k, TDayMeasure::Arrivals, arrivals, TTheoryKind::Exact);
  SetMeasure(d, k, TDayMeasure::L, l / minutes, TTheoryKind::Exact);
  SetMeasure(d, k, TDayMeasure::Lq, lq / minutes, TTheoryKind::Exact);
  if (arrivals <= 0.0) return;
  SetMeasure(d, k, TDayMeasure::W, admitted > 0.0 ? w / admitted : kNaN, kind);
  SetMeasure(d, k, TDayMeasure::Wq, admitted > 0.0 ? wq / admitted : kNaN, kind);
  SetMeasure(d, k, TDayMeasure::PWait, admitted > 0.0 ? wait / admitted : kNaN, TTheoryKind::Exact);
  SetMeasure(d, k, TDayMeasure::PBlock, block / arrivals, TTheoryKind::Exact);
  SetMeasure(d, k, TDayMeasure::PAbandon, abandon / arrivals, kind);
  SetMeasure(d, k, TDayMeasure::PWaitOver, admitted > 0.0 ? over / admitted : kNaN, kind);
}

std::vector<double> CurveTimes(const TDayModel& model, double step) {
  std::vector<double> times;
  const double start = model.StartMinutes(), end = model.EndMinutes();
  for (std::int64_t k = 0;; ++k) {
    const double t = start + static_cast<double>(k) * step;
    if (t >= end - 1e-9 * step) break;
    times.push_back(t);
  }
  times.push_back(end);
  return times;
}

}  // namespace

TDayTheory DayTheory(const TDayModel& model, double curveStepMinutes, std::optional<double> waitOverMinutes) {
  CheckDayModel(model);
  if (!(curveStepMinutes > 0.0) || !std::isfinite(curveStepMinutes))
    throw std::invalid_argument("the curve's step must be a positive number of minutes");
  if (waitOverMinutes && !(*waitOverMinutes >= 0.0 && std::isfinite(*waitOverMinutes)))
    throw std::invalid_argument("the wait bound must be a number of minutes >= 0");
  const std::size_t periods = model.Periods.size();
  TDayTheory t;
  t.Periods.assign(periods, NaNs());
  t.Kinds.assign(periods, Nones());
  t.Stationary.resize(periods);
  t.StationaryKinds.resize(periods);
  t.Day = NaNs();
  t.DayKinds = Nones();
  t.ClearMinutes = kNaN;
  FillStationary(model, t);

  if (!IsMarkovian(model.Service)) {
    t.Method = "none: the transient theory needs exponential service";
    for (std::size_t i = 0; i < periods; ++i) {
      auto& v = t.Periods[i];
      auto& k = t.Kinds[i];
      SetMeasure(v, k, TDayMeasure::Arrivals, model.Periods[i].Lambda * model.Periods[i].Minutes() / 60.0,
                 TTheoryKind::Exact);
      if (!model.Capacity) SetMeasure(v, k, TDayMeasure::PBlock, 0.0, TTheoryKind::Exact);
      if (!model.MeanPatienceMinutes) SetMeasure(v, k, TDayMeasure::PAbandon, 0.0, TTheoryKind::Exact);
    }
    double arrivals = 0.0;
    for (const auto& v : t.Periods) arrivals += v[TDayMeasure::Arrivals];
    SetMeasure(t.Day, t.DayKinds, TDayMeasure::Arrivals, arrivals, TTheoryKind::Exact);
    if (!model.Capacity) SetMeasure(t.Day, t.DayKinds, TDayMeasure::PBlock, 0.0, TTheoryKind::Exact);
    if (!model.MeanPatienceMinutes) SetMeasure(t.Day, t.DayKinds, TDayMeasure::PAbandon, 0.0, TTheoryKind::Exact);
    return t;
  }

  TRatesPerMinute r;
  r.Mu = 1.0 / model.MeanServiceMinutes;
  r.Theta = model.MeanPatienceMinutes ? 1.0 / *model.MeanPatienceMinutes : 0.0;
  if (model.Capacity) r.K = *model.Capacity;
  std::int32_t maxServers = 0;
  for (const auto& p : model.Periods) maxServers = std::max(maxServers, p.Servers);
  std::int64_t n0 = model.InitialVehicles + maxServers + 64;
  if (model.Capacity) n0 = std::min(n0, *model.Capacity + 1);
  TDayChain chain(r, n0, model.InitialVehicles);

  // Forward over the day.
  const std::vector<TBoothsFrom> plan = BoothPlan(model);
  const std::vector<double> times = CurveTimes(model, curveStepMinutes);
  std::size_t next = 0;
  std::vector<TPeriodSums> sums(periods);
  std::vector<double> lambdas(periods);
  for (std::size_t i = 0; i < periods; ++i) {
    const auto& period = model.Periods[i];
    lambdas[i] = period.Lambda / 60.0;
    chain.SetPeriod(lambdas[i], period.Servers);
    std::fill(chain.W().begin(), chain.W().end(), 0.0);
    const bool last = i + 1 == periods;
    std::vector<double> offsets;
    if (next < times.size() && times[next] <= period.StartMinutes) t.Curve.push_back(chain.Point(times[next++]));
    for (; next < times.size() && times[next] < period.EndMinutes; ++next)
      offsets.push_back(times[next] - period.StartMinutes);
    // Arrivals whose wait bound ends before the next booth change have one
    // prospect per j; the others are valued one instant at a time.
    double until = period.Minutes();
    if (waitOverMinutes) {
      auto change = std::upper_bound(plan.begin(), plan.end(), period.StartMinutes,
                                     [](double s, const TBoothsFrom& b) { return s < b.From; });
      if (change != plan.end()) until = std::clamp(change->From - *waitOverMinutes - period.StartMinutes, 0.0, until);
      chain.KeepSeen(until);
    }
    chain.Advance(period.Minutes(), sums[i], period.StartMinutes, offsets, t.Curve);
    if (waitOverMinutes) {
      const double wait = *waitOverMinutes, start = period.StartMinutes;
      const auto size = static_cast<std::size_t>(chain.N());
      std::vector<double> g(size, 1.0);
      StillWaiting(g, period.Servers, wait, r);
      sums[i].WaitOver = Dot(chain.SeenBefore(), g);
      // Pieces between the instants where s + wait meets a booth change.
      std::vector<double> cuts{until};
      for (const auto& b : plan)
        if (b.From - wait - start > until && b.From - wait - start < period.Minutes())
          cuts.push_back(b.From - wait - start);
      cuts.push_back(period.Minutes());
      const auto f = [&](double offset) {
        return Dot(chain.SeenAt(offset), StillWaitingFrom(plan, start + offset, wait, size, r));
      };
      for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
        if (cuts[k + 1] > cuts[k])
          sums[i].WaitOver += Integrate(f, cuts[k], cuts[k + 1], kQuadratureNegligible * sums[i].Admitted);
    }
    if (last && next < times.size()) t.Curve.push_back(chain.Point(times[next++]));
    sums[i].WaitingAtEnd = chain.W();
  }
  const std::int32_t after = model.ServersAfterEnd();
  t.ClearMinutes = chain.ClearMinutes(after);
  t.Truncation = chain.MaxN();
  t.EndDistribution.assign(static_cast<std::size_t>(chain.N()), 0.0);
  for (std::int64_t e = 0; e < chain.Layers(); ++e)
    for (std::int64_t n = 0; n < chain.N(); ++n)
      t.EndDistribution[static_cast<std::size_t>(n)] += chain.P()[static_cast<std::size_t>(e * chain.N() + n)];

  // Backward over the day: the tagged vehicle's prospects at each period's end.
  // A prospect at j depends only on those at fewer ahead later on, so each
  // period needs the prospects below the longest line waiting at the end of
  // it or of an earlier one; the rest are dropped as the sweep goes back.
  std::vector<std::size_t> needed(periods, 1);
  for (std::size_t i = 0; i < periods; ++i) {
    const auto& w = sums[i].WaitingAtEnd;
    std::size_t top = w.size();
    while (top > 0 && w[top - 1] == 0.0) --top;
    needed[i] = std::max({needed[i], top, i > 0 ? needed[i - 1] : std::size_t{1}});
  }
  TTagged tagged = TaggedAfterDay(static_cast<std::int64_t>(needed.back()), after, r);
  // Who is still waiting at the day's end matters only when the day stops there.
  if (model.ServeAfterEnd) tagged.S.clear();
  std::int32_t servers = after;
  for (std::size_t i = periods; i-- > 0;) {
    const auto& period = model.Periods[i];
    OpenBooths(tagged, servers - period.Servers);
    servers = period.Servers;
    const auto& s = sums[i];
    auto& v = t.Periods[i];
    auto& k = t.Kinds[i];
    SetMeasure(v, k, TDayMeasure::Arrivals, period.Lambda * period.Minutes() / 60.0, TTheoryKind::Exact);
    SetMeasure(v, k, TDayMeasure::L, s.L / s.Minutes, TTheoryKind::Exact);
    SetMeasure(v, k, TDayMeasure::Lq, s.Lq / s.Minutes, TTheoryKind::Exact);
    if (period.Lambda > 0.0) {
      const double waited = s.Waiting + Dot(s.WaitingAtEnd, tagged.V);
      const double abandoned = r.Theta * s.Waiting + Dot(s.WaitingAtEnd, tagged.A);
      // Without service after the day, those still waiting at its end are
      // counted as if the last booths served them.
      const bool leftOver = !model.ServeAfterEnd && Dot(s.WaitingAtEnd, tagged.S) > 1e-9 * s.Admitted;
      const TTheoryKind kind = leftOver ? TTheoryKind::Approximation : TTheoryKind::Exact;
      const double wq = waited / s.Admitted;
      SetMeasure(v, k, TDayMeasure::Wq, wq, kind);
      SetMeasure(v, k, TDayMeasure::W, wq + (1.0 - abandoned / s.Admitted) * model.MeanServiceMinutes, kind);
      SetMeasure(v, k, TDayMeasure::PAbandon, abandoned / s.Minutes, kind);
      SetMeasure(v, k, TDayMeasure::PWait, s.AdmittedWait / s.Admitted, TTheoryKind::Exact);
      SetMeasure(v, k, TDayMeasure::PBlock, s.Block / s.Minutes, TTheoryKind::Exact);
      if (waitOverMinutes) SetMeasure(v, k, TDayMeasure::PWaitOver, s.WaitOver / s.Admitted, kind);
    }
    if (i == 0) break;
    for (auto* x : {&tagged.V, &tagged.A, &tagged.S})
      if (!x->empty()) x->resize(needed[i - 1]);
    TaggedBack(tagged, period.Servers, period.Minutes(), r);
  }
  FillDay(model, t, sums, lambdas);
  t.Kind = TTheoryKind::Exact;
  t.Method = "M/M/c(t) transient (uniformization), " + (model.Capacity && t.Truncation == *model.Capacity + 1
                                                            ? "room of " + std::to_string(*model.Capacity)
                                                            : "truncated at n = " + std::to_string(t.Truncation));
  return t;
}
