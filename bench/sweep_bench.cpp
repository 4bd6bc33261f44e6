// The λ sweep and server sizing at the sizes the Analisi tabs use. Not a
// test: run build/bench/sweep_bench and read real_time (wall) against the
// goals, 1 s for the sweep and 2 s for the sizing, and cpu_s beside it (the
// machine is shared: the wall clock counts others' time too).
#include <benchmark/benchmark.h>

#include <ctime>

#include "core/studies/Sizing.h"
#include "core/studies/Sweep.h"

namespace {

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// 20 points × 20 replications × 10 000 vehicles, M/M/1 from ρ = 0.1 to 0.95.
void BM_SweepMM1(benchmark::State& state) {
  TSweepSettings s;
  s.Study.Model.MeanServiceMinutes = 2.0;
  s.Study.Vehicles = 10000;
  s.Study.Replications = 20;
  s.Study.Seed = 42;
  s.Study.Threads = static_cast<int>(state.range(0));
  s.From = 3.0;
  s.To = 28.5;
  s.Points = 20;
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    benchmark::DoNotOptimize(RunSweep(s));
    cpu += CpuSeconds() - start;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SweepMM1)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Sizing up to 100 servers, 10 replications × 10 000 vehicles a c, 2 threads.
//   0: M/M/c with a = 90 and Wq <= 0.05 min: c from 91 up to the answer
//   1: room for 200, P_block <= 1e-6: every c from 1 to 100 is run and none
//      meets it (the longest search)
void BM_Sizing100(benchmark::State& state) {
  TSizingSettings s;
  s.Study.Model.Lambda = 2700.0;
  s.Study.Model.MeanServiceMinutes = 2.0;
  s.Study.Vehicles = 10000;
  s.Study.Replications = 10;
  s.Study.Seed = 42;
  s.Study.Threads = 2;
  s.MaxServers = 100;
  if (state.range(0) == 0) {
    s.Target = ParseSizingTarget("Wq<=0.05", {});
  } else {
    s.Study.Model.Capacity = 200;
    s.Target = ParseSizingTarget("P_block<=1e-6", {});
  }
  double cpu = 0.0;
  TSizingResult r;
  for (auto _ : state) {
    const double start = CpuSeconds();
    r = RunSizing(s);
    cpu += CpuSeconds() - start;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["servers_sim"] = r.ServersSimulation.value_or(0);
  state.counters["servers_theory"] = r.ServersTheory.value_or(0);
}
BENCHMARK(BM_Sizing100)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
