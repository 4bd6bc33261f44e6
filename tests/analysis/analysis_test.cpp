// The "Analisi" window: the last run against theory from the main window's
// own run, and the replication study run from its panel.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisText.h"
#include "analysis/AnalysisWindow.h"
#include "analysis/CurvePanel.h"
#include "analysis/ModelGroup.h"
#include "analysis/ReplicationsPanel.h"
#include "analysis/RunPanel.h"
#include "analysis_fixture.h"
#include "core/random/Random.h"
#include "core/studies/Replications.h"

namespace {

// Shared steps for the window's tests. Simulate makes a run in the main window, Open and
// OpenReplications bring up the analysis window, and Analysed waits until a given run has been
// analysed. The seed given to Simulate doubles as the run's identity: it is what Analysed looks
// for, so two runs in one test need different seeds.
class Analysis : public AnalysisWindowTest {
 protected:
  // A run in the main window from a known seed.
  void Simulate(const char* lam, const char* service, const char* vehicles, std::uint64_t seed) {
    form->lambda_TXT->setText(lam);
    form->temposervizio_TXT->setText(service);
    form->veicoli_TXT->setText(vehicles);
    RandomSource.SetNextRandomizeSeedForTesting(seed);
    // The watcher has to exist before the click, because a message box would open while the click
    // is being handled.
    DialogWatcher watcher;
    QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
    // A fatal assertion leaves just this helper, not the test that called it, and it compiles here
    // because the function returns void.
    ASSERT_TRUE(watcher.boxes.empty());
  }

  TAnalysisWindow* Open() { return OpenAnalysis(); }

  // The window on its replications panel, which a user clicks through to,
  // with the main window's engine on the main window's fields.
  TReplicationsPanel* OpenReplications() {
    TAnalysisWindow* window = Open();
    // Null is passed on to the caller, which asserts on it. ASSERT_NE cannot be used here, since
    // it needs a function that returns void.
    if (window == nullptr) return nullptr;
    window->Tabs->setCurrentWidget(window->Replications);
    // The choice of draws also decides where the outcome is read: the tests that use Thousandths
    // read panel->Result(), while the replication studies on Continuous draws read
    // panel->StationResult().
    window->Model->Draws_CMB->setCurrentIndex(TModelGroup::Thousandths);
    return window->Replications;
  }

  // A study of 10 000 replications of a million vehicles: minutes of work,
  // for tests that hold it and stop it.
  TReplicationsPanel* OpenLongStudy() {
    TReplicationsPanel* panel = OpenReplications();
    if (panel == nullptr) return nullptr;
    form->lambda_TXT->setText("15");
    form->temposervizio_TXT->setText("2");
    form->veicoli_TXT->setText("1000000");
    // The arguments are replications, seed, warm-up and confidence in percent, in that order. 10
    // 000 times 1 000 000 makes ten thousand million vehicles, far more than can finish before a
    // test cancels.
    SetStudy(panel, "10000", "1", "0", "95");
    return panel;
  }

  // Waits until the panel shows the analysis of the run with this seed.
  static const TRunAnalysis& Analysed(TRunPanel* panel, std::uint64_t seed) {
    // qWaitFor keeps the event loop turning, so the finished analysis can reach the panel. The
    // seed tells the wanted run from an earlier one whose analysis is still held, and has_value()
    // is tested before the optional is read.
    const bool shown = QTest::qWaitFor(
        [&] { return !panel->Busy() && panel->Analysis().has_value() && panel->Analysis()->Run.Seed == seed; },
        kPatienceMs);
    // This is an EXPECT because ASSERT_TRUE returns without a value, which a function returning a
    // reference cannot do.
    EXPECT_TRUE(shown);
    return *panel->Analysis();
  }

  // Reads the text a cell displays. Column 0 is the name, 1 the simulated value and 2 the theory;
  // the tests mostly use row 3, the mean time in the system W.
  static QString Figure(TRunPanel* panel, int row, int column) {
    return panel->Figures()->model()->index(row, column).data().toString();
  }
};

TEST_F(Analysis, ButtonSitsInTheBottomBandAfterTheResultFields) {
  TButton* button = form->Analisi_BTN;
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->parentWidget(), form->Layout_Sotto);
  EXPECT_EQ(button->geometry(), QRect(592, 8, 110, 45));
  EXPECT_EQ(button->text(), "Analisi");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), "Analisi");
  EXPECT_TRUE(button->isVisible());
  // Tab goes from the last result field to it, and on to the table.
  QApplication::setActiveWindow(form.get());
  // Focus and the Tab key work in the active window, so the test waits for activation first, and
  // then for the focus to arrive on the field, before it sends any key.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->Tempo_Servizio_Medio_TXT->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form->Tempo_Servizio_Medio_TXT; }));
  QTest::keyClick(form->Tempo_Servizio_Medio_TXT, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), button);
  QTest::keyClick(button, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->Tabella_TXT);
}

TEST_F(Analysis, BeforeAnyRunOnlyTheReplicationsAreOffered) {
  ASSERT_FALSE(form->Session.LastCompleted().has_value()) << "a new window has no runs of its own yet";
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->Tabs->isTabEnabled(0));
  // With no run to show, the window opens straight on the page that can work without one.
  EXPECT_EQ(window->Tabs->currentWidget(), window->Replications);
}

TEST_F(Analysis, OneWindowNotModalThatLeavesTheMainWindowAsItWas) {
  Simulate("15", "2", "200", 5);
  // The main window's results are noted before the analysis opens, so that the checks at the end
  // compare against values it had no chance to touch.
  const QString mean = form->Tempo_Servizio_Medio_TXT->Text();
  const int rows = form->Tabella_TXT->RowCount();
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Analisi");
  EXPECT_FALSE(window->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  Analysed(window->LastRun, 5);
  // Comparing pointers proves that the window is reused, which a comparison of titles or contents
  // would not.
  EXPECT_EQ(Open(), window) << "a second click shows the same window";
  EXPECT_TRUE(form->Simula_BTN->isEnabled());
  EXPECT_EQ(form->Tempo_Servizio_Medio_TXT->Text(), mean);
  EXPECT_EQ(form->Tabella_TXT->RowCount(), rows);
  EXPECT_EQ(form->lambda_TXT->Text(), "15");
}

TEST_F(Analysis, ChartsAndFiguresOfTheLastRun) {
  Simulate("15", "2", "1000", 42);
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Tabs->currentWidget(), window->LastRun);
  const TRunAnalysis& a = Analysed(window->LastRun, 42);
  ASSERT_EQ(a.Problem, TAnalysisProblem::None);
  EXPECT_EQ(a.Run.Vehicles, 1000);

  // The convergence chart ends on the main window's mean.
  auto* convergence = dynamic_cast<QLineSeries*>(window->LastRun->Chart(0)->chart()->series().value(0));
  // value(0) gives null when the chart has no series, and the cast gives null for another kind of
  // series, so both cases end here as a failed assertion rather than a crash.
  ASSERT_NE(convergence, nullptr);
  ASSERT_GT(convergence->count(), 0);
  // The last point stands for the mean over all the vehicles: x is the vehicle count, 1000, and y
  // rounded to 3 decimals has to read the same as the main window's field.
  const QPointF last = convergence->at(convergence->count() - 1);
  EXPECT_EQ(last.x(), 1000.0);
  EXPECT_EQ(DecimalsText(last.y(), 3), form->Tempo_Servizio_Medio_TXT->Text());

  // Every vehicle is counted in the histogram; the shares make up the time.
  const THistogram& h = a.TimeInSystem;
  // Beyond holds the vehicles that fall in no bar, so it must be added for the total to reach
  // 1000. The std::int64_t start value makes accumulate sum in 64 bits.
  EXPECT_EQ(std::accumulate(h.Counts.begin(), h.Counts.end(), std::int64_t{0}) + h.Beyond, 1000);
  // The start value is written 0.0 because accumulate sums in the type of that argument; with a
  // plain 0 every partial sum would be cut to an integer. The tolerance covers rounding in the
  // additions.
  EXPECT_NEAR(std::accumulate(a.TimeShares.begin(), a.TimeShares.end(), 0.0), 1.0, 1e-12);

  // The table: W simulated is the main window's mean, T the theory.
  TRunPanel* panel = window->LastRun;
  EXPECT_EQ(Figure(panel, 3, 0), "W (tempo nel sistema) [min]");
  EXPECT_EQ(Figure(panel, 3, 1), form->Tempo_Servizio_Medio_TXT->Text());
  EXPECT_EQ(Figure(panel, 3, 2), form->T_TXT->Text());
  EXPECT_EQ(Figure(panel, 0, 2), form->ro_TXT->Text());
  // With 15 arrivals an hour and 2 minutes of service, ρ = 15 · 2 / 60 = 0.5, so P0 = 1 − ρ = 0.5.
  // The text has a decimal comma and no leading zero.
  EXPECT_EQ(Figure(panel, 5, 2), ",500") << "P0, written as the main window writes numbers";
  for (int i = 0; i < TRunPanel::kCharts; ++i) {
    QChart* chart = panel->Chart(i)->chart();
    EXPECT_FALSE(chart->title().isEmpty()) << i;
    EXPECT_EQ(chart->series().size(), 2) << "simulated and theory in chart " << i;
  }
}

// The figures table as a user meets it: headers, a row's tip on each of its
// cells, numbers aligned right, nothing to edit; a new run keeps the cell the
// user was on.
TEST_F(Analysis, FiguresTableIsReadOnlyWithTipsOnEveryCell) {
  Simulate("15", "2", "200", 11);
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  TRunPanel* panel = window->LastRun;
  Analysed(panel, 11);
  QTableView* view = panel->Figures();
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->columnCount(), 3);
  ASSERT_EQ(model->rowCount(), 11);

  const char* const headers[] = {"Grandezza", "Simulato", "Teoria"};
  for (int c = 0; c < 3; ++c) EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
  EXPECT_EQ(model->index(3, 1).data(Qt::ToolTipRole).toString(),
            "Media dei tempi nel sistema dei veicoli; in teoria 1/(μ − λ)");
  for (int r = 0; r < model->rowCount(); ++r) {
    const QString tip = model->index(r, 0).data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.isEmpty()) << r;
    // An invalid variant means that the model sets no alignment for the names and leaves it to the
    // view.
    EXPECT_FALSE(model->index(r, 0).data(Qt::TextAlignmentRole).isValid()) << "the names keep the default, row " << r;
    for (int c = 0; c < 3; ++c) {
      const QModelIndex cell = model->index(r, c);
      SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
      EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), tip);
      // The flags are compared as a whole, so an added ItemIsEditable would fail here, before the
      // attempts to open an editor below.
      EXPECT_EQ(cell.flags(), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (c > 0) {
        EXPECT_EQ(cell.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
      }
    }
  }

  // Neither a double click nor F2 opens an editor.
  const QString before = Figure(panel, 3, 1);
  const QModelIndex simulatedW = model->index(3, 1);
  view->setCurrentIndex(simulatedW);
  // visualRect is in viewport coordinates, and the viewport is the widget that receives a table's
  // mouse events, so the double click is sent there and not to the view.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(simulatedW).center());
  QTest::keyClick(view, Qt::Key_F2);
  // A cell editor for text would be a line edit somewhere below the view, and findChild searches
  // all levels.
  EXPECT_EQ(view->findChild<QLineEdit*>(), nullptr);
  EXPECT_EQ(Figure(panel, 3, 1), before);

  // The next run fills the table again under the model checker.
  QStringList complaints;
  {
    // The capture is made before the tester and outlives it, so that no complaint is missed. In
    // Warning mode the tester logs under this category instead of aborting, which lets the test
    // list every complaint at the end.
    const TQtMessageCapture capture("qt.modeltest");
    {
      QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
      // The panel is already open, so the run alone must make it refill the table. Going from 15
      // to 27 arrivals an hour changes the figures as well as the seed.
      Simulate("27", "2", "300", 12);
      Analysed(panel, 12);
    }
    complaints = capture.Messages();
  }
  EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
  EXPECT_EQ(Figure(panel, 3, 1), form->Tempo_Servizio_Medio_TXT->Text());
  // Resetting a model clears the view's current cell and its selection, so a refill done that way
  // would have to restore both to pass.
  EXPECT_EQ(view->currentIndex(), simulatedW);
  EXPECT_TRUE(view->selectionModel()->isSelected(simulatedW));
}

TEST_F(Analysis, FollowsTheMainWindowsNextRun) {
  Simulate("15", "2", "300", 1);
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  Analysed(window->LastRun, 1);
  // The window is not opened again after this run: the analysis has to arrive on its own. Waiting
  // for seed 2 keeps the analysis of seed 1, still shown at first, from being taken for it.
  Simulate("27", "2", "400", 2);
  const TRunAnalysis& a = Analysed(window->LastRun, 2);
  EXPECT_EQ(a.Run.Vehicles, 400);
  EXPECT_EQ(a.Run.Lambda, 27.0);
  auto* convergence = dynamic_cast<QLineSeries*>(window->LastRun->Chart(0)->chart()->series().value(0));
  ASSERT_NE(convergence, nullptr);
  EXPECT_EQ(DecimalsText(convergence->at(convergence->count() - 1).y(), 3), form->Tempo_Servizio_Medio_TXT->Text());
}

TEST_F(Analysis, OverloadedRunHasNoTheory) {
  // ρ = 45 · 2 / 60 = 1.5, above 1, so the queue grows without limit and no steady-state value
  // exists. The simulated figures remain, a dash takes the place of the theory, and each chart is
  // left with one series.
  Simulate("45", "2", "500", 3);
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  const TRunAnalysis& a = Analysed(window->LastRun, 3);
  EXPECT_FALSE(a.SteadyState);
  EXPECT_EQ(Figure(window->LastRun, 3, 2), "—");
  EXPECT_EQ(Figure(window->LastRun, 3, 1), form->Tempo_Servizio_Medio_TXT->Text());
  for (int i = 0; i < TRunPanel::kCharts; ++i) {
    EXPECT_EQ(window->LastRun->Chart(i)->chart()->series().size(), 1) << "no theory line in chart " << i;
  }
}

// A run the formulas cannot take (no arrivals, no service time) is named
// with the reason, once, and nothing is drawn.
TEST_F(Analysis, RunThatCannotBeComparedSaysWhy) {
  const std::pair<const char*, const char*> inputs[] = {{"0", "2"}, {"15", "0"}};
  std::uint64_t seed = 6;
  for (const auto& [lam, service] : inputs) {
    SCOPED_TRACE(std::string(lam) + " " + service);
    // The seed grows before each use, giving 7 and then 8. With the same seed twice, the second
    // wait could end at once on the first input's analysis.
    Simulate(lam, service, "50", ++seed);
    TAnalysisWindow* window = Open();
    ASSERT_NE(window, nullptr);
    TRunPanel* panel = window->LastRun;
    const TRunAnalysis& a = Analysed(panel, seed);
    EXPECT_EQ(a.Problem, TAnalysisProblem::BadRates);
    EXPECT_TRUE(panel->Heading()->text().contains("servono un numero di arrivi l'ora e un tempo di servizio positivi"))
        << panel->Heading()->text().toStdString();
    for (int i = 0; i < TRunPanel::kCharts; ++i) EXPECT_TRUE(panel->Chart(i)->chart()->series().isEmpty());
    EXPECT_TRUE(Figure(panel, 3, 1).isEmpty());
    // The same run asked for again is not analysed again.
    int shown = 0;
    // The hook is set after the first analysis has been shown, so the count starts at zero and
    // would rise just for a repeated one.
    panel->OnShown = [&] { ++shown; };
    Open();
    EXPECT_FALSE(panel->Busy());
    // Gives an analysis that was queued by mistake the chance to be delivered before the count is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(shown, 0);
    // The hook refers to the local counter, so it is removed before the counter goes out of scope
    // at the end of this pass.
    panel->OnShown = {};
  }
}

// What a user does in the save dialog: checks the offer and types a name.
std::function<void(QWidget*)> SaveAs(const QString& path, const QString& filter, QString* offered) {
  // Capturing by value copies path and filter into the function, so temporaries may be passed for
  // them. Only the pointer is copied for offered, and its QString must therefore outlive the
  // watcher that holds this function.
  return [=](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << "expected the save dialog";
    EXPECT_EQ(dialog->nameFilters(), QStringList{filter});
    *offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    AnswerSaveDialog(modal, path);
  };
}

TEST_F(Analysis, EveryChartSavesAsPngAndSvg) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Simulate("15", "2", "300", 8);
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  Analysed(window->LastRun, 8);
  const QString names[] = {"media_progressiva", "tempo_nel_sistema", "veicoli_nel_sistema", "quote_di_tempo"};
  for (int i = 0; i < TRunPanel::kCharts; ++i) {
    for (const bool svg : {false, true}) {
      SCOPED_TRACE(names[i].toStdString() + (svg ? " svg" : " png"));
      const QString path = dir.filePath(QStringLiteral("grafico%1.%2").arg(i).arg(svg ? "svg" : "png"));
      QString offered;
      // The handler must be in place before the click, since the save dialog is opened and
      // answered while the click is being handled.
      DialogWatcher watcher(SaveAs(path, svg ? "Disegno SVG (*.svg)" : "Immagine PNG (*.png)", &offered));
      // The buttons are found by object name, the format and the chart's index: svg_2 saves chart
      // 2 as SVG.
      auto* button = window->findChild<QPushButton*>(QStringLiteral("%1_%2").arg(svg ? "svg" : "png").arg(i));
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
      EXPECT_TRUE(watcher.boxes.empty());
      // Exactly one dialog was seen. Without this count, a click that opened nothing would never
      // run the checks inside SaveAs.
      EXPECT_EQ(watcher.otherDialogs, 1);
      EXPECT_EQ(offered, names[i] + (svg ? ".svg" : ".png"));
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QByteArray bytes = file.readAll();
      if (svg) {
        // The tag is searched for anywhere in the file, because an SVG may begin with an XML
        // declaration, while a PNG has to begin with its fixed signature.
        EXPECT_TRUE(bytes.contains("<svg")) << bytes.left(200).toStdString();
      } else {
        EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
      }
    }
  }
}

TEST_F(Analysis, ReplicationsGiveTheCoreStudysNumbers) {
  TReplicationsPanel* panel = OpenReplications();
  ASSERT_NE(panel, nullptr);
  form->lambda_TXT->setText("15");
  form->temposervizio_TXT->setText("2");
  form->veicoli_TXT->setText("1000");
  SetStudy(panel, "30", "12345", "100", "95");
  // ClickStart returns the message boxes it saw, and an empty list means that the study was
  // accepted. The result is read right after it, with no further wait.
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->Result().has_value());

  TStudySettings settings;
  settings.Lambda = 15.0;
  settings.MeanServiceMinutes = 2.0;
  settings.Vehicles = 1000;
  settings.Replications = 30;
  settings.Warmup = 100;
  // The core takes the confidence as a fraction, whereas the panel's field takes a percentage: 95
  // there is 0.95 here.
  settings.Confidence = 0.95;
  settings.Seed = 12345;
  // The same settings run directly through the core give the reference. A fixed seed makes the
  // study repeatable, so the table can be compared cell by cell and the estimate for exact
  // equality, with no tolerance.
  const TStudyResult core = RunStudy(settings);
  ASSERT_EQ(panel->Results->model()->rowCount(), 30);
  for (int r = 0; r < 30; ++r) {
    const TReplicationResult& c = core.Replications[static_cast<std::size_t>(r)];
    const auto cell = [&](int column) { return panel->Results->model()->index(r, column).data().toString(); };
    EXPECT_EQ(cell(0), QString::number(r + 1));
    EXPECT_EQ(cell(1), QString::number(c.Seed));
    EXPECT_EQ(cell(2), "1000");
    EXPECT_EQ(cell(3), DecimalsText(c.MeanTimeInSystem, 3));
    EXPECT_EQ(cell(4), DecimalsText(c.MeanAfterWarmup, 3));
  }
  const TStudyEstimate& e = panel->Result()->Estimate;
  EXPECT_EQ(e.Mean, core.Estimate.Mean);
  EXPECT_EQ(e.HalfWidth, core.Estimate.HalfWidth);
  const QString estimate = panel->Estimate_LAB->text();
  EXPECT_TRUE(estimate.contains(DecimalsText(core.Estimate.Mean, 3) + " ± " + DecimalsText(core.Estimate.HalfWidth, 3)))
      << estimate.toStdString();
  // T = 1/(μ − λ) with μ = 30 and λ = 15 an hour is 1/15 of an hour, which is 4 minutes.
  EXPECT_TRUE(estimate.contains("T teorico = 4,000")) << estimate.toStdString();
  // Compared as two truth values, so the wording is checked both when the interval holds T and
  // when it misses it.
  EXPECT_EQ(core.Estimate.Covers, estimate.contains("dentro l'intervallo"));
  EXPECT_FALSE(panel->Verdict_LAB->text().isEmpty());
  EXPECT_EQ(panel->Progress->value(), panel->Progress->maximum());
  EXPECT_TRUE(panel->Start_BTN->isEnabled());
  EXPECT_FALSE(panel->Cancel_BTN->isEnabled());
  EXPECT_TRUE(panel->Save_BTN->isEnabled());
}

// The saved results are the summary codalba-batch writes for the same
// arguments (it runs here in the C locale, with "." as the separator).
TEST_F(Analysis, SavedReplicationsAreCodalbaBatchsSummary) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TReplicationsPanel* panel = OpenReplications();
  ASSERT_NE(panel, nullptr);
  form->lambda_TXT->setText("15");
  // The window reads a decimal comma. The program below gets the same value as 2.5, and the
  // confidence of 90 per cent as 0.9.
  form->temposervizio_TXT->setText("2,5");
  form->veicoli_TXT->setText("2000");
  SetStudy(panel, "12", "987654321", "200", "90");
  EXPECT_TRUE(ClickStart(panel).empty());
  const QString saved = dir.filePath("repliche.tsv");
  QString offered;
  {
    DialogWatcher watcher(SaveAs(saved, "Testo separato da tabulazioni (*.tsv)", &offered));
    QTest::mouseClick(panel->Save_BTN, Qt::LeftButton);
    EXPECT_EQ(watcher.otherDialogs, 1);
    EXPECT_TRUE(watcher.boxes.empty());
  }

  const QString batch = dir.filePath("batch.tsv");
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // LC_ALL takes precedence over the other locale variables, so the separator in the program's
  // output does not depend on the machine that runs the test.
  environment.insert("LC_ALL", "C.UTF-8");
  process.setProcessEnvironment(environment);
  process.start(CODALBA_BATCH, {"--lambda", "15", "--service-time", "2.5", "--vehicles", "2000", "--seed", "987654321",
                                "--replications", "12", "--warmup", "200", "--confidence", "0.9", "--summary", batch,
                                "--draws", "thousandths"});
  // This is false both when the program could not start and when it ran out of time. The exit code
  // is read just after it has finished.
  ASSERT_TRUE(process.waitForFinished(kPatienceMs));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

  QFile window_file(saved);
  QFile batch_file(batch);
  ASSERT_TRUE(window_file.open(QIODevice::ReadOnly));
  ASSERT_TRUE(batch_file.open(QIODevice::ReadOnly));
  const QByteArray fromBatch = batch_file.readAll();
  // Once commas are turned into points, the two files must agree byte for byte, including line
  // ends and the order of the rows.
  EXPECT_EQ(window_file.readAll().replace(',', '.'), fromBatch);
  // Two files that were equally empty would pass the comparison, so a row that the summary must
  // have is looked for as well.
  EXPECT_TRUE(fromBatch.contains("\r\nT_inside\t")) << fromBatch.toStdString();
}

// Long replications give an interval narrow enough to miss T by the small
// shortfall of the engine's draws in thousandths; the panel says why.
TEST_F(Analysis, ANarrowIntervalBelowTIsExplained) {
  TReplicationsPanel* panel = OpenReplications();
  ASSERT_NE(panel, nullptr);
  form->lambda_TXT->setText("15");
  form->temposervizio_TXT->setText("2");
  form->veicoli_TXT->setText("200000");
  SetStudy(panel, "10", "3", "1000", "95");
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->Result().has_value());
  const TStudyEstimate& e = panel->Result()->Estimate;
  // The interval lies wholly below T = 4 minutes, yet the mean stays above 3.9: the shortfall is
  // under 0.1 minutes and shows because 200 000 vehicles per replication make the interval narrow.
  // The fixed seed keeps the outcome the same each time.
  EXPECT_LT(e.Upper, 4.0);
  EXPECT_GT(e.Mean, 3.9);
  EXPECT_TRUE(panel->Estimate_LAB->text().contains("fuori dall'intervallo"));
  const QString verdict = panel->Verdict_LAB->text();
  EXPECT_TRUE(verdict.startsWith("L'intervallo sta sotto T.")) << verdict.toStdString();
  EXPECT_TRUE(verdict.contains("millesimi")) << verdict.toStdString();
}

TEST_F(Analysis, ReplicationsOfAnOverloadedQueueSayThereIsNoSteadyState) {
  TReplicationsPanel* panel = OpenReplications();
  ASSERT_NE(panel, nullptr);
  form->lambda_TXT->setText("45");
  form->temposervizio_TXT->setText("2");
  form->veicoli_TXT->setText("500");
  SetStudy(panel, "4", "7", "50", "95");
  EXPECT_TRUE(ClickStart(panel).empty());
  EXPECT_TRUE(panel->Verdict_LAB->text().contains("non ha uno stato stazionario"))
      << panel->Verdict_LAB->text().toStdString();
  // With ρ = 1.5 the estimate is still given, but there is no T to set it against, so the text
  // must leave it out.
  EXPECT_FALSE(panel->Estimate_LAB->text().contains("T teorico"));
}

// One refused study: the text typed in each field and the exact message expected. The service time
// is not among the fields, so it stays as the form has it.
struct BadStudyCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  std::string name;
  const char* lam;
  const char* vehicles;
  const char* replications;
  const char* seed;
  const char* warmup;
  const char* confidence;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes. Strings come out in quotes,
// which keeps an empty seed visible.
void PrintTo(const BadStudyCase& c, std::ostream* os) {
  *os << c.name << " {lambda " << ::testing::PrintToString(c.lam) << ", vehicles "
      << ::testing::PrintToString(c.vehicles) << ", replications " << ::testing::PrintToString(c.replications)
      << ", seed " << ::testing::PrintToString(c.seed) << ", warm-up " << ::testing::PrintToString(c.warmup)
      << ", confidence " << ::testing::PrintToString(c.confidence) << "}";
}

// WithParamInterface adds the parameter alone. Analysis already derives from the test class, and
// TestWithParam would bring in a second copy of that base.
class AnalysisBadStudy : public Analysis, public ::testing::WithParamInterface<BadStudyCase> {};

// The main window's fields are read with its readers and messages; the
// panel's own fields with Italian ones; nothing runs.
TEST_P(AnalysisBadStudy, IsRefusedWithAMessage) {
  const BadStudyCase& c = GetParam();
  TReplicationsPanel* panel = OpenReplications();
  ASSERT_NE(panel, nullptr);
  form->lambda_TXT->setText(c.lam);
  form->veicoli_TXT->setText(c.vehicles);
  SetStudy(panel, c.replications, c.seed, c.warmup, c.confidence);
  const std::vector<SeenMessageBox> boxes = ClickStart(panel);
  // Fatal, because the next lines read boxes[0]. Exactly one box also means that checking stops at
  // the first field found wrong.
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].title, "Errore");
  EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
  EXPECT_FALSE(panel->Result().has_value());
  EXPECT_TRUE(panel->Start_BTN->isEnabled());
}

// Each case spoils one field, or one relation between two. A warm-up of 1000 with 1000 vehicles is
// refused because the highest K is 999. With 0 vehicles no K is in range, yet the one message
// shown is about the vehicles. 1e-300 and 1e308 are readable numbers, so the range refuses them
// and not the reader.
INSTANTIATE_TEST_SUITE_P(
    Fields, AnalysisBadStudy,
    ::testing::Values(BadStudyCase{"LambdaNotANumber", "abc", "1000", "30", "", "100", "95",
                                   "Arrivi l'ora λ nella finestra principale: «abc» non è un numero."},
                      BadStudyCase{"VehiclesNotAnInteger", "15", "10,5", "30", "", "100", "95",
                                   "Veicoli per replica nella finestra principale: «10,5» non è un numero intero."},
                      BadStudyCase{"NoVehicles", "15", "0", "30", "", "0", "95",
                                   "Servono almeno 1 veicolo per replica."},
                      BadStudyCase{"NoReplications", "15", "1000", "0", "", "100", "95", "Servono almeno 1 replica."},
                      BadStudyCase{"SeedNotAnInteger", "15", "1000", "30", "seme", "100", "95",
                                   "Seme: «seme» non è un numero intero."},
                      BadStudyCase{"WarmupAsLongAsTheRun", "15", "1000", "30", "", "1000", "95",
                                   "Il riscaldamento K va da 0 al numero di veicoli per replica meno 1."},
                      BadStudyCase{"NegativeWarmup", "15", "1000", "30", "", "-1", "95",
                                   "Il riscaldamento K va da 0 al numero di veicoli per replica meno 1."},
                      BadStudyCase{"FullConfidence", "15", "1000", "30", "", "100", "100",
                                   "La confidenza va data in percentuale, tra 0 e 100."},
                      BadStudyCase{"ConfidenceNotANumber", "15", "1000", "30", "", "100", "alta",
                                   "Confidenza: «alta» non è un numero."},
                      BadStudyCase{"ReplicationsNotANumber", "15", "1000", "trenta", "", "100", "95",
                                   "Repliche: «trenta» non è un numero intero."},
                      // The window's own engine keeps the same ranges.
                      BadStudyCase{"ArrivalsTooRare", "1e-300", "1000", "30", "", "100", "95",
                                   "Arrivi l'ora λ: va da 1E-6 a 1E9 arrivi l'ora."},
                      BadStudyCase{"ArrivalsTooDense", "1e308", "1000", "30", "", "100", "95",
                                   "Arrivi l'ora λ: va da 1E-6 a 1E9 arrivi l'ora."}),
    [](const ::testing::TestParamInfo<BadStudyCase>& info) { return info.param.name; });

// A study that would take minutes, held at its first progress report, stops
// soon after "Annulla", gives its estimate from what it finished, and the
// panel runs the next study as usual.
TEST_F(Analysis, CancelStopsALongStudyAndLeavesTheWindowUsable) {
  TReplicationsPanel* panel = OpenLongStudy();
  ASSERT_NE(panel, nullptr);
  TStudyHold hold;
  // The hook is installed before Start, so that the study's very first report is already caught.
  panel->Runner().OnProgress = hold.Hook();
  DialogWatcher watcher;
  QTest::mouseClick(panel->Start_BTN, Qt::LeftButton);
  ASSERT_TRUE(panel->Running());
  EXPECT_FALSE(panel->Start_BTN->isEnabled());
  ASSERT_TRUE(panel->Cancel_BTN->isEnabled());
  ASSERT_TRUE(hold.Held());
  // Cancel is clicked while the study is held and the hold is released afterwards, so the request
  // is in place before the study goes on. The test does not depend on how fast the machine is.
  QTest::mouseClick(panel->Cancel_BTN, Qt::LeftButton);
  hold.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Running(); }, kPatienceMs));
  ASSERT_TRUE(panel->Result().has_value());
  EXPECT_TRUE(panel->Result()->Cancelled);
  const std::size_t finished = panel->Result()->Replications.size();
  // The count is left open from 0 upwards, because it depends on what had finished by then. The
  // wording checks below cover none, one and several.
  EXPECT_LT(finished, 10000U);
  EXPECT_LT(panel->Progress->value(), panel->Progress->maximum());
  EXPECT_EQ(panel->Results->model()->rowCount(), static_cast<int>(finished));
  const QString estimate = panel->Estimate_LAB->text();
  const QString count = finished == 1 ? QString("1 replica") : QString::number(finished) + " repliche";
  EXPECT_TRUE(estimate.startsWith(finished == 0 ? "Studio annullato prima che una replica finisse"
                                                : "Studio annullato dopo " + count + " di 10000"))
      << estimate.toStdString();
  EXPECT_TRUE(watcher.boxes.empty());

  // Without this the next study would call the old hold's hook too. The settings are also cut to 3
  // replications of 1000 vehicles, so that it ends quickly.
  panel->Runner().OnProgress = {};
  form->veicoli_TXT->setText("1000");
  SetStudy(panel, "3", "1", "10", "95");
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->Result().has_value());
  EXPECT_FALSE(panel->Result()->Cancelled);
  EXPECT_EQ(panel->Results->model()->rowCount(), 3);
}

// Cancelled when its first round of 4 replications has ended (a precision
// out of reach would add more): the estimate and the saved file have those
// 4, and say the study was cancelled.
TEST_F(Analysis, ACancelledStudyKeepsItsEstimateAndItsFileSaysSo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TReplicationsPanel* panel = OpenReplications();
  ASSERT_NE(panel, nullptr);
  // With Continuous draws the study takes its values from the window's own model fields, so these
  // are filled instead of the main window's.
  TModelGroup* model = form->AnalysisWindow()->Model;
  model->Lambda_TXT->setText("15");
  model->ServiceTime_TXT->setText("2");
  model->Vehicles_TXT->setText("300");
  model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
  SetStudy(panel, "4", "21", "20", "95");
  panel->Precision_TXT->setText("0,001");
  panel->MaxReplications_TXT->setText("1000");
  // The study is held when the reported work equals the total, not at the first report. That first
  // happens at the end of the first round, at 4 · 300 = 1200 vehicles, before the wanted precision
  // of 0,001 can add more.
  TStudyHold hold([](std::int64_t done, std::int64_t total) { return done == total; });
  panel->Runner().OnProgress = hold.Hook();
  QTest::mouseClick(panel->Start_BTN, Qt::LeftButton);
  ASSERT_TRUE(hold.Held());
  EXPECT_EQ(hold.Done(), 4 * 300);
  QTest::mouseClick(panel->Cancel_BTN, Qt::LeftButton);
  hold.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Running(); }, kPatienceMs));

  ASSERT_TRUE(panel->StationResult().has_value());
  const TStationStudyResult& result = *panel->StationResult();
  EXPECT_TRUE(result.Cancelled);
  ASSERT_EQ(result.Replications.size(), 4U);
  EXPECT_EQ(panel->Results->model()->rowCount(), 4);
  const QString estimate = panel->Estimate_LAB->text();
  EXPECT_TRUE(
      estimate.startsWith("Studio annullato dopo 4 repliche: la stima viene da queste. Tempo medio nel "
                          "sistema W dopo il riscaldamento: " +
                          DecimalsText(result.Estimates[0].Mean, 3) + " ± "))
      << estimate.toStdString();
  // A half-width needs the spread between replications, so at least two must have finished; the
  // four here give a finite one.
  EXPECT_TRUE(std::isfinite(result.Estimates[0].HalfWidth));

  const QString saved = dir.filePath("annullato.tsv");
  QString offered;
  {
    DialogWatcher watcher(SaveAs(saved, "Testo separato da tabulazioni (*.tsv)", &offered));
    QTest::mouseClick(panel->Save_BTN, Qt::LeftButton);
    EXPECT_TRUE(watcher.boxes.empty());
  }
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The byte order mark is removed because it would stay attached to the first line and spoil
  // comparisons with it.
  const QStringList lines = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split("\r\n");
  int rows = 0;
  for (const QString& line : lines) {
    // The rows of single replications are the ones that begin with a digit, their number; headers
    // and summary lines begin with a word. The test for an empty line comes first, as front()
    // needs a character.
    if (!line.isEmpty() && line.front().isDigit()) ++rows;
  }
  EXPECT_EQ(rows, 4);
  EXPECT_TRUE(lines.contains("replications\t4")) << lines.join('|').toStdString();
  const auto cancelled = lines.indexOf("cancelled\tyes");
  // indexOf gives −1 when the line is missing, so this must be fatal before the index is used to
  // read the line after it.
  ASSERT_GT(cancelled, 0);
  EXPECT_TRUE(lines[cancelled + 1].startsWith("mean\t" + DecimalsText(result.Estimates[0].Mean, 3)));
  EXPECT_TRUE(lines.contains("measure\tmean\thalf_width\tlower\tupper\ttheory\ttheory_kind\tinside"));
}

// Closing "Analisi" hides it: its studies are cancelled rather than left
// running unseen, and each shows what it finished.
TEST_F(Analysis, ClosingTheWindowCancelsItsStudies) {
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  window->Model->Lambda_TXT->setText("15");
  window->Model->ServiceTime_TXT->setText("2");
  window->Model->Vehicles_TXT->setText("1000000");
  window->Model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
  TReplicationsPanel* replications = window->Replications;
  SetStudy(replications, "10000", "1", "0", "95");
  TCurvePanel* curve = window->Curve;
  curve->From_TXT->setText("6");
  curve->To_TXT->setText("27");
  curve->Points_TXT->setText("8");
  curve->Replications_TXT->setText("200");
  curve->Vehicles_TXT->setText("200000");
  curve->Warmup_TXT->setText("0");
  curve->Seed_TXT->setText("5");
  TStudyHold replicationsHold;
  TStudyHold curveHold;
  replications->Runner().OnProgress = replicationsHold.Hook();
  curve->Runner().OnProgress = curveHold.Hook();
  DialogWatcher watcher;
  // A page must be the current one for its button to be visible and take the click, so each tab is
  // brought forward before its study starts.
  window->Tabs->setCurrentWidget(replications);
  QTest::mouseClick(replications->Start_BTN, Qt::LeftButton);
  window->Tabs->setCurrentWidget(curve);
  QTest::mouseClick(curve->Start_BTN, Qt::LeftButton);
  ASSERT_TRUE(replicationsHold.Held());
  // Both studies are now held at the same moment, so closing the window finds the two of them
  // running.
  ASSERT_TRUE(curveHold.Held());

  // The window is closed before the holds are released, so the cancellation must come from
  // closing. The panels are still read afterwards, which relies on close() hiding the window and
  // not deleting it.
  window->close();
  EXPECT_FALSE(window->isVisible());
  replicationsHold.Release();
  curveHold.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !replications->Running() && !curve->Running(); }, kPatienceMs));
  ASSERT_TRUE(replications->StationResult().has_value());
  EXPECT_TRUE(replications->StationResult()->Cancelled);
  ASSERT_TRUE(curve->Result().has_value());
  EXPECT_TRUE(curve->Result()->Cancelled);
  EXPECT_TRUE(watcher.boxes.empty());
}

// Quitting while a study runs stops it and ends its thread: no crash, and
// nothing is delivered to a panel that has gone.
TEST_F(Analysis, QuittingDuringAStudyEndsIt) {
  TReplicationsPanel* panel = OpenLongStudy();
  ASSERT_NE(panel, nullptr);
  {
    // The inner block ends the hold before the window is destroyed, as destroying it has to end
    // the study's thread. The hook refers to the hold, so nothing can be held through it after
    // this point.
    TStudyHold hold;
    panel->Runner().OnProgress = hold.Hook();
    QTest::mouseClick(panel->Start_BTN, Qt::LeftButton);
    ASSERT_TRUE(hold.Held());
  }
  ASSERT_TRUE(panel->Running());
  // Destroys the main window while the study is running. From here on panel points to a deleted
  // object and must not be used.
  form.reset();
  // Runs whatever is still queued, so that a late delivery to the deleted panel would show up here
  // and not in a later test.
  QCoreApplication::processEvents();
}

TEST_F(Analysis, ReplicationsTableStaysConsistentUnderTheModelChecker) {
  TReplicationsPanel* panel = OpenReplications();
  ASSERT_NE(panel, nullptr);
  form->lambda_TXT->setText("15");
  form->temposervizio_TXT->setText("2");
  form->veicoli_TXT->setText("200");
  QStringList complaints;
  {
    const TQtMessageCapture capture("qt.modeltest");
    {
      QAbstractItemModelTester tester(panel->Results->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
      SetStudy(panel, "5", "7", "10", "95");
      EXPECT_TRUE(ClickStart(panel).empty());
      EXPECT_EQ(panel->Results->model()->rowCount(), 5);
      // A second study empties the table first, then fills it anew.
      SetStudy(panel, "2", "8", "10", "95");
      EXPECT_TRUE(ClickStart(panel).empty());
      // Two rows after five: rows left over from the first study would be counted here.
      EXPECT_EQ(panel->Results->model()->rowCount(), 2);
      // The columns run from 0 to 4, so 5 is the first one outside, and the model must answer with
      // nothing rather than read past its headers.
      EXPECT_FALSE(panel->Results->model()->headerData(5, Qt::Horizontal).isValid());
    }
    complaints = capture.Messages();
  }
  EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
}

TEST_F(Analysis, EveryControlHasAnAccessibleName) {
  Simulate("15", "2", "100", 4);
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  Analysed(window->LastRun, 4);
  int controls = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Widgets that cannot take the focus are not controls a keyboard user reaches, and those that
    // are windows of their own, such as a popup, are not part of the page.
    if (w->focusPolicy() == Qt::NoFocus || w->isWindow()) continue;
    // Parts of composite widgets (a view's viewport, a tab bar's scroll buttons) go with their owner.
    if (qobject_cast<QAbstractScrollArea*>(w->parentWidget()) != nullptr) continue;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
        << w->metaObject()->className() << " " << w->objectName().toStdString();
    ++controls;
  }
  // Guards the loop itself: if the filters skipped everything, no name would have been checked and
  // the test would still pass.
  EXPECT_GE(controls, 18) << "fields, buttons, charts and tables";
  // Progress bars and labels take no focus by default, so the loop above passes over them and they
  // are checked by hand. The casts give the list a single element type.
  for (QWidget* w : {static_cast<QWidget*>(window->Replications->Progress),
                     static_cast<QWidget*>(window->Replications->Estimate_LAB),
                     static_cast<QWidget*>(window->Replications->Verdict_LAB)}) {
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty());
  }
}

}  // namespace
