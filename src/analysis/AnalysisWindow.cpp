#include "analysis/AnalysisWindow.h"

#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QSizePolicy>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/AnimationWindow.h"
#include "analysis/CurvePanel.h"
#include "analysis/DayPanel.h"
#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
#include "analysis/ReplicationsPanel.h"
#include "analysis/RunPanel.h"
#include "analysis/SizingPanel.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Help.h"

namespace {
constexpr int kLastRunTab = 0;
}  // namespace

const QStringList& TAnalysisWindow::HelpSections() {
  // The anchors of the README's paragraphs, in the tabs' order.
  static const QStringList kSections = {QStringLiteral("analisi-ultima-simulazione"),
                                        QStringLiteral("analisi-repliche"), QStringLiteral("analisi-curva"),
                                        QStringLiteral("analisi-dimensionamento"), QStringLiteral("analisi-giornata")};
  return kSections;
}

TAnalysisWindow::TAnalysisWindow(TRunSession& session, std::function<TRunInputTexts()> readInputs)
    : m_session(session) {
  setObjectName(QStringLiteral("Analisi"));
  setWindowTitle(QStringLiteral("Analisi"));
  MarkItalianWindow(this);
  setAccessibleName(QStringLiteral("Analisi"));
  // Large enough for four charts side by side in pairs, within the screen.
  const QSize room = screen()->availableGeometry().size() * 0.95;
  resize(std::min(1440, room.width()), std::min(880, room.height()));

  Model = new TModelGroup(this, std::move(readInputs));
  Tabs = new QTabWidget(this);
  LastRun = new TRunPanel(Tabs);
  Replications = new TReplicationsPanel(Tabs, Model);
  Tabs->addTab(LastRun, QStringLiteral("Ultima simulazione"));
  Curve = new TCurvePanel(Tabs, Model);
  Tabs->addTab(Replications, QStringLiteral("Repliche"));
  Tabs->addTab(Curve, QStringLiteral("Curva"));
  Sizing = new TSizingPanel(Tabs, Model);
  Tabs->addTab(Sizing, QStringLiteral("Dimensionamento"));
  Day = new TDayPanel(Tabs, Model);
  Tabs->addTab(Day, QStringLiteral("Giornata"));
  Tabs->setAccessibleName(QStringLiteral("Sezioni dell'analisi"));
  // In the tab bar's corner: the window keeps its height.
  Animation_BTN = NamedButton(Tabs, QStringLiteral("Animazione…"));
  Animation_BTN->setToolTip(
      QStringLiteral("Apre la finestra Animazione: la coda di una corsa, veicolo per veicolo, accanto alla sua "
                     "tabella."));
  Tabs->setCornerWidget(Animation_BTN, Qt::TopRightCorner);
  Animation_BTN->OnClick = [this](QObject*) {
    if (Animation == nullptr) Animation = new TAnimationWindow(this, m_session, Model);
    Animation->Open();
  };
  // Everything fits a 1024×768 screen less a taskbar: no scrolling. A
  // scroll area around it was tried; it sizes a content with wrapped labels
  // by their preferred heights, and scrolled where nothing had to.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Model);
  layout->addWidget(Tabs, 1);
  // The model is that of the studies, not of the last run. A tab widget is
  // as tall as its tallest page: the last run's four charts under the model
  // group took the window past a 768-pixel screen, so only the page on show
  // counts. The model leaves before and comes after the pages change, or the
  // window grows for a moment to hold both, and stays grown.
  const auto showModel = [this] {
    const bool studies = Tabs->currentIndex() != kLastRunTab;
    if (!studies) Model->hide();
    Model->ShowFor(Tabs->currentWidget() == Curve    ? TModelGroup::ForCurve
                   : Tabs->currentWidget() == Sizing ? TModelGroup::ForSizing
                   : Tabs->currentWidget() == Day    ? TModelGroup::ForDay
                                                     : TModelGroup::ForReplications);
    for (int i = 0; i < Tabs->count(); ++i) {
      const auto policy = i == Tabs->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
      Tabs->widget(i)->setSizePolicy(policy, policy);
    }
    // A tab widget hears of its pages' sizes only from a posted event.
    Tabs->updateGeometry();
    if (studies) Model->show();
  };
  connect(Tabs, &QTabWidget::currentChanged, this, showModel);
  showModel();

  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, [this] { OpenReadmeSection(HelpSections().value(Tabs->currentIndex())); });

  // A hidden window catches up when it is shown again.
  m_follow = m_session.Subscribe([this](const TRunRecord&) {
    if (isVisible()) FollowLastRun();
  });
  FollowLastRun();
}

// Reopened, the window keeps the whole model as the user left it.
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
  FollowLastRun();
}

void TAnalysisWindow::closeEvent(QCloseEvent* event) {
  Replications->Runner().Cancel();
  Curve->Runner().Cancel();
  Sizing->Runner().Cancel();
  Day->Runner().Cancel();
  QWidget::closeEvent(event);
}

void TAnalysisWindow::FollowLastRun() {
  const std::optional<TRunRecord>& run = m_session.LastCompleted();
  Tabs->setTabEnabled(kLastRunTab, run.has_value());
  if (!run.has_value()) Tabs->setCurrentWidget(Replications);
  LastRun->ShowRun(run);
}
