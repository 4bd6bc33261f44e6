// The replay behind the animation, on runs of a million vehicles: opening
// (drawing the checkpoints, the first frame), the whole sweep, a step back,
// a frame, and the longest step while playing at the fastest speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>

#include "core/replay/Replay.h"

namespace {

constexpr std::int32_t kVehicles = 1'000'000;
constexpr std::size_t kQueueShown = 40;

TReplaySource WindowRun() { return TReplaySource::FromRun({15.0, 3.0, kVehicles, 1}); }

// A busy station: 270 an hour on 10 booths of 2 minutes, ρ = 0.9.
TStationModel Busy() {
  TStationModel m;
  m.Lambda = 270.0;
  m.MeanServiceMinutes = 2.0;
  m.Servers = 10;
  return m;
}

TReplaySource BusyStation() { return TReplaySource::FromStation(Busy(), kVehicles, 1); }

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Opening: the source, the replay and its first frame.
template <TReplaySource (*Make)()>
void BM_Open(benchmark::State& state) {
  TReplayFrame frame;
  for (auto _ : state) {
    const TReplaySource source = Make();
    TReplay replay(source);
    replay.Frame(frame, kQueueShown);
    benchmark::DoNotOptimize(frame.Counters);
  }
  state.SetItemsProcessed(state.iterations() * kVehicles);
}
BENCHMARK(BM_Open<WindowRun>)->Name("BM_Open/window_mm1")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open<BusyStation>)->Name("BM_Open/station_mm10")->Unit(benchmark::kMillisecond);

// Every event of the run, first sweep (checkpoints made) and again.
template <TReplaySource (*Make)()>
void BM_Sweep(benchmark::State& state) {
  const TReplaySource source = Make();
  for (auto _ : state) {
    TReplay replay(source);
    replay.SeekEvent(replay.EventCount());
    benchmark::DoNotOptimize(replay.Counters());
  }
  state.SetItemsProcessed(state.iterations() * source.Events());
}
BENCHMARK(BM_Sweep<WindowRun>)->Name("BM_Sweep/window_mm1")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sweep<BusyStation>)->Name("BM_Sweep/station_mm10")->Unit(benchmark::kMillisecond);

// A step back from anywhere: restore a checkpoint, draw the cursors again,
// sweep to the event.
template <TReplaySource (*Make)()>
void BM_StepBack(benchmark::State& state) {
  const TReplaySource source = Make();
  TReplay replay(source);
  replay.SeekEvent(replay.EventCount());  // every checkpoint made
  std::mt19937_64 random(1);
  for (auto _ : state) {
    state.PauseTiming();
    replay.SeekEvent(static_cast<std::int64_t>(1 + random() % static_cast<std::uint64_t>(replay.EventCount())));
    state.ResumeTiming();
    replay.StepBack();
  }
}
BENCHMARK(BM_StepBack<WindowRun>)->Name("BM_StepBack/window_mm1")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepBack<BusyStation>)->Name("BM_StepBack/station_mm10")->Unit(benchmark::kMicrosecond);

// A frame at random places of the run: the first after a jump, which
// draws the queue's vehicles from a checkpoint.
template <TReplaySource (*Make)()>
void BM_FrameAfterJump(benchmark::State& state) {
  const TReplaySource source = Make();
  TReplay replay(source);
  TReplayFrame frame;
  replay.Frame(frame, kQueueShown);
  std::mt19937_64 random(2);
  for (auto _ : state) {
    state.PauseTiming();
    replay.SeekTime(replay.EndTime() * static_cast<double>(random() % 1000) / 1000.0);
    state.ResumeTiming();
    replay.Frame(frame, kQueueShown);
    benchmark::DoNotOptimize(frame.Queue.data());
  }
}
BENCHMARK(BM_FrameAfterJump<WindowRun>)->Name("BM_FrameAfterJump/window_mm1")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterJump<BusyStation>)->Name("BM_FrameAfterJump/station_mm10")->Unit(benchmark::kMicrosecond);

// A frame painted again, as while paused or between two events: what
// painting costs on its own.
template <TReplaySource (*Make)()>
void BM_Frame(benchmark::State& state) {
  const TReplaySource source = Make();
  TReplay replay(source);
  replay.SeekTime(replay.EndTime() / 2.0);
  TReplayFrame frame;
  for (auto _ : state) {
    replay.Frame(frame, kQueueShown);
    benchmark::DoNotOptimize(frame.Queue.data());
  }
}
BENCHMARK(BM_Frame<WindowRun>)->Name("BM_Frame/window_mm1")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame<BusyStation>)->Name("BM_Frame/station_mm10")->Unit(benchmark::kMicrosecond);

// Playing at 10 000 simulated minutes a second, 60 frames a second, from
// the start over the whole run, first time through: each step is a
// SeekTime and a Frame. Reports the worst and the mean step (CPU).
template <TReplaySource (*Make)()>
void BM_PlayFastest(benchmark::State& state) {
  const TReplaySource source = Make();
  constexpr double kStep = 10'000.0 / 60.0;
  double worst = 0.0;
  double total = 0.0;
  std::int64_t steps = 0;
  for (auto _ : state) {
    TReplay replay(source);
    TReplayFrame frame;
    replay.Frame(frame, kQueueShown);
    for (double t = kStep; t < replay.EndTime() + kStep; t += kStep) {
      const double start = CpuSeconds();
      replay.SeekTime(t);
      replay.Frame(frame, kQueueShown);
      const double spent = CpuSeconds() - start;
      worst = std::max(worst, spent);
      total += spent;
      ++steps;
    }
  }
  state.counters["worst_step_ms"] = 1e3 * worst;
  state.counters["mean_step_ms"] = 1e3 * total / static_cast<double>(steps);
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_PlayFastest<WindowRun>)->Name("BM_PlayFastest/window_mm1")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlayFastest<BusyStation>)
    ->Name("BM_PlayFastest/station_mm10")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
