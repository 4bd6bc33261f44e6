// The "Analisi" window as a first look meets it: on the defaults every study
// starts, it fits a 1024×768 screen with every control shown, fields that do not apply are greyed,
// every field explains itself, F1 opens the manual at the tab's paragraph,
// and a reopened window keeps the model as it was left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisWindow.h"
#include "analysis/CurvePanel.h"
#include "analysis/DayPanel.h"
#include "analysis/ModelGroup.h"
#include "analysis/ReplicationsPanel.h"
#include "analysis/RunPanel.h"
#include "analysis/SizingPanel.h"
#include "analysis_fixture.h"
#include "core/random/Random.h"
#include "toolkit/Controls.h"
#include "toolkit/Help.h"

namespace {

// Drives the analysis window through its own widgets, by clicks, key presses and field edits, and
// reads the outcome back from widget state and panel results. The study tabs share one model
// group, and which of its fields apply depends on the tab on show, so tests select a tab before
// they edit or check fields. The layout and F1 tests open the window after a main-window run,
// because they walk over every tab; the others open it directly. The fixture's helpers gather the
// focusable controls on show and test their geometry against each enclosing widget.
class AnalysisFirstLook : public AnalysisWindowTest {
 protected:
  // Analisi with every tab on offer: after a short run of the main window.
  TAnalysisWindow* OpenAfterARun() {
    // Has to come before the click: it pins the seed for the next randomize, so the run behind the
    // opened window is repeatable.
    RandomSource.SetNextRandomizeSeedForTesting(3);
    // Created ahead of the click so that a message box raised by it ends up in boxes.
    DialogWatcher watcher;
    QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
    // Non-fatal on purpose: gtest's ASSERT macros return void, which does not compile in a method
    // that returns a pointer.
    EXPECT_TRUE(watcher.boxes.empty());
    return OpenAnalysis();
  }

  // The controls a user reaches on the tab on show: the page's and, on a
  // study's tab, the model's.
  static std::vector<QWidget*> Controls(TAnalysisWindow* window) {
    std::vector<QWidget*> controls;
    // The search is recursive and also returns widgets on the other tabs' pages. isVisibleTo drops
    // those, since their page is hidden, and it works even if the window itself is not on screen.
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(window)) continue;
      // Leaves out direct children of a scroll area, such as its viewport, which are parts of a
      // control already listed. A control placed inside the viewport is one level deeper and still
      // counts.
      if (qobject_cast<QAbstractScrollArea*>(w->parentWidget()) != nullptr) continue;
      controls.push_back(w);
    }
    return controls;
  }

  // Whole within every widget it lies in, up to the window: nothing cut off.
  static bool WhollyShown(QWidget* w, QWidget* window) {
    QRect rect = w->rect();
    // Each step moves the rectangle into the parent's coordinates and then compares it with the
    // parent's own area. A control 100 wide at x 950 in a parent 1000 wide covers 950 to 1049,
    // past the last column 999, and fails. The window must be an ancestor of w, because the climb
    // ends only there.
    for (QWidget* p = w; p != window; p = p->parentWidget()) {
      rect.translate(p->pos());
      if (!p->parentWidget()->rect().contains(rect)) return false;
    }
    return true;
  }
};

// A screen of 1024×768 less a taskbar and a title bar.
constexpr QSize kSmallScreen(1000, 700);

TEST_F(AnalysisFirstLook, FitsA1024By768ScreenWithEveryControlShown) {
  TAnalysisWindow* window = OpenAfterARun();
  ASSERT_NE(window, nullptr);
  window->resize(kSmallScreen);
  // The draw mode changes which fields are enabled, so every tab is measured once in each mode.
  for (const bool thousandths : {false, true}) {
    window->Model->Draws_CMB->setCurrentIndex(thousandths ? TModelGroup::Thousandths : TModelGroup::Continuous);
    for (int tab = 0; tab < window->Tabs->count(); ++tab) {
      const std::string name = window->Tabs->tabText(tab).toStdString() + (thousandths ? ", millesimi" : "");
      window->Tabs->setCurrentIndex(tab);
      // Switching tab or mode only posts layout requests. Delivering them and activating the
      // layout brings the geometry up to date; without this the checks below could read positions
      // from the previous tab.
      QCoreApplication::sendPostedEvents();
      window->layout()->activate();
      const QSize needed = window->minimumSizeHint();
      EXPECT_LE(needed.width(), kSmallScreen.width()) << name;
      EXPECT_LE(needed.height(), kSmallScreen.height()) << name;
      // A layout whose minimum grows can enlarge its top-level window. The size was set once,
      // before the loops, so equality shows that no tab or mode has pushed it out.
      EXPECT_EQ(window->size(), kSmallScreen) << name;
      const std::vector<QWidget*> controls = Controls(window);
      // A lower bound, so that the loop below cannot pass merely because the filter returned an
      // empty list.
      EXPECT_GE(controls.size(), 8U) << name;
      for (QWidget* w : controls) {
        EXPECT_TRUE(WhollyShown(w, window)) << name << ": " << w->accessibleName().toStdString();
      }
    }
  }
}

// Analisi opened for the first time: each study's "Avvia" reads its
// defaults without a message and starts. The studies are stopped at once:
// only the start is in question here.
TEST_F(AnalysisFirstLook, EveryStudyStartsOnItsDefaults) {
  TAnalysisWindow* window = OpenAnalysis();
  ASSERT_NE(window, nullptr);
  // States the premise of the test: under Thousandths the method and precision fields are greyed,
  // and the starts below would exercise a different set of inputs.
  EXPECT_EQ(window->Model->Draws_CMB->currentIndex(), TModelGroup::Continuous);
  // One shape for four unrelated panels, whose results go by different names (StationResult or
  // Result). The last two members are functions, not values, because the state has to be read
  // afresh before, during and after the wait.
  struct Study {
    QWidget* page;
    TButton* start;
    TButton* cancel;
    std::function<bool()> running;
    std::function<bool()> answered;
  };
  const Study studies[] = {
      {window->Replications, window->Replications->Start_BTN, window->Replications->Cancel_BTN,
       [&] { return window->Replications->Running(); },
       [&] { return window->Replications->StationResult().has_value(); }},
      {window->Curve, window->Curve->Start_BTN, window->Curve->Cancel_BTN, [&] { return window->Curve->Running(); },
       [&] { return window->Curve->Result().has_value(); }},
      {window->Sizing, window->Sizing->Start_BTN, window->Sizing->Cancel_BTN, [&] { return window->Sizing->Running(); },
       [&] { return window->Sizing->Result().has_value(); }},
      {window->Day, window->Day->Start_BTN, window->Day->Cancel_BTN, [&] { return window->Day->Running(); },
       [&] { return window->Day->Result().has_value(); }},
  };
  for (const Study& s : studies) {
    // Comes before the click because the tab on show decides which model fields count for the
    // study.
    window->Tabs->setCurrentWidget(s.page);
    const std::string name = window->Tabs->tabText(window->Tabs->currentIndex()).toStdString();
    DialogWatcher watcher;
    QTest::mouseClick(s.start, Qt::LeftButton);
    // The streamed text is evaluated only when the expectation fails, that is when boxes has an
    // entry, so front() is not called on an empty list.
    EXPECT_TRUE(watcher.boxes.empty()) << name << ": " << watcher.boxes.front().text.toStdString();
    // A short study may already be over when the click returns, so a result counts as a start just
    // as much as a running study does.
    EXPECT_TRUE(s.running() || s.answered()) << name;
    if (s.running()) QTest::mouseClick(s.cancel, Qt::LeftButton);
    // Waits with the event loop turning, up to kPatienceMs. The assertion is fatal so that the
    // next study is not started while this one is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.running(); }, kPatienceMs)) << name;
    // Holds for a cancelled study too: stopping it must still leave a result.
    EXPECT_TRUE(s.answered()) << name;
    EXPECT_TRUE(watcher.boxes.empty()) << name;
  }
}

// One row of the table below. The members are functions of the window because the rows are built
// when the tests are registered, before there is a window whose fields could be named.
struct GreyCase {
  std::string name;
  // Runs with the replications tab on show; a case about another tab switches to it here.
  std::function<void(TAnalysisWindow*)> set;
  // The fields that must be greyed, and those that must not.
  std::function<std::vector<QWidget*>(TAnalysisWindow*)> greyed;
  // The two lists need not cover the whole tab: a field in neither of them is not checked.
  std::function<std::vector<QWidget*>(TAnalysisWindow*)> enabled;
};
// gtest finds this by argument-dependent lookup when it prints a parameter; without it a failing
// case would be shown as raw bytes.
void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.name; }
class AnalysisGreyedFields : public AnalysisFirstLook, public ::testing::WithParamInterface<GreyCase> {};

TEST_P(AnalysisGreyedFields, AreThoseThatDoNotApply) {
  TAnalysisWindow* window = OpenAnalysis();
  ASSERT_NE(window, nullptr);
  // Gives every case the same starting tab, whichever one the window opens on.
  window->Tabs->setCurrentWidget(window->Replications);
  GetParam().set(window);
  for (QWidget* w : GetParam().greyed(window)) EXPECT_FALSE(w->isEnabled()) << w->accessibleName().toStdString();
  for (QWidget* w : GetParam().enabled(window)) EXPECT_TRUE(w->isEnabled()) << w->accessibleName().toStdString();
}

using Ws = std::vector<QWidget*>;
// Each row's name becomes part of the test's name through the generator at the end, so it must be
// unique and hold only letters, digits and underscores. The first two rows form a pair:
// MaxReplications_TXT is greyed on the defaults and enabled once the precision reads 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalysisGreyedFields,
    ::testing::Values(
        GreyCase{"ReplicationsOnTheDefaults", [](TAnalysisWindow*) {},
                 [](TAnalysisWindow* w) -> Ws { return {w->Replications->MaxReplications_TXT}; },
                 [](TAnalysisWindow* w) -> Ws {
                   TModelGroup* m = w->Model;
                   TReplicationsPanel* r = w->Replications;
                   return {m->Lambda_TXT, m->ServiceTime_TXT, m->Vehicles_TXT,  r->Replications_TXT,
                           r->Warmup_TXT, r->Method_CMB,      r->Precision_TXT, r->Confidence_TXT};
                 }},
        GreyCase{"APrecisionTakesItsLimit", [](TAnalysisWindow* w) { w->Replications->Precision_TXT->setText("5"); },
                 [](TAnalysisWindow*) -> Ws { return {}; },
                 [](TAnalysisWindow* w) -> Ws { return {w->Replications->MaxReplications_TXT}; }},
        GreyCase{"BatchMeansTakeNeitherRNorAPrecision",
                 [](TAnalysisWindow* w) {
                   // Typing a precision first enables MaxReplications_TXT, as the case above
                   // shows, so finding it greyed afterwards is the work of the method.
                   w->Replications->Precision_TXT->setText("5");
                   w->Replications->Method_CMB->setCurrentIndex(TReplicationsPanel::ByBatchMeans);
                 },
                 [](TAnalysisWindow* w) -> Ws {
                   TReplicationsPanel* r = w->Replications;
                   return {r->Replications_TXT, r->Precision_TXT, r->MaxReplications_TXT};
                 },
                 [](TAnalysisWindow* w) -> Ws { return {w->Replications->Warmup_TXT}; }},
        GreyCase{"ThousandthsTakeTheMainWindowsFieldsAndNoOutputAnalysis",
                 [](TAnalysisWindow* w) {
                   w->Replications->Precision_TXT->setText("5");
                   w->Replications->Method_CMB->setCurrentIndex(TReplicationsPanel::ByBatchMeans);
                   // Set last, on top of a precision and a method already chosen, to show that
                   // this mode greys both whatever they hold.
                   w->Model->Draws_CMB->setCurrentIndex(TModelGroup::Thousandths);
                 },
                 [](TAnalysisWindow* w) -> Ws {
                   TModelGroup* m = w->Model;
                   TReplicationsPanel* r = w->Replications;
                   return {m->Lambda_TXT, m->ServiceTime_TXT, m->Vehicles_TXT,
                           r->Method_CMB, r->Precision_TXT,   r->MaxReplications_TXT};
                 },
                 [](TAnalysisWindow* w) -> Ws {
                   return {w->Replications->Replications_TXT, w->Model->Servers_TXT, w->Model->Reload_BTN};
                 }},
        GreyCase{"TheCurveHasItsOwnLambdaAndVehicles", [](TAnalysisWindow* w) { w->Tabs->setCurrentWidget(w->Curve); },
                 [](TAnalysisWindow* w) -> Ws {
                   return {w->Model->Lambda_TXT, w->Model->Vehicles_TXT};
                 },
                 [](TAnalysisWindow* w) -> Ws {
                   return {w->Model->ServiceTime_TXT, w->Curve->From_TXT, w->Curve->Vehicles_TXT};
                 }},
        GreyCase{"TheSizingHasItsOwnVehiclesAndServersAndAWaitOnlyForItsTarget",
                 [](TAnalysisWindow* w) {
                   w->Tabs->setCurrentWidget(w->Sizing);
                   // Wait_TXT is greyed for this target even though the sizing tab is on show, so
                   // its state follows the combo box and not just the tab.
                   w->Sizing->Target_CMB->setCurrentIndex(static_cast<int>(TSizingMeasure::Wq));
                 },
                 [](TAnalysisWindow* w) -> Ws {
                   return {w->Model->Vehicles_TXT, w->Model->Servers_TXT, w->Sizing->Wait_TXT};
                 },
                 [](TAnalysisWindow* w) -> Ws {
                   return {w->Model->Lambda_TXT, w->Model->ServiceTime_TXT, w->Sizing->Vehicles_TXT};
                 }},
        GreyCase{"TheDayHasItsOwnLambdaServersAndVehiclesAndPoissonArrivals",
                 [](TAnalysisWindow* w) {
                   // With Gamma the shape field is enabled on the replications tab, as the last
                   // case confirms. Choosing it first means that a greyed shape here comes from
                   // the day's tab and not from the law.
                   w->Model->ArrivalLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Gamma));
                   w->Tabs->setCurrentWidget(w->Day);
                 },
                 [](TAnalysisWindow* w) -> Ws {
                   TModelGroup* m = w->Model;
                   return {m->Lambda_TXT, m->Servers_TXT, m->Vehicles_TXT, m->ArrivalLaw_CMB, m->ArrivalShape_TXT};
                 },
                 [](TAnalysisWindow* w) -> Ws {
                   return {w->Model->ServiceTime_TXT, w->Model->Capacity_TXT, w->Model->Patience_TXT, w->Day->Days_TXT,
                           w->Day->Target_TXT};
                 }},
        GreyCase{"BackToTheReplicationsTheModelsFieldsCountAgain",
                 [](TAnalysisWindow* w) {
                   w->Model->ArrivalLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Gamma));
                   // Goes through two tabs that grey different sets, the day five fields and the
                   // curve two of them, to show that nothing stays greyed from either on return.
                   w->Tabs->setCurrentWidget(w->Day);
                   w->Tabs->setCurrentWidget(w->Curve);
                   w->Tabs->setCurrentWidget(w->Replications);
                 },
                 [](TAnalysisWindow*) -> Ws { return {}; },
                 [](TAnalysisWindow* w) -> Ws {
                   TModelGroup* m = w->Model;
                   return {m->Lambda_TXT, m->Vehicles_TXT, m->Servers_TXT, m->ArrivalLaw_CMB, m->ArrivalShape_TXT};
                 }}),
    [](const ::testing::TestParamInfo<GreyCase>& info) { return info.param.name; });

// What is greyed is not read: a precision left typed under batch means, the
// model's λ and vehicles under the curve, its vehicles and servers under the
// sizing, neither refuse the study nor change it.
TEST_F(AnalysisFirstLook, AGreyedFieldIsNotRead) {
  TAnalysisWindow* window = OpenAnalysis();
  ASSERT_NE(window, nullptr);
  window->Tabs->setCurrentWidget(window->Replications);
  window->Model->Vehicles_TXT->setText("600");
  TReplicationsPanel* panel = window->Replications;
  SetStudy(panel, "0", "8", "50", "95");
  // Not a number, so the study could not start without a message if this text were read.
  panel->Precision_TXT->setText("tanta");
  panel->Method_CMB->setCurrentIndex(TReplicationsPanel::ByBatchMeans);
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->StationResult().has_value());
  EXPECT_EQ(panel->OutputSettings().Method, TStationMethod::BatchMeans);
  // A greyed precision reaches the settings as 0, not as the text left in the field.
  EXPECT_EQ(panel->OutputSettings().Precision, 0.0);

  window->Tabs->setCurrentWidget(window->Curve);
  window->Model->Lambda_TXT->setText("molti");
  // The model is shared, so this text is still there in the sizing block below, where the field is
  // greyed again and the same text serves as its trap.
  window->Model->Vehicles_TXT->setText("x");
  TCurvePanel* curve = window->Curve;
  curve->From_TXT->setText("6");
  curve->To_TXT->setText("24");
  curve->Points_TXT->setText("2");
  curve->Replications_TXT->setText("2");
  curve->Vehicles_TXT->setText("300");
  curve->Warmup_TXT->setText("0");
  curve->Seed_TXT->setText("5");
  EXPECT_TRUE(ClickStart(curve).empty());
  ASSERT_TRUE(curve->Result().has_value());
  // The 300 comes from the curve's own field; the model's field holds x.
  EXPECT_EQ(curve->Settings().Study.Vehicles, 300);
  EXPECT_EQ(curve->Points().size(), 2U);

  window->Tabs->setCurrentWidget(window->Sizing);
  // The sizing does read the model's λ, so the unreadable text left by the curve block has to be
  // replaced first.
  window->Model->Lambda_TXT->setText("30");
  window->Model->Servers_TXT->setText("0");
  TSizingPanel* sizing = window->Sizing;
  sizing->Replications_TXT->setText("2");
  sizing->Vehicles_TXT->setText("300");
  sizing->Warmup_TXT->setText("0");
  sizing->Seed_TXT->setText("5");
  sizing->MaxServers_TXT->setText("4");
  EXPECT_TRUE(ClickStart(sizing).empty());
  ASSERT_TRUE(sizing->Result().has_value());
  EXPECT_EQ(sizing->Settings().Study.Vehicles, 300);
}

// Closed and opened again, the window shows the model as the user left it,
// every field of it, whatever the main window says meanwhile.
TEST_F(AnalysisFirstLook, ReopenedItKeepsTheWholeModel) {
  TAnalysisWindow* window = OpenAnalysis();
  ASSERT_NE(window, nullptr);
  TModelGroup* m = window->Model;
  // These values differ from the ones typed into the main window further down, 22 against 40 and
  // 2000 against 500, so a model refilled from there would show.
  m->Lambda_TXT->setText("22");
  m->ServiceTime_TXT->setText("1,5");
  m->Vehicles_TXT->setText("2000");
  m->Servers_TXT->setText("3");
  m->Capacity_TXT->setText("9");
  m->ServiceLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Gamma));
  m->ServiceShape_TXT->setText("0,3");
  window->close();
  form->lambda_TXT->setText("40");
  form->veicoli_TXT->setText("500");
  // The same pointer comes back: closing hides the window without destroying it, which is also why
  // m can still be read below.
  EXPECT_EQ(OpenAnalysis(), window);
  EXPECT_EQ(m->Lambda_TXT->text(), "22");
  EXPECT_EQ(m->ServiceTime_TXT->text(), "1,5");
  EXPECT_EQ(m->Vehicles_TXT->text(), "2000");
  EXPECT_EQ(m->Servers_TXT->text(), "3");
  EXPECT_EQ(m->Capacity_TXT->text(), "9");
  EXPECT_EQ(m->ServiceLaw_CMB->currentIndex(), static_cast<int>(TLawKind::Gamma));
  EXPECT_EQ(m->ServiceShape_TXT->text(), "0,3");
}

// Meaning, unit and range are in each field's tip; here, that none lacks one.
TEST_F(AnalysisFirstLook, EveryFieldHasATip) {
  TAnalysisWindow* window = OpenAnalysis();
  ASSERT_NE(window, nullptr);
  int fields = 0;
  // Visibility is not asked for here, unlike in Controls, so fields on tabs not on show are
  // checked as well.
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(w) == nullptr && qobject_cast<QComboBox*>(w) == nullptr) continue;
    // A combo box's own line edit goes with it.
    if (qobject_cast<QComboBox*>(w->parentWidget()) != nullptr) continue;
    // Twenty characters is a floor that an empty tip or a bare unit does not reach.
    EXPECT_GE(w->toolTip().size(), 20) << w->accessibleName().toStdString();
    ++fields;
  }
  // Keeps the test from passing on a search that found few fields or none.
  EXPECT_GE(fields, 40) << "the model's and the four studies' fields";
}

// F1 opens the README at the paragraph of the tab on show.
TEST_F(AnalysisFirstLook, F1OpensTheReadmeAtTheTabsParagraph) {
  std::vector<QUrl> opened;
  // Takes the place of the real opener: it records the URL and reports success, so the loop can
  // inspect exactly what F1 asked for.
  OpenHelpUrl = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  TAnalysisWindow* window = OpenAfterARun();
  ASSERT_NE(window, nullptr);
  QApplication::setActiveWindow(window);
  // Keyboard handling in Qt depends on the active window, and activation may arrive later than the
  // request, so the key presses wait for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  const QStringList sections = TAnalysisWindow::HelpSections();
  // Sections are matched to tabs by index, so the counts must agree before sections[tab] is used.
  ASSERT_EQ(sections.size(), window->Tabs->count());
  for (int tab = 0; tab < window->Tabs->count(); ++tab) {
    window->Tabs->setCurrentIndex(tab);
    // Emptied before each press, so a size of 1 means one request from this tab alone.
    opened.clear();
    QTest::keyClick(window->Tabs->currentWidget(), Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1U) << window->Tabs->tabText(tab).toStdString();
    EXPECT_EQ(opened[0].fragment(), sections[tab]);
    // Checked before the path is taken, since toLocalFile yields an empty string for a URL that is
    // not a local file.
    ASSERT_TRUE(opened[0].isLocalFile());
    QFile readme(opened[0].toLocalFile());
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << opened[0].toString().toStdString();
    // Looks for an explicit anchor carrying the section's id, compared byte for byte as UTF-8. A
    // heading with the same words is not enough, and an anchor written with other spacing or
    // quotes fails too.
    EXPECT_TRUE(readme.readAll().contains(QStringLiteral("<a id=\"%1\"></a>").arg(sections[tab]).toUtf8()))
        << sections[tab].toStdString();
  }
  OpenHelpUrl = nullptr;
}

}  // namespace
