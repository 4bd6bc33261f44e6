// Whole simulation runs through the real main window, on Qt's offscreen
// platform unless QT_QPA_PLATFORM says otherwise (QT_QPA_PLATFORM=xcb with
// DISPLAY set: an X server such as Xvfb):
// - time per vehicle of a run against one bare QCoreApplication::processEvents()
//   with Qt's default event dispatcher, in the same process;
// - the resident memory each table row adds;
// - how long events wait during a run: an event posted from another thread
//   and a key press coming the way the platform delivers them
//   (CODALBA_BENCH_REPORT_LATE_US=600 lists those that waited longer);
// - saving a million-row table; a run until memory runs out.
//
// Goals: ratio <= 0.3 at 1 000 000 vehicles; bytes_per_row <= 40; events
// handled within 1 ms (the maximum) during a run.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <qpa/qwindowsysteminterface.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MenuGE.h"
#include "WidgetBenchmarkMain.h"
#include "toolkit/Application.h"

namespace {

using Clock = std::chrono::steady_clock;

double NanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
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

// A figure of /proc/self/status ("VmRSS", "VmHWM") or /proc/self/smaps_rollup
// ("AnonHugePages") in bytes, or -1.
std::int64_t ProcBytes(const char* file, const char* key) {
  std::FILE* f = std::fopen(file, "re");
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

std::int64_t ResidentBytes() { return ProcBytes("/proc/self/status", "VmRSS"); }
std::int64_t HugePageBytes() { return ProcBytes("/proc/self/smaps_rollup", "AnonHugePages"); }

// Lets the window be laid out, exposed and painted before anything is timed.
void Settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Mean cost of one bare QCoreApplication::processEvents() over a batch: the
// cost of handling events the plain way when none is waiting.
Cost BareProcessEvents(int calls) {
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuNs();
  for (int i = 0; i < calls; ++i) QCoreApplication::processEvents();
  return {NanosecondsSince(start) / calls, (ThreadCpuNs() - cpuStart) / calls};
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// The value below which 99 % of the figures lie.
double Percentile99(std::vector<double> v) {
  if (v.empty()) return 0.0;
  const auto k = static_cast<std::ptrdiff_t>(v.size() * 99 / 100);
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[static_cast<std::size_t>(k)];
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

// The main window, shown and settled, with its vehicle count set.
std::unique_ptr<TMenuGEN> ShownWindow(std::int64_t vehicles) {
  auto window = std::make_unique<TMenuGEN>();
  MenuGEN = window.get();
  window->show();
  Settle(300);
  window->veicoli_TXT->SetText(QString::number(vehicles));
  return window;
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void BM_WholeRun(benchmark::State& state) {
  const std::int64_t vehicles = state.range(0);
  for (auto _ : state) {
    auto window = ShownWindow(vehicles);
    // Armed before the bare calls are timed, so that both see the same timers.
    const ModalCloser closer;
    // Bare calls before and after the run, so that a burst of load on the
    // machine does not decide the ratio alone.
    constexpr int kBatches = 5;
    constexpr int kCalls = 50000;
    std::vector<double> bareWall;
    std::vector<double> bareCpu;
    auto measureBare = [&] {
      for (int b = 0; b < kBatches; ++b) {
        const Cost c = BareProcessEvents(kCalls);
        bareWall.push_back(c.wallNs);
        bareCpu.push_back(c.cpuNs);
      }
    };
    measureBare();

    const std::int64_t before = ResidentBytes();
    const std::int64_t hugeBefore = HugePageBytes();
    const PaintCounter bar(window->barra);
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuNs();
    window->Simula_BTN->click();
    const double runNs = NanosecondsSince(start);
    const double runCpuNs = ThreadCpuNs() - cpuStart;
    const std::int64_t after = ResidentBytes();
    const std::int64_t hugeAfter = HugePageBytes();
    const std::int32_t rows = window->Tabella_TXT->RowCount();
    measureBare();
    const double bareNs = Median(bareWall);
    const double bareCpuNs = Median(bareCpu);

    state.SetIterationTime(runNs * 1e-9);
    if (!closer.message.empty()) state.SkipWithError(("the run failed: " + closer.message).c_str());
    if (rows != vehicles + 1) state.SkipWithError("the table does not hold one row per vehicle");

    const double perVehicle = runNs / static_cast<double>(vehicles);
    state.counters["ns_per_vehicle"] = perVehicle;
    state.counters["bare_process_events_ns"] = bareNs;
    state.counters["ratio"] = perVehicle / bareNs;
    // The same ratio in CPU time of this thread: steadier on a shared machine.
    state.counters["cpu_ratio"] = runCpuNs / static_cast<double>(vehicles) / bareCpuNs;
    state.counters["bytes_per_row"] = static_cast<double>(after - before) / rows;
    // The progress bar moves while the run goes on: paints a second.
    state.counters["bar_paints_per_s"] = bar.paints / (runNs * 1e-9);
    // How much of what the run added the system backs with huge pages.
    state.counters["huge_page_share"] =
        after > before ? static_cast<double>(hugeAfter - hugeBefore) / static_cast<double>(after - before) : 0.0;

    MenuGEN = nullptr;
    window.reset();
  }
}
BENCHMARK(BM_WholeRun)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// An event posted from another thread, stamped with the time it was sent.
class StampedEvent : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  explicit StampedEvent(std::int64_t sentNs) : QEvent(Kind()), sent(sentNs) {}
  std::int64_t sent;
};

// Records how long after sending each event is handled, while the run's
// table is hidden (that is, inside the run's loop); key presses are taken
// before they reach any widget.
class DelayRecorder : public QObject {
 public:
  explicit DelayRecorder(QWidget* table) : m_table(table) { qApp->installEventFilter(this); }
  ~DelayRecorder() override { qApp->removeEventFilter(this); }

  void KeySent(std::int64_t ns) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_keysSent.push_back(ns);
  }

  std::vector<double> postedUs;
  std::vector<double> keyUs;
  int outsideRun = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != StampedEvent::Kind()) return QObject::event(e);
    Record(postedUs, static_cast<StampedEvent*>(e)->sent);
    return true;
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    std::int64_t sent = 0;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      if (m_keysSent.empty()) return false;
      sent = m_keysSent.front();
      m_keysSent.pop_front();
    }
    Record(keyUs, sent);
    return true;
  }

 private:
  void Record(std::vector<double>& delays, std::int64_t sentNs) {
    if (m_table->isVisible()) {
      ++outsideRun;
      return;
    }
    const std::int64_t now = NowNs();
    delays.push_back(static_cast<double>(now - sentNs) / 1000.0);
    // The monotonic clock's times, to find in `perf record -k CLOCK_MONOTONIC`.
    if (m_reportAboveNs > 0 && now - sentNs > m_reportAboveNs) {
      std::fprintf(stderr, "late %s event: sent at %.6f s, waited %.1f us\n", &delays == &keyUs ? "key" : "posted",
                   static_cast<double>(sentNs) / 1e9, static_cast<double>(now - sentNs) / 1e3);
    }
  }

  QWidget* m_table;
  const std::int64_t m_reportAboveNs =
      qEnvironmentVariableIntValue("CODALBA_BENCH_REPORT_LATE_US") * std::int64_t{1000};
  std::mutex m_mutex;
  std::deque<std::int64_t> m_keysSent;
};

// Sends key presses to a window the way the platform's own input arrives:
// through the X server on xcb, through the window system queue otherwise.
class KeySender {
 public:
  explicit KeySender(QWindow* window) : m_window(window) {
    // Made here, in the GUI thread, before the sending thread needs it.
    QInputDevice::primaryKeyboard();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection) != 0) {
      xcb_disconnect(m_connection);
      m_connection = nullptr;
      return;
    }
    m_xWindow = static_cast<xcb_window_t>(window->winId());
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
  }
  ~KeySender() {
    if (m_connection != nullptr) xcb_disconnect(m_connection);
  }
  KeySender(const KeySender&) = delete;
  KeySender& operator=(const KeySender&) = delete;

  bool ThroughX() const { return m_connection != nullptr; }

  // Called from the sending thread.
  void Press() {
    if (m_connection == nullptr) {
      QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(m_window, QEvent::KeyPress,
                                                                                           Qt::Key_F12, Qt::NoModifier);
      return;
    }
    xcb_key_press_event_t press{};
    press.response_type = XCB_KEY_PRESS;
    press.detail = 96;  // F12 in the X server's default key map
    press.root = m_root;
    press.event = m_xWindow;
    press.same_screen = 1;
    xcb_send_event(m_connection, 0, m_xWindow, XCB_EVENT_MASK_KEY_PRESS, reinterpret_cast<const char*>(&press));
    xcb_flush(m_connection);
  }

 private:
  QWindow* m_window;
  xcb_connection_t* m_connection = nullptr;
  xcb_window_t m_xWindow = 0;
  xcb_window_t m_root = 0;
};

// During a run, another thread sends an event every 1 to 2 ms, posted events
// and key presses in turn. The second argument is the number of runs made in
// the window before the one measured: a run after another starts by clearing
// the other's table, as every run but a session's first does.
void BM_EventDelivery(benchmark::State& state) {
  const std::int64_t vehicles = state.range(0);
  const std::int64_t runsBefore = state.range(1);
  for (auto _ : state) {
    auto window = ShownWindow(vehicles);
    const ModalCloser closer;
    for (std::int64_t r = 0; r < runsBefore; ++r) {
      window->Simula_BTN->click();
      Settle(50);
    }
    DelayRecorder recorder(window->Tabella_TXT);
    KeySender keys(window->windowHandle());
    std::atomic<bool> sending{true};
    std::thread sender([&] {
      std::mt19937 random(7);
      std::uniform_int_distribution<int> pauseUs(1000, 2000);
      bool key = false;
      while (sending.load()) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        if (!sending.load()) break;
        if (key) {
          recorder.KeySent(NowNs());
          keys.Press();
        } else {
          QCoreApplication::postEvent(&recorder, new StampedEvent(NowNs()));
        }
        key = !key;
      }
    });
    const auto start = Clock::now();
    window->Simula_BTN->click();
    state.SetIterationTime(NanosecondsSince(start) * 1e-9);
    sending = false;
    sender.join();
    Settle(50);

    if (!closer.message.empty()) state.SkipWithError(("the run failed: " + closer.message).c_str());
    if (recorder.postedUs.empty() || recorder.keyUs.empty()) state.SkipWithError("no event arrived during the run");
    state.counters["posted_median_us"] = Median(recorder.postedUs);
    state.counters["posted_p99_us"] = Percentile99(recorder.postedUs);
    state.counters["posted_max_us"] = Max(recorder.postedUs);
    state.counters["key_median_us"] = Median(recorder.keyUs);
    state.counters["key_p99_us"] = Percentile99(recorder.keyUs);
    state.counters["key_max_us"] = Max(recorder.keyUs);
    state.counters["events"] = static_cast<double>(recorder.postedUs.size() + recorder.keyUs.size());
    state.counters["keys_through_x"] = keys.ThroughX() ? 1 : 0;
    MenuGEN = nullptr;
    window.reset();
  }
}
BENCHMARK(BM_EventDelivery)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Peak resident set since the last ResetPeak(), in bytes.
std::int64_t PeakBytes() { return ProcBytes("/proc/self/status", "VmHWM"); }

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
  auto window = ShownWindow(vehicles);
  window->Simula_BTN->click();
  const std::string path = "/tmp/codalba_window_bench." + std::to_string(::getpid()) + ".txt";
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
    auto window = ShownWindow(2147483647);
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

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
