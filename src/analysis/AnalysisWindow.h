#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

#include "core/run/RunSession.h"

class QTabWidget;
class TAnimationWindow;
class TButton;
class TCurvePanel;
class TDayPanel;
class TSizingPanel;
class TModelGroup;
class TReplicationsPanel;
class TRunPanel;

// "Analisi": the last completed run against theory, replication studies,
// and a day of changing traffic.
// One per main window, not modal, a top-level window of its own; it follows
// the runs of `session` while shown and changes nothing of the main window.
// `readInputs` gives the main window's three input fields as typed. F1 opens
// the README at the paragraph of the tab on show.
class TAnalysisWindow : public QWidget {
 public:
  TAnalysisWindow(TRunSession& session, std::function<TRunInputTexts()> readInputs);

  // Shows the window in front, on the last run if there is one.
  void Open();

  // The README's anchor for each tab, in the tabs' order.
  static const QStringList& HelpSections();

  TModelGroup* Model;
  QTabWidget* Tabs;
  TRunPanel* LastRun;
  TReplicationsPanel* Replications;
  TCurvePanel* Curve;
  TSizingPanel* Sizing;
  TDayPanel* Day;
  // «Animazione…», beside the tabs: opens the replay window, made at the
  // first click and kept while Analisi lives.
  TButton* Animation_BTN;
  TAnimationWindow* Animation = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  // A closed window is only hidden: its studies would go on unseen, so they
  // are cancelled (each still shows what it finished when the window opens
  // again).
  void closeEvent(QCloseEvent* event) override;

 private:
  // Puts the last completed run on show; before any run only the
  // replications can be used.
  void FollowLastRun();

  TRunSession& m_session;
  TRunSession::TSubscription m_follow;
};
