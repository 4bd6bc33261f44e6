// A day's study: 24 hourly periods at 1000 vehicles an hour, 20 booths of a
// one-minute mean service, 1000 days on 2 threads.
#include <benchmark/benchmark.h>

#include "core/day/DayStudy.h"

namespace {

void BM_DayStudy(benchmark::State& state) {
  TDayStudySettings s;
  for (int h = 0; h < 24; ++h) s.Model.Periods.push_back({60.0 * h, 60.0 * (h + 1), 1000.0, 20});
  s.Model.MeanServiceMinutes = 1.0;
  s.Replications = 1000;
  s.Threads = 2;
  s.Seed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(RunDayStudy(s));
  state.SetItemsProcessed(state.iterations() * s.Replications * 24'000);
}
BENCHMARK(BM_DayStudy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
