#pragma once

#include <QTimer>
#include <QWidget>

class QTabWidget;
class TMenuGEN;
class TReplicationsPanel;
class TRunPanel;

// "Analisi": the last completed run against theory, and replication studies.
// One per main window, not modal, a top-level window of its own; it follows
// the main window's runs while shown and never changes the main window.
class TAnalysisWindow : public QWidget {
 public:
  explicit TAnalysisWindow(TMenuGEN* mainWindow);

  // Shows the window in front, on the last run if there is one.
  void Open();

  QTabWidget* Tabs;
  TRunPanel* LastRun;
  TReplicationsPanel* Replications;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Puts the last completed run on show; before any run only the
  // replications can be used.
  void FollowLastRun();

  QTimer m_follow;
};
