// The replication study and codalba-batch: vehicles per core without a
// table and with one written to a file, the speed-up from one thread to two,
// and the peak resident memory of the program writing a long table.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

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

// The program itself, 10^7 vehicles with --table: its peak resident memory.
void BM_ProgramPeakMemory(benchmark::State& state) {
  const std::string path = ScratchFile("codalba_batch_bench_rss.txt");
  long peakKiB = 0;
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      ::execl(CODALBA_BATCH, "codalba-batch", "--lambda", "15", "--service-time", "2", "--vehicles", "10000000",
              "--seed", "1", "--table", path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("codalba-batch failed");
    peakKiB = usage.ru_maxrss;
  }
  state.counters["peak_RSS_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  std::error_code ec;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / (1 << 20);
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_ProgramPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
