// The exact theory of a busy day: 24 hourly periods, up to 100 booths, a
// room of 1 000 and impatient vehicles. Not a test: read the CPU time.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/day/DayTheory.h"

namespace {

TDayModel BusyDay() {
  TDayModel m;
  m.MeanServiceMinutes = 2.0;
  m.Capacity = 1000;
  m.MeanPatienceMinutes = 10.0;
  for (int h = 0; h < 24; ++h) {
    // Two peaks, near 90% of the booths' capacity at their height.
    const double peak = std::exp(-0.5 * std::pow((h - 8.5) / 1.5, 2)) + std::exp(-0.5 * std::pow((h - 17.5) / 1.5, 2));
    const double lambda = 100.0 + 2600.0 * peak;
    const auto servers = static_cast<std::int32_t>(std::min(100.0, std::ceil(lambda / 30.0 / 0.9)));
    m.Periods.push_back({60.0 * h, 60.0 * (h + 1), lambda, servers});
  }
  return m;
}

void BM_DayTransient(benchmark::State& state) {
  const TDayModel model = BusyDay();
  std::int64_t truncation = 0;
  for (auto _ : state) {
    const TDayTheory t = DayTheory(model, 1.0);
    truncation = t.Truncation;
    benchmark::DoNotOptimize(t.Day);
  }
  state.counters["truncation"] = static_cast<double>(truncation);
}
BENCHMARK(BM_DayTransient)->Unit(benchmark::kMillisecond);

// The same day with P(wait > 5 min): quadrature near every booth change.
void BM_DayTransientWaitOver(benchmark::State& state) {
  const TDayModel model = BusyDay();
  for (auto _ : state) benchmark::DoNotOptimize(DayTheory(model, 1.0, 5.0).Day);
}
BENCHMARK(BM_DayTransientWaitOver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
