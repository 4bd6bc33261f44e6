#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/day/DayTheory.h"

namespace {

TDayModel Day(std::vector<TDayPeriod> periods, double service, std::optional<std::int64_t> capacity = {},
              std::optional<double> patience = {}, std::int64_t initial = 0) {
  TDayModel m;
  m.Periods = std::move(periods);
  m.MeanServiceMinutes = service;
  m.Capacity = capacity;
  m.MeanPatienceMinutes = patience;
  m.InitialVehicles = initial;
  return m;
}

double Get(const TByDayMeasure<double>& v, TDayMeasure m) { return v[m]; }

TEST(DayTheory, InfiniteServersGivePoissonMeanAcrossARateChange) {
  // λ 10 then 2 a minute, μ 1/2: m(t) = λ/μ (1 − e^{−μt}), then relaxing to 4.
  const TDayModel model = Day({{0, 30, 600, 200}, {30, 90, 120, 200}}, 2.0);
  const TDayTheory t = DayTheory(model, 5.0);
  const double mu = 0.5;
  const auto mean = [&](double s) {
    const double m30 = 20.0 * (1.0 - std::exp(-mu * 30.0));
    return s <= 30.0 ? 20.0 * (1.0 - std::exp(-mu * s)) : 4.0 + (m30 - 4.0) * std::exp(-mu * (s - 30.0));
  };
  ASSERT_EQ(t.Curve.size(), 19u);
  for (const auto& point : t.Curve) {
    EXPECT_NEAR(point.L, mean(point.Minutes), 1e-9) << point.Minutes;
    EXPECT_NEAR(point.Lq, 0.0, 1e-12);
    EXPECT_NEAR(point.Mass, 1.0, 1e-12);
  }
  // Time averages of m(t) in closed form.
  const double m30 = mean(30.0);
  const double first = 20.0 - 20.0 * (1.0 - std::exp(-mu * 30.0)) / (mu * 30.0);
  const double second = 4.0 + (m30 - 4.0) * (1.0 - std::exp(-mu * 60.0)) / (mu * 60.0);
  EXPECT_NEAR(Get(t.Periods[0], TDayMeasure::L), first, 1e-9);
  EXPECT_NEAR(Get(t.Periods[1], TDayMeasure::L), second, 1e-9);
  EXPECT_NEAR(Get(t.Periods[0], TDayMeasure::Wq), 0.0, 1e-9);
  EXPECT_NEAR(Get(t.Periods[0], TDayMeasure::W), 2.0, 1e-9);
  EXPECT_EQ(t.Kind, TTheoryKind::Exact);
  EXPECT_GT(t.Truncation, 40);
  EXPECT_NE(t.Method.find("truncated at n = " + std::to_string(t.Truncation)), std::string::npos) << t.Method;
  // The whole distribution at the day's end is Poisson with that mean.
  const double m = mean(90.0);
  double pmf = std::exp(-m);
  ASSERT_GE(t.EndDistribution.size(), 30u);
  for (std::size_t n = 0; n < 30; ++n) {
    EXPECT_NEAR(t.EndDistribution[n], pmf, 1e-10) << n;
    pmf *= m / static_cast<double>(n + 1);
  }
}

TEST(DayTheory, LossStationOfOneFollowsItsClosedForm) {
  // λ 0.5, μ 1 a minute: p1(t) = λ/(λ+μ)(1 − e^{−(λ+μ)t}).
  const TDayModel model = Day({{0, 10, 30, 1}}, 1.0, 1);
  const TDayTheory t = DayTheory(model, 0.5);
  const double a = 0.5, s = 1.5;
  for (const auto& point : t.Curve) {
    const double p1 = a / s * (1.0 - std::exp(-s * point.Minutes));
    EXPECT_NEAR(point.L, p1, 1e-12);
    EXPECT_NEAR(point.PBlock, p1, 1e-12);
    EXPECT_NEAR(point.PAllBusy, p1, 1e-12);
  }
  const double average = a / s * (1.0 - (1.0 - std::exp(-s * 10.0)) / (s * 10.0));
  const auto& p = t.Periods[0];
  EXPECT_NEAR(p[TDayMeasure::L], average, 1e-12);
  EXPECT_NEAR(p[TDayMeasure::PBlock], average, 1e-12);
  EXPECT_NEAR(p[TDayMeasure::PWait], 0.0, 1e-12);
  EXPECT_NEAR(p[TDayMeasure::W], 1.0, 1e-12);
  EXPECT_NEAR(p[TDayMeasure::Arrivals], 5.0, 1e-12);
  EXPECT_EQ(t.Truncation, 2);
}

struct TStationaryCase {
  const char* Name;
  double Lambda;
  double Service;
  std::int32_t Servers;
  std::optional<std::int64_t> Capacity;
  std::optional<double> Patience;
};

class DayTheoryStationary : public testing::TestWithParam<TStationaryCase> {};

TEST_P(DayTheoryStationary, ALongConstantDayEndsInTheSteadyState) {
  const auto& c = GetParam();
  std::vector<TDayPeriod> periods;
  for (int h = 0; h < 12; ++h) periods.push_back({60.0 * h, 60.0 * (h + 1), c.Lambda, c.Servers});
  const TDayModel model = Day(periods, c.Service, c.Capacity, c.Patience);
  const TDayTheory t = DayTheory(model, 60.0, 1.5);
  const TTheory s = StationTheory(model.PeriodStation(11), false);
  ASSERT_EQ(s.Kind, TTheoryKind::Exact);
  const auto& last = t.Periods.back();
  const std::pair<TDayMeasure, TMeasure> measures[] = {{TDayMeasure::L, TMeasure::L},
                                                       {TDayMeasure::Lq, TMeasure::Lq},
                                                       {TDayMeasure::PBlock, TMeasure::PBlock},
                                                       {TDayMeasure::PWait, TMeasure::PWait},
                                                       {TDayMeasure::Wq, TMeasure::Wq},
                                                       {TDayMeasure::W, TMeasure::W},
                                                       {TDayMeasure::PAbandon, TMeasure::PAbandon}};
  for (const auto& [day, station] : measures) {
    EXPECT_NEAR(last[day], s.Values[station], 1e-6 * std::max(1.0, s.Values[station])) << DayMeasureName(day);
    EXPECT_EQ(t.Kinds.back()[day], TTheoryKind::Exact) << DayMeasureName(day);
  }
  // The wait's tail is known in closed form for patient vehicles only.
  const double tail = WaitExceedsProbability(model.PeriodStation(11), 1.5);
  if (c.Patience) {
    EXPECT_TRUE(std::isnan(tail));
  } else {
    EXPECT_NEAR(last[TDayMeasure::PWaitOver], tail, 1e-6);
    EXPECT_EQ(t.Kinds.back()[TDayMeasure::PWaitOver], TTheoryKind::Exact);
  }
  // The pointwise stationary approximation is that steady state.
  EXPECT_DOUBLE_EQ(t.Stationary.back()[TDayMeasure::Wq], s.Values[TMeasure::Wq]);
  EXPECT_EQ(t.StationaryKinds.back()[TDayMeasure::Wq], TTheoryKind::Approximation);
  for (const auto& point : t.Curve) EXPECT_NEAR(point.Mass, 1.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, DayTheoryStationary,
                         testing::Values(TStationaryCase{"MM1", 15, 2.0, 1, {}, {}},
                                         TStationaryCase{"MMc", 100, 2.0, 4, {}, {}},
                                         TStationaryCase{"MMcK", 150, 2.0, 3, 8, {}},
                                         TStationaryCase{"MMcM", 200, 2.0, 3, {}, 3.0},
                                         TStationaryCase{"MMcKM", 200, 1.5, 2, 6, 2.0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A small day checked against its own chain written out here and integrated
// with tiny RK4 steps: booths 3 → 1 → 2 (busy ones finish before closing,
// and stay closing when others open), a room of 5, impatient vehicles, two
// vehicles at the start. The tagged vehicle's wait and abandonment come from
// its backward equation, integrated over the arrival times by Simpson's rule;
// P(wait > 3 min) from its chain to the end of the wait, across a closing and
// an opening that make it jump where s + 3 meets them.
TEST(DayTheory, SmallDayMatchesItsChainIntegratedDirectly) {
  const TDayModel model = Day({{0, 20, 90, 3}, {20, 45, 60, 1}, {45, 70, 90, 2}}, 2.0, 5, 4.0, 2);
  const TDayTheory t = DayTheory(model, 5.0, 3.0);
  const double lambdas[] = {1.5, 1.0, 1.5}, mu = 0.5, theta = 0.25, ends[] = {20, 45, 70};
  const int servers[] = {3, 1, 2};
  const int K = 5, E = 3;
  const auto at = [](int n, int e) { return e * 6 + n; };
  using TVec = std::vector<double>;
  const int size = 6 * E;
  const auto derivative = [&](const TVec& p, int c, double lambda) {
    TVec d(size, 0.0);
    for (int e = 0; e < E; ++e)
      for (int n = e; n <= K; ++n) {
        const double x = p[at(n, e)];
        const int busy = std::min(n - e, c), waiting = std::max(0, n - e - c);
        const double up = n < K ? lambda : 0.0, open = busy * mu + waiting * theta, close = e * mu;
        d[at(n, e)] -= (up + open + close) * x;
        if (n < K) d[at(n + 1, e)] += up * x;
        if (n > e) d[at(n - 1, e)] += open * x;
        if (e > 0) d[at(n - 1, e - 1)] += close * x;
      }
    return d;
  };
  const double h = 0.005;
  const auto rk4 = [&](TVec& x, const std::function<TVec(const TVec&)>& f, double step) {
    const TVec k1 = f(x);
    TVec y(x.size());
    const auto add = [&](const TVec& k, double s) {
      for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i] + s * k[i];
      return y;
    };
    const TVec k2 = f(add(k1, step / 2)), k3 = f(add(k2, step / 2)), k4 = f(add(k3, step));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += step / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
  };
  // Forward, keeping p on each period's grid (its first node after the
  // booths change).
  const double starts[] = {0, 20, 45};
  std::vector<std::vector<TVec>> nodes(3);
  TVec p(size, 0.0);
  p[at(2, 0)] = 1.0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && servers[i] < servers[i - 1]) {
      TVec q(size, 0.0);
      for (int e = 0; e < E; ++e)
        for (int n = e; n <= K; ++n) {
          const int busy = std::min(n - e, servers[i - 1]);
          q[at(n, std::min(E - 1, e + std::max(0, busy - servers[i])))] += p[at(n, e)];
        }
      p = q;
    }
    nodes[i].push_back(p);
    const auto steps = std::lround((ends[i] - starts[i]) / h);
    for (long s = 0; s < steps; ++s) {
      rk4(
          p, [&](const TVec& x) { return derivative(x, servers[i], lambdas[i]); }, h);
      nodes[i].push_back(p);
    }
  }
  // Backward: V and A by j = 0 .. K - 1 ahead, in reversed time; after the
  // day 2 booths, as in the last period.
  const auto taggedDerivative = [&](const TVec& x, int c) {
    TVec d(2 * K, 0.0);
    for (int j = 0; j < K; ++j) {
      const double ahead = c * mu + j * theta;
      for (int which = 0; which < 2; ++which) {
        const double v = x[which * K + j], below = j > 0 ? x[which * K + j - 1] : 0.0;
        d[which * K + j] = (which == 0 ? 1.0 : theta) + ahead * below - (ahead + theta) * v;
      }
    }
    return d;
  };
  TVec tagged(2 * K, 0.0);
  for (int j = 0; j < K; ++j) {
    const double ahead = 2 * mu + j * theta, rate = ahead + theta;
    tagged[j] = (1.0 + ahead * (j > 0 ? tagged[j - 1] : 0.0)) / rate;
    tagged[K + j] = (theta + ahead * (j > 0 ? tagged[K + j - 1] : 0.0)) / rate;
  }
  std::vector<std::vector<TVec>> backs(3);
  for (int i = 2; i >= 0; --i) {
    const int d = (i < 2 ? servers[i + 1] : 2) - servers[i];
    if (d > 0) {
      TVec shifted(2 * K, 0.0);
      for (int which = 0; which < 2; ++which)
        for (int j = d; j < K; ++j) shifted[which * K + j] = tagged[which * K + j - d];
      tagged = shifted;
    }
    backs[i].assign(nodes[i].size(), {});
    backs[i].back() = tagged;
    for (std::size_t g = nodes[i].size() - 1; g > 0; --g) {
      rk4(
          tagged, [&](const TVec& x) { return taggedDerivative(x, servers[i]); }, h);
      backs[i][g - 1] = tagged;
    }
  }
  // P(still waiting 3 minutes on) by j: e^{Q_c m h} on the grid, of all
  // ones and of the unit vectors, for c = 1 .. 3.
  const int M = 600;
  const auto still = [&](const TVec& x, int c) {
    TVec d(K, 0.0);
    for (int j = 0; j < K; ++j) {
      const double ahead = c * mu + j * theta;
      d[j] = ahead * (j > 0 ? x[j - 1] : 0.0) - (ahead + theta) * x[j];
    }
    return d;
  };
  const auto semigroup = [&](int c, TVec x) {
    std::vector<TVec> out{x};
    for (int m = 0; m < M; ++m) {
      rk4(
          x, [&](const TVec& y) { return still(y, c); }, h);
      out.push_back(x);
    }
    return out;
  };
  std::vector<std::vector<TVec>> ones(4);
  std::vector<std::vector<std::vector<TVec>>> units(4);
  for (int c = 1; c <= 3; ++c) {
    ones[c] = semigroup(c, TVec(K, 1.0));
    for (int u = 0; u < K; ++u) {
      TVec e(K, 0.0);
      e[u] = 1.0;
      units[c].push_back(semigroup(c, e));
    }
  }
  // s = b − m h before a change b from c1 to c2 booths, 0 <= m <= M.
  const auto acrossChange = [&](int m, int c1, int c2) {
    TVec later = ones[c2][M - m], g(K, 0.0);
    const int d = std::max(0, c2 - c1);
    for (int j = K - 1; j >= 0; --j) later[j] = j >= d ? later[j - d] : 0.0;
    for (int u = 0; u < K; ++u)
      for (int j = 0; j < K; ++j) g[j] += units[c1][u][m][j] * later[u];
    return g;
  };
  // Per period by Simpson's rule on the grid.
  for (int i = 0; i < 3; ++i) {
    const std::size_t last = nodes[i].size() - 1;
    ASSERT_EQ(last % 2, 0u);
    double L = 0, adm = 0, wait = 0, wq = 0, ab = 0, over = 0;
    for (std::size_t g = 0; g <= last; ++g) {
      const double weight = (g == 0 || g == last) ? 1.0 : (g % 2 ? 4.0 : 2.0);
      const TVec& x = nodes[i][g];
      const TVec& y = backs[i][g];
      // The first two periods end in a change; the jump at m = M is on an
      // even node, where each side's limit takes half the weight.
      const int m = static_cast<int>(last - g);
      TVec tail = ones[servers[i]][M];
      if (i < 2 && m < M) tail = acrossChange(m, servers[i], servers[i + 1]);
      if (i < 2 && m == M) {
        const TVec right = acrossChange(m, servers[i], servers[i + 1]);
        for (int j = 0; j < K; ++j) tail[j] = 0.5 * (tail[j] + right[j]);
      }
      for (int e = 0; e < E; ++e)
        for (int n = e; n <= K; ++n) {
          const double q = x[at(n, e)] * weight;
          L += n * q;
          if (n == K) continue;
          adm += q;
          const int j = n - e - servers[i];
          if (j >= 0) {
            wait += q;
            wq += q * y[j];
            ab += q * y[K + j];
            over += q * tail[j];
          }
        }
    }
    const auto& v = t.Periods[static_cast<std::size_t>(i)];
    const double simpson = 1.0 / 3.0 / static_cast<double>(last);
    EXPECT_NEAR(v[TDayMeasure::L], L * simpson, 1e-7) << i;
    EXPECT_NEAR(v[TDayMeasure::PBlock], 1.0 - adm * simpson, 1e-7) << i;
    EXPECT_NEAR(v[TDayMeasure::PWait], wait / adm, 1e-7) << i;
    EXPECT_NEAR(v[TDayMeasure::Wq], wq / adm, 1e-7) << i;
    EXPECT_NEAR(v[TDayMeasure::PAbandon], ab * simpson, 1e-7) << i;
    EXPECT_NEAR(v[TDayMeasure::PWaitOver], over / adm, 1e-7) << i;
    EXPECT_EQ(t.Kinds[static_cast<std::size_t>(i)][TDayMeasure::PWaitOver], TTheoryKind::Exact);
  }
  // The curve at the grid's times, a boundary's point after its change.
  for (const auto& point : t.Curve) {
    int i = 0;
    while (i < 2 && point.Minutes >= starts[i + 1]) ++i;
    const auto g = static_cast<std::size_t>(std::lround((point.Minutes - starts[i]) / h));
    double L = 0, lq = 0, block = 0, busy = 0;
    const int c = servers[i];
    for (int e = 0; e < E; ++e)
      for (int n = e; n <= K; ++n) {
        const double x = nodes[i][g][at(n, e)];
        L += n * x;
        lq += std::max(0, n - e - c) * x;
        block += n == K ? x : 0.0;
        busy += n - e >= c ? x : 0.0;
      }
    EXPECT_NEAR(point.L, L, 1e-9) << point.Minutes;
    EXPECT_NEAR(point.Lq, lq, 1e-9) << point.Minutes;
    EXPECT_NEAR(point.PBlock, block, 1e-9) << point.Minutes;
    EXPECT_NEAR(point.PAllBusy, busy, 1e-9) << point.Minutes;
    EXPECT_NEAR(point.Mass, 1.0, 1e-12);
  }
  EXPECT_EQ(t.Truncation, 6);
}

TEST(DayTheory, WaitOverNoTimeIsTheShareThatWaits) {
  const TDayModel model = Day({{0, 30, 120, 2}, {30, 60, 200, 4}, {60, 90, 60, 1}}, 2.0, 12, 5.0);
  const TDayTheory t = DayTheory(model, 10.0, 0.0);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(t.Periods[i][TDayMeasure::PWaitOver], t.Periods[i][TDayMeasure::PWait], 1e-12) << i;
  EXPECT_NEAR(t.Day[TDayMeasure::PWaitOver], t.Day[TDayMeasure::PWait], 1e-12);
  EXPECT_TRUE(std::isnan(DayTheory(model, 10.0).Day[TDayMeasure::PWaitOver]));
  EXPECT_THROW(DayTheory(model, 10.0, -1.0), std::invalid_argument);
  // A day that stops with vehicles waiting values them as if served on.
  TDayModel stops = model;
  stops.ServeAfterEnd = false;
  const TDayTheory s = DayTheory(stops, 10.0, 2.0);
  EXPECT_EQ(s.Kinds[2][TDayMeasure::PWaitOver], TTheoryKind::Approximation);
  EXPECT_EQ(s.Kinds[0][TDayMeasure::PWaitOver], TTheoryKind::Exact);
  EXPECT_EQ(s.Kinds[2][TDayMeasure::Wq], TTheoryKind::Approximation);
}

TEST(DayTheory, ClearingTimeOfAStationLeftFull) {
  // A room of 3 nearly always full at the end of an hour with one booth: the
  // steady state p(n) ∝ (λ/μ)^n, then n mean services of one booth.
  const TDayModel model = Day({{0, 60, 600, 1}}, 2.0, 3);
  const TDayTheory t = DayTheory(model, 60.0);
  const double a = 20.0, total = 1 + a + a * a + a * a * a;
  EXPECT_NEAR(t.ClearMinutes, 2.0 * (a + 2 * a * a + 3 * a * a * a) / total, 1e-9);
}

TEST(DayTheory, OtherServiceLawsHaveOnlyWhatHoldsWhateverTheLaw) {
  TDayModel model = Day({{0, 60, 30, 1}, {60, 120, 40, 2}}, 2.0);
  model.Service = TLaw{TLawKind::Deterministic, 1.0};
  const TDayTheory t = DayTheory(model);
  EXPECT_EQ(t.Kind, TTheoryKind::None);
  EXPECT_NE(t.Method.find("exponential"), std::string::npos);
  EXPECT_TRUE(t.Curve.empty());
  EXPECT_DOUBLE_EQ(t.Periods[1][TDayMeasure::Arrivals], 40.0);
  EXPECT_EQ(t.Periods[1][TDayMeasure::PBlock], 0.0);
  EXPECT_EQ(t.Periods[1][TDayMeasure::PAbandon], 0.0);
  EXPECT_TRUE(std::isnan(t.Periods[1][TDayMeasure::Wq]));
  EXPECT_EQ(t.Kinds[1][TDayMeasure::Wq], TTheoryKind::None);
  EXPECT_DOUBLE_EQ(t.Day[TDayMeasure::Arrivals], 70.0);
}

TEST(DayTheory, StationaryApproximationHasNoValueWithoutSteadyState) {
  const TDayModel model = Day({{0, 60, 40, 1}, {60, 120, 0, 0}}, 2.0);
  const TDayTheory t = DayTheory(model);
  EXPECT_TRUE(std::isnan(t.Stationary[0][TDayMeasure::Wq]));
  EXPECT_EQ(t.StationaryKinds[0][TDayMeasure::Wq], TTheoryKind::None);
  EXPECT_EQ(t.StationaryKinds[1][TDayMeasure::Wq], TTheoryKind::None);
  EXPECT_EQ(t.StationaryKinds[1][TDayMeasure::Arrivals], TTheoryKind::Exact);
  // The transient theory still has the overloaded hour and the idle one.
  EXPECT_GT(t.Periods[0][TDayMeasure::Wq], 0.0);
  EXPECT_GT(t.Periods[1][TDayMeasure::L], 0.0);
  EXPECT_TRUE(std::isnan(t.Periods[1][TDayMeasure::Wq]));
}

}  // namespace
