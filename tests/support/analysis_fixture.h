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
#include <vector>

#include "analysis/AnalysisWindow.h"
#include "analysis/ReplicationsPanel.h"
#include "main_window_fixture.h"

// Generous: only a broken program waits this long.
inline constexpr int kPatienceMs = 60000;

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
