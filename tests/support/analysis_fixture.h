#pragma once

// The "Analisi" window opened from a shown main window, and its study panels
// driven as a user drives them.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/AnalysisWindow.h"
#include "analysis/ReplicationsPanel.h"
#include "main_window_fixture.h"

// Generous: only a broken program waits this long.
inline constexpr int kPatienceMs = 60000;

// Holds a study on its thread at the first progress report that `when`
// accepts (the first of all by default), until released: a test acts at a
// known point of the study, whatever the machine's speed. Released when it
// goes, so that a failed test does not leave a thread waiting.
class TStudyHold {
 public:
  using TWhen = std::function<bool(std::int64_t done, std::int64_t total)>;
  explicit TStudyHold(TWhen when = {}) : m_state(std::make_shared<TState>()) { m_state->When = std::move(when); }
  ~TStudyHold() { Release(); }
  TStudyHold(const TStudyHold&) = delete;
  TStudyHold& operator=(const TStudyHold&) = delete;

  // For TStudyRunner::OnProgress.
  std::function<void(std::int64_t, std::int64_t)> Hook() const {
    return [state = m_state](std::int64_t done, std::int64_t total) {
      std::unique_lock lock(state->Mutex);
      if (state->Reached || (state->When && !state->When(done, total))) return;
      state->Reached = true;
      state->Done = done;
      state->Changed.wait(lock, [&] { return state->Released; });
    };
  }
  // Waits, handling events, until the study is held there.
  bool Held() const {
    return QTest::qWaitFor(
        [this] {
          const std::lock_guard lock(m_state->Mutex);
          return m_state->Reached;
        },
        kPatienceMs);
  }
  std::int64_t Done() const {
    const std::lock_guard lock(m_state->Mutex);
    return m_state->Done;
  }
  void Release() {
    const std::lock_guard lock(m_state->Mutex);
    m_state->Released = true;
    m_state->Changed.notify_all();
  }

 private:
  struct TState {
    std::mutex Mutex;
    std::condition_variable Changed;
    TWhen When;
    bool Reached = false;
    bool Released = false;
    std::int64_t Done = 0;
  };
  std::shared_ptr<TState> m_state;
};

class AnalysisWindowTest : public MainWindowTest {
 protected:
  // Clicks "Analisi" and waits until its window is shown.
  TAnalysisWindow* OpenAnalysis() {
    DialogWatcher watcher;
    QTest::mouseClick(form->Analisi_BTN, Qt::LeftButton);
    EXPECT_TRUE(watcher.boxes.empty());
    TAnalysisWindow* window = form->AnalysisWindow();
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
  }

  // Clicks a study panel's "Avvia" and waits for the study to end; returns
  // the message boxes it showed.
  template <typename Panel>
  static std::vector<SeenMessageBox> ClickStart(Panel* panel) {
    DialogWatcher watcher;
    QTest::mouseClick(panel->Start_BTN, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->Running(); }, kPatienceMs));
    return watcher.boxes;
  }

  static void SetStudy(TReplicationsPanel* panel, const char* r, const char* seed, const char* k, const char* c) {
    panel->Replications_TXT->setText(r);
    panel->Seed_TXT->setText(seed);
    panel->Warmup_TXT->setText(k);
    panel->Confidence_TXT->setText(c);
  }
};

// codalba-batch's output for `arguments` (in the C locale, "." as the
// separator), written to `path` with --summary.
inline QByteArray BatchSummary(QStringList arguments, const QString& path) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C.UTF-8");
  process.setProcessEnvironment(environment);
  arguments << "--summary" << path;
  process.start(CODALBA_BATCH, arguments);
  EXPECT_TRUE(process.waitForFinished(kPatienceMs));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}
