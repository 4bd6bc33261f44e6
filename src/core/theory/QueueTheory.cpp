#include "core/theory/QueueTheory.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rates per hour, as λ is given.
struct TRates {
  double Lambda = 0.0;
  double Mu = 0.0;     // per busy server
  double Theta = 0.0;  // per waiting vehicle; 0 when nobody abandons
  std::int32_t C = 1;
  std::optional<std::int64_t> K;
};

// erlang:1 and gamma:1 are the exponential law itself.
bool IsMarkovian(const TLaw& law) {
  return law.IsExponential() || ((law.Kind == TLawKind::Erlang || law.Kind == TLawKind::Gamma) && law.Shape == 1.0);
}

bool IsRunnable(const TStationModel& m) {
  const auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
  return positive(m.Lambda) && positive(m.MeanServiceMinutes) && m.Servers >= 1 &&
         (!m.Capacity || *m.Capacity >= m.Servers) && (!m.MeanPatienceMinutes || positive(*m.MeanPatienceMinutes)) &&
         std::isfinite(m.Service.Cv2()) && std::isfinite(m.Arrivals.Cv2());
}

void Set(TTheory& theory, TMeasure m, double value, TTheoryKind kind) {
  theory.Values[m] = value;
  theory.Kinds[m] = kind;
}

// The means of a station that turns nobody away and loses nobody, from its
// wait in queue (hours): Little's law and W = Wq + E[S].
void SetFromWait(TTheory& theory, const TRates& r, double waitHours, TTheoryKind kind) {
  const double serviceHours = 1.0 / r.Mu;
  Set(theory, TMeasure::Wq, 60.0 * waitHours, kind);
  Set(theory, TMeasure::W, 60.0 * (waitHours + serviceHours), kind);
  Set(theory, TMeasure::Lq, r.Lambda * waitHours, kind);
  Set(theory, TMeasure::L, r.Lambda * (waitHours + serviceHours), kind);
  // True of every stable G/G/c without limit or abandonment: all arrivals are
  // served, at λ, and each takes E[S] of one server's time.
  Set(theory, TMeasure::Rho, r.Lambda / (r.C * r.Mu), TTheoryKind::Exact);
  Set(theory, TMeasure::Throughput, r.Lambda, TTheoryKind::Exact);
  Set(theory, TMeasure::PBlock, 0.0, TTheoryKind::Exact);
  Set(theory, TMeasure::PAbandon, 0.0, TTheoryKind::Exact);
}

// Unnormalised sums over the stationary distribution of the number in the
// system: birth λ below K, death min(n, c)μ + max(0, n − c)θ.
struct TChainSums {
  long double Total = 0.0L;
  long double InSystem = 0.0L;  // Σ n p(n)
  long double InQueue = 0.0L;   // Σ (n − c)⁺ p(n)
  long double Busy = 0.0L;      // Σ min(n, c) p(n)
  long double AllBusy = 0.0L;   // Σ p(n), n >= c
  long double Full = 0.0L;      // p(K)

  void Add(std::int64_t n, std::int64_t c, long double p) {
    const auto nn = static_cast<long double>(n);
    Total += p;
    InSystem += nn * p;
    if (n >= c) {
      InQueue += static_cast<long double>(n - c) * p;
      Busy += static_cast<long double>(c) * p;
      AllBusy += p;
    } else {
      Busy += nn * p;
    }
  }
};

// Beyond this many terms the sums would take seconds: no numbers then.
constexpr std::int64_t kMaxTerms = 50'000'000;
// What is left out of each sum, relative to it; long double carries ~1e-19.
constexpr long double kNegligible = 1e-18L;

// The chain's terms taken one by one, outwards from a state whose term is
// known. Started at the most likely state, with p = 1, no term overflows
// whatever c and ρ; since the death rate never falls as n grows, the ratio of
// neighbouring terms shrinks away from that state and the rest of each sum is
// bounded by a geometric series, which says when to stop.
class TChainWalk {
 public:
  explicit TChainWalk(const TRates& r) : R(r), C(r.C), Lambda(r.Lambda) {}

  TChainSums Sums;

  // Adds the states below `from`, whose term is p. False past kMaxTerms.
  bool Down(std::int64_t from, long double p) {
    for (std::int64_t n = from; n > 0; --n) {
      // p(n − 1) = p(n)·d(n)/λ
      const long double ratio = Death(n) / Lambda;
      if (ratio < 1.0L && p * ratio / (1.0L - ratio) < kNegligible * Sums.Total) break;
      p *= ratio;
      if (p == 0.0L) break;
      Sums.Add(n - 1, C, p);
      if (++Terms > kMaxTerms) return false;
    }
    return true;
  }

  // Adds the states above `from`, whose term is p, up to `last` (empty:
  // unbounded). Returns the term at `last`, 0 when the terms became
  // negligible before it, or nothing past kMaxTerms.
  std::optional<long double> Up(std::int64_t from, long double p, std::optional<std::int64_t> last) {
    std::int64_t n = from;
    for (; !last || n < *last; ++n) {
      // p(n + 1) = p(n)·λ/d(n + 1)
      const long double ratio = Lambda / Death(n + 1);
      if (ratio < 1.0L) {
        // Σ_{j>=1} (m + j)·p·ratio^j for the rest of Σ p, Σ n p and Σ (n − c)⁺ p.
        const long double rest = p * ratio / (1.0L - ratio);
        const long double spread = rest / (1.0L - ratio);
        const long double restInSystem = static_cast<long double>(n) * rest + spread;
        const long double restInQueue = static_cast<long double>(std::max<std::int64_t>(0, n - C)) * rest + spread;
        if (rest < kNegligible * Sums.Total && restInSystem < kNegligible * Sums.InSystem &&
            restInQueue < kNegligible * Sums.InQueue) {
          break;
        }
      }
      p *= ratio;
      if (p == 0.0L) break;
      Sums.Add(n + 1, C, p);
      if (R.K && n + 1 == *R.K) Sums.Full = p;
      if (++Terms > kMaxTerms) return std::nullopt;
    }
    return last && n == *last ? p : 0.0L;
  }

 private:
  long double Death(std::int64_t n) const {
    return static_cast<long double>(std::min(n, C)) * R.Mu +
           static_cast<long double>(std::max<std::int64_t>(0, n - C)) * R.Theta;
  }

  const TRates& R;
  const std::int64_t C;
  const long double Lambda;
  std::int64_t Terms = 0;
};

// Σ_{i=0}^{m} q^i and Σ_{i=0}^{m} i·q^i for q = e^(−x), x >= 0, accurate for
// any m and for q at or near 1, where the textbook closed forms cancel.
struct TGeometricSums {
  long double Sum = 0.0L;
  long double Weighted = 0.0L;
};

TGeometricSums GeometricSums(std::int64_t m, long double x) {
  const long double count = static_cast<long double>(m) + 1.0L;
  const long double y = count * x;
  const long double sum = x == 0.0L ? count : std::expm1(-y) / std::expm1(-x);
  // The mean of i is (f(x) − f(y))/x with f(t) = t/(e^t − 1). Where y is
  // small both f are near 1, so the difference is taken from f's series,
  // 1 − t/2 + t²/12 − t⁴/720 + t⁶/30240 (the next term is below 1e-19 of it).
  long double mean = 0.0L;
  if (y < 1e-2L) {
    const long double n2 = count * count;
    const long double x2 = x * x;
    mean = (count - 1.0L) / 2.0L - x * (n2 - 1.0L) / 12.0L + x * x2 * (n2 * n2 - 1.0L) / 720.0L -
           x * x2 * x2 * (n2 * n2 * n2 - 1.0L) / 30240.0L;
  } else {
    const auto f = [](long double t) { return t / std::expm1(t); };
    mean = (f(x) - f(y)) / x;
  }
  return {sum, mean * sum};
}

// Without abandonment the room is finite and the chain's states c to K have
// terms in the ratio r = λ/(cμ): those are summed in closed form, so that a
// room of any size costs nothing, even at r = 1.
std::optional<TChainSums> SumLimitedChain(const TRates& r) {
  const std::int64_t c = r.C;
  const std::int64_t room = *r.K;
  const std::int64_t beyond = room - c;  // states c + 1 .. K
  const long double ratio = static_cast<long double>(r.Lambda) / (static_cast<long double>(r.C) * r.Mu);
  TChainWalk walk(r);
  TChainSums& s = walk.Sums;
  if (ratio <= 1.0L) {
    // The mode lies below c: walk from it to c − 1, then the geometric states
    // from p(c) = p(c − 1)·r upwards.
    const auto top = std::min(c - 1, static_cast<std::int64_t>(std::max(0.0, std::ceil(r.Lambda / r.Mu) - 1.0)));
    s.Add(top, c, 1.0L);
    if (!walk.Down(top, 1.0L)) return std::nullopt;
    const std::optional<long double> below = walk.Up(top, 1.0L, c - 1);
    if (!below) return std::nullopt;
    const long double atC = *below * ratio;
    const long double x = -std::log(ratio);
    const TGeometricSums g = GeometricSums(beyond, x);
    const auto cc = static_cast<long double>(c);
    s.Total += atC * g.Sum;
    s.InSystem += atC * (cc * g.Sum + g.Weighted);
    s.InQueue += atC * g.Weighted;
    s.Busy += atC * cc * g.Sum;
    s.AllBusy += atC * g.Sum;
    s.Full = atC * std::exp(-x * static_cast<long double>(beyond));
  } else {
    // The mode is K: the geometric states from p(K) = 1 downwards, i = K − n,
    // then the walk down from p(c) = r^−(K − c).
    const long double x = std::log(ratio);
    const TGeometricSums g = GeometricSums(beyond, x);
    const long double meanBack = g.Weighted / g.Sum;  // at most (K − c)/2: no cancellation below
    s.Total += g.Sum;
    s.InSystem += (static_cast<long double>(room) - meanBack) * g.Sum;
    s.InQueue += (static_cast<long double>(beyond) - meanBack) * g.Sum;
    s.Busy += static_cast<long double>(c) * g.Sum;
    s.AllBusy += g.Sum;
    s.Full = 1.0L;
    const long double atC = std::exp(-x * static_cast<long double>(beyond));
    if (atC > 0.0L && !walk.Down(c, atC)) return std::nullopt;
  }
  return s;
}

std::optional<TChainSums> SumChain(const TRates& r) {
  if (r.Theta == 0.0) return SumLimitedChain(r);
  // The mode: the first n whose way up is no likelier than its way down.
  const double allServing = r.C * r.Mu;
  double mode = 0.0;
  if (r.Lambda <= allServing) {
    mode = std::max(0.0, std::ceil(r.Lambda / r.Mu) - 1.0);
  } else {
    mode = std::ceil(r.C + (r.Lambda - allServing) / r.Theta) - 1.0;
  }
  if (r.K) mode = std::min(mode, static_cast<double>(*r.K));
  // How far out the mode lies costs nothing; only the terms summed do.
  if (!(mode < 0x1p62)) return std::nullopt;
  const auto top = static_cast<std::int64_t>(mode);

  TChainWalk walk(r);
  walk.Sums.Add(top, r.C, 1.0L);
  if (r.K && top == *r.K) walk.Sums.Full = 1.0L;
  if (!walk.Down(top, 1.0L) || !walk.Up(top, 1.0L, r.K)) return std::nullopt;
  return walk.Sums;
}

void SetFromChain(TTheory& theory, const TRates& r, const TChainSums& s) {
  const auto exact = TTheoryKind::Exact;
  const double pFull = static_cast<double>(s.Full / s.Total);
  const double inSystem = static_cast<double>(s.InSystem / s.Total);
  const double inQueue = static_cast<double>(s.InQueue / s.Total);
  const double busy = static_cast<double>(s.Busy / s.Total);
  // Poisson arrivals see the time averages: the blocked ones find n = K, the
  // admitted ones find n < K, and of those the ones with n >= c wait.
  const double admitted = r.Lambda * (1.0 - pFull);
  Set(theory, TMeasure::W, 60.0 * inSystem / admitted, exact);
  Set(theory, TMeasure::Wq, 60.0 * inQueue / admitted, exact);
  Set(theory, TMeasure::L, inSystem, exact);
  Set(theory, TMeasure::Lq, inQueue, exact);
  Set(theory, TMeasure::Rho, busy / r.C, exact);
  Set(theory, TMeasure::PWait, static_cast<double>((s.AllBusy - s.Full) / (s.Total - s.Full)), exact);
  Set(theory, TMeasure::PBlock, pFull, exact);
  // Each waiting vehicle leaves at rate θ.
  Set(theory, TMeasure::PAbandon, r.Theta * inQueue / r.Lambda, exact);
  Set(theory, TMeasure::Throughput, busy * r.Mu, exact);
}

// Wq of M/M/c in hours; needs λ < cμ.
double ErlangWaitHours(const TRates& r) { return ErlangC(r.C, r.Lambda / r.Mu) / (r.C * r.Mu - r.Lambda); }

}  // namespace

double ErlangB(std::int32_t servers, double offeredLoad) {
  if (std::isnan(offeredLoad)) return kNaN;
  if (servers < 1) return 1.0;
  if (offeredLoad <= 0.0) return 0.0;
  // B stays in [0, 1] at every step, so nothing overflows; once it has
  // underflowed to 0 (a tiny against c) it stays there.
  double b = 1.0;
  for (std::int32_t k = 1; k <= servers && b > 0.0; ++k) b = offeredLoad * b / (k + offeredLoad * b);
  return b;
}

double ErlangC(std::int32_t servers, double offeredLoad) {
  if (std::isnan(offeredLoad)) return kNaN;
  if (servers < 1 || offeredLoad >= servers) return 1.0;
  const double b = ErlangB(servers, offeredLoad);
  const double rho = offeredLoad / servers;
  return b / (1.0 - rho * (1.0 - b));
}

double MmcWaitExceedsProbability(const TStationModel& model, double minutes) {
  if (!IsRunnable(model) || model.Capacity || model.MeanPatienceMinutes || !IsMarkovian(model.Arrivals) ||
      !IsMarkovian(model.Service) || std::isnan(minutes)) {
    return kNaN;
  }
  const double mu = 60.0 / model.MeanServiceMinutes;
  const double spare = model.Servers * mu - model.Lambda;
  if (!(spare > 0.0)) return kNaN;
  if (minutes < 0.0) return 1.0;
  return ErlangC(model.Servers, model.Lambda / mu) * std::exp(-spare * minutes / 60.0);
}

TTheory StationTheory(const TStationModel& model) {
  TTheory theory;
  if (!IsRunnable(model)) {
    theory.Method = "none: not a station that can run (λ, means, c or K out of range)";
    return theory;
  }
  TRates r;
  r.Lambda = model.Lambda;
  r.Mu = 60.0 / model.MeanServiceMinutes;
  r.Theta = model.MeanPatienceMinutes ? 60.0 / *model.MeanPatienceMinutes : 0.0;
  r.C = model.Servers;
  r.K = model.Capacity;
  const bool poisson = IsMarkovian(model.Arrivals);
  const bool markovian = poisson && IsMarkovian(model.Service);
  const bool limited = r.K.has_value();
  const bool impatient = r.Theta > 0.0;
  const double rho = r.Lambda / (r.C * r.Mu);

  if (!limited && !impatient && !(rho < 1.0)) {
    theory.SteadyState = false;
    theory.Method =
        "none: no steady state, ρ = λ/(cμ) >= 1 with unlimited room and no abandonment, so the queue grows without "
        "bound";
    return theory;
  }

  if (markovian && !limited && !impatient) {
    theory.Kind = TTheoryKind::Exact;
    theory.Method = "M/M/c (Erlang C)";
    SetFromWait(theory, r, ErlangWaitHours(r), TTheoryKind::Exact);
    Set(theory, TMeasure::PWait, ErlangC(r.C, r.Lambda / r.Mu), TTheoryKind::Exact);
    return theory;
  }

  if (markovian) {
    if (const auto sums = SumChain(r)) {
      theory.Kind = TTheoryKind::Exact;
      theory.Method = !impatient ? "M/M/c/K (birth–death balance)"
                      : limited  ? "M/M/c/K+M (birth–death with abandonment)"
                                 : "M/M/c+M (birth–death with abandonment)";
      SetFromChain(theory, r, *sums);
    } else {
      theory.Method = "none: the birth–death chain has too many likely states to sum";
    }
    return theory;
  }

  // With room for c only nobody waits: every admitted vehicle is served at
  // once and leaves after E[S], whatever the laws and the patience.
  if (limited && *r.K == r.C) {
    const double serviceMinutes = model.MeanServiceMinutes;
    if (poisson) {
      // Erlang's loss formula does not depend on the service law.
      theory.Kind = TTheoryKind::Exact;
      theory.Method = "M/G/c/c (Erlang B, whatever the service law)";
      const double blocked = ErlangB(r.C, r.Lambda / r.Mu);
      const double carried = r.Lambda * (1.0 - blocked);
      Set(theory, TMeasure::L, carried / r.Mu, TTheoryKind::Exact);
      Set(theory, TMeasure::Rho, carried / (r.Mu * r.C), TTheoryKind::Exact);
      Set(theory, TMeasure::PBlock, blocked, TTheoryKind::Exact);
      Set(theory, TMeasure::Throughput, carried, TTheoryKind::Exact);
    } else {
      theory.Method = "none: G/G/c/c, only that nobody waits";
    }
    Set(theory, TMeasure::W, serviceMinutes, TTheoryKind::Exact);
    Set(theory, TMeasure::Wq, 0.0, TTheoryKind::Exact);
    Set(theory, TMeasure::Lq, 0.0, TTheoryKind::Exact);
    Set(theory, TMeasure::PWait, 0.0, TTheoryKind::Exact);
    Set(theory, TMeasure::PAbandon, 0.0, TTheoryKind::Exact);
    return theory;
  }

  if (!limited && !impatient) {
    const double ca2 = model.Arrivals.Cv2();
    const double cs2 = model.Service.Cv2();
    if (poisson && r.C == 1) {
      // Pollaczek–Khinchine: only the service law's first two moments count.
      theory.Kind = TTheoryKind::Exact;
      theory.Method = "M/G/1 (Pollaczek–Khinchine)";
      SetFromWait(theory, r, rho * (1.0 + cs2) / (2.0 * (1.0 - rho)) / r.Mu, TTheoryKind::Exact);
      // Poisson arrivals find the server busy with probability ρ.
      Set(theory, TMeasure::PWait, rho, TTheoryKind::Exact);
      return theory;
    }
    // Kingman's G/G/1 formula is Allen–Cunneen's at c = 1: M/M/c's wait
    // scaled by the mean of the two squared coefficients of variation.
    theory.Kind = TTheoryKind::Approximation;
    theory.Method = r.C == 1 ? "G/G/1 (Kingman), an approximation" : "G/G/c (Allen–Cunneen), an approximation";
    SetFromWait(theory, r, ErlangWaitHours(r) * (ca2 + cs2) / 2.0, TTheoryKind::Approximation);
    // With Poisson arrivals the share that waits is the time share with all
    // servers busy, which Allen–Cunneen takes from M/M/c; for other arrivals
    // there is no such rule.
    if (poisson) Set(theory, TMeasure::PWait, ErlangC(r.C, r.Lambda / r.Mu), TTheoryKind::Approximation);
    return theory;
  }

  theory.Method = limited ? (impatient ? "none: no formula for general laws with a room limit and impatience"
                                       : "none: no formula for general laws with a room limit")
                          : "none: no formula for general laws with impatience";
  if (!limited) Set(theory, TMeasure::PBlock, 0.0, TTheoryKind::Exact);
  if (!impatient) Set(theory, TMeasure::PAbandon, 0.0, TTheoryKind::Exact);
  return theory;
}

const char* TheoryKindName(TTheoryKind kind) {
  switch (kind) {
    case TTheoryKind::Exact:
      return "exact";
    case TTheoryKind::Approximation:
      return "approximation";
    case TTheoryKind::None:
      return "none";
  }
  return "none";
}
