/*
 * Runs a sweep over λ from the fields of a form and shows its points, as they come, in a chart and
 * a table. Start checks the fields, empties the last results and hands the sweep to the runner;
 * each point returns through PointArrived, which adds it to m_curve and to the table model, and
 * Finished settles both against the final result. m_curve is what the chart draws, m_result is
 * empty from a start until that sweep ends, and m_kept is a copy that outlives later sweeps. The
 * chart doesn't follow these by itself, so a change to the curves or the measure must end in Draw.
 */
#include "analysis/CurvePanel.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "analysis/AnalysisText.h"
#include "analysis/CurveChart.h"
#include "analysis/CurvePresenter.h"
#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
#include "analysis/RunCharts.h"
#include "analysis/StudyRunner.h"
#include "core/errors/Exceptions.h"
#include "core/files/SafeFileWriter.h"
#include "core/files/StringList.h"
#include "core/reports/SweepSummary.h"
#include "core/studies/StudyRules.h"
#include "core/text/NumberText.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"

namespace {

// The most points a curve is drawn with.
constexpr std::int32_t kMostPoints = 1000;

// One button's two labels: KeepOrDrop switches between them as m_kept fills and empties.
const QString kKeepText = QStringLiteral("Tieni per confronto");
const QString kDropText = QStringLiteral("Togli il confronto");

}  // namespace

void TCurveModel::Clear() {
  beginResetModel();
  m_points.clear();
  endResetModel();
}

// The row must be announced before the vector grows, or attached views would see a count they were
// not told of. First and last row are inclusive, so with 3 points held, (3, 3) announces the one
// new row.
void TCurveModel::Append(const TSweepPoint& point) {
  const int row = static_cast<int>(m_points.size());
  beginInsertRows({}, row, row);
  m_points.push_back(point);
  endInsertRows();
}

// λ and ρ in columns 0 and 1 don't depend on the measure, so only columns 2 to the last are
// refreshed, and only heading 2 names the measure. An empty table has no last row: rowCount - 1
// would be -1, hence the guard.
void TCurveModel::SetMeasure(TMeasure measure) {
  m_measure = measure;
  if (!m_points.empty()) emit dataChanged(index(0, 2), index(rowCount({}) - 1, kCurveColumns - 1));
  emit headerDataChanged(Qt::Horizontal, 2, 2);
}

// Cells have no children, so a valid parent has no rows; the panel's own calls pass {} to ask for
// the top level.
int TCurveModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_points.size());
}

int TCurveModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCurveColumns; }

QVariant TCurveModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount({}) || index.column() >= kCurveColumns) return {};
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  return CurveCell(m_points[static_cast<std::size_t>(index.row())], m_measure, index.column());
}

// The section is checked here because CurveHeading gives its last heading for whatever number it
// doesn't know.
QVariant TCurveModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kCurveColumns) return {};
  return CurveHeading(m_measure, section);
}

// The order is a contract: the constructor fills Measure_CMB from this list and SelectedMeasure
// turns the list's index back into a measure, so both must keep using the same vector.
const std::vector<TMeasure>& TCurvePanel::Measures() {
  static const std::vector<TMeasure> kMeasures = {TMeasure::W,     TMeasure::Wq,     TMeasure::L,       TMeasure::Lq,
                                                  TMeasure::PWait, TMeasure::PBlock, TMeasure::PAbandon};
  return kMeasures;
}

// A combo box with nothing selected has index -1, which the max turns into 0, the first measure,
// W.
TMeasure TCurvePanel::SelectedMeasure() const {
  return Measures()[static_cast<std::size_t>(std::max(0, Measure_CMB->currentIndex()))];
}

TCurvePanel::TCurvePanel(QWidget* parent, TModelGroup* model) : QWidget(parent), m_modelGroup(model) {
  auto* fields = new QGridLayout;
  From_TXT = LabelledField(this, fields, 0, QStringLiteral("λ da [l'ora]"), QStringLiteral("3"), 200);
  To_TXT = LabelledField(this, fields, 1, QStringLiteral("λ a [l'ora]"), QStringLiteral("33"), 200);
  Points_TXT = LabelledField(this, fields, 2, QStringLiteral("Punti"), QStringLiteral("11"), 200);
  Replications_TXT = LabelledField(this, fields, 3, QStringLiteral("Repliche per punto"), QStringLiteral("10"), 200);
  // Per replication, as in the other tabs: "per point" read as the total.
  Vehicles_TXT = LabelledField(this, fields, 4, QStringLiteral("Veicoli per replica"), QStringLiteral("10000"), 200);
  Warmup_TXT = LabelledField(this, fields, 5, QStringLiteral("Riscaldamento K [veicoli]"), QStringLiteral("500"), 200);
  Seed_TXT = LabelledField(this, fields, 6, QStringLiteral("Seme (vuoto: uno nuovo)"), QString(), 200);
  QStringList measures;
  for (const TMeasure m : Measures()) measures << MeasureText(m);
  Measure_CMB = LabelledList(this, fields, 7, QStringLiteral("Misura nel grafico"), measures);
  fields->setColumnStretch(8, 1);
  SetTips();

  Start_BTN = NamedButton(this, QStringLiteral("Avvia"));
  Cancel_BTN = NamedButton(this, QStringLiteral("Annulla"));
  Png_BTN = NamedButton(this, QStringLiteral("Salva PNG…"));
  Svg_BTN = NamedButton(this, QStringLiteral("Salva SVG…"));
  Tsv_BTN = NamedButton(this, QStringLiteral("Salva tabella…"));
  Keep_BTN = NamedButton(this, kKeepText);
  Keep_BTN->setToolTip(
      QStringLiteral("Tiene la curva mostrata nel grafico, in arancione, per confrontarla con la prossima "
                     "(per esempio servizio esponenziale contro deterministico)."));
  // There is nothing to save or keep yet; Finished turns these on once a sweep has left points.
  for (TButton* b : {Png_BTN, Svg_BTN, Tsv_BTN, Keep_BTN}) b->setEnabled(false);
  Progress = StudyProgressBar(this, QStringLiteral("Avanzamento della curva"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Start_BTN);
  buttons->addWidget(Cancel_BTN);
  buttons->addWidget(Progress, 1);
  buttons->addWidget(Png_BTN);
  buttons->addWidget(Svg_BTN);
  buttons->addWidget(Tsv_BTN);
  buttons->addWidget(Keep_BTN);

  Status_LAB = new QLabel(CurveIntroText(), this);
  Status_LAB->setWordWrap(true);
  Status_LAB->setAccessibleName(QStringLiteral("Stato della curva"));

  Chart = new QChartView(NewAnalysisChart(QStringLiteral("Curva")), this);
  Chart->setRenderHint(QPainter::Antialiasing);
  Chart->setAccessibleName(QStringLiteral("Grafico della curva"));

  m_model = new TCurveModel(this);
  Table = ResultsTable(this, m_model, QStringLiteral("Punti della curva"));
  Table->horizontalHeader()->setStretchLastSection(true);
  // Headings whole before the first point comes.
  Table->resizeColumnsToContents();

  m_saveDialog = new TSaveDialog(this);

  auto* results = new QHBoxLayout;
  results->addWidget(Chart, 1);
  results->addWidget(Table, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->addWidget(Status_LAB);
  layout->addLayout(results, 1);

  Start_BTN->OnClick = [this](QObject*) { Start(); };
  Png_BTN->OnClick = [this](QObject*) { SaveChart(false); };
  Svg_BTN->OnClick = [this](QObject*) { SaveChart(true); };
  Tsv_BTN->OnClick = [this](QObject*) { SaveTable(); };
  Keep_BTN->OnClick = [this](QObject*) { KeepOrDrop(); };
  // Connected only after the list is filled and the model, table and chart exist, since the
  // handler uses them all. A point carries its report for every measure offered, so a change needs
  // no new sweep, only new texts and a redraw.
  connect(Measure_CMB, &QComboBox::currentIndexChanged, this, [this](int) {
    m_model->SetMeasure(SelectedMeasure());
    Table->resizeColumnsToContents();
    Draw();
  });
  // The runner gets the start and cancel buttons and the bar, so they must exist by now.
  // Cancel_BTN has no OnClick here: it is left to the runner.
  m_runner = std::make_unique<TStudyRunner>(this, Start_BTN, Cancel_BTN, Progress);
  Draw();
}

TCurvePanel::~TCurvePanel() = default;

// Meaning, unit and range; ranges in words that stay true if a bound moves.
void TCurvePanel::SetTips() {
  const std::pair<QWidget*, const char*> tips[] = {
      {From_TXT, "Il primo λ della curva [veicoli l'ora]: un numero positivo."},
      {To_TXT, "L'ultimo λ della curva [veicoli l'ora]: un numero positivo."},
      {Points_TXT, "Quanti λ equidistanti da «λ da» a «λ a», estremi compresi: un intero da 1 a 1000."},
      {Replications_TXT, "Quante repliche a ogni λ, tutte dallo stesso seme: un intero da 1 in su."},
      {Vehicles_TXT,
       "Quanti veicoli arrivano in ogni replica, a ogni λ: un intero da 1 in su. Vale per la curva; «Veicoli per "
       "replica (Repliche)» del riquadro «Modello» vale per «Repliche»."},
      {Warmup_TXT,
       "I primi K veicoli di ogni replica, lasciati fuori dalle medie perché la coda parte vuota [veicoli]: un "
       "intero da 0 ai veicoli per replica meno 1."},
      {Seed_TXT,
       "Il seme dei numeri casuali, lo stesso per ogni λ: un intero da 0 a 18446744073709551615; vuoto: uno "
       "nuovo."},
      {Measure_CMB,
       "La misura del grafico e della tabella, contro ρ: W e Wq in minuti, L e Lq in veicoli, P_wait, P_block e "
       "P_abandon quote da 0 a 1. Si cambia anche a curva fatta."},
  };
  // The tips are plain char literals with accents and Greek letters, so they are decoded as UTF-8
  // explicitly.
  for (const auto& [widget, tip] : tips) widget->setToolTip(QString::fromUtf8(tip));
}

// Collects the station from the model group and the rest from this panel's fields, then checks the
// whole before returning it. The order of problems matters, since only the first is reported.
TSweepSettings TCurvePanel::ReadSettings() {
  const TStationModel model = m_modelGroup->ReadStation(QStringLiteral("la curva"));
  TSweepSettings s;
  s.Study.Model = model;
  // Fixed, not a field: the table heading and the status texts say 95 % in words and must change
  // with it.
  s.Study.Confidence = 0.95;
  s.From = ReadDecimal(From_TXT);
  s.To = ReadDecimal(To_TXT);
  s.Points = ReadWhole(Points_TXT);
  ReadStudyFields(s.Study, Replications_TXT, Vehicles_TXT, Warmup_TXT);
  s.Study.Seed = ReadSeed(Seed_TXT);
  // The curve's first λ takes the place of the one read with the station, before the check, so the
  // settings are judged with a λ the sweep really uses.
  s.Study.Model.Lambda = s.From;
  using F = TSettingsField;
  TSettingsProblems problems = SweepProblems(s);
  // The chart shows at most kMostPoints: the form's range stands for the
  // core's "at least 1".
  std::erase_if(problems, [](const TSettingsProblem& p) { return p.Field == F::SweepPoints; });
  // Put at the front so that it is reported before other problems. 1 and 1000 pass; 0 and 1001 are
  // refused with the range 1 to 1000.
  if (s.Points < 1 || s.Points > kMostPoints) {
    problems.insert(problems.begin(), {F::SweepPoints, TSettingsRule::InRange, 1.0, static_cast<double>(kMostPoints)});
  }
  TFieldLabels labels = m_modelGroup->Labels();
  // The model group may label a vehicles field of its own. Its label goes out so that a problem
  // with Vehicles points to this panel's Vehicles_TXT.
  std::erase_if(labels, [](const TFieldLabel& l) { return l.Field == F::Vehicles; });
  labels.insert(labels.end(), {FieldLabel(F::SweepFrom, From_TXT), FieldLabel(F::SweepTo, To_TXT),
                               FieldLabel(F::SweepPoints, Points_TXT), FieldLabel(F::Replications, Replications_TXT),
                               FieldLabel(F::Vehicles, Vehicles_TXT), FieldLabel(F::Warmup, Warmup_TXT)});
  RefuseFirstProblem(problems, labels);
  return s;
}

void TCurvePanel::Start() {
  if (Running()) return;
  // Read before anything is cleared: if a field is refused with an exception, the curve on show
  // and its result stay as they were.
  const TSweepSettings settings = ReadSettings();
  // Settings, result and points change together, so that a result never stands beside the settings
  // of another sweep; SaveTable relies on this.
  m_curve.Settings = settings;
  m_result.reset();
  m_curve.Points.clear();
  m_model->Clear();
  Draw();
  Status_LAB->setText(CurveRunningText(settings));
  for (TButton* b : {Png_BTN, Svg_BTN, Tsv_BTN}) b->setEnabled(false);
  // A kept curve can be let go while this one runs; none can be kept.
  Keep_BTN->setEnabled(m_kept.has_value());
  // The sweep works on its own copy of the settings and touches the panel only through study.Show.
  // The point is captured by value because the shown step may run after the callback's reference
  // has ended; study itself can be held by reference, as RunSweep returns before it goes.
  m_runner->Start(
      [this, settings](const TStudyContext& study) {
        // Each point is shown as it is done, on the bar's ticks.
        return RunSweep(
            settings, [this, &study](const TSweepPoint& point) { study.Show([this, point] { PointArrived(point); }); },
            study.Progress, &study.Cancel);
      },
      [this](TSweepResult result) { Finished(std::move(result)); });
}

// The point goes into both lists in the same order, so row i of the table stays point i of the
// curve.
void TCurvePanel::PointArrived(const TSweepPoint& point) {
  m_curve.Points.push_back(point);
  m_model->Append(point);
  Table->resizeColumnsToContents();
  Draw();
}

// Runs for completed and cancelled sweeps alike. If the result holds 11 points and 9 have been
// shown, the counts differ and curve and table are rebuilt from the result; with equal counts they
// stay as they are.
void TCurvePanel::Finished(TSweepResult result) {
  m_result = std::move(result);
  // The result is the record: the queued points it holds are all shown.
  if (m_curve.Points.size() != m_result->Points.size()) {
    m_curve.Points = m_result->Points;
    m_model->Clear();
    for (const TSweepPoint& p : m_curve.Points) m_model->Append(p);
    Table->resizeColumnsToContents();
  }
  // A cancelled sweep that finished some points can still be saved and kept. Keep_BTN also stays
  // on without points while a curve is kept, since it is the way to let it go.
  const bool any = !m_curve.Points.empty();
  for (TButton* b : {Png_BTN, Svg_BTN, Tsv_BTN}) b->setEnabled(any);
  Keep_BTN->setEnabled(any || m_kept.has_value());
  Status_LAB->setText(CurveFinishedText(m_curve.Settings, *m_result));
  Draw();
  if (OnFinished) OnFinished();
}

void TCurvePanel::Draw() {
  // The pointer looks into m_kept and serves for this call only; null means there is nothing to
  // compare with.
  DrawCurveChart(Chart->chart(), m_curve, SelectedMeasure(), m_kept.has_value() ? &*m_kept : nullptr);
}

// A toggle: a kept curve is dropped even during a run, but a new one is kept only when no sweep
// runs and there are points. Dropping during a run disables the button until Finished finds
// something to keep.
void TCurvePanel::KeepOrDrop() {
  if (m_kept.has_value()) {
    m_kept.reset();
  } else if (!Running() && !m_curve.Points.empty()) {
    // A copy, so the next Start can clear m_curve without touching the curve to compare with.
    m_kept = m_curve;
  }
  Keep_BTN->setText(m_kept.has_value() ? kDropText : kKeepText);
  Keep_BTN->setAccessibleName(Keep_BTN->text());
  Keep_BTN->setEnabled(m_kept.has_value() || (!Running() && !m_curve.Points.empty()));
  Draw();
}

void TCurvePanel::SaveChart(bool svg) { SaveChartAs(m_saveDialog, Chart, QStringLiteral("curva"), svg); }

// The lines codalba-batch writes with --sweep-lambda for the same sweep.
void TCurvePanel::SaveTable() {
  if (!m_result.has_value()) return;
  if (!AskSaveName(m_saveDialog, QStringLiteral("curva.tsv"), QStringLiteral("Testo separato da tabulazioni|*.tsv"))) {
    return;
  }
  TStringList lines;
  AddSweepSummary(lines, m_curve.Settings, *m_result, FormatSettings);
  // encodeName turns the Unicode name into the bytes the file system expects, so names with
  // accents work.
  lines.SaveToFile(QFile::encodeName(m_saveDialog->FileName).toStdString());
}
