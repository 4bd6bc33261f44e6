#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "core/station/StationModel.h"

// What the formulas say about a station, and how far to trust them.
//   Exact          M/M/c (Erlang C), M/M/c/K (birth–death balance),
//                  M/M/c+M and M/M/c/K+M (birth–death with abandonment),
//                  M/G/1 (Pollaczek–Khinchine mean values),
//                  M/G/c/c (Erlang B, whatever the service law)
//   Approximation  G/G/c (Allen–Cunneen), G/G/1 (Kingman), for unlimited room
//                  and patient vehicles
//   None           anything else, or no steady state
enum class TTheoryKind { Exact, Approximation, None };

struct TTheory {
  // The kind of the model's formula as a whole.
  TTheoryKind Kind = TTheoryKind::None;
  // False when the room is unlimited, nobody abandons and ρ >= 1: no numbers then.
  bool SteadyState = true;
  // Per measure of a station study (kStationMeasureNames' order); NaN with
  // kind None where the theory gives no value. A value that holds whatever the laws is Exact even where the rest
  // is an approximation or none: P_block = 0 with unlimited room, P_abandon = 0
  // without patience, rho = λ/(cμ) and throughput = λ for a stable station
  // with unlimited room and patient vehicles, no wait at all when K = c.
  TByStationMeasure<double> Values = [] {
    TByStationMeasure<double> v{};
    v.fill(std::numeric_limits<double>::quiet_NaN());
    return v;
  }();
  TByStationMeasure<TTheoryKind> Kinds = [] {
    TByStationMeasure<TTheoryKind> k{};
    k.fill(TTheoryKind::None);
    return k;
  }();
  // A short name of the formula used, e.g. "M/M/c (Erlang C)", or why there
  // is none.
  std::string Method;

  double Value(TMeasure m) const { return Values[m]; }
  TTheoryKind KindOf(TMeasure m) const { return Kinds[m]; }
};

// Numerically sound for c up to at least 1 000 with ρ near 1 and, with a room
// limit or abandonment, beyond 1: Erlang B by its recursion; birth–death terms
// taken from the most likely state outwards, so that none overflows, until
// the rest is negligible; without abandonment the states from c to K in
// closed form, so that any K costs O(c). A model the station cannot run
// (λ <= 0, c < 1, K < c, a mean <= 0) gets kind None and no numbers.
// Without timePercentiles, W_p90 and W_p95 are left out (NaN, None): each
// is a root-finding over the chain, which a search that needs only the
// other measures need not pay for.
TTheory StationTheory(const TStationModel& model, bool timePercentiles = true);

// Erlang's loss formula B(c, a) for c servers and offered load a = λ/μ, by the
// recursion B(k) = a·B(k−1) / (k + a·B(k−1)): no factorials, no overflow.
double ErlangB(std::int32_t servers, double offeredLoad);
// Erlang's delay formula C(c, a) = B / (1 − ρ(1 − B)), ρ = a/c: the share of
// arrivals that wait in M/M/c. 1 when a >= c.
double ErlangC(std::int32_t servers, double offeredLoad);

// P(Wq > t) for M/M/c with unlimited room and patient vehicles, t in minutes:
// C·e^(−(cμ−λ)t). NaN for any other model, or when there is no steady state.
double MmcWaitExceedsProbability(const TStationModel& model, double minutes);

// The tails and percentiles below are exact for exponential arrivals and
// service, first come first served; each is NaN for a model it does not
// cover, one the station cannot run, one without a steady state, or p outside
// (0, 1). Times in minutes, of admitted vehicles only. With a room limit the
// sums run over the states an arrival finds, from the likeliest outwards: past
// 65 536 likely waiting states (K huge with ρ near or above 1) the time tails
// give NaN rather than take seconds.

// P(T > t) for the time in system, so that a percentile of it can be set
// beside the simulated one: M/M/c with ρ < 1 and M/M/c/K, patient vehicles.
double TimeInSystemExceedsProbability(const TStationModel& model, double minutes);
// The smallest t with P(T <= t) >= p, for the models above.
double TimeInSystemPercentile(const TStationModel& model, double p);
// P(Wq > t): M/M/c with ρ < 1 as MmcWaitExceedsProbability, and M/M/c/K,
// patient vehicles.
double WaitExceedsProbability(const TStationModel& model, double minutes);
// The p-quantile over time of the number waiting (not in service): the
// smallest q with P(N <= c + q) >= p, as a whole number. M/M/c with ρ < 1,
// M/M/c/K, M/M/c+M and M/M/c/K+M. A share within 1e-12·min(p, 1 − p) of p
// counts as reaching it, so that exact ties survive rounding. Any K costs
// O(log K) without abandonment.
double QueueLengthPercentile(const TStationModel& model, double p);

// "exact", "approximation", "none": the words of the summary files.
const char* TheoryKindName(TTheoryKind kind);
