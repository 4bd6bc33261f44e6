// The "Analisi" window on Qt's offscreen platform: the time from asking for
// the last run's charts to the four charts drawn (the run repeated from its
// seed included), the time from starting a curve to its chart drawn, and the
// longest the window goes without handling events while a replication study
// or a curve runs (with the warm-up found from the data as well).
//
// Goals: under 300 ms for the charts of 1 000 000 vehicles; under 1 s for a
// curve of 20 points × 20 replications × 10 000 vehicles of M/M/1 on 2 cores;
// under 50 ms without handling events during a study, a curve or a day.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "MenuGE.h"
#include "WidgetBenchmarkMain.h"
#include "analysis/AnalysisWindow.h"
#include "analysis/AnimationWindow.h"
#include "analysis/CurvePanel.h"
#include "analysis/DayPanel.h"
#include "analysis/ModelGroup.h"
#include "analysis/ReplicationsPanel.h"
#include "analysis/RunPanel.h"
#include "core/studies/StationOutput.h"
#include "core/text/NumberText.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of the whole process, user and system: on a shared machine
// wall time swings with the load, this much less.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Windows {
  Windows() : main(std::make_unique<TMenuGEN>()) {
    MenuGEN = main.get();
    main->show();
    QApplication::processEvents();
  }
  ~Windows() { MenuGEN = nullptr; }
  std::unique_ptr<TMenuGEN> main;
};

// A click on "Analisi" after a run of range(0) vehicles in the main window,
// until the four charts of that run are painted: the window made (first
// time) or brought up, the run repeated and analysed on the worker, the
// charts built, one paint of the window. The main window's run is not timed.
void BM_ChartsOfTheLastRun(benchmark::State& state) {
  Windows w;
  w.main->veicoli_TXT->setText(QString::number(state.range(0)));
  double analysed = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    w.main->Simula_BTN->click();
    const std::uint64_t seed = w.main->Session.LastCompleted()->Seed;
    state.ResumeTiming();

    const auto start = Clock::now();
    w.main->Analisi_BTN->click();
    TAnalysisWindow* window = w.main->AnalysisWindow();
    TRunPanel* panel = window->LastRun;
    QEventLoop loop;
    while (panel->Busy() || !panel->Analysis().has_value() || panel->Analysis()->Run.Seed != seed) {
      loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    analysed += SecondsSince(start);
    window->repaint();
    state.SetIterationTime(SecondsSince(start));
  }
  state.counters["until_analysed_ms"] = benchmark::Counter(analysed * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ChartsOfTheLastRun)->Arg(1000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartsOfTheLastRun)->Arg(10000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Clicks the panel's "Avvia" and handles events, with a 1 ms timer, until
// the panel says it has finished: the longest gap between two timeouts, in
// ms, is the longest the window went without handling events (clicks,
// paints).
template <class Panel>
double LongestPauseUntilFinished(Panel* panel) {
  QEventLoop loop;
  panel->OnFinished = [&] { loop.quit(); };
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QElapsedTimer since;
  double pause = 0.0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    pause = std::max(pause, static_cast<double>(since.nsecsElapsed()) / 1e6);
    since.restart();
  });
  since.start();
  tick.start();
  panel->Start_BTN->click();
  loop.exec();
  tick.stop();
  panel->OnFinished = nullptr;
  return pause;
}

// Each iteration timed from the click to the end; the counter
// longest_pause_ms is the longest pause of them all.
template <class Panel>
void MeasureLongestPause(benchmark::State& state, Panel* panel) {
  double longest = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    longest = std::max(longest, LongestPauseUntilFinished(panel));
    state.SetIterationTime(SecondsSince(start));
  }
  state.counters["longest_pause_ms"] = longest;
}

// The longest pause in handling events during a study of R replications of
// `vehicles`, from the click on "Avvia" to the results on show.
void BM_LongestPauseDuringStudy(benchmark::State& state) {
  Windows w;
  w.main->Analisi_BTN->click();
  TReplicationsPanel* panel = w.main->AnalysisWindow()->Replications;
  w.main->lambda_TXT->setText(QStringLiteral("15"));
  w.main->temposervizio_TXT->setText(QStringLiteral("2"));
  w.main->veicoli_TXT->setText(QString::number(state.range(1)));
  panel->Replications_TXT->setText(QString::number(state.range(0)));
  panel->Seed_TXT->setText(QStringLiteral("1"));
  panel->Warmup_TXT->setText(QStringLiteral("0"));
  MeasureLongestPause(state, panel);
}
BENCHMARK(BM_LongestPauseDuringStudy)
    ->Args({32, 1000000})
    ->Args({3000, 10000})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same with continuous draws and the warm-up «automatico»: two passes
// over the replications, then the Welch plot of a million-point series drawn
// on the window's thread.
void BM_LongestPauseDuringAutomaticWarmup(benchmark::State& state) {
  Windows w;
  w.main->Analisi_BTN->click();
  TAnalysisWindow* window = w.main->AnalysisWindow();
  TReplicationsPanel* panel = window->Replications;
  window->Model->Lambda_TXT->setText(QStringLiteral("27"));
  window->Model->ServiceTime_TXT->setText(QStringLiteral("2"));
  window->Model->Vehicles_TXT->setText(QString::number(state.range(1)));
  window->Model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
  panel->Replications_TXT->setText(QString::number(state.range(0)));
  panel->Seed_TXT->setText(QStringLiteral("1"));
  panel->Warmup_TXT->setText(QStringLiteral("automatico"));
  panel->Charts->setCurrentWidget(panel->Welch);
  MeasureLongestPause(state, panel);
  if (!panel->OutputReport().has_value() || panel->OutputReport()->Series.Mean.empty()) {
    state.SkipWithError("no automatic warm-up");
  }
}
BENCHMARK(BM_LongestPauseDuringAutomaticWarmup)
    ->Args({32, 1000000})
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The "Curva" tab on show with the main window's M/M/1 (service 2 min, taken
// by "Modello" when the window opens) from λ = 3 to 28.5 an hour (ρ from 0.1
// to 0.95): 20 points × 20 replications × 10 000 vehicles, the same seed
// every time.
TCurvePanel* OpenCurve(Windows& w) {
  w.main->lambda_TXT->setText(QStringLiteral("15"));
  w.main->temposervizio_TXT->setText(QStringLiteral("2"));
  w.main->Analisi_BTN->click();
  TAnalysisWindow* window = w.main->AnalysisWindow();
  // The curve draws continuously; it refuses the window's draws.
  window->Model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
  window->Tabs->setCurrentWidget(window->Curve);
  TCurvePanel* panel = window->Curve;
  panel->From_TXT->setText(QStringLiteral("3"));
  // In the user's decimal separator, as the field reads it.
  panel->To_TXT->setText(QStringLiteral("28") + QString::fromUcs4(&FormatSettings.DecimalSeparator, 1) +
                         QStringLiteral("5"));
  panel->Points_TXT->setText(QStringLiteral("20"));
  panel->Replications_TXT->setText(QStringLiteral("20"));
  panel->Vehicles_TXT->setText(QStringLiteral("10000"));
  panel->Warmup_TXT->setText(QStringLiteral("0"));
  panel->Seed_TXT->setText(QStringLiteral("1"));
  QApplication::processEvents();
  return panel;
}

// From the click on "Avvia" to the curve's chart drawn and the window
// painted once; until_finished_ms stops where the sweep's result has been
// taken in and the chart drawn, before the paint.
void BM_CurveFromClickToChart(benchmark::State& state) {
  Windows w;
  TCurvePanel* panel = OpenCurve(w);
  QWidget* window = panel->window();
  double finished = 0.0;
  for (auto _ : state) {
    QEventLoop loop;
    panel->OnFinished = [&] { loop.quit(); };
    const auto start = Clock::now();
    panel->Start_BTN->click();
    loop.exec();
    finished += SecondsSince(start);
    window->repaint();
    state.SetIterationTime(SecondsSince(start));
    const TSweepSettings& s = panel->Settings();
    if (!s.Study.Model.IsWindowModel() || s.Study.Model.MeanServiceMinutes != 2.0 || s.To != 28.5 ||
        !panel->Result().has_value() || panel->Result()->Points.size() != 20) {
      state.SkipWithError("not the curve asked for");
    }
  }
  panel->OnFinished = nullptr;
  state.counters["until_finished_ms"] = benchmark::Counter(finished * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CurveFromClickToChart)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// As BM_LongestPauseDuringStudy, during the curve of BM_CurveFromClickToChart:
// the points reach the chart while the sweep runs.
void BM_LongestPauseDuringSweep(benchmark::State& state) {
  Windows w;
  TCurvePanel* panel = OpenCurve(w);
  MeasureLongestPause(state, panel);
}
BENCHMARK(BM_LongestPauseDuringSweep)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A day of 24 hourly periods whose λ rises to two peaks, 100 days and the
// staffing for Wq <= 3 min on the "Giornata" tab: its three charts and two
// tables come in one piece at the end.
void BM_LongestPauseDuringDay(benchmark::State& state) {
  Windows w;
  w.main->Analisi_BTN->click();
  TAnalysisWindow* window = w.main->AnalysisWindow();
  window->Model->ServiceTime_TXT->setText(QStringLiteral("2"));
  window->Tabs->setCurrentWidget(window->Day);
  TDayPanel* panel = window->Day;
  std::vector<TDayPeriod> periods;
  for (int h = 0; h < 24; ++h) {
    const double peak = std::max(0.0, 1.0 - std::abs(h - 8.0) / 3.0) + std::max(0.0, 1.0 - std::abs(h - 18.0) / 3.0);
    const double lambda = 10.0 + 80.0 * peak;
    periods.push_back({h * 60.0, (h + 1) * 60.0, lambda, static_cast<std::int32_t>(std::ceil(lambda / 25.0))});
  }
  panel->SetPeriods(periods);
  panel->DayEnd_TXT->setText(QStringLiteral("24:00"));
  panel->Days_TXT->setText(QString::number(state.range(0)));
  panel->Seed_TXT->setText(QStringLiteral("1"));
  panel->Target_TXT->setText(QStringLiteral("Wq<=3"));
  // The tab's first paint is not the study's.
  QApplication::processEvents();
  MeasureLongestPause(state, panel);
  if (!panel->Result().has_value() || panel->Result()->Study.Periods.size() != 24) {
    state.SkipWithError("not the day asked for");
  }
}
BENCHMARK(BM_LongestPauseDuringDay)->Arg(100)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// "Animazione": from «Prepara» to the first frame painted for a run of 10^6
// vehicles (the main window's, or a station's), and the ticks of playing at
// the highest speed, each an advance of a sixtieth of a second with the
// picture and the table painted: the mean and the longest, the longest the
// window goes without handling events while it plays. Goals: under 300 ms
// to the first frame, under 50 ms for the longest tick.
constexpr int kAnimatedVehicles = 1000000;

// The main window, Analisi and Animazione shown; range(0) 0 animates the
// main window's run of kAnimatedVehicles, 1 a station of two servers with a room and
// patience.
struct AnimationWindows {
  explicit AnimationWindows(bool station) : main(std::make_unique<TMenuGEN>()) {
    MenuGEN = main.get();
    main->show();
    main->veicoli_TXT->setText(QString::number(kAnimatedVehicles));
    if (!station) main->Simula_BTN->click();
    main->Analisi_BTN->click();
    TAnalysisWindow* analysis = main->AnalysisWindow();
    TModelGroup* m = analysis->Model;
    m->Lambda_TXT->setText(QStringLiteral("100"));
    m->ServiceTime_TXT->setText(QStringLiteral("1"));
    m->Servers_TXT->setText(QStringLiteral("2"));
    m->Capacity_TXT->setText(QStringLiteral("30"));
    m->Patience_TXT->setText(QStringLiteral("5"));
    m->Vehicles_TXT->setText(QString::number(kAnimatedVehicles));
    analysis->Animation_BTN->click();
    window = analysis->Animation;
    window->resize(1366, 740);
    (station ? window->Station_RAD : window->LastRun_RAD)->setChecked(true);
    window->Seed_TXT->setText(QStringLiteral("1"));
    QApplication::processEvents();
  }
  ~AnimationWindows() { MenuGEN = nullptr; }
  std::unique_ptr<TMenuGEN> main;
  TAnimationWindow* window = nullptr;
};

void BM_PrepareToFirstFrame(benchmark::State& state) {
  AnimationWindows w(state.range(0) == 1);
  double cpu = 1e300;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    w.window->Prepare();
    w.window->repaint();
    cpu = std::min(cpu, ProcessCpuSeconds() - cpuStart);
    state.SetIterationTime(SecondsSince(start));
  }
  state.counters["best_cpu_ms"] = cpu * 1e3;
  if (w.window->Replay()->Source().Vehicles() != kAnimatedVehicles) state.SkipWithError("not the run asked for");
}
BENCHMARK(BM_PrepareToFirstFrame)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the start, then from a jump to the middle: ticks at 10 000 simulated
// minutes a second, the window painted after each.
void BM_TicksAtTopSpeed(benchmark::State& state) {
  AnimationWindows w(state.range(0) == 1);
  w.window->Prepare();
  w.window->SetSpeed(TAnimationWindow::kFastest);
  double longest = 0.0;
  double longestCpu = 0.0;
  double total = 0.0;
  std::int64_t ticks = 0;
  for (auto _ : state) {
    for (const std::int64_t from : {std::int64_t{1}, std::int64_t{kAnimatedVehicles / 2}}) {
      w.window->GoToVehicle(from);
      for (int i = 0; i < 120; ++i) {
        const auto start = Clock::now();
        const double cpuStart = ProcessCpuSeconds();
        w.window->Advance(1.0 / 60.0);
        w.window->repaint();
        const double took = SecondsSince(start);
        longestCpu = std::max(longestCpu, ProcessCpuSeconds() - cpuStart);
        longest = std::max(longest, took);
        total += took;
        ++ticks;
      }
    }
    state.SetIterationTime(total);
  }
  state.counters["longest_tick_ms"] = longest * 1e3;
  state.counters["longest_tick_cpu_ms"] = longestCpu * 1e3;
  state.counters["mean_tick_ms"] = total * 1e3 / static_cast<double>(ticks);
}
BENCHMARK(BM_TicksAtTopSpeed)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
