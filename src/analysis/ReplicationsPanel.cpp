/*
 * Builds the form, the result tables and the charts of a replication study, and runs the study
 * through TStudyRunner. Start() has ReadSettings() check the fields and fill the settings members,
 * empties the old results, and hands copies of the settings to the worker. Finished() takes the
 * outcome, stores the records, has the presenter word them and shows the view it returns. There
 * are two engines, chosen by the draws of the model group: one fills m_result, the other
 * m_stationResult, m_report and m_welch. Start() resets both sides, so at most one is filled, and
 * Save() relies on that to choose what to write.
 */
#include "analysis/ReplicationsPanel.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisText.h"
#include "analysis/MeasuresModel.h"
#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
#include "analysis/ReplicationsCharts.h"
#include "analysis/ReplicationsModel.h"
#include "analysis/ReplicationsPresenter.h"
#include "analysis/RunCharts.h"
#include "analysis/StudyRunner.h"
#include "core/errors/Exceptions.h"
#include "core/files/StringList.h"
#include "core/reports/StudySummary.h"
#include "core/statistics/OutputAnalysis.h"
#include "core/studies/StudyRules.h"
#include "core/text/NumberText.h"
#include "core/theory/QueueTheory.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

const QString kAutomatic = QStringLiteral("automatico");

}  // namespace

TReplicationsPanel::TReplicationsPanel(QWidget* parent, TModelGroup* model) : QWidget(parent), m_modelGroup(model) {
  auto* fields = new QGridLayout;
  Replications_TXT = LabelledField(this, fields, 0, QStringLiteral("Repliche (R)"), QStringLiteral("30"), 220);
  Seed_TXT = LabelledField(this, fields, 1, QStringLiteral("Seme (vuoto: uno nuovo)"), QString(), 220);
  Warmup_TXT =
      LabelledField(this, fields, 2, QStringLiteral("Riscaldamento K (o automatico)"), QStringLiteral("100"), 220);
  Confidence_TXT = LabelledField(this, fields, 3, QStringLiteral("Confidenza [%]"), QStringLiteral("95"), 220);
  Method_CMB = LabelledList(this, fields, 4, QStringLiteral("Metodo"),
                            {QStringLiteral("repliche"), QStringLiteral("medie per lotti")});
  Precision_TXT = LabelledField(this, fields, 5, QStringLiteral("Precisione W [%] (vuoto: nessuna)"), QString(), 220);
  MaxReplications_TXT = LabelledField(this, fields, 6, QStringLiteral("Repliche al più"), QStringLiteral("1000"), 220);
  // What does not apply is greyed, and not read: batch means make one long
  // run whatever R says and take no precision, the main window's engine
  // knows neither, and the limit counts only with a precision.
  const auto greyOut = [this] {
    // The order of the tests matters to the reader of these lines: ByBatches() is false with draws
    // in thousandths even if the list still stands on batch means, so the replications field is
    // enabled again there. The limit also follows the text of the precision field, where blanks
    // alone count as empty.
    Method_CMB->setEnabled(!InThousandths());
    Replications_TXT->setEnabled(!ByBatches());
    Precision_TXT->setEnabled(PrecisionApplies());
    MaxReplications_TXT->setEnabled(PrecisionApplies() && !Precision_TXT->Text().trimmed().isEmpty());
  };
  // These three controls are the ones the greying depends on. Passing this as context ends the
  // connections with the panel, which the lambda points to.
  connect(Precision_TXT, &QLineEdit::textChanged, this, greyOut);
  connect(Method_CMB, &QComboBox::currentIndexChanged, this, greyOut);
  connect(m_modelGroup->Draws_CMB, &QComboBox::currentIndexChanged, this, greyOut);
  // The signals come only with a change, so the first state is set by hand. Every field the lambda
  // touches must exist by now.
  greyOut();
  SetTips();

  Inputs_LAB = new QLabel(QStringLiteral("Il modello è quello del riquadro «Modello»; la media di ogni replica "
                                         "lascia fuori i primi K veicoli."),
                          this);
  Inputs_LAB->setWordWrap(true);

  Start_BTN = NamedButton(this, QStringLiteral("Avvia"));
  Cancel_BTN = NamedButton(this, QStringLiteral("Annulla"));
  Save_BTN = NamedButton(this, QStringLiteral("Salva risultati…"));
  // Stays off until Finished() has rows to save.
  Save_BTN->setEnabled(false);
  Progress = StudyProgressBar(this, QStringLiteral("Avanzamento delle repliche"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Start_BTN);
  buttons->addWidget(Cancel_BTN);
  buttons->addWidget(Progress, 1);
  buttons->addWidget(Save_BTN);

  Estimate_LAB = new QLabel(this);
  Estimate_LAB->setWordWrap(true);
  Estimate_LAB->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Estimate_LAB->setAccessibleName(QStringLiteral("Stima"));
  QFont bold = Estimate_LAB->font();
  bold.setBold(true);
  Estimate_LAB->setFont(bold);
  Verdict_LAB = new QLabel(this);
  Verdict_LAB->setWordWrap(true);
  Verdict_LAB->setAccessibleName(QStringLiteral("Che cosa dice la stima"));
  Output_LAB = new QLabel(this);
  Output_LAB->setWordWrap(true);
  Output_LAB->setAccessibleName(QStringLiteral("Riscaldamento, lotti e precisione"));

  m_model = new TReplicationsModel(this);
  Results = ResultsTable(this, m_model, QStringLiteral("Risultati delle repliche"));
  Results->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // Seeds have up to 20 digits: shown whole, the other columns share the rest.
  Results->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

  m_measures = new TMeasuresModel(this);
  Measures = ResultsTable(this, m_measures, QStringLiteral("Misure del modello"));
  Measures->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Room for every measure without a scroll bar.
  Measures->setFixedHeight(21 * (kStationMeasureCount + 1) + 6);
  Measures->hide();
  // As wide as its columns, so that on a 1024-pixel screen the replications
  // give way rather than the measures' last columns. A stretched last column
  // would widen what it is measured by.
  Measures->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

  // Only a first title: DrawMeansChart sets it again at each study, by what the means are.
  QChart* chart = NewAnalysisChart(QStringLiteral("Media di W per replica"));
  Chart = new QChartView(chart, this);
  Chart->setRenderHint(QPainter::Antialiasing);
  Chart->setAccessibleName(QStringLiteral("Grafico delle medie per replica"));
  Chart->setMinimumWidth(260);
  Welch = new QChartView(NewAnalysisChart(QString()), this);
  Welch->setRenderHint(QPainter::Antialiasing);
  Welch->setAccessibleName(QStringLiteral("Grafico di Welch del riscaldamento"));
  // The table and the charts take turns in one place, so that on a small
  // screen a chart is as tall as the table.
  Charts = new QTabWidget(this);
  Charts->addTab(Results, QStringLiteral("Tabella"));
  Charts->addTab(Chart, QStringLiteral("Medie"));
  Charts->addTab(Welch, QStringLiteral("Riscaldamento (Welch)"));
  Charts->setAccessibleName(QStringLiteral("Repliche e grafici"));
  // There is no report yet, so this puts the hint on how to get the plot in the chart's title.
  DrawWelch();

  m_saveDialog = new TSaveDialog(this);
  m_saveDialog->Filter = QStringLiteral("Testo separato da tabulazioni|*.tsv");
  m_saveDialog->DefaultExt = QStringLiteral("*.tsv");

  auto* layout = new QVBoxLayout(this);
  fields->setColumnStretch(7, 1);
  layout->addLayout(fields);
  layout->addWidget(Inputs_LAB);
  layout->addLayout(buttons);
  layout->addWidget(Estimate_LAB);
  layout->addWidget(Verdict_LAB);
  layout->addWidget(Output_LAB);
  // The replications and their charts on the left, the measures on the right.
  auto* results = new QHBoxLayout;
  results->addWidget(Charts, 1);
  results->addWidget(Measures, 0, Qt::AlignTop);
  layout->addLayout(results, 1);

  // The runner is given the two buttons and the bar, so it has to be made after them.
  m_runner = std::make_unique<TStudyRunner>(this, Start_BTN, Cancel_BTN, Progress);
  // The three result labels are still empty and are hidden before the panel is first shown.
  FitLabels();
  Start_BTN->OnClick = [this](QObject*) { Start(); };
  Save_BTN->OnClick = [this](QObject*) { Save(); };
}

// Members go before the QWidget base, and m_runner, declared last, goes first of all: the buttons
// and the bar it was given are children of the panel and still exist at that point.
TReplicationsPanel::~TReplicationsPanel() = default;

bool TReplicationsPanel::InThousandths() const {
  return m_modelGroup->Draws_CMB->currentIndex() == TModelGroup::Thousandths;
}

// Tests the draws as well as the list, because a greyed list keeps its choice: batch means picked
// earlier must not count once the draws are in thousandths.
bool TReplicationsPanel::ByBatches() const { return !InThousandths() && Method_CMB->currentIndex() == ByBatchMeans; }

bool TReplicationsPanel::PrecisionApplies() const { return !InThousandths() && !ByBatches(); }

// Meaning, unit and range; ranges in words that stay true if a bound moves.
void TReplicationsPanel::SetTips() {
  const std::pair<QWidget*, const char*> tips[] = {
      {Replications_TXT,
       "Quante corse indipendenti del modello, ognuna da un suo flusso dello stesso seme: un intero da 1 in su (da "
       "2 in su con una precisione, per il primo giro). Con le medie per lotti non conta."},
      {Seed_TXT,
       "Il seme dei numeri casuali: lo stesso seme ridà gli stessi veicoli. Un intero da 0 a 18446744073709551615; "
       "vuoto: uno nuovo, mostrato con i risultati."},
      {Warmup_TXT,
       "I primi K veicoli di ogni replica, lasciati fuori dalle medie perché la coda parte vuota [veicoli]: un "
       "intero da 0 ai veicoli per replica meno 1. «automatico»: K è scelto dai dati (tre volte il punto di MSER-5 "
       "sulla media del tempo nel sistema di ogni veicolo in repliche pilota a parte), solo con estrazioni "
       "«continue»."},
      {Confidence_TXT, "Il livello di confidenza degli intervalli [%]: più di 0 e meno di 100."},
      {Method_CMB,
       "«repliche»: R corse indipendenti. «medie per lotti»: una sola corsa lunga, tagliata in 20-30 lotti uguali "
       "dopo il riscaldamento; il numero di repliche e la precisione non contano. Solo con estrazioni «continue»."},
      {Precision_TXT,
       "Le repliche si aggiungono a giri finché la semiampiezza dell'intervallo di W è al più questa percentuale "
       "della sua media [%]: più di 0 e meno di 100; vuoto: nessuna, si fanno R repliche. Il primo giro è di R "
       "repliche. Solo con il metodo «repliche» ed estrazioni «continue»."},
      {MaxReplications_TXT,
       "Quante repliche al più, quando si chiede una precisione: un intero non minore delle repliche R del primo "
       "giro."},
  };
  // The tips hold accents and quotation marks outside ASCII, hence the explicit UTF-8.
  for (const auto& [widget, tip] : tips) widget->setToolTip(QString::fromUtf8(tip));
}

// Works on local settings and stores them in the members only when every check has passed. A
// refusal leaves by exception before that, so the members still describe the results on show,
// which Save() writes together with them.
bool TReplicationsPanel::ReadSettings() {
  const TAnalysisModel model = m_modelGroup->Read();
  TStudySettings s;
  s.Lambda = model.Model.Lambda;
  s.MeanServiceMinutes = model.Model.MeanServiceMinutes;
  s.Vehicles = model.Vehicles;
  TStationOutputSettings o;
  o.Method = ByBatches() ? TStationMethod::BatchMeans : TStationMethod::Replications;
  // One long run: the replications field does not count.
  s.Replications = o.Method == TStationMethod::BatchMeans ? 1 : ReadWhole(Replications_TXT);
  // The word is compared without regard to case or outer blanks. With it s.Warmup keeps its
  // default, and the K used is known only when the study returns.
  const QString warmup = Warmup_TXT->Text().trimmed();
  o.AutoWarmup = warmup.compare(kAutomatic, Qt::CaseInsensitive) == 0;
  if (!o.AutoWarmup) {
    try {
      // StrToInt's own message would speak of a number only, so its exception is replaced.
      s.Warmup = StrToInt(Utf8(warmup));
    } catch (const EConvertError&) {
      // The field takes a word too: say which.
      throw Exception("Riscaldamento K: va dato un numero intero di veicoli, o «automatico»");
    }
  }
  // The form speaks in percent, the studies in shares: "95" becomes 0.95.
  s.Confidence = ReadDecimal(Confidence_TXT) / 100.0;
  // An empty field is no precision; one given is a share of W in (0, 100] %.
  std::optional<TSettingsProblem> precisionRange;
  if (!Precision_TXT->Text().trimmed().isEmpty() && PrecisionApplies()) {
    const double p = ReadDecimal(Precision_TXT);
    // Written as a negation so that NaN would be refused too. The problem is kept for later rather
    // than thrown here, so that it goes through the same wording as the others.
    if (!(p > 0.0 && p <= 100.0)) precisionRange = {TSettingsField::Precision, TSettingsRule::InRange, 0.0, 100.0};
    // Out of range, the precision is passed on as 0, so that the rules below do not judge a value
    // already refused. In range, "5" becomes 0.05.
    o.Precision = precisionRange ? 0.0 : p / 100.0;
    o.MaxReplications = ReadWhole(MaxReplications_TXT);
  }
  // Two records of the same study: s has the plain fields that RunStudy and the texts of both
  // engines use, t has the whole station model for RunStationOutput.
  TStationStudySettings t;
  t.Model = model.Model;
  t.Vehicles = s.Vehicles;
  t.Replications = s.Replications;
  t.Warmup = s.Warmup;
  t.Confidence = s.Confidence;
  // The window's engine reads its model with the main window's readers.
  TSettingsProblems problems = model.Thousandths ? StudyProblems(s) : StationOutputProblems(t, o);
  // Put in front because only the first problem is reported.
  if (precisionRange) problems.insert(problems.begin(), *precisionRange);
  using F = TSettingsField;
  // The rules look at fields of the model group as well as of this panel, so the labels of both
  // are needed to name the one at fault.
  TFieldLabels labels = m_modelGroup->Labels();
  labels.insert(labels.end(), {FieldLabel(F::Replications, Replications_TXT), FieldLabel(F::Warmup, Warmup_TXT),
                               FieldLabel(F::Confidence, Confidence_TXT), FieldLabel(F::Precision, Precision_TXT),
                               FieldLabel(F::MaxReplications, MaxReplications_TXT)});
  RefuseFirstProblem(problems, labels, TProblemStyle::Sentences);
  // With the draws in thousandths ByBatches() and PrecisionApplies() are false, so those two
  // choices are not read from the form. The warm-up field stays enabled, and its word is what this
  // refusal meets.
  if (model.Thousandths && (o.AutoWarmup || o.Precision > 0.0 || o.Method == TStationMethod::BatchMeans)) {
    throw Exception(
        "Il riscaldamento automatico, la precisione e le medie per lotti vogliono le estrazioni «continue» "
        "del riquadro «Modello»");
  }
  // Read after the other checks, and once: the same value goes into both records, so the seed
  // shown is the seed run.
  s.Seed = ReadSeed(Seed_TXT);
  m_settings = s;
  // Cleared first, so that a study in thousandths does not leave the model of an earlier
  // continuous one behind.
  m_stationSettings = {};
  m_outputSettings = o;
  if (model.Thousandths) return false;
  t.Seed = s.Seed;
  m_stationSettings = t;
  return true;
}

// The settings are read before anything is cleared: if ReadSettings() throws, the last study stays
// on show and can still be saved.
void TReplicationsPanel::Start() {
  if (Running()) return;
  const bool continuous = ReadSettings();
  // Copies for the worker, which must not read the members while the window's thread can change
  // them.
  const TStudySettings settings = m_settings;
  const TStationStudySettings station = m_stationSettings;
  const TStationOutputSettings output = m_outputSettings;
  // The records go before the charts are redrawn, because DrawWelch() reads m_report and m_welch.
  m_result.reset();
  m_stationResult.reset();
  m_report.reset();
  m_welch = {};
  m_model->SetRows({});
  m_measures->SetReports(nullptr);
  // The measures table is for continuous draws only; it appears at once, empty, and fills when the
  // study ends.
  Measures->setVisible(continuous);
  DrawMeansChart(Chart->chart(), {});
  DrawWelch();
  Output_LAB->clear();
  Inputs_LAB->setText(StudyInputsText(settings, output));
  Estimate_LAB->setText(StudyRunningText(output));
  Verdict_LAB->clear();
  FitLabels();
  Save_BTN->setEnabled(false);
  // The first function is the work itself: it captures only copies and touches no widget, as Qt
  // widgets belong to the window's thread. The second receives what it returns. The third only
  // takes the running text away again and hides the label.
  m_runner->Start(
      [settings, station, output, continuous](const TStudyContext& study) {
        TOutcome outcome;
        if (continuous) {
          outcome.Station = RunStationOutput(station, output, study.Progress, &study.Cancel);
          // A million points take a while: not on the window's thread.
          const TArrivalSeries& series = outcome.Station->Report.Series;
          // The plot is made from the series before the outcome is handed over, so Finished() has
          // only to move it into place.
          outcome.Welch = WelchPlot(series.Mean, series.Arrival);
          outcome.Cancelled = outcome.Station->Study.Cancelled;
        } else {
          outcome.Window = RunStudy(settings, study.Progress, &study.Cancel);
          outcome.Cancelled = outcome.Window->Cancelled;
        }
        return outcome;
      },
      [this](TOutcome outcome) { Finished(std::move(outcome)); },
      [this] {
        Estimate_LAB->clear();
        FitLabels();
      });
}

// Stores the records before presenting them, as the presenter and DrawWelch() read the members and
// not the outcome.
void TReplicationsPanel::Finished(TOutcome outcome) {
  TReplicationsView view;
  if (outcome.Station.has_value()) {
    // Replaces the settings that were asked for with those used: an automatic warm-up or a
    // precision changes K or R during the study. The texts, the theory and the saved file then
    // agree with the records.
    m_stationSettings = outcome.Station->Used;
    m_report = std::move(outcome.Station->Report);
    m_welch = std::move(outcome.Welch);
    m_stationResult = std::move(outcome.Station->Study);
    view = PresentStationStudy(m_stationSettings, m_outputSettings, *m_stationResult, *m_report);
    m_measures->SetReports(view.Measures.has_value() ? &*view.Measures : nullptr);
    // Needs m_report, m_welch and the model in m_stationSettings, all set just above.
    DrawWelch();
  } else {
    m_result = std::move(outcome.Window);
    view = PresentStudy(m_settings, *m_result);
  }
  // Must come before the next line, which moves the rows out of the view.
  Save_BTN->setEnabled(!view.Rows.empty());
  m_model->SetRows(std::move(view.Rows));
  Estimate_LAB->setText(view.Estimate);
  Verdict_LAB->setText(view.Verdict);
  Output_LAB->setText(view.Output);
  DrawMeansChart(Chart->chart(), view.Means);
  // After the three texts are set, since each label is shown or hidden by what it holds.
  FitLabels();
  // Last, so that whoever is called finds the records, the tables and the charts complete.
  if (OnFinished) OnFinished();
}

// An empty label would leave a blank band above the results.
void TReplicationsPanel::FitLabels() {
  for (QLabel* label : {Estimate_LAB, Verdict_LAB, Output_LAB}) label->setVisible(!label->text().isEmpty());
}

// Shown with an automatic warm-up only, as its series is what MSER-5 was
// given.
void TReplicationsPanel::DrawWelch() {
  DrawWelchChart(Welch->chart(), m_welch, m_report.has_value() ? &*m_report : nullptr, m_stationSettings.Model);
}

// The file codalba-batch writes with --summary for the same study.
void TReplicationsPanel::Save() {
  // The tests run from left to right, so the dialog does not open when there is nothing to save.
  if ((!m_result.has_value() && !m_stationResult.has_value()) || !m_saveDialog->Execute()) return;
  TStringList lines;
  if (m_stationResult.has_value()) {
    AddStationSummary(lines, m_stationSettings, &*m_stationResult, StationTheory(m_stationSettings.Model),
                      FormatSettings);
    // A cancelled study gets its measures but no account of warm-up, batches or precision.
    // m_report has a value here, because Finished() sets it together with m_stationResult.
    if (!m_stationResult->Cancelled) {
      AddOutputSummary(lines, {*m_report, m_outputSettings.Precision, m_stationSettings.FirstReplication},
                       FormatSettings);
    }
  } else {
    AddStudySummary(lines, m_settings, *m_result, FormatSettings);
  }
  // The name is turned into the bytes the file system expects, so that accents in a path survive.
  lines.SaveToFile(QFile::encodeName(m_saveDialog->FileName).toStdString());
}
