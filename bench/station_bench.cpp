// The station engine per vehicle, against a vectorised numpy Lindley
// recursion, its exponential draw against Boost's, and the theory for a
// large station. Not a test: run build/bench/station_bench and read
// ns_per_vehicle and the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/random/exponential_distribution.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "core/station/Exponential.h"
#include "core/station/StationRandom.h"
#include "core/studies/StationStudy.h"
#include "core/theory/QueueTheory.h"

namespace {

constexpr std::int32_t kVehicles = 1'000'000;

TStationModel Model(double lambda, double service, std::int32_t servers, std::optional<std::int64_t> capacity = {},
                    std::optional<double> patience = {}) {
  TStationModel m;
  m.Lambda = lambda;
  m.MeanServiceMinutes = service;
  m.Servers = servers;
  m.Capacity = capacity;
  m.MeanPatienceMinutes = patience;
  return m;
}

// One replication of a million vehicles on one thread, measures and
// percentiles included: what a study costs a vehicle.
// The process's processor time: on a shared machine the wall clock also
// counts the time other programs held the processor.
double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double StudySeconds(const TStationModel& model, std::int64_t replications, int threads, double* cpu = nullptr) {
  TStationStudySettings s;
  s.Model = model;
  s.Vehicles = kVehicles;
  s.Replications = replications;
  s.Warmup = 1000;
  s.Seed = 42;
  s.Threads = threads;
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const TStationStudyResult result = RunStationStudy(s);
  benchmark::DoNotOptimize(result.Estimates[0].Mean);
  if (cpu != nullptr) *cpu = CpuSeconds() - cpuStart;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PerVehicle(benchmark::State& state, const TStationModel& model) {
  double best = 1e300, bestCpu = 1e300;
  for (auto _ : state) {
    double cpu = 0.0;
    const double seconds = StudySeconds(model, 1, 1, &cpu);
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
    bestCpu = std::min(bestCpu, cpu);
  }
  // The best: the machine is shared, and other work only adds time.
  state.counters["ns_per_vehicle"] = best / kVehicles * 1e9;
  state.counters["cpu_ns_per_vehicle"] = bestCpu / kVehicles * 1e9;
}

void BM_MM1(benchmark::State& state) { PerVehicle(state, Model(30, 1, 1)); }
void BM_MM10(benchmark::State& state) { PerVehicle(state, Model(270, 2, 10)); }
void BM_MM10K20Patience(benchmark::State& state) { PerVehicle(state, Model(270, 2, 10, 20, 2.0)); }
BENCHMARK(BM_MM1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MM10)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MM10K20Patience)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Eight replications on one thread, then on two, in alternation: the
// speed-up is the ratio of the best times.
void BM_TwoThreadsAgainstOne(benchmark::State& state) {
  const TStationModel model = Model(30, 1, 1);
  double best1 = 1e300, best2 = 1e300;
  for (auto _ : state) {
    best1 = std::min(best1, StudySeconds(model, 8, 1));
    best2 = std::min(best2, StudySeconds(model, 8, 2));
  }
  state.counters["one_thread_s"] = best1;
  state.counters["two_threads_s"] = best2;
  state.counters["speedup"] = best1 / best2;
}
BENCHMARK(BM_TwoThreadsAgainstOne)->Iterations(3)->Unit(benchmark::kMillisecond);

// numpy's time per vehicle for the same M/M/1 (ρ = 0.5), by the script
// beside this file, against the engine's, measured in turn in the same run.
void BM_MM1AgainstNumpy(benchmark::State& state) {
  const TStationModel model = Model(30, 1, 1);
  double engine = 1e300, numpy = 1e300, engineCpu = 1e300, numpyCpu = 1e300;
  for (auto _ : state) {
    double cpu = 0.0;
    engine = std::min(engine, StudySeconds(model, 1, 1, &cpu) / kVehicles * 1e9);
    engineCpu = std::min(engineCpu, cpu / kVehicles * 1e9);
    const std::string command =
        "/usr/bin/python3 " CODALBA_BENCH_DIR "/lindley_numpy.py " + std::to_string(kVehicles) + " 1";
    FILE* pipe = ::popen(command.c_str(), "r");
    double ns = 0.0, nsCpu = 0.0;
    if (pipe == nullptr || std::fscanf(pipe, "%lf %lf", &ns, &nsCpu) != 2) {
      if (pipe != nullptr) ::pclose(pipe);
      state.SkipWithError("numpy's script did not run (python3-numpy missing?)");
      return;
    }
    ::pclose(pipe);
    numpy = std::min(numpy, ns);
    numpyCpu = std::min(numpyCpu, nsCpu);
  }
  state.counters["engine_ns_per_vehicle"] = engine;
  state.counters["numpy_ns_per_vehicle"] = numpy;
  state.counters["engine_over_numpy"] = engine / numpy;
  state.counters["cpu_engine_over_numpy"] = engineCpu / numpyCpu;
}
BENCHMARK(BM_MM1AgainstNumpy)->Iterations(5)->Unit(benchmark::kMillisecond);

// One standard exponential draw on the station's generator: Boost.Random's
// generic ziggurat, which the engine used before, against ours, side by side
// in one run (read the CPU column: ns per draw).
void BM_ExponentialBoost(benchmark::State& state) {
  TStationRandom random(42);
  boost::random::exponential_distribution<double> exponential{1.0};
  for (auto _ : state) benchmark::DoNotOptimize(exponential(random));
}
void BM_ExponentialZiggurat(benchmark::State& state) {
  TStationRandom random(42);
  for (auto _ : state) benchmark::DoNotOptimize(StandardExponential(random));
}
BENCHMARK(BM_ExponentialBoost);
BENCHMARK(BM_ExponentialZiggurat);

// c = 1 000 at ρ = 0.99, with unlimited room, a room limit and patience.
void BM_Theory(benchmark::State& state) {
  const std::int32_t c = 1000;
  const double service = 2.0;
  const double lambda = 0.99 * c * 60.0 / service;
  std::optional<std::int64_t> capacity;
  std::optional<double> patience;
  if (state.range(0) == 1) capacity = 2000;
  if (state.range(0) == 2) patience = 5.0;
  const TStationModel model = Model(lambda, service, c, capacity, patience);
  for (auto _ : state) benchmark::DoNotOptimize(StationTheory(model).Values[0]);
}
BENCHMARK(BM_Theory)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
