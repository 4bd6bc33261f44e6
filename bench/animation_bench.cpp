// The "Animazione" window on Qt's offscreen platform: from «Prepara» to the
// first frame painted for a run of 10^6 vehicles (the main window's, or a
// station's), and the ticks of playing at the highest speed, each an advance
// of a sixtieth of a second with the picture and the table painted: the mean
// and the longest, which is the longest the window goes without handling
// events while it plays.
//
// Goals: under 300 ms to the first frame; under 50 ms for the longest tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRadioButton>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <memory>

#include "MenuGE.h"
#include "analysis/AnalysisWindow.h"
#include "analysis/AnimationScene.h"
#include "analysis/AnimationWindow.h"
#include "analysis/ModelGroup.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr int kVehicles = 1000000;

// The main window, Analisi and Animazione shown; range(0) 0 animates the
// main window's run of kVehicles, 1 a station of two servers with a room and
// patience.
struct Windows {
  explicit Windows(bool station) : main(std::make_unique<TMenuGEN>()) {
    MenuGEN = main.get();
    main->show();
    main->veicoli_TXT->setText(QString::number(kVehicles));
    if (!station) main->Simula_BTN->click();
    main->Analisi_BTN->click();
    TAnalysisWindow* analysis = main->AnalysisWindow();
    TModelGroup* m = analysis->Model;
    m->Lambda_TXT->setText(QStringLiteral("100"));
    m->ServiceTime_TXT->setText(QStringLiteral("1"));
    m->Servers_TXT->setText(QStringLiteral("2"));
    m->Capacity_TXT->setText(QStringLiteral("30"));
    m->Patience_TXT->setText(QStringLiteral("5"));
    m->Vehicles_TXT->setText(QString::number(kVehicles));
    analysis->Animation_BTN->click();
    window = analysis->Animation;
    window->resize(1366, 740);
    (station ? window->Station_RAD : window->LastRun_RAD)->setChecked(true);
    window->Seed_TXT->setText(QStringLiteral("1"));
    QApplication::processEvents();
  }
  ~Windows() { MenuGEN = nullptr; }
  std::unique_ptr<TMenuGEN> main;
  TAnimationWindow* window = nullptr;
};

void BM_PrepareToFirstFrame(benchmark::State& state) {
  Windows w(state.range(0) == 1);
  for (auto _ : state) {
    const auto start = Clock::now();
    w.window->Prepare();
    w.window->repaint();
    state.SetIterationTime(SecondsSince(start));
  }
  if (w.window->Replay()->Source().Vehicles() != kVehicles) state.SkipWithError("not the run asked for");
}
BENCHMARK(BM_PrepareToFirstFrame)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the start, then from a jump to the middle: ticks at 10 000 simulated
// minutes a second, the window painted after each.
void BM_TicksAtTopSpeed(benchmark::State& state) {
  Windows w(state.range(0) == 1);
  w.window->Prepare();
  w.window->SetSpeed(TAnimationWindow::kFastest);
  double longest = 0.0;
  double total = 0.0;
  std::int64_t ticks = 0;
  for (auto _ : state) {
    for (const std::int64_t from : {std::int64_t{1}, std::int64_t{kVehicles / 2}}) {
      w.window->GoToVehicle(from);
      for (int i = 0; i < 120; ++i) {
        const auto start = Clock::now();
        w.window->Advance(1.0 / 60.0);
        w.window->repaint();
        const double took = SecondsSince(start);
        longest = std::max(longest, took);
        total += took;
        ++ticks;
      }
    }
    state.SetIterationTime(total);
  }
  state.counters["longest_tick_ms"] = longest * 1e3;
  state.counters["mean_tick_ms"] = total * 1e3 / static_cast<double>(ticks);
}
BENCHMARK(BM_TicksAtTopSpeed)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
