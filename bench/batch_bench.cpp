// The replication study and codalba-batch: vehicles per core without a
// table and with one written to a file, the speed-up from one thread to two,
// and the peak resident memory of the program writing a long table; the
// station engine's whole runs against numpy's, and their peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/reports/TableFile.h"
#include "core/studies/Replications.h"

namespace {

TStudySettings Study(std::int64_t replications, std::int32_t vehicles, int threads) {
  TStudySettings s;
  s.Replications = replications;
  s.Vehicles = vehicles;
  s.Warmup = vehicles / 10;
  s.Seed = 20240601;
  s.Threads = threads;
  return s;
}

// Named after the process, so that two runs on one machine keep apart.
std::string ScratchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + '.' + name)).string();
}

// One replication on one thread: the engine, the draws and the sums.
void BM_VehiclesPerCore(benchmark::State& state) {
  const auto vehicles = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(RunStudy(Study(1, vehicles, 1)).Estimate.Mean);
  state.SetItemsProcessed(state.iterations() * vehicles);
  state.counters["ns_per_vehicle"] = benchmark::Counter(
      static_cast<double>(vehicles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VehiclesPerCore)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The same with replication 1's table written to a file as the run goes,
// the final flush, sync and rename included.
void BM_TableRowsPerCore(benchmark::State& state) {
  const auto vehicles = static_cast<std::int32_t>(state.range(0));
  const std::string path = ScratchFile("codalba_batch_bench_table.txt");
  const TFormatSettings fs{U','};
  for (auto _ : state) {
    TTableFileWriter table(path, fs);
    RunStudy(Study(1, vehicles, 1), {}, nullptr, [&table](const TVehicleRow& v) { table.Add(v); });
    table.Commit();
  }
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(vehicles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  std::error_code ec;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / (1 << 20);
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_TableRowsPerCore)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// R = 8 replications of 10^6 vehicles on one thread, then on two: the
// speed-up is the ratio of the two wall-clock times.
void BM_Threads(benchmark::State& state) {
  const auto threads = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(RunStudy(Study(8, 1'000'000, threads)).Estimate.Mean);
  state.counters["ns_per_vehicle"] =
      benchmark::Counter(8e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Threads)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// What a whole process cost: processor time (user and system) and peak
// resident memory, read from the kernel when it ends.
struct TProcessCost {
  double CpuSeconds = 0.0;
  double PeakMiB = 0.0;
  bool Ok = false;
};

TProcessCost RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0,
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The program itself, 10^7 vehicles with --table: its peak resident memory.
void BM_ProgramPeakMemory(benchmark::State& state) {
  const std::string path = ScratchFile("codalba_batch_bench_rss.txt");
  TProcessCost cost;
  for (auto _ : state) {
    cost = RunProcess({CODALBA_BATCH, "--lambda", "15", "--service-time", "2", "--vehicles", "10000000", "--seed", "1",
                       "--table", path});
    if (!cost.Ok) state.SkipWithError("codalba-batch failed");
  }
  state.counters["peak_RSS_MiB"] = cost.PeakMiB;
  std::error_code ec;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / (1 << 20);
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_ProgramPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

// The station models measured: M/M/1 at ρ = 0.5, M/M/10 at ρ = 0.9, and
// M/M/10/20 at ρ = 0.9 with a mean patience of 5 minutes.
// CODALBA_BATCH in the environment names another build to measure, such as
// an older one beside this.
std::vector<std::string> StationRun(std::int64_t model, std::int64_t vehicles) {
  const char* other = std::getenv("CODALBA_BATCH");
  std::vector<std::string> args = {other != nullptr ? other : CODALBA_BATCH,
                                   "--vehicles",
                                   std::to_string(vehicles),
                                   "--threads",
                                   "1",
                                   "--seed",
                                   "1"};
  const std::vector<std::vector<std::string>> models = {
      {"--lambda", "15", "--service-time", "2"},
      {"--lambda", "270", "--service-time", "2", "--servers", "10"},
      {"--lambda", "270", "--service-time", "2", "--servers", "10", "--capacity", "20", "--patience", "5"}};
  const auto& m = models.at(static_cast<std::size_t>(model));
  args.insert(args.end(), m.begin(), m.end());
  return args;
}

// The whole program on 2 × 10^7 vehicles against numpy's M/M/1 Lindley
// recursion of as many (bench/lindley_numpy.py), in turn, each the best of
// the iterations: processor time of the whole process, start-up included.
void BM_StationAgainstNumpy(benchmark::State& state) {
  constexpr std::int64_t kVehicles = 20'000'000;
  double batch = 1e300;
  double numpy = 1e300;
  for (auto _ : state) {
    const TProcessCost b = RunProcess(StationRun(state.range(0), kVehicles));
    const TProcessCost n =
        RunProcess({"/usr/bin/python3", CODALBA_BENCH_DIR "/lindley_numpy.py", std::to_string(kVehicles), "1"});
    if (!b.Ok || !n.Ok) {
      state.SkipWithError("codalba-batch or numpy's script failed (python3-numpy missing?)");
      return;
    }
    batch = std::min(batch, b.CpuSeconds);
    numpy = std::min(numpy, n.CpuSeconds);
  }
  state.counters["batch_cpu_ns_per_vehicle"] = batch / kVehicles * 1e9;
  state.counters["numpy_cpu_ns_per_vehicle"] = numpy / kVehicles * 1e9;
  state.counters["batch_over_numpy"] = batch / numpy;
}
BENCHMARK(BM_StationAgainstNumpy)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kSecond);

// Peak resident memory of one replication, by model and vehicles.
void BM_StationPeakMemory(benchmark::State& state) {
  TProcessCost cost;
  for (auto _ : state) cost = RunProcess(StationRun(state.range(0), state.range(1)));
  if (!cost.Ok) state.SkipWithError("codalba-batch failed");
  state.counters["peak_RSS_MiB"] = cost.PeakMiB;
  state.counters["cpu_ns_per_vehicle"] = cost.CpuSeconds / static_cast<double>(state.range(1)) * 1e9;
}
BENCHMARK(BM_StationPeakMemory)
    ->ArgsProduct({{0, 1, 2}, {1'000'000, 10'000'000, 100'000'000}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
