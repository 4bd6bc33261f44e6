#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/memory/MemoryGuard.h"
#include "core/random/Random.h"
#include "core/statistics/OutputAnalysis.h"
#include "core/text/NumberText.h"
#include "core/theory/QueueTheory.h"
#include "engine/QueueSimulator.h"

// ---------------------------------------------------------------------------
// Number text: FormatDecimals against snprintf("%.3f") on the same values.

namespace {

// Values as a run writes them: times in minutes up to 5000 with arbitrary
// fractions, and draws in thousandths. Fixed seed, so every run sees the
// same array.
const std::vector<double>& FormatSamples() {
  static const std::vector<double> samples = [] {
    std::vector<double> v;
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    auto next = [&s] {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return s >> 11;  // 53 random bits
    };
    for (int i = 0; i < 4096; ++i) {
      if (i % 4 == 3) {
        v.push_back(static_cast<double>(next() % 1000) / 1000.0);
      } else {
        v.push_back(static_cast<double>(next()) / 9007199254740992.0 * 5000.0);
      }
    }
    return v;
  }();
  return samples;
}

// time_per_value: the inverted rate of values per second, shown as e.g. "25.1ns".
void ReportPerValue(benchmark::State& state, std::size_t values) {
  const auto total = static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(values);
  state.SetItemsProcessed(total);
  state.counters["time_per_value"] = benchmark::Counter(
      static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The writer as the table uses it, and its general path alone.
template <std::size_t (*Writer)(char*, double, int, const TFormatSettings&)>
void BM_Write3(benchmark::State& state) {
  const auto& values = FormatSamples();
  TFormatSettings fs;
  fs.DecimalSeparator = U',';
  char buf[kMaxNumberText];
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (double x : values) {
      bytes += Writer(buf, x, 3, fs);
      benchmark::DoNotOptimize(buf);
    }
    benchmark::DoNotOptimize(bytes);
  }
  ReportPerValue(state, values.size());
}
BENCHMARK(BM_Write3<FormatDecimals>)->Name("BM_FormatDecimals3");
BENCHMARK(BM_Write3<FormatDecimalsByDigitString>)->Name("BM_FormatDecimals3ByDigitString");

void BM_Snprintf3f(benchmark::State& state) {
  const auto& values = FormatSamples();
  char buf[64];
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (double x : values) {
      bytes += static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.3f", x));
      benchmark::DoNotOptimize(buf);
    }
    benchmark::DoNotOptimize(bytes);
  }
  ReportPerValue(state, values.size());
}
BENCHMARK(BM_Snprintf3f);

// One vehicle: two draws, two logarithms and the queue recursion.
void BM_NextVehicle(benchmark::State& state) {
  TRandom random(12345);
  TQueueSimulator simulator;
  simulator.Start(15.0, 30.0);
  for (auto _ : state) {
    const TVehicleRow row = simulator.NextVehicle(TThousandthDraw{random});
    benchmark::DoNotOptimize(row);
  }
  ReportPerValue(state, 1);
}
BENCHMARK(BM_NextVehicle);

// The memory check a growing table makes about every 65 000 rows, on the
// thread that runs the window: how long events wait behind it.
void BM_MemoryGuardRequire(benchmark::State& state) {
  for (auto _ : state) MemoryGuard::Require(0);
}
BENCHMARK(BM_MemoryGuardRequire)->Unit(benchmark::kMicrosecond);

// The theory of a thousand servers at ρ = 0.99, 2 minutes a vehicle: Erlang B
// over c, and the birth–death sums over the likely states.
void BM_TheoryLargeStation(benchmark::State& state) {
  TStationModel model;
  model.Servers = 1000;
  model.MeanServiceMinutes = 2.0;
  model.Lambda = 0.99 * 1000 * 30.0;
  switch (state.range(0)) {
    case 0:
      state.SetLabel("M/M/c");
      break;
    case 1:
      state.SetLabel("M/M/c/K, K = 2000");
      model.Capacity = 2000;
      break;
    default:
      state.SetLabel("M/M/c+M, patience 20 min");
      model.MeanPatienceMinutes = 20.0;
      break;
  }
  for (auto _ : state) {
    const TTheory theory = StationTheory(model);
    benchmark::DoNotOptimize(theory.Values.data());
  }
}
BENCHMARK(BM_TheoryLargeStation)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Output analysis on a series of a million points: a decaying transient on a
// correlated series, like the mean time in system of a loaded queue. Fixed
// seed, so every run sees the same series.

const std::vector<double>& LongSeries() {
  static const std::vector<double> series = [] {
    std::vector<double> v(1000000);
    TRandom random(2026);
    double level = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      level = 0.95 * level + (random.Next(1000) - 499.5) / 1000.0;
      v[i] = 10.0 + level + 5.0 * (i < 20000 ? 1.0 - static_cast<double>(i) / 20000.0 : 0.0);
    }
    return v;
  }();
  return series;
}

void BM_MserWarmup(benchmark::State& state) {
  const auto& series = LongSeries();
  for (auto _ : state) {
    const TWarmup w = MserWarmup(series);
    benchmark::DoNotOptimize(w);
  }
  ReportPerValue(state, series.size());
}
BENCHMARK(BM_MserWarmup)->Unit(benchmark::kMillisecond);

void BM_WelchMovingAverage(benchmark::State& state) {
  const auto& series = LongSeries();
  for (auto _ : state) {
    const std::vector<double> average = WelchMovingAverage(series, 500);
    benchmark::DoNotOptimize(average.data());
  }
  ReportPerValue(state, series.size());
}
BENCHMARK(BM_WelchMovingAverage)->Unit(benchmark::kMillisecond);

void BM_BatchMeans(benchmark::State& state) {
  const auto& series = LongSeries();
  for (auto _ : state) {
    const TBatchMeans b = BatchMeans(series, 0.95);
    benchmark::DoNotOptimize(b.HalfWidth);
  }
  ReportPerValue(state, series.size());
}
BENCHMARK(BM_BatchMeans)->Unit(benchmark::kMillisecond);

}  // namespace
