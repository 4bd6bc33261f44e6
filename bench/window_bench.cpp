// Whole simulation runs through the real main window on Qt's offscreen
// platform: time per vehicle against a bare ProcessMessages() in the same
// process, and the resident memory each table row adds.
//
// Goals: ratio <= 1.5 at 1 000 000 vehicles; bytes_per_row <= 100.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "MenuGE.h"
#include "toolkit/Application.h"

namespace {

using Clock = std::chrono::steady_clock;

double NanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// CPU time of this thread: unlike the wall clock, it does not count the time
// other processes on the machine take from it.
double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

struct Cost {
  double wallNs;
  double cpuNs;
};

// A figure of /proc/self/status ("VmRSS", "VmHWM") in bytes, or -1.
std::int64_t StatusBytes(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return -1;
  char line[256];
  const std::size_t keyLength = std::strlen(key);
  std::int64_t kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    long long value = 0;
    if (std::strncmp(line, key, keyLength) == 0 && std::sscanf(line + keyLength, ": %lld kB", &value) == 1) {
      kib = value;
      break;
    }
  }
  std::fclose(f);
  return kib < 0 ? -1 : kib * 1024;
}

std::int64_t ResidentBytes() { return StatusBytes("VmRSS"); }

// Lets the window be laid out, exposed and painted before anything is timed.
void Settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Mean cost of one bare call over a batch.
Cost BareProcessMessages(int calls) {
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuNs();
  for (int i = 0; i < calls; ++i) Application->ProcessMessages();
  return {NanosecondsSince(start) / calls, (ThreadCpuNs() - cpuStart) / calls};
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// A run that fails shows a modal box, which would block the benchmark: close
// it and remember its text.
class ModalCloser {
 public:
  ModalCloser() {
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) message = box->text().toStdString();
      if (message.empty()) message = "a modal dialog appeared";
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    m_timer.start();
  }
  std::string message;

 private:
  QTimer m_timer;
};

void BM_WholeRun(benchmark::State& state) {
  const std::int64_t vehicles = state.range(0);
  for (auto _ : state) {
    auto window = std::make_unique<TMenuGEN>();
    MenuGEN = window.get();
    window->show();
    Settle(300);
    window->veicoli_TXT->SetText(QString::number(vehicles));
    // Armed before the bare calls are timed, so that both see the same timers.
    const ModalCloser closer;
    // Bare calls before and after the run, so that a burst of load on the
    // machine does not decide the ratio alone.
    constexpr int kBatches = 5;
    constexpr int kCalls = 100000;
    std::vector<double> bareWall;
    std::vector<double> bareCpu;
    auto measureBare = [&] {
      for (int b = 0; b < kBatches; ++b) {
        const Cost c = BareProcessMessages(kCalls);
        bareWall.push_back(c.wallNs);
        bareCpu.push_back(c.cpuNs);
      }
    };
    measureBare();

    const std::int64_t before = ResidentBytes();
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuNs();
    window->Simula_BTN->click();
    const double runNs = NanosecondsSince(start);
    const double runCpuNs = ThreadCpuNs() - cpuStart;
    const std::int64_t after = ResidentBytes();
    const std::int32_t rows = window->Tabella_TXT->RowCount();
    measureBare();
    const double bareNs = Median(bareWall);
    const double bareCpuNs = Median(bareCpu);

    state.SetIterationTime(runNs * 1e-9);
    if (!closer.message.empty()) state.SkipWithError(("the run failed: " + closer.message).c_str());
    if (rows != vehicles + 1) state.SkipWithError("the table does not hold one row per vehicle");

    const double perVehicle = runNs / static_cast<double>(vehicles);
    state.counters["ns_per_vehicle"] = perVehicle;
    state.counters["process_messages_ns"] = bareNs;
    state.counters["ratio"] = perVehicle / bareNs;
    state.counters["bytes_per_row"] = static_cast<double>(after - before) / rows;
    // The same ratio in CPU time of this thread: steadier on a shared machine.
    state.counters["cpu_ratio"] = runCpuNs / static_cast<double>(vehicles) / bareCpuNs;

    MenuGEN = nullptr;
    window.reset();
  }
}
BENCHMARK(BM_WholeRun)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak resident set since the last ResetPeak(), in bytes.
std::int64_t PeakBytes() { return StatusBytes("VmHWM"); }

void ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "we");
  if (f == nullptr) return;
  std::fputs("5", f);
  std::fclose(f);
}

// "Salva Tabella" on a table of a million vehicles, the dialog confirmed at
// once with the offered name: time per row and the memory the save adds.
void BM_SaveTable(benchmark::State& state) {
  const std::int64_t vehicles = state.range(0);
  auto window = std::make_unique<TMenuGEN>();
  MenuGEN = window.get();
  window->show();
  Settle(300);
  window->veicoli_TXT->SetText(QString::number(vehicles));
  window->Simula_BTN->click();
  const std::string path = "/tmp/codalba_save_bench.txt";
  window->DialogoSalva->FileName = QString::fromStdString(path);
  QTimer confirm;
  confirm.setInterval(5);
  QObject::connect(&confirm, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  confirm.start();
  for (auto _ : state) {
    ResetPeak();
    const std::int64_t before = ResidentBytes();
    const auto start = Clock::now();
    window->Salva_Tabella_BTN->click();
    state.SetIterationTime(NanosecondsSince(start) / 1e9);
    state.counters["ns_per_row"] = NanosecondsSince(start) / static_cast<double>(vehicles + 1);
    state.counters["peak_added_MiB"] = static_cast<double>(PeakBytes() - before) / (1 << 20);
  }
  std::remove(path.c_str());
  MenuGEN = nullptr;
}
BENCHMARK(BM_SaveTable)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A run asked for the largest vehicle count: how many rows the machine holds
// before the memory guard stops the run, and that it stops with the error.
// Takes minutes and most of the memory: run it on its own with
//   --benchmark_filter=UntilOutOfMemory
void BM_UntilOutOfMemory(benchmark::State& state) {
  for (auto _ : state) {
    auto window = std::make_unique<TMenuGEN>();
    MenuGEN = window.get();
    window->show();
    Settle(300);
    window->veicoli_TXT->SetText(QStringLiteral("2147483647"));
    const ModalCloser closer;
    const auto start = Clock::now();
    window->Simula_BTN->click();
    const double runNs = NanosecondsSince(start);
    const std::int32_t rows = window->Tabella_TXT->RowCount();
    if (closer.message != "Out of memory.") state.SkipWithError(("ended with: " + closer.message).c_str());
    state.SetIterationTime(runNs / 1e9);
    state.counters["vehicles_held"] = rows - 1;
    state.counters["resident_GiB"] = static_cast<double>(ResidentBytes()) / (1 << 30);
    MenuGEN = nullptr;
    window.reset();
  }
}
BENCHMARK(BM_UntilOutOfMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Application->Initialize();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
