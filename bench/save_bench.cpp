// Saving a result table of a million vehicles: time per row, and how much
// memory the save adds on top of the filled list (peak resident set).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/files/StringList.h"

namespace {

constexpr int kRows = 1000000;

// Resident-set figures of /proc/self/status, in bytes (0 if unreadable).
long long StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
  }
  return 0;
}

// Lets VmHWM start again from the current resident set.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Rows as the simulation writes them: eight cells, decimal comma, no
// digit before the comma below 1. withMicro puts a non-ASCII character in
// the heading, which forces conversion under a locale that lacks it.
const TStringList& Table(bool withMicro) {
  static TStringList tables[2];
  TStringList& table = tables[withMicro];
  if (table.Count() == 0) {
    table.Add(std::string("Veicolo\tCasuale X\tT (lambda) [min]\tTempo Arrivo [min]\tCasuale Y\t") +
              (withMicro ? "T (\xC2\xB5) [min]" : "T (mu) [min]") + "\tTempo Uscita [min]\tTempo Servizio [min]");
    std::string line;
    for (int row = 1; row < kRows; ++row) {
      line = std::to_string(row);
      line += "\t,456\t1,234\t2095,123\t,789\t2,345\t2097,468\t5,678";
      table.Add(line);
    }
  }
  return table;
}

void SaveTable(benchmark::State& state, const char* locale, bool withMicro) {
  if (std::setlocale(LC_ALL, locale) == nullptr) {
    state.SkipWithError("locale not available");
    return;
  }
  const TStringList& table = Table(withMicro);
  const std::string path = "/tmp/codalba_save_bench." + std::to_string(::getpid()) + ".txt";
  long long peakAdded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long long before = StatusBytes("VmRSS");
    const bool reset = ResetPeak();
    state.ResumeTiming();

    table.SaveToFile(path);

    state.PauseTiming();
    if (reset) peakAdded = std::max(peakAdded, StatusBytes("VmHWM") - before);
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  std::setlocale(LC_ALL, "C");

  state.counters["rows"] = kRows;
  // Seconds per row, shown as e.g. "85ns".
  state.counters["time_per_row"] =
      benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_added_MiB"] = static_cast<double>(peakAdded) / (1024.0 * 1024.0);
  state.counters["peak_added_B_per_row"] = static_cast<double>(peakAdded) / kRows;
}

// ASCII under C: written as it is. UTF-8: BOM, no conversion.
// Latin-1 text under C: every line goes through the converter.
BENCHMARK_CAPTURE(SaveTable, ascii_C, "C", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SaveTable, utf8, "C.UTF-8", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SaveTable, converted_C, "C", true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
