#include "core/theory/QueueTheory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/roots.hpp>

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

TRates RatesOf(const TStationModel& model) {
  TRates r;
  r.Lambda = model.Lambda;
  r.Mu = 60.0 / model.MeanServiceMinutes;
  r.Theta = model.MeanPatienceMinutes ? 60.0 / *model.MeanPatienceMinutes : 0.0;
  r.C = model.Servers;
  r.K = model.Capacity;
  return r;
}

// The birth–death chain's death rate in state n.
long double DeathRate(const TRates& r, std::int64_t n) {
  const std::int64_t c = r.C;
  return static_cast<long double>(std::min(n, c)) * r.Mu +
         static_cast<long double>(std::max<std::int64_t>(0, n - c)) * r.Theta;
}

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
  long double Death(std::int64_t n) const { return DeathRate(R, n); }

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

// The mode of the chain with abandonment: the first n whose way up is no
// likelier than its way down. How far out it lies costs nothing; only the
// terms summed do.
std::optional<std::int64_t> ImpatientChainMode(const TRates& r) {
  const double allServing = r.C * r.Mu;
  double mode = 0.0;
  if (r.Lambda <= allServing) {
    mode = std::max(0.0, std::ceil(r.Lambda / r.Mu) - 1.0);
  } else {
    mode = std::ceil(r.C + (r.Lambda - allServing) / r.Theta) - 1.0;
  }
  if (r.K) mode = std::min(mode, static_cast<double>(*r.K));
  if (!(mode < 0x1p62)) return std::nullopt;
  return static_cast<std::int64_t>(mode);
}

std::optional<TChainSums> SumChain(const TRates& r) {
  if (r.Theta == 0.0) return SumLimitedChain(r);
  const std::optional<std::int64_t> mode = ImpatientChainMode(r);
  if (!mode) return std::nullopt;
  const std::int64_t top = *mode;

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

// ---------------------------------------------------------------------------
// Tails and percentiles.

bool IsMarkovianModel(const TStationModel& m) { return IsMarkovian(m.Arrivals) && IsMarkovian(m.Service); }

// Each likely waiting state costs a few incomplete gamma functions for each
// t: past this many a percentile would take seconds.
constexpr std::int64_t kMaxWaitingStates = std::int64_t{1} << 16;

// Where an admitted arrival finds a station with room K and patient vehicles:
// the share that finds a free server, and the shares that find n >= c and so
// wait for j = n − c + 1 departures. Those are geometric in j, kept as
// logarithms from the likeliest one (`Anchor`) so that no room size
// underflows them; outside [First, Last] they are negligible.
struct TAdmittedShares {
  double NoWait = 1.0;
  std::int64_t First = 1;
  std::int64_t Last = 0;  // below First: nobody waits
  std::int64_t Anchor = 1;
  long double LogAtAnchor = 0.0L;
  long double LogRatio = 0.0L;

  double Share(std::int64_t j) const {
    return static_cast<double>(std::exp(LogAtAnchor + static_cast<long double>(j - Anchor) * LogRatio));
  }
};

// As SumLimitedChain, but over the states below K only.
std::optional<TAdmittedShares> AdmittedShares(const TRates& r) {
  TAdmittedShares s;
  const std::int64_t c = r.C;
  const std::int64_t waiting = *r.K - c;  // j = 1 .. K − c
  if (waiting == 0) return s;
  const long double ratio = static_cast<long double>(r.Lambda) / (static_cast<long double>(r.C) * r.Mu);
  const long double logRatio = std::log(ratio);
  const long double x = std::abs(logRatio);
  TChainWalk walk(r);
  long double atAnchor = 1.0L;  // on the walk's scale
  if (ratio <= 1.0L) {
    const auto top = std::min(c - 1, static_cast<std::int64_t>(std::max(0.0, std::ceil(r.Lambda / r.Mu) - 1.0)));
    walk.Sums.Add(top, c, 1.0L);
    if (!walk.Down(top, 1.0L)) return std::nullopt;
    const std::optional<long double> below = walk.Up(top, 1.0L, c - 1);
    if (!below) return std::nullopt;
    atAnchor = *below * ratio;
    s.Anchor = 1;
  } else {
    // The likeliest state is K − 1; the walk below c starts from p(c).
    const long double atC = std::exp(-x * static_cast<long double>(waiting - 1));
    if (atC > 0.0L && !walk.Down(c, atC)) return std::nullopt;
    s.Anchor = waiting;
  }
  const long double waitingMass = atAnchor * GeometricSums(waiting - 1, x).Sum;
  const long double total = walk.Sums.Total + waitingMass;
  s.NoWait = static_cast<double>(walk.Sums.Total / total);
  if (!(atAnchor > 0.0L)) return s;
  s.LogAtAnchor = std::log(atAnchor / total);
  s.LogRatio = logRatio;
  // From the anchor outwards the shares fall by e^(−x), so beyond k of them
  // the rest is share(anchor)·e^(−kx)/(1 − e^(−x)).
  std::int64_t span = waiting;
  if (x > 0.0L) {
    const long double k = (s.LogAtAnchor - std::log(kNegligible) - std::log(-std::expm1(-x))) / x + 1.0L;
    if (k < static_cast<long double>(waiting)) span = std::max<std::int64_t>(1, static_cast<std::int64_t>(k));
  }
  if (span > kMaxWaitingStates) return std::nullopt;
  s.First = ratio <= 1.0L ? 1 : waiting - span + 1;
  s.Last = ratio <= 1.0L ? span : waiting;
  return s;
}

// What the time tails need, worked out once for every t.
struct TTimeModel {
  TRates R;
  double WaitShare = 0.0;                 // Erlang C, without a room limit
  std::optional<TAdmittedShares> Shares;  // with one
};

// M/M/c with ρ < 1 or M/M/c/K, patient vehicles.
std::optional<TTimeModel> TimeModelOf(const TStationModel& model) {
  if (!IsRunnable(model) || !IsMarkovianModel(model) || model.MeanPatienceMinutes) return std::nullopt;
  TTimeModel m;
  m.R = RatesOf(model);
  if (!m.R.K) {
    if (!(m.R.Lambda < m.R.C * m.R.Mu)) return std::nullopt;
    m.WaitShare = ErlangC(m.R.C, m.R.Lambda / m.R.Mu);
    return m;
  }
  m.Shares = AdmittedShares(m.R);
  if (!m.Shares) return std::nullopt;
  return m;
}

// P(E_a + E_b > t) for independent exponentials of rates a and b, written
// from the smaller rate so that a ≈ b neither cancels nor overflows:
// e^(−lo·t)·(1 + lo·t·(1 − e^(−z))/z), z = (hi − lo)t, the fraction 1 at z = 0.
double TwoExponentialsExceed(double a, double b, double t) {
  const double lo = std::min(a, b);
  const double z = (std::max(a, b) - lo) * t;
  const double fraction = z == 0.0 ? 1.0 : -std::expm1(-z) / z;
  return std::exp(-lo * t) * (1.0 + lo * t * fraction);
}

// Regularised incomplete gamma P(a, x) and Q(a, x). For a > 170 and x < 1,
// P < x^a/Γ(a + 1) < 1e-306, and Boost's own evaluation there overflows
// inside (seen for a > 1000 and x below 1e-9): that corner is 0 and 1.
bool IsNegligibleGamma(double a, double x) { return a > 170.0 && x < 1.0; }
double LowerGamma(double a, double x) { return IsNegligibleGamma(a, x) ? 0.0 : boost::math::gamma_p(a, x); }
double UpperGamma(double a, double x) { return IsNegligibleGamma(a, x) ? 1.0 : boost::math::gamma_q(a, x); }

// P(Erlang(j, β) + S > t) for S ~ Exp(μ) and β = cμ > μ:
// Q(j, βt) + e^(−μt)(β/(β − μ))^j P(j, (β − μ)t), the second term in logs.
double ErlangAndServiceExceed(std::int64_t j, double beta, double mu, double t) {
  const auto a = static_cast<double>(j);
  const double x = beta * t;
  const double y = (beta - mu) * t;
  const double head = UpperGamma(a, x);
  const double lower = LowerGamma(a, y);
  // Well above the underflow P keeps its relative accuracy.
  if (lower > 1e-280) return head + std::exp(-mu * t - a * std::log1p(-mu / beta) + std::log(lower));
  // P(j, y) = e^(−y) y^j/j!·Σ_k y^k j!/(j + k)!, so the term is
  // e^(−x) x^j/j!·Σ_k y^k j!/(j + k)!: its terms fall by y/(j + k) < 1 (P is
  // this small only for y well below j).
  const double poisson = IsNegligibleGamma(a, x) ? 0.0 : boost::math::gamma_p_derivative(a + 1.0, x);
  if (!(poisson > 0.0)) return head;
  double sum = 1.0;
  double term = 1.0;
  for (std::int32_t k = 1; k < 1'000'000; ++k) {
    const double next = a + static_cast<double>(k);
    term *= y / next;
    sum += term;
    const double left = next + 1.0;
    if (term * left / (left - y) < 1e-17 * sum) break;
  }
  return head + poisson * sum;
}

// P(T > t), t in hours.
double SystemTimeExceeds(const TTimeModel& m, double t) {
  const TRates& r = m.R;
  if (!m.Shares) {
    return (1.0 - m.WaitShare) * std::exp(-r.Mu * t) +
           m.WaitShare * TwoExponentialsExceed(r.C * r.Mu - r.Lambda, r.Mu, t);
  }
  const TAdmittedShares& s = *m.Shares;
  long double sum = static_cast<long double>(s.NoWait) * std::exp(-r.Mu * t);
  for (std::int64_t j = s.First; j <= s.Last; ++j) {
    // With one server the wait and the service are j + 1 exponentials of rate μ.
    const double exceeds =
        r.C == 1 ? UpperGamma(static_cast<double>(j) + 1.0, r.Mu * t) : ErlangAndServiceExceed(j, r.C * r.Mu, r.Mu, t);
    sum += static_cast<long double>(s.Share(j)) * exceeds;
  }
  return std::min(1.0, static_cast<double>(sum));
}

// P(Wq > t), t in hours, for M/M/c/K: the wait for j departures at rate cμ.
double LimitedWaitExceeds(const TTimeModel& m, double t) {
  const TAdmittedShares& s = *m.Shares;
  long double sum = 0.0L;
  for (std::int64_t j = s.First; j <= s.Last; ++j)
    sum += static_cast<long double>(s.Share(j)) * UpperGamma(static_cast<double>(j), m.R.C * m.R.Mu * t);
  return std::min(1.0, static_cast<double>(sum));
}

// A share of the states within this much of p, relative to the smaller of p
// and 1 − p, counts as reaching it: the sums carry rounding of some 1e-16,
// and a p typed as 0.9 is already 2e-17 off. Rounding could otherwise put an
// exact tie (M/M/1 at ρ = 1/2: P(Lq = 0) = 3/4 exactly) on either side.
constexpr double kTie = 1e-12;

// Without abandonment the number beyond c, given that all servers are busy,
// is geometric with ratio r = λ/(cμ), truncated at M = K − c (M < 0: not
// at all): its tail Σ_{i>q} r^i / Σ_{i<=M} r^i in forms that hold at r near 1
// and any M.
long double GeometricTail(long double ratio, std::int64_t last, std::int64_t q) {
  const long double x = std::abs(std::log(ratio));
  const auto after = static_cast<long double>(q + 1);
  if (last < 0) return std::exp(-x * after);
  const auto m = static_cast<long double>(last);
  const long double kept = x == 0.0L ? (m - static_cast<long double>(q)) / (m + 1.0L)
                                     : std::expm1(-x * (m - static_cast<long double>(q))) / std::expm1(-x * (m + 1.0L));
  return ratio < 1.0L ? std::exp(-x * after) * kept : kept;
}

// The smallest q >= 0 with P(N > c + q) within the tie of 1 − p, by bisection
// on the closed form.
double PatientQueuePercentile(const TRates& r, double p) {
  long double allBusy = 0.0L;
  if (r.K) {
    const std::optional<TChainSums> sums = SumChain(r);
    if (!sums) return kNaN;
    allBusy = sums->AllBusy / sums->Total;
  } else {
    allBusy = ErlangC(r.C, r.Lambda / r.Mu);
  }
  const long double ratio = static_cast<long double>(r.Lambda) / (static_cast<long double>(r.C) * r.Mu);
  const std::int64_t last = r.K ? *r.K - r.C : -1;
  const long double allowed = static_cast<long double>(1.0 - p) + kTie * std::min(p, 1.0 - p);
  const auto reached = [&](std::int64_t q) {
    return (last >= 0 && q >= last) || allBusy * GeometricTail(ratio, last, q) <= allowed;
  };
  if (reached(0)) return 0.0;
  std::int64_t below = 0;  // not reached
  std::int64_t above = 1;  // reached, once found
  while (!reached(above)) {
    below = above;
    if (above > (std::int64_t{1} << 61)) return kNaN;
    above *= 2;
  }
  while (above - below > 1) {
    const std::int64_t mid = below + (above - below) / 2;
    (reached(mid) ? above : below) = mid;
  }
  return static_cast<double>(above);
}

// The same with abandonment, where the chain has no closed form: one walk
// out from the mode finds the likely states and their total, a second sums
// towards the answer from the end nearer to it, so that each share is a sum
// of positive terms, never a difference.
double ImpatientQueuePercentile(const TRates& r, double p) {
  const std::optional<std::int64_t> mode = ImpatientChainMode(r);
  if (!mode) return kNaN;
  const auto lambda = static_cast<long double>(r.Lambda);
  std::int64_t terms = 0;
  long double below = 0.0L;  // Σ p(n), n < mode
  long double above = 1.0L;  // Σ p(n), n >= mode, with p(mode) = 1
  std::int64_t low = *mode;
  long double atLow = 1.0L;
  for (long double term = 1.0L; low > 0; --low) {
    // Going down the ratio only falls: the rest is below a geometric series.
    const long double ratio = DeathRate(r, low) / lambda;
    if (ratio < 1.0L && term * ratio / (1.0L - ratio) < kNegligible * (below + above)) break;
    term *= ratio;
    if (term == 0.0L || ++terms > kMaxTerms) break;
    below += term;
    atLow = term;
  }
  std::int64_t high = *mode;
  long double atHigh = 1.0L;
  for (long double term = 1.0L; !r.K || high < *r.K; ++high) {
    const long double ratio = lambda / DeathRate(r, high + 1);
    if (ratio < 1.0L && term * ratio / (1.0L - ratio) < kNegligible * (below + above)) break;
    term *= ratio;
    if (term == 0.0L || ++terms > kMaxTerms) break;
    above += term;
    atHigh = term;
  }
  if (terms > kMaxTerms) return kNaN;
  const long double total = below + above;
  const double slack = kTie * std::min(p, 1.0 - p);
  std::int64_t state = *mode;
  const long double wanted = static_cast<long double>(p - slack) * total;
  if (below >= wanted) {
    // P(N <= mode − 1) reaches p: count up from the lowest likely state.
    long double share = 0.0L;
    long double term = atLow;
    for (state = low; state < *mode - 1; ++state) {
      share += term;
      if (share >= wanted) break;
      term *= lambda / DeathRate(r, state + 1);
    }
  } else {
    // Count the tail down from the highest likely state to the first state
    // whose tail is too heavy; the answer is the one above it.
    const long double allowed = static_cast<long double>((1.0 - p) + slack) * total;
    long double tail = 0.0L;
    long double term = atHigh;
    for (std::int64_t n = high; n > *mode; --n) {
      tail += term;  // P(N > n − 1)
      if (tail > allowed) {
        state = n;
        break;
      }
      term *= DeathRate(r, n) / lambda;
    }
  }
  return static_cast<double>(std::max<std::int64_t>(0, state - r.C));
}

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

namespace {

// Boost's incomplete gamma gives up on some far corners (a series that
// does not converge); there the theory has no value rather than an error.
template <typename F>
double OrNaN(F f) {
  try {
    return f();
  } catch (const std::exception&) {
    return kNaN;
  }
}

// The smallest t with P(T <= t) >= p, in minutes.
double SystemTimePercentile(const TTimeModel& m, double p) {
  const double allowed = 1.0 - p;
  const auto excess = [&](double hours) { return SystemTimeExceeds(m, hours) - allowed; };
  // P(T > 0) = 1: only a p within rounding of 0 has its root there.
  if (!(excess(0.0) > 0.0)) return 0.0;
  double low = 0.0;
  double high = 1.0 / m.R.Mu;
  double atHigh = excess(high);
  while (atHigh > 0.0) {
    low = high;
    high *= 2.0;
    if (!std::isfinite(high)) return kNaN;
    atHigh = excess(high);
  }
  if (atHigh == 0.0) return 60.0 * high;
  std::uintmax_t iterations = 200;
  const auto [a, b] = boost::math::tools::toms748_solve(excess, low, high, excess(low), atHigh,
                                                        boost::math::tools::eps_tolerance<double>(46), iterations);
  return 60.0 * (a + (b - a) / 2.0);
}

// P(X > minutes) for a time X whose tail `tail` gives in hours.
template <typename F>
double TimeTail(const TStationModel& model, double minutes, F tail) {
  const std::optional<TTimeModel> m = TimeModelOf(model);
  if (!m || std::isnan(minutes)) return kNaN;
  if (minutes < 0.0) return 1.0;
  if (std::isinf(minutes)) return 0.0;
  return OrNaN([&] { return tail(*m, minutes / 60.0); });
}

}  // namespace

double TimeInSystemExceedsProbability(const TStationModel& model, double minutes) {
  return TimeTail(model, minutes, SystemTimeExceeds);
}

double TimeInSystemPercentile(const TStationModel& model, double p) {
  const std::optional<TTimeModel> m = TimeModelOf(model);
  if (!m || !(p > 0.0 && p < 1.0)) return kNaN;
  return OrNaN([&] { return SystemTimePercentile(*m, p); });
}

double WaitExceedsProbability(const TStationModel& model, double minutes) {
  if (!model.Capacity) return MmcWaitExceedsProbability(model, minutes);
  return TimeTail(model, minutes, LimitedWaitExceeds);
}

double QueueLengthPercentile(const TStationModel& model, double p) {
  if (!IsRunnable(model) || !IsMarkovianModel(model) || !(p > 0.0 && p < 1.0)) return kNaN;
  const TRates r = RatesOf(model);
  if (r.Theta > 0.0) return ImpatientQueuePercentile(r, p);
  if (!r.K && !(r.Lambda < r.C * r.Mu)) return kNaN;
  return PatientQueuePercentile(r, p);
}

namespace {

// The percentiles where the chain gives them: the time in system of patient
// vehicles, the queue's length for every birth–death station.
void SetPercentiles(TTheory& theory, const TStationModel& model, bool timePercentiles) {
  const auto set = [&theory](int m, double value) {
    if (std::isnan(value)) return;
    theory.Values[static_cast<std::size_t>(m)] = value;
    theory.Kinds[static_cast<std::size_t>(m)] = TTheoryKind::Exact;
  };
  if (timePercentiles) {
    set(kW90, TimeInSystemPercentile(model, 0.90));
    set(kW95, TimeInSystemPercentile(model, 0.95));
  }
  set(kLq95, QueueLengthPercentile(model, 0.95));
}

}  // namespace

TTheory StationTheory(const TStationModel& model, bool timePercentiles) {
  TTheory theory;
  if (!IsRunnable(model)) {
    theory.Method = "none: not a station that can run (λ, means, c or K out of range)";
    return theory;
  }
  const TRates r = RatesOf(model);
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
    SetPercentiles(theory, model, timePercentiles);
    return theory;
  }

  if (markovian) {
    if (const auto sums = SumChain(r)) {
      theory.Kind = TTheoryKind::Exact;
      theory.Method = !impatient ? "M/M/c/K (birth–death balance)"
                      : limited  ? "M/M/c/K+M (birth–death with abandonment)"
                                 : "M/M/c+M (birth–death with abandonment)";
      SetFromChain(theory, r, *sums);
      SetPercentiles(theory, model, timePercentiles);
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
    theory.Values[static_cast<std::size_t>(kLq95)] = 0.0;
    theory.Kinds[static_cast<std::size_t>(kLq95)] = TTheoryKind::Exact;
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
