#include "analysis/AnalysisWindow.h"

#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "MenuGE.h"
#include "analysis/ReplicationsPanel.h"
#include "analysis/RunPanel.h"

namespace {
// How often a shown window looks for a newer run of the main window.
constexpr int kFollowMs = 300;
constexpr int kLastRunTab = 0;
}  // namespace

TAnalysisWindow::TAnalysisWindow(TMenuGEN* mainWindow) {
  setObjectName(QStringLiteral("Analisi"));
  setWindowTitle(QStringLiteral("Analisi"));
  setAccessibleName(QStringLiteral("Analisi"));
  // Large enough for four charts side by side in pairs, within the screen.
  const QSize room = screen()->availableGeometry().size() * 0.95;
  resize(std::min(1440, room.width()), std::min(880, room.height()));

  Tabs = new QTabWidget(this);
  LastRun = new TRunPanel(Tabs);
  Replications = new TReplicationsPanel(Tabs, mainWindow);
  Tabs->addTab(LastRun, QStringLiteral("Ultima simulazione"));
  Tabs->addTab(Replications, QStringLiteral("Repliche"));
  Tabs->setAccessibleName(QStringLiteral("Sezioni dell'analisi"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Tabs);

  m_follow.setInterval(kFollowMs);
  connect(&m_follow, &QTimer::timeout, this, [this] { FollowLastRun(); });
  FollowLastRun();
}

void TAnalysisWindow::Open() {
  const bool hadRun = Tabs->isTabEnabled(kLastRunTab);
  FollowLastRun();
  if (!hadRun && Tabs->isTabEnabled(kLastRunTab)) Tabs->setCurrentIndex(kLastRunTab);
  show();
  raise();
  activateWindow();
}

void TAnalysisWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_follow.start();
}

void TAnalysisWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_follow.stop();
}

void TAnalysisWindow::FollowLastRun() {
  const std::optional<TRunRecord>& run = LastCompletedRun();
  Tabs->setTabEnabled(kLastRunTab, run.has_value());
  if (!run.has_value()) Tabs->setCurrentWidget(Replications);
  LastRun->ShowRun(run);
}
