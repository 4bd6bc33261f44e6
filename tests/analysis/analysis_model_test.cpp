// "Modello" in the "Analisi" window and the replication study of any
// station model with continuous draws.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QProcess>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisText.h"
#include "analysis/AnalysisWindow.h"
#include "analysis/CurvePanel.h"
#include "analysis/ModelGroup.h"
#include "analysis/ReplicationsPanel.h"
#include "analysis/SizingPanel.h"
#include "analysis_fixture.h"
#include "core/reports/StudySummary.h"
#include "core/studies/StationOutput.h"
#include "core/studies/StationStudy.h"
#include "core/theory/QueueTheory.h"
#include "toolkit/Controls.h"

namespace {

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

class AnalysisModel : public AnalysisWindowTest {
 protected:
  // The window on its replications panel.
  TAnalysisWindow* Open() {
    TAnalysisWindow* window = OpenAnalysis();
    if (window != nullptr) window->Tabs->setCurrentWidget(window->Replications);
    return window;
  }

  // An M/M/2/8 station with impatient vehicles, continuous draws.
  static void SetStation(TModelGroup* m) {
    m->Lambda_TXT->setText("40");
    m->ServiceTime_TXT->setText("2,5");
    m->Vehicles_TXT->setText("2000");
    m->Servers_TXT->setText("2");
    m->Capacity_TXT->setText("8");
    m->ServiceLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Exponential));
    m->ArrivalLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Exponential));
    m->Patience_TXT->setText("6");
    m->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
  }

  // M/M/1 with a service time of 2 min, continuous draws.
  static void SetMM1(TModelGroup* m, const char* lambda, const char* vehicles) {
    m->Lambda_TXT->setText(lambda);
    m->ServiceTime_TXT->setText("2");
    m->Vehicles_TXT->setText(vehicles);
    m->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
  }

  static TStationStudySettings StationSettings(std::int64_t replications, std::uint64_t seed, std::int32_t warmup) {
    TStationStudySettings s;
    s.Model.Lambda = 40.0;
    s.Model.MeanServiceMinutes = 2.5;
    s.Model.Servers = 2;
    s.Model.Capacity = 8;
    s.Model.MeanPatienceMinutes = 6.0;
    s.Vehicles = 2000;
    s.Replications = replications;
    s.Warmup = warmup;
    s.Confidence = 0.95;
    s.Seed = seed;
    return s;
  }
};

TEST_F(AnalysisModel, TakesTheMainWindowsInputsWhenOpenedAndOnTheButton) {
  form->lambda_TXT->setText("12,5");
  form->temposervizio_TXT->setText("3");
  form->veicoli_TXT->setText("700");
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  TModelGroup* m = window->Model;
  EXPECT_TRUE(m->isVisible());
  EXPECT_EQ(m->Lambda_TXT->text(), "12,5");
  EXPECT_EQ(m->ServiceTime_TXT->text(), "3");
  EXPECT_EQ(m->Vehicles_TXT->text(), "700");
  m->Lambda_TXT->setText("20");
  form->temposervizio_TXT->setText("1,5");
  EXPECT_EQ(m->ServiceTime_TXT->text(), "3") << "the fields follow only when asked";
  QTest::mouseClick(m->Reload_BTN, Qt::LeftButton);
  EXPECT_EQ(m->Lambda_TXT->text(), "12,5");
  EXPECT_EQ(m->ServiceTime_TXT->text(), "1,5");
  // Only a law with a shape takes a parameter.
  EXPECT_FALSE(m->ServiceShape_TXT->isEnabled());
  m->ServiceLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Erlang));
  EXPECT_TRUE(m->ServiceShape_TXT->isEnabled());
}

// A tab widget is as tall as its tallest page: with the model group over
// the studies, the last run's four charts took the window past a 768-pixel
// screen, and it stayed that tall after every change of tab.
TEST_F(AnalysisModel, ChangingTabsKeepsTheWindowWithinA768PixelScreen) {
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  constexpr int kHeight = 700;  // 768 less a title bar and a little
  window->resize(1298, kHeight);
  QCoreApplication::sendPostedEvents();
  for (int round = 0; round < 2; ++round) {
    for (int tab = 0; tab < window->Tabs->count(); ++tab) {
      window->Tabs->setCurrentIndex(tab);
      QCoreApplication::sendPostedEvents();
      EXPECT_EQ(window->height(), kHeight) << window->Tabs->tabText(tab).toStdString();
      EXPECT_LE(window->minimumSizeHint().height(), kHeight) << window->Tabs->tabText(tab).toStdString();
    }
  }
}

struct BadModelCase {
  std::string name;
  std::function<void(TModelGroup*)> change;
  const char* message;
  // The study's own fields, after the model's.
  std::function<void(TReplicationsPanel*)> changeStudy = nullptr;
};

void PrintTo(const BadModelCase& c, std::ostream* os) { *os << c.name; }

class AnalysisBadModel : public AnalysisModel, public ::testing::WithParamInterface<BadModelCase> {};

// Each field refused with a message that names it; nothing runs.
TEST_P(AnalysisBadModel, IsRefusedWithAMessageAndNothingRuns) {
  const BadModelCase& c = GetParam();
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  SetStation(window->Model);
  SetStudy(window->Replications, "3", "1", "10", "95");
  c.change(window->Model);
  if (c.changeStudy) c.changeStudy(window->Replications);
  const std::vector<SeenMessageBox> boxes = ClickStart(window->Replications);
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].title, "Errore");
  EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
  EXPECT_FALSE(window->Replications->Result().has_value());
  EXPECT_FALSE(window->Replications->StationResult().has_value());
  EXPECT_TRUE(window->Replications->Start_BTN->isEnabled());
}

void Law(QComboBox* box, TLawKind kind) { box->setCurrentIndex(static_cast<int>(kind)); }

INSTANTIATE_TEST_SUITE_P(
    Fields, AnalysisBadModel,
    ::testing::Values(
        BadModelCase{"LambdaNotANumber", [](TModelGroup* m) { m->Lambda_TXT->setText("abc"); },
                     "Arrivi l'ora λ: «abc» non è un numero."},
        BadModelCase{"LambdaEmpty", [](TModelGroup* m) { m->Lambda_TXT->clear(); },
                     "Arrivi l'ora λ: va scritto un numero."},
        BadModelCase{"NoArrivals", [](TModelGroup* m) { m->Lambda_TXT->setText("0"); },
                     "Arrivi l'ora λ: va da 1E-6 a 1E9 arrivi l'ora."},
        BadModelCase{"ArrivalsTooRare", [](TModelGroup* m) { m->Lambda_TXT->setText("1e-300"); },
                     "Arrivi l'ora λ: va da 1E-6 a 1E9 arrivi l'ora."},
        BadModelCase{"ArrivalsTooDense", [](TModelGroup* m) { m->Lambda_TXT->setText("1e308"); },
                     "Arrivi l'ora λ: va da 1E-6 a 1E9 arrivi l'ora."},
        BadModelCase{"RunTooLongForItsArrivals",
                     [](TModelGroup* m) {
                       // 10^6 vehicles of a 2,5-minute service last at most 10^12 of it from 2,4E-5 on.
                       m->Lambda_TXT->setText("0,00002");
                       m->Vehicles_TXT->setText("1000000");
                     },
                     "Arrivi l'ora λ: con tanti veicoli ne servono almeno 2,4E-5 l'ora: una corsa più lunga perde le "
                     "cifre dei suoi tempi."},
        BadModelCase{"ServiceTimeNotANumber", [](TModelGroup* m) { m->ServiceTime_TXT->setText("2.5.1"); },
                     "Tempo di servizio: «2.5.1» non è un numero."},
        BadModelCase{"NoServiceTime", [](TModelGroup* m) { m->ServiceTime_TXT->setText("0"); },
                     "Tempo di servizio: va da 1E-6 a 1E9 minuti."},
        BadModelCase{"ServiceTimeTooShort", [](TModelGroup* m) { m->ServiceTime_TXT->setText("1e-300"); },
                     "Tempo di servizio: va da 1E-6 a 1E9 minuti."},
        BadModelCase{"ServiceTimeTooLong", [](TModelGroup* m) { m->ServiceTime_TXT->setText("1e308"); },
                     "Tempo di servizio: va da 1E-6 a 1E9 minuti."},
        BadModelCase{"VehiclesNotAnInteger", [](TModelGroup* m) { m->Vehicles_TXT->setText("10,5"); },
                     "Veicoli per replica: «10,5» non è un numero intero."},
        BadModelCase{"ServersNotAnInteger", [](TModelGroup* m) { m->Servers_TXT->setText("due"); },
                     "Serventi: «due» non è un numero intero."},
        BadModelCase{"NoServers", [](TModelGroup* m) { m->Servers_TXT->setText("0"); }, "Serventi: ne serve almeno 1."},
        BadModelCase{"TooManyServers", [](TModelGroup* m) { m->Servers_TXT->setText("1000001"); },
                     "Serventi: va al più fino a 1000000."},
        BadModelCase{"CapacityNotAnInteger", [](TModelGroup* m) { m->Capacity_TXT->setText("molti"); },
                     "Capacità: «molti» non è un numero intero."},
        BadModelCase{"CapacityBelowServers", [](TModelGroup* m) { m->Capacity_TXT->setText("1"); },
                     "Capacità: deve essere almeno il numero di serventi."},
        BadModelCase{"ErlangWithoutWholePhases",
                     [](TModelGroup* m) {
                       Law(m->ServiceLaw_CMB, TLawKind::Erlang);
                       m->ServiceShape_TXT->setText("0");
                     },
                     "Parametro del servizio: le fasi K di Erlang sono un intero da 1 a 1000000."},
        BadModelCase{"GammaCvNotANumber",
                     [](TModelGroup* m) {
                       Law(m->ServiceLaw_CMB, TLawKind::Gamma);
                       m->ServiceShape_TXT->setText("x");
                     },
                     "Parametro del servizio: «x» non è un numero."},
        BadModelCase{"GammaCvTooWide",
                     [](TModelGroup* m) {
                       Law(m->ServiceLaw_CMB, TLawKind::Gamma);
                       m->ServiceShape_TXT->setText("10,5");
                     },
                     "Parametro del servizio: il coefficiente di variazione CV va al più fino a 10."},
        BadModelCase{"GammaCvWithAPoint",
                     [](TModelGroup* m) {
                       Law(m->ServiceLaw_CMB, TLawKind::Gamma);
                       m->ServiceShape_TXT->setText("0.2");
                     },
                     "Parametro del servizio: «0.2» non è un numero."},
        BadModelCase{"ArrivalCvNotPositive",
                     [](TModelGroup* m) {
                       Law(m->ArrivalLaw_CMB, TLawKind::Lognormal);
                       m->ArrivalShape_TXT->setText("0");
                     },
                     "Parametro degli arrivi: il coefficiente di variazione CV deve essere maggiore di 0 e al più 10."},
        BadModelCase{"UniformTooWide",
                     [](TModelGroup* m) {
                       Law(m->ArrivalLaw_CMB, TLawKind::Uniform);
                       m->ArrivalShape_TXT->setText("0,6");
                     },
                     "Parametro degli arrivi: per la legge uniforme il CV va al più fino a 1/√3 = 0,577."},
        BadModelCase{"PatienceNotPositive", [](TModelGroup* m) { m->Patience_TXT->setText("-2"); },
                     "Pazienza media: va da 1E-6 a 1E9 minuti, o vuota per nessuna."},
        BadModelCase{"PatienceTooShort", [](TModelGroup* m) { m->Patience_TXT->setText("1e-300"); },
                     "Pazienza media: va da 1E-6 a 1E9 minuti, o vuota per nessuna."},
        BadModelCase{"PatienceTooLong", [](TModelGroup* m) { m->Patience_TXT->setText("1E308"); },
                     "Pazienza media: va da 1E-6 a 1E9 minuti, o vuota per nessuna."},
        BadModelCase{"PatienceNotANumber", [](TModelGroup* m) { m->Patience_TXT->setText("poca"); },
                     "Pazienza media: «poca» non è un numero."},
        BadModelCase{"ThousandthsForAnotherModel",
                     [](TModelGroup* m) { m->Draws_CMB->setCurrentIndex(TModelGroup::Thousandths); },
                     "Estrazioni: «come Simula (millesimi)» vale solo per il modello della finestra principale (1 "
                     "servente, capacità illimitata, leggi esponenziali, senza pazienza); per questo modello "
                     "scegliere «continue»."}),
    [](const ::testing::TestParamInfo<BadModelCase>& info) { return info.param.name; });

// Continuous draws run the station engine's study: the same numbers as the
// core for the seed, every measure beside its theory, and a chart.
TEST_F(AnalysisModel, ContinuousReplicationsShowEveryMeasureOfTheCoreStudy) {
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  TReplicationsPanel* panel = window->Replications;
  SetStation(window->Model);
  SetStudy(panel, "8", "2024", "200", "95");
  QStringList complaints;
  {
    const TQtMessageCapture capture("qt.modeltest");
    {
      QAbstractItemModelTester tester(panel->Measures->model(),
                                      QAbstractItemModelTester::FailureReportingMode::Warning);
      EXPECT_TRUE(ClickStart(panel).empty());
      // A second study empties the table and fills it again.
      EXPECT_TRUE(ClickStart(panel).empty());
    }
    complaints = capture.Messages();
  }
  EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
  ASSERT_TRUE(panel->StationResult().has_value());
  EXPECT_FALSE(panel->Result().has_value());

  const TStationStudySettings settings = StationSettings(8, 2024, 200);
  const TStationStudyResult core = RunStationStudy(settings);
  const TTheory theory = StationTheory(settings.Model);
  ASSERT_EQ(theory.Kind, TTheoryKind::Exact);
  const auto reports = MeasureReports(&core, theory);
  QAbstractItemModel* measures = panel->Measures->model();
  EXPECT_TRUE(panel->Measures->isVisible());
  ASSERT_EQ(measures->rowCount(), kStationMeasureCount);
  for (int m = 0; m < kStationMeasureCount; ++m) {
    const TMeasureReport& r = reports[static_cast<std::size_t>(m)];
    const auto cell = [&](int column) { return measures->index(m, column).data().toString(); };
    // Shares with four significant digits, times with three decimals.
    const bool share = IsStationShare(m);
    EXPECT_EQ(cell(0).toStdString(), kStationMeasureNames[static_cast<std::size_t>(m)]);
    EXPECT_EQ(cell(1), MeasureValueText(r.Estimate.Mean, share) + " ± " + MeasureValueText(r.Estimate.HalfWidth, share))
        << m;
    if (std::isnan(r.Theory)) {
      EXPECT_EQ(cell(3), "–");
      EXPECT_EQ(cell(4), "nessuna");
    } else {
      EXPECT_EQ(cell(3), MeasureValueText(r.Theory, share)) << m;
      EXPECT_EQ(cell(4), r.Kind == TTheoryKind::Exact ? "esatta" : "approssimazione");
    }
    EXPECT_EQ(cell(5), !r.Inside.has_value() ? "–" : (*r.Inside ? "sì" : "no")) << m;
  }
  ASSERT_EQ(panel->StationResult()->Replications.size(), core.Replications.size());
  for (std::size_t i = 0; i < core.Replications.size(); ++i) {
    EXPECT_EQ(panel->StationResult()->Replications[i].Measures, core.Replications[i].Measures);
    EXPECT_EQ(panel->Results->model()->index(static_cast<int>(i), 4).data().toString(),
              DecimalsText(core.Replications[i].Measures[0], 3));
  }
  EXPECT_TRUE(
      panel->Estimate_LAB->text().contains("W teorico (esatto) = " + DecimalsText(theory.Value(TMeasure::W), 3)))
      << panel->Estimate_LAB->text().toStdString();
  EXPECT_FALSE(panel->Verdict_LAB->text().isEmpty());
  // Points, the interval's two lines and the theory line.
  EXPECT_EQ(panel->Chart->chart()->series().size(), 4);
}

// Saved continuous results are codalba-batch's summary for the same model.
TEST_F(AnalysisModel, SavedContinuousReplicationsAreCodalbaBatchsSummary) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  TReplicationsPanel* panel = window->Replications;
  SetStation(window->Model);
  window->Model->ServiceLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Gamma));
  window->Model->ServiceShape_TXT->setText("0,5");
  SetStudy(panel, "6", "31337", "100", "90");
  EXPECT_TRUE(ClickStart(panel).empty());
  const QString saved = dir.filePath("repliche.tsv");
  {
    DialogWatcher watcher([&](QWidget* modal) { AnswerSaveDialog(modal, saved); });
    QTest::mouseClick(panel->Save_BTN, Qt::LeftButton);
    EXPECT_EQ(watcher.otherDialogs, 1);
    EXPECT_TRUE(watcher.boxes.empty());
  }
  const QByteArray fromBatch = BatchSummary(
      {"--lambda",       "40", "--service-time", "2.5", "--vehicles",   "2000",      "--seed",    "31337",
       "--replications", "6",  "--warmup",       "100", "--confidence", "0.9",       "--servers", "2",
       "--capacity",     "8",  "--patience",     "6",   "--service",    "gamma:0.5", "--draws",   "continuous"},
      dir.filePath("batch.tsv"));
  EXPECT_EQ(FileBytes(saved).replace(',', '.'), fromBatch);
  EXPECT_TRUE(fromBatch.contains("\r\nmeasure\t")) << fromBatch.toStdString();
}

// The output analysis in "Repliche": the warm-up from the data, precision on
// demand, batch means. Each saves the summary codalba-batch writes for the
// same options, which shows the panel runs the same study.
struct OutputCase {
  std::string name;
  const char* replications;
  const char* warmup;
  int method;
  const char* precision;  // % in the panel
  const char* maxReplications;
  QStringList batchOptions;
  const char* summaryLine;  // what the summary must add
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class AnalysisOutput : public AnalysisModel, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(AnalysisOutput, SavesCodalbaBatchsSummary) {
  const OutputCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  TReplicationsPanel* panel = window->Replications;
  SetStation(window->Model);
  SetStudy(panel, c.replications, "4242", c.warmup, "95");
  panel->Method_CMB->setCurrentIndex(c.method);
  panel->Precision_TXT->setText(c.precision);
  panel->MaxReplications_TXT->setText(c.maxReplications);
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->OutputReport().has_value());
  EXPECT_TRUE(panel->Output_LAB->isVisible());
  const QString saved = dir.filePath("repliche.tsv");
  {
    DialogWatcher watcher([&](QWidget* modal) { AnswerSaveDialog(modal, saved); });
    QTest::mouseClick(panel->Save_BTN, Qt::LeftButton);
    EXPECT_TRUE(watcher.boxes.empty());
  }
  QStringList options{"--lambda",  "40", "--service-time", "2.5", "--vehicles", "2000", "--seed",  "4242",
                      "--servers", "2",  "--capacity",     "8",   "--patience", "6",    "--draws", "continuous"};
  options << c.batchOptions;
  const QByteArray fromBatch = BatchSummary(options, dir.filePath("batch.tsv"));
  EXPECT_EQ(FileBytes(saved).replace(',', '.'), fromBatch);
  EXPECT_TRUE(fromBatch.contains(c.summaryLine)) << fromBatch.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Methods, AnalysisOutput,
                         ::testing::Values(OutputCase{"AutomaticWarmup",
                                                      "6",
                                                      "automatico",
                                                      TReplicationsPanel::ByReplications,
                                                      "",
                                                      "1000",
                                                      {"--replications", "6", "--warmup", "auto"},
                                                      "\r\nwarmup_verdict\tfound\r\n"},
                                           OutputCase{"Precision",
                                                      "3",
                                                      "50",
                                                      TReplicationsPanel::ByReplications,
                                                      "4",
                                                      "40",
                                                      {"--replications", "3", "--warmup", "50", "--precision", "0.04",
                                                       "--max-replications", "40"},
                                                      "\r\nprecision_reached\t"},
                                           OutputCase{"BatchMeans",
                                                      "30",
                                                      " Automatico ",
                                                      TReplicationsPanel::ByBatchMeans,
                                                      "",
                                                      "1000",
                                                      {"--method", "batch-means", "--warmup", "auto"},
                                                      "\r\nmethod\tbatch-means\r\n"}),
                         [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// At rho = 0.9 runs from an empty queue start low; MSER-5 cuts that start,
// the K it chose is the core's for the same seed, and Welch's plot marks it.
TEST_F(AnalysisModel, AutomaticWarmupIsTheCoresAndWelchsPlotMarksIt) {
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  TReplicationsPanel* panel = window->Replications;
  SetMM1(window->Model, "27", "5000");
  SetStudy(panel, "20", "99", "automatico", "95");
  // Before a study the plot says how to get it.
  EXPECT_TRUE(panel->Welch->chart()->series().isEmpty());
  EXPECT_TRUE(panel->Welch->chart()->title().contains("automatico"));
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->OutputReport().has_value());
  // The two passes share one bar, full at the end.
  EXPECT_EQ(panel->Progress->value(), panel->Progress->maximum());

  TStationStudySettings s;
  s.Model.Lambda = 27.0;
  s.Model.MeanServiceMinutes = 2.0;
  s.Vehicles = 5000;
  s.Replications = 20;
  s.Confidence = 0.95;
  s.Seed = 99;
  const auto [verdict, k] = ChooseWarmup(StationArrivalSeries(PilotSettings(s)), s.Vehicles);
  ASSERT_TRUE(verdict.Found());
  ASSERT_GT(k, 0);
  const TStationOutputReport& report = *panel->OutputReport();
  EXPECT_EQ(report.WarmupUsed, k);
  EXPECT_EQ(panel->StationSettings().Warmup, k);
  s.Warmup = k;
  const TStationStudyResult core = RunStationStudy(s);
  ASSERT_EQ(panel->StationResult()->Replications.size(), core.Replications.size());
  EXPECT_EQ(panel->StationResult()->Replications.back().Measures, core.Replications.back().Measures);

  EXPECT_TRUE(panel->Output_LAB->text().contains("K = " + QString::number(k) + " veicoli"))
      << panel->Output_LAB->text().toStdString();
  const QString plotted = "K = " + QString::number(k) + " (MSER-5)";
  bool marked = false;
  for (QAbstractSeries* series : panel->Welch->chart()->series()) {
    if (series->name() != plotted) continue;
    const auto* line = qobject_cast<QLineSeries*>(series);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->count(), 2);
    EXPECT_EQ(line->at(0).x(), k);
    EXPECT_EQ(line->at(1).x(), k);
    marked = true;
  }
  EXPECT_TRUE(marked);
  // The moving average and the theory's W as well.
  EXPECT_EQ(panel->Welch->chart()->series().size(), 3);
}

// A queue that never settles (rho = 1.5: waits grow all run long) is, to
// MSER-5, a run too short to tell; the panel says so instead of inventing a K.
TEST_F(AnalysisModel, AutomaticWarmupOfARunTooShortToTellSaysSo) {
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  TReplicationsPanel* panel = window->Replications;
  SetMM1(window->Model, "45", "2000");
  SetStudy(panel, "2", "5", "automatico", "95");
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->OutputReport().has_value());
  EXPECT_FALSE(panel->OutputReport()->Warmup.Found());
  EXPECT_EQ(panel->StationSettings().Warmup, 0);
  EXPECT_TRUE(panel->Output_LAB->text().contains("troppo breve")) << panel->Output_LAB->text().toStdString();
  EXPECT_TRUE(panel->Welch->chart()->title().contains("troppo breve"));
}

// The output analysis's fields in "Repliche".
INSTANTIATE_TEST_SUITE_P(
    OutputFields, AnalysisBadModel,
    ::testing::Values(
        BadModelCase{"WarmupNeitherANumberNorAutomatic", [](TModelGroup*) {},
                     "Riscaldamento K: va dato un numero intero di veicoli, o «automatico».",
                     [](TReplicationsPanel* p) { p->Warmup_TXT->setText("auto"); }},
        BadModelCase{"PrecisionNotANumber", [](TModelGroup*) {}, "Precisione W: «uno» non è un numero.",
                     [](TReplicationsPanel* p) { p->Precision_TXT->setText("uno"); }},
        BadModelCase{"PrecisionOfNothing", [](TModelGroup*) {},
                     "La precisione di W va data in percentuale, tra 0 e 100, o vuota.",
                     [](TReplicationsPanel* p) { p->Precision_TXT->setText("0"); }},
        BadModelCase{"PrecisionFromOneReplication", [](TModelGroup*) {},
                     "Con una precisione servono almeno 2 repliche nel primo giro.",
                     [](TReplicationsPanel* p) {
                       p->Precision_TXT->setText("1");
                       p->Replications_TXT->setText("1");
                     }},
        BadModelCase{"FewerMostReplicationsThanTheFirstRound", [](TModelGroup*) {},
                     "Le repliche al più non possono essere meno delle repliche R del primo giro.",
                     [](TReplicationsPanel* p) {
                       p->Precision_TXT->setText("1");
                       p->MaxReplications_TXT->setText("2");
                     }},
        BadModelCase{"BatchMeansOfTooFewVehicles", [](TModelGroup* m) { m->Vehicles_TXT->setText("29"); },
                     "Le medie per lotti vogliono almeno 20 veicoli dopo il riscaldamento.",
                     [](TReplicationsPanel* p) { p->Method_CMB->setCurrentIndex(TReplicationsPanel::ByBatchMeans); }},
        BadModelCase{"AutomaticWarmupInThousandths",
                     [](TModelGroup* m) {
                       m->Servers_TXT->setText("1");
                       m->Capacity_TXT->clear();
                       m->Patience_TXT->clear();
                       m->Draws_CMB->setCurrentIndex(TModelGroup::Thousandths);
                     },
                     "Il riscaldamento automatico, la precisione e le medie per lotti vogliono le estrazioni "
                     "«continue» del riquadro «Modello».",
                     [](TReplicationsPanel* p) { p->Warmup_TXT->setText("automatico"); }}),
    [](const ::testing::TestParamInfo<BadModelCase>& info) { return info.param.name; });

// Draws in thousandths stay the main window's engine on its fields, read
// there and not copied over what the user typed here, which is greyed; the
// measures table is not offered then.
TEST_F(AnalysisModel, ThousandthsRunTheMainWindowsFieldsAsSimulaDoes) {
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  TReplicationsPanel* panel = window->Replications;
  TModelGroup* m = window->Model;
  m->Lambda_TXT->setText("22");
  m->Vehicles_TXT->setText("2000");
  EXPECT_FALSE(m->Draws_LAB->isVisible());
  m->Draws_CMB->setCurrentIndex(TModelGroup::Thousandths);
  for (QWidget* field : {static_cast<QWidget*>(m->Lambda_TXT), static_cast<QWidget*>(m->ServiceTime_TXT),
                         static_cast<QWidget*>(m->Vehicles_TXT)}) {
    EXPECT_FALSE(field->isEnabled()) << field->accessibleName().toStdString();
  }
  EXPECT_TRUE(m->Draws_LAB->isVisible());
  EXPECT_TRUE(m->Draws_LAB->text().contains("finestra principale"));
  form->lambda_TXT->setText("15");
  form->temposervizio_TXT->setText("2");
  form->veicoli_TXT->setText("300");
  SetStudy(panel, "3", "5", "10", "95");
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->Result().has_value());
  EXPECT_EQ(panel->Settings().Lambda, 15.0);
  EXPECT_EQ(panel->Settings().Vehicles, 300);
  EXPECT_EQ(m->Lambda_TXT->text(), "22");
  EXPECT_EQ(m->Vehicles_TXT->text(), "2000");
  EXPECT_FALSE(panel->Measures->isVisible());
  EXPECT_FALSE(panel->StationResult().has_value());
}

}  // namespace

namespace {

class AnalysisCurve : public AnalysisModel {
 protected:
  TCurvePanel* OpenCurve() {
    TAnalysisWindow* window = Open();
    if (window == nullptr) return nullptr;
    window->Tabs->setCurrentWidget(window->Curve);
    window->Model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
    return window->Curve;
  }

  static void SetCurve(TCurvePanel* p, const char* from, const char* to, const char* points, const char* r,
                       const char* vehicles, const char* warmup, const char* seed) {
    p->From_TXT->setText(from);
    p->To_TXT->setText(to);
    p->Points_TXT->setText(points);
    p->Replications_TXT->setText(r);
    p->Vehicles_TXT->setText(vehicles);
    p->Warmup_TXT->setText(warmup);
    p->Seed_TXT->setText(seed);
  }

  // The window's M/M/1 with service 2 min: λ 6..36 takes ρ from 0,2 to 1,2.
  static TSweepSettings CoreSweep(std::int32_t points, std::int64_t r, std::int32_t vehicles, std::int32_t warmup,
                                  std::uint64_t seed) {
    TSweepSettings s;
    s.Study.Model.Lambda = 6.0;
    s.Study.Model.MeanServiceMinutes = 2.0;
    s.Study.Vehicles = vehicles;
    s.Study.Replications = r;
    s.Study.Warmup = warmup;
    s.Study.Confidence = 0.95;
    s.Study.Seed = seed;
    s.From = 6.0;
    s.To = 36.0;
    s.Points = points;
    return s;
  }
};

template <typename T>
int CountSeries(QChart* chart) {
  int n = 0;
  for (QAbstractSeries* s : chart->series()) n += qobject_cast<T*>(s) != nullptr ? 1 : 0;
  return n;
}

// What a curve's chart holds: its simulated points (the shown curve's,
// not a kept one's), the error bars (unnamed lines of six points), the
// points without a steady state, and every series' name.
struct CurveSeries {
  QScatterSeries* means = nullptr;
  QScatterSeries* growing = nullptr;
  int bars = 0;
  QStringList names;
};

CurveSeries SeriesOf(QChart* chart) {
  CurveSeries found;
  for (QAbstractSeries* s : chart->series()) {
    found.names << s->name();
    if (auto* scatter = qobject_cast<QScatterSeries*>(s)) {
      if (s->name().startsWith("ρ ≥ 1")) {
        found.growing = scatter;
      } else if (!s->name().startsWith("confronto")) {
        found.means = scatter;
      }
    } else if (auto* line = qobject_cast<QLineSeries*>(s); line != nullptr && s->name().isEmpty()) {
      const QColor colour = line->pen().color();
      found.bars += line->count() == 6 && colour == QColor(0x1f, 0x77, 0xb4) ? 1 : 0;
    }
  }
  return found;
}

// Each point is the core sweep's for the seed; a sweep across ρ = 1 draws
// the band, the theory, the points without a steady state and the wall.
TEST_F(AnalysisCurve, PointsAreTheCoreSweepsAndTheChartCrossesRhoOne) {
  TCurvePanel* panel = OpenCurve();
  ASSERT_NE(panel, nullptr);
  form->lambda_TXT->setText("15");
  form->temposervizio_TXT->setText("2");
  form->veicoli_TXT->setText("1000");
  QTest::mouseClick(form->AnalysisWindow()->Model->Reload_BTN, Qt::LeftButton);
  SetCurve(panel, "6", "36", "6", "4", "3000", "100", "77");
  QStringList complaints;
  {
    const TQtMessageCapture capture("qt.modeltest");
    {
      QAbstractItemModelTester tester(panel->Table->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
      EXPECT_TRUE(ClickStart(panel).empty());
      panel->Measure_CMB->setCurrentIndex(1);
      EXPECT_TRUE(ClickStart(panel).empty());
    }
    complaints = capture.Messages();
  }
  EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
  const TSweepResult core = RunSweep(CoreSweep(6, 4, 3000, 100, 77));
  ASSERT_EQ(panel->Points().size(), core.Points.size());
  ASSERT_EQ(panel->Table->model()->rowCount(), 6);
  for (std::size_t i = 0; i < core.Points.size(); ++i) {
    const TSweepPoint& a = panel->Points()[i];
    const TSweepPoint& b = core.Points[i];
    EXPECT_EQ(a.Lambda, b.Lambda);
    EXPECT_EQ(a.Growing, b.Growing);
    for (int m = 0; m < kStationMeasureCount; ++m) {
      const auto mi = static_cast<std::size_t>(m);
      EXPECT_TRUE(a.Measures[mi].Estimate.Mean == b.Measures[mi].Estimate.Mean ||
                  (std::isnan(a.Measures[mi].Estimate.Mean) && std::isnan(b.Measures[mi].Estimate.Mean)))
          << i << " " << m;
    }
    EXPECT_EQ(panel->Table->model()->index(static_cast<int>(i), 1).data().toString(), DecimalsText(b.Rho, 4));
  }
  EXPECT_TRUE(core.Points.back().Growing);
  EXPECT_FALSE(core.Points.front().Growing);
  QChart* chart = panel->Chart->chart();
  EXPECT_TRUE(chart->title().startsWith("Wq contro ρ")) << chart->title().toStdString();
  EXPECT_TRUE(chart->title().contains("M/M/1, servizio 2 min")) << chart->title().toStdString();
  // Six points: each with its error bar, nothing drawn between them.
  EXPECT_EQ(CountSeries<QAreaSeries>(chart), 0);
  const CurveSeries drawn = SeriesOf(chart);
  ASSERT_NE(drawn.means, nullptr);
  int steady = 0;
  for (const TSweepPoint& p : core.Points) steady += p.Growing ? 0 : 1;
  EXPECT_EQ(drawn.means->count(), steady);
  EXPECT_EQ(drawn.bars, steady);
  ASSERT_NE(drawn.growing, nullptr);
  EXPECT_EQ(drawn.growing->count(), static_cast<int>(core.Points.size()) - steady);
  EXPECT_TRUE(drawn.names.contains("teoria esatta")) << drawn.names.join(", ").toStdString();
  EXPECT_TRUE(drawn.names.contains("ρ = 1")) << drawn.names.join(", ").toStdString();
  EXPECT_TRUE(panel->Status_LAB->text().contains("non c'è stato stazionario"));
  EXPECT_TRUE(panel->Png_BTN->isEnabled());
  EXPECT_TRUE(panel->Tsv_BTN->isEnabled());
}

// Points close together draw the band between them; a kept curve is drawn
// beside the next, named in the title, until it is let go.
TEST_F(AnalysisCurve, DensePointsDrawTheBandAndAKeptCurveComparesWithTheNext) {
  TCurvePanel* panel = OpenCurve();
  ASSERT_NE(panel, nullptr);
  TModelGroup* m = form->AnalysisWindow()->Model;
  m->ServiceTime_TXT->setText("2");
  SetCurve(panel, "3", "27", "30", "2", "200", "0", "4");
  EXPECT_FALSE(panel->Keep_BTN->isEnabled());
  EXPECT_TRUE(ClickStart(panel).empty());
  QChart* chart = panel->Chart->chart();
  EXPECT_EQ(CountSeries<QAreaSeries>(chart), 1);
  EXPECT_EQ(SeriesOf(chart).bars, 0);

  ASSERT_TRUE(panel->Keep_BTN->isEnabled());
  QTest::mouseClick(panel->Keep_BTN, Qt::LeftButton);
  EXPECT_TRUE(panel->Kept().has_value());
  EXPECT_EQ(panel->Keep_BTN->text(), "Togli il confronto");
  m->ServiceLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Deterministic));
  SetCurve(panel, "3", "27", "4", "2", "200", "0", "4");
  EXPECT_TRUE(ClickStart(panel).empty());
  const CurveSeries drawn = SeriesOf(chart);
  EXPECT_TRUE(chart->title().contains("M/D/1")) << chart->title().toStdString();
  EXPECT_TRUE(chart->title().contains("confronto: M/M/1")) << chart->title().toStdString();
  EXPECT_TRUE(drawn.names.contains("confronto: teoria esatta")) << drawn.names.join(", ").toStdString();
  EXPECT_TRUE(drawn.names.contains("confronto: intervallo al 95 %")) << drawn.names.join(", ").toStdString();
  EXPECT_EQ(drawn.bars, 4) << "the new curve's four points";

  QTest::mouseClick(panel->Keep_BTN, Qt::LeftButton);
  EXPECT_FALSE(panel->Kept().has_value());
  EXPECT_EQ(panel->Keep_BTN->text(), "Tieni per confronto");
  EXPECT_FALSE(SeriesOf(chart).names.join(",").contains("confronto")) << chart->title().toStdString();
  EXPECT_FALSE(chart->title().contains("confronto"));
}

// What a user does in the save dialog: types a name in the folder given.
// The saved table is codalba-batch's --sweep-lambda summary for the same
// seed (run here in the C locale); the chart saves as PNG and SVG.
TEST_F(AnalysisCurve, SavesCodalbaBatchsSweepAndTheChart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TCurvePanel* panel = OpenCurve();
  ASSERT_NE(panel, nullptr);
  TModelGroup* m = form->AnalysisWindow()->Model;
  m->ServiceTime_TXT->setText("2");
  m->Servers_TXT->setText("2");
  SetCurve(panel, "6", "66", "4", "3", "1000", "50", "9");
  EXPECT_TRUE(ClickStart(panel).empty());
  const struct {
    TButton* button;
    const char* file;
  } saves[] = {{panel->Tsv_BTN, "curva.tsv"}, {panel->Png_BTN, "curva.png"}, {panel->Svg_BTN, "curva.svg"}};
  for (const auto& save : saves) {
    DialogWatcher watcher([&](QWidget* modal) { AnswerSaveDialog(modal, dir.filePath(save.file)); });
    QTest::mouseClick(save.button, Qt::LeftButton);
    EXPECT_EQ(watcher.otherDialogs, 1);
    EXPECT_TRUE(watcher.boxes.empty());
  }
  QFile png(dir.filePath("curva.png"));
  ASSERT_TRUE(png.open(QIODevice::ReadOnly));
  EXPECT_TRUE(png.readAll().startsWith("\x89PNG\r\n\x1a\n"));
  QFile svg(dir.filePath("curva.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  EXPECT_TRUE(svg.readAll().contains("<svg"));

  const QString batch = dir.filePath("batch.tsv");
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C.UTF-8");
  process.setProcessEnvironment(environment);
  process.start(CODALBA_BATCH, {"--sweep-lambda", "6:66:4", "--service-time", "2", "--servers", "2", "--vehicles",
                                "1000", "--replications", "3", "--warmup", "50", "--seed", "9", "--summary", batch});
  ASSERT_TRUE(process.waitForFinished(kPatienceMs));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  QFile windowFile(dir.filePath("curva.tsv"));
  QFile batchFile(batch);
  ASSERT_TRUE(windowFile.open(QIODevice::ReadOnly));
  ASSERT_TRUE(batchFile.open(QIODevice::ReadOnly));
  const QByteArray fromBatch = batchFile.readAll();
  const QByteArray fromWindow = windowFile.readAll();
  ASSERT_TRUE(fromWindow.startsWith("\xEF\xBB\xBF"));
  ASSERT_TRUE(fromBatch.startsWith("\xEF\xBB\xBF"));
  // The decimal commas, not those of the theory's words (the BOM goes both sides).
  EXPECT_EQ(QString::fromUtf8(fromWindow).replace(QRegularExpression(",(?=\\d)"), ".").toStdString(),
            QString::fromUtf8(fromBatch).toStdString());
  EXPECT_TRUE(fromBatch.contains("\r\nsteady_state\t")) << fromBatch.toStdString();
}

// A gamma service: the theory is an approximation, drawn dashed.
TEST_F(AnalysisCurve, ApproximateTheoryIsDashed) {
  TCurvePanel* panel = OpenCurve();
  ASSERT_NE(panel, nullptr);
  TModelGroup* m = form->AnalysisWindow()->Model;
  m->Lambda_TXT->setText("15");
  m->ServiceTime_TXT->setText("2");
  m->ArrivalLaw_CMB->setCurrentIndex(static_cast<int>(TLawKind::Gamma));
  m->ArrivalShape_TXT->setText("0,5");
  m->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
  SetCurve(panel, "6", "24", "3", "2", "500", "10", "3");
  EXPECT_TRUE(ClickStart(panel).empty());
  bool dashed = false;
  for (QAbstractSeries* s : panel->Chart->chart()->series()) {
    if (s->name() == "teoria approssimata") dashed = static_cast<QLineSeries*>(s)->pen().style() == Qt::DashLine;
  }
  EXPECT_TRUE(dashed);
}

// Held at the end of its first point (300 vehicles of 2 replications), the
// sweep is cancelled: that point stays, the others are never run, and a new
// sweep runs as usual.
TEST_F(AnalysisCurve, CancelKeepsTheFinishedPointsAndANewSweepRuns) {
  TCurvePanel* panel = OpenCurve();
  ASSERT_NE(panel, nullptr);
  form->AnalysisWindow()->Model->ServiceTime_TXT->setText("2");
  SetCurve(panel, "6", "27", "8", "2", "300", "0", "5");
  TStudyHold hold([](std::int64_t done, std::int64_t) { return done == 2 * 300; });
  panel->Runner().OnProgress = hold.Hook();
  DialogWatcher watcher;
  QTest::mouseClick(panel->Start_BTN, Qt::LeftButton);
  ASSERT_TRUE(panel->Running());
  ASSERT_TRUE(hold.Held());
  QTest::mouseClick(panel->Cancel_BTN, Qt::LeftButton);
  hold.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Running(); }, kPatienceMs));
  ASSERT_TRUE(panel->Result().has_value());
  EXPECT_TRUE(panel->Result()->Cancelled);
  EXPECT_EQ(panel->Points().size(), 1U);
  EXPECT_EQ(panel->Table->model()->rowCount(), 1);
  EXPECT_TRUE(panel->Status_LAB->text().startsWith("Curva annullata")) << panel->Status_LAB->text().toStdString();
  EXPECT_TRUE(watcher.boxes.empty());

  panel->Runner().OnProgress = {};
  SetCurve(panel, "6", "27", "3", "2", "300", "0", "5");
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->Result().has_value());
  EXPECT_FALSE(panel->Result()->Cancelled);
  EXPECT_EQ(panel->Points().size(), 3U);
}

struct BadCurveCase {
  std::string name;
  std::function<void(TCurvePanel*)> change;
  const char* message;
};
void PrintTo(const BadCurveCase& c, std::ostream* os) { *os << c.name; }
class AnalysisBadCurve : public AnalysisCurve, public ::testing::WithParamInterface<BadCurveCase> {};

TEST_P(AnalysisBadCurve, IsRefusedWithAMessageAndNothingRuns) {
  TCurvePanel* panel = OpenCurve();
  ASSERT_NE(panel, nullptr);
  form->AnalysisWindow()->Model->ServiceTime_TXT->setText("2");
  SetCurve(panel, "6", "27", "3", "2", "300", "0", "5");
  GetParam().change(panel);
  const std::vector<SeenMessageBox> boxes = ClickStart(panel);
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].text, QString::fromUtf8(GetParam().message));
  EXPECT_FALSE(panel->Result().has_value());
  EXPECT_TRUE(panel->Points().empty());
  EXPECT_TRUE(panel->Start_BTN->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AnalysisBadCurve,
    ::testing::Values(
        BadCurveCase{"FromNotANumber", [](TCurvePanel* p) { p->From_TXT->setText("x"); }, "λ da: «x» non è un numero."},
        BadCurveCase{"FromZero", [](TCurvePanel* p) { p->From_TXT->setText("0"); },
                     "λ da: va da 1E-6 a 1E9 arrivi l'ora."},
        BadCurveCase{"FromTooRare", [](TCurvePanel* p) { p->From_TXT->setText("1e-300"); },
                     "λ da: va da 1E-6 a 1E9 arrivi l'ora."},
        BadCurveCase{"ToNegative", [](TCurvePanel* p) { p->To_TXT->setText("-3"); },
                     "λ a: va da 1E-6 a 1E9 arrivi l'ora."},
        BadCurveCase{"ToTooDense", [](TCurvePanel* p) { p->To_TXT->setText("1e308"); },
                     "λ a: va da 1E-6 a 1E9 arrivi l'ora."},
        BadCurveCase{"ToNotANumber", [](TCurvePanel* p) { p->To_TXT->setText(""); }, "λ a: va scritto un numero."},
        BadCurveCase{"SlowerEndTooSlowForTheRun",
                     [](TCurvePanel* p) {
                       p->To_TXT->setText("0,00001");
                       p->Vehicles_TXT->setText("1000000");
                       p->Warmup_TXT->setText("0");
                     },
                     "λ a: con tanti veicoli ne servono almeno 3E-5 l'ora: una corsa più lunga perde le cifre dei "
                     "suoi tempi."},
        BadCurveCase{"NoPoints", [](TCurvePanel* p) { p->Points_TXT->setText("0"); }, "Punti: da 1 a 1000."},
        BadCurveCase{"PointsNotANumber", [](TCurvePanel* p) { p->Points_TXT->setText("3,5"); },
                     "Punti: «3,5» non è un numero intero."},
        BadCurveCase{"NoReplications", [](TCurvePanel* p) { p->Replications_TXT->setText("0"); },
                     "Repliche per punto: ne serve almeno 1."},
        BadCurveCase{"NoVehicles", [](TCurvePanel* p) { p->Vehicles_TXT->setText("0"); },
                     "Veicoli per replica: ne serve almeno 1."},
        BadCurveCase{"WarmupTooLong", [](TCurvePanel* p) { p->Warmup_TXT->setText("300"); },
                     "Riscaldamento K: va da 0 ai veicoli per replica meno 1."},
        BadCurveCase{"SeedNotAnInteger", [](TCurvePanel* p) { p->Seed_TXT->setText("s"); },
                     "Seme: «s» non è un numero intero."},
        BadCurveCase{
            "BadModelField",
            [](TCurvePanel* p) { static_cast<TAnalysisWindow*>(p->window())->Model->Servers_TXT->setText("0"); },
            "Serventi: ne serve almeno 1."}),
    [](const ::testing::TestParamInfo<BadCurveCase>& info) { return info.param.name; });

}  // namespace

namespace {

class AnalysisSizing : public AnalysisModel {
 protected:
  TSizingPanel* OpenSizing() {
    TAnalysisWindow* window = Open();
    if (window == nullptr) return nullptr;
    window->Tabs->setCurrentWidget(window->Sizing);
    // M/M/c with a = λ E[S] / 60 = 4 erlangs.
    window->Model->Lambda_TXT->setText("60");
    window->Model->ServiceTime_TXT->setText("4");
    window->Model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
    return window->Sizing;
  }

  static void SetSizing(TSizingPanel* p, TSizingMeasure target, const char* limit, const char* r, const char* vehicles,
                        const char* seed) {
    p->Target_CMB->setCurrentIndex(static_cast<int>(target));
    p->Limit_TXT->setText(limit);
    p->Replications_TXT->setText(r);
    p->Vehicles_TXT->setText(vehicles);
    p->Warmup_TXT->setText("500");
    p->Seed_TXT->setText(seed);
    p->MaxServers_TXT->setText("20");
  }
};

// a = 4 erlangs, μ = 15 an hour. By hand with Erlang C: c = 5 gives
// C = 0,5541 and Wq = C / (cμ − λ) = 2,216 min; c = 6 gives C = 0,2848 and
// Wq = 0,570 min. So Wq ≤ 1 min needs 6 servers, Wq ≤ 2,5 min needs 5; the
// simulated bounds are far from the limits at both.
TEST_F(AnalysisSizing, AnswersAKnownMmcCaseOnEachSideOfABoundary) {
  TSizingPanel* panel = OpenSizing();
  ASSERT_NE(panel, nullptr);
  struct Case {
    const char* limit;
    std::int32_t servers;
  };
  QStringList complaints;
  {
    const TQtMessageCapture capture("qt.modeltest");
    QAbstractItemModelTester tester(panel->Table->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    for (const Case c : {Case{"1", 6}, Case{"2,5", 5}}) {
      SetSizing(panel, TSizingMeasure::Wq, c.limit, "10", "20000", "11");
      EXPECT_TRUE(ClickStart(panel).empty());
      ASSERT_TRUE(panel->Result().has_value());
      const TSizingResult& r = *panel->Result();
      EXPECT_EQ(r.ServersTheory, c.servers) << c.limit;
      EXPECT_EQ(r.ServersSimulation, c.servers) << c.limit;
      ASSERT_EQ(panel->Table->model()->rowCount(), 3);
      for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(panel->Table->model()->index(row, 0).data().toString(), QString::number(c.servers - 1 + row));
        EXPECT_EQ(panel->Table->model()->index(row, 5).data().toString(), row == 0 ? "no" : "sì");
      }
      const QString answer = panel->Answer_LAB->text();
      EXPECT_TRUE(answer.startsWith("Servono " + QString::number(c.servers) + " serventi")) << answer.toStdString();
      EXPECT_TRUE(answer.contains("La teoria esatta dice " + QString::number(c.servers))) << answer.toStdString();
    }
    complaints = capture.Messages();
  }
  EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
  const QString wqFive = panel->Table->model()->index(1, 3).data().toString();
  EXPECT_EQ(wqFive, "2,216") << "c = 5 by Erlang C, by hand";
}

struct BadSizingCase {
  std::string name;
  std::function<void(TSizingPanel*)> change;
  const char* message;
};
void PrintTo(const BadSizingCase& c, std::ostream* os) { *os << c.name; }
class AnalysisBadSizing : public AnalysisSizing, public ::testing::WithParamInterface<BadSizingCase> {};

TEST_P(AnalysisBadSizing, IsRefusedWithAMessageAndNothingRuns) {
  TSizingPanel* panel = OpenSizing();
  ASSERT_NE(panel, nullptr);
  SetSizing(panel, TSizingMeasure::Wq, "1", "3", "1000", "1");
  GetParam().change(panel);
  const std::vector<SeenMessageBox> boxes = ClickStart(panel);
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].text, QString::fromUtf8(GetParam().message));
  EXPECT_FALSE(panel->Result().has_value());
  EXPECT_TRUE(panel->Start_BTN->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AnalysisBadSizing,
    ::testing::Values(
        BadSizingCase{"LimitNotANumber", [](TSizingPanel* p) { p->Limit_TXT->setText("poco"); },
                      "Limite: «poco» non è un numero."},
        BadSizingCase{"NegativeLimit", [](TSizingPanel* p) { p->Limit_TXT->setText("-1"); }, "Limite: va da 0 a 1E9."},
        BadSizingCase{"TimeLimitTooLong", [](TSizingPanel* p) { p->Limit_TXT->setText("1e308"); },
                      "Limite: va da 0 a 1E9."},
        BadSizingCase{"ShareAboveOne",
                      [](TSizingPanel* p) {
                        p->Target_CMB->setCurrentIndex(static_cast<int>(TSizingMeasure::PBlock));
                        p->Limit_TXT->setText("1,5");
                      },
                      "Limite: per una probabilità o per rho va da 0 a 1."},
        BadSizingCase{"NegativeWait",
                      [](TSizingPanel* p) {
                        p->Target_CMB->setCurrentIndex(static_cast<int>(TSizingMeasure::PWaitOver));
                        p->Limit_TXT->setText("0,1");
                        p->Wait_TXT->setText("-5");
                      },
                      "Attesa t: va da 0 a 1E9 minuti."},
        BadSizingCase{"WaitNotANumber",
                      [](TSizingPanel* p) {
                        p->Target_CMB->setCurrentIndex(static_cast<int>(TSizingMeasure::PWaitOver));
                        p->Wait_TXT->setText("breve");
                      },
                      "Attesa t: «breve» non è un numero."},
        BadSizingCase{"NoReplications", [](TSizingPanel* p) { p->Replications_TXT->setText("0"); },
                      "Repliche: ne serve almeno 1."},
        BadSizingCase{"NoVehicles", [](TSizingPanel* p) { p->Vehicles_TXT->setText("0"); },
                      "Veicoli per replica: ne serve almeno 1."},
        BadSizingCase{"WarmupTooLong", [](TSizingPanel* p) { p->Warmup_TXT->setText("1000"); },
                      "Riscaldamento K: va da 0 ai veicoli per replica meno 1."},
        BadSizingCase{"MaxServersZero", [](TSizingPanel* p) { p->MaxServers_TXT->setText("0"); },
                      "Serventi al più: da 1 a 1000."},
        BadSizingCase{"MaxServersNotANumber", [](TSizingPanel* p) { p->MaxServers_TXT->setText("tanti"); },
                      "Serventi al più: «tanti» non è un numero intero."},
        BadSizingCase{"ReplicationsNotANumber", [](TSizingPanel* p) { p->Replications_TXT->setText("dieci"); },
                      "Repliche: «dieci» non è un numero intero."},
        BadSizingCase{"SeedNotANumber", [](TSizingPanel* p) { p->Seed_TXT->setText("-1"); },
                      "Seme: «-1» non è un numero intero."},
        BadSizingCase{
            "BadModelField",
            [](TSizingPanel* p) { static_cast<TAnalysisWindow*>(p->window())->Model->Patience_TXT->setText("0"); },
            "Pazienza media: va da 1E-6 a 1E9 minuti, o vuota per nessuna."}),
    [](const ::testing::TestParamInfo<BadSizingCase>& info) { return info.param.name; });

}  // namespace

namespace {

// The curve and the sizing draw only continuously: with the main window's
// draws chosen they refuse to start, and run once "continue" is chosen
// again.
struct ThousandthsStudyCase {
  std::string name;
  std::function<QWidget*(TAnalysisWindow*)> prepare;  // a small study; gives its tab
  std::function<TButton*(QWidget*)> start;
  std::function<bool(QWidget*)> running;
  std::function<bool(QWidget*)> answered;
  const char* message;
};
void PrintTo(const ThousandthsStudyCase& c, std::ostream* os) { *os << c.name; }
class AnalysisThousandthsStudy : public AnalysisModel, public ::testing::WithParamInterface<ThousandthsStudyCase> {};

TEST_P(AnalysisThousandthsStudy, IsRefusedWithAMessageAndRunsWithContinuousDraws) {
  const ThousandthsStudyCase& c = GetParam();
  form->lambda_TXT->setText("15");
  form->temposervizio_TXT->setText("2");
  form->veicoli_TXT->setText("1000");
  TAnalysisWindow* window = Open();
  ASSERT_NE(window, nullptr);
  QWidget* panel = c.prepare(window);
  window->Tabs->setCurrentWidget(panel);
  window->Model->Draws_CMB->setCurrentIndex(TModelGroup::Thousandths);
  const auto start = [&] {
    DialogWatcher watcher;
    QTest::mouseClick(c.start(panel), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.running(panel); }, kPatienceMs));
    return watcher.boxes;
  };
  const std::vector<SeenMessageBox> boxes = start();
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].title, "Errore");
  EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.message));
  EXPECT_FALSE(c.answered(panel));
  EXPECT_TRUE(c.start(panel)->isEnabled());

  window->Model->Draws_CMB->setCurrentIndex(TModelGroup::Continuous);
  EXPECT_TRUE(start().empty());
  EXPECT_TRUE(c.answered(panel));
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, AnalysisThousandthsStudy,
    ::testing::Values(
        ThousandthsStudyCase{
            "Curve",
            [](TAnalysisWindow* w) -> QWidget* {
              w->Curve->From_TXT->setText("6");
              w->Curve->To_TXT->setText("24");
              w->Curve->Points_TXT->setText("2");
              w->Curve->Replications_TXT->setText("2");
              w->Curve->Vehicles_TXT->setText("300");
              w->Curve->Warmup_TXT->setText("0");
              w->Curve->Seed_TXT->setText("5");
              return w->Curve;
            },
            [](QWidget* p) { return static_cast<TCurvePanel*>(p)->Start_BTN; },
            [](QWidget* p) { return static_cast<TCurvePanel*>(p)->Running(); },
            [](QWidget* p) { return static_cast<TCurvePanel*>(p)->Result().has_value(); },
            "Estrazioni: la curva si calcola solo con estrazioni continue; per questo studio scegliere «continue»."},
        ThousandthsStudyCase{
            "Sizing",
            [](TAnalysisWindow* w) -> QWidget* {
              w->Sizing->Target_CMB->setCurrentIndex(static_cast<int>(TSizingMeasure::Wq));
              w->Sizing->Limit_TXT->setText("1");
              w->Sizing->Replications_TXT->setText("2");
              w->Sizing->Vehicles_TXT->setText("300");
              w->Sizing->Warmup_TXT->setText("0");
              w->Sizing->Seed_TXT->setText("5");
              w->Sizing->MaxServers_TXT->setText("5");
              return w->Sizing;
            },
            [](QWidget* p) { return static_cast<TSizingPanel*>(p)->Start_BTN; },
            [](QWidget* p) { return static_cast<TSizingPanel*>(p)->Running(); },
            [](QWidget* p) { return static_cast<TSizingPanel*>(p)->Result().has_value(); },
            "Estrazioni: il dimensionamento si calcola solo con estrazioni continue; per questo studio scegliere "
            "«continue»."}),
    [](const ::testing::TestParamInfo<ThousandthsStudyCase>& info) { return info.param.name; });

}  // namespace
