#include "analysis/CurvePanel.h"

#include <QAreaSeries>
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
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QProgressBar>
#include <QScatterSeries>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "analysis/AnalysisText.h"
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
#include "core/theory/QueueTheory.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"

namespace {

// The most points a curve is drawn with.
constexpr std::int32_t kMostPoints = 1000;

std::string Utf8(const QString& text) { return text.trimmed().toStdString(); }

// The measure with its unit, for the chart's axis.
QString AxisTitle(TMeasure m) {
  const bool minutes = m == TMeasure::W || m == TMeasure::Wq;
  return MeasureText(m) + (minutes ? QStringLiteral(" [min]") : QString());
}

// The simulated means and their band in one colour, as the run's charts.
const QColor kSimulated(0x1f, 0x77, 0xb4);

double PointRho(const TStationModel& model, double lambda) {
  return lambda * model.MeanServiceMinutes / (60.0 * model.Servers);
}

}  // namespace

void TCurveModel::Clear() {
  beginResetModel();
  m_points.clear();
  endResetModel();
}

void TCurveModel::Append(const TSweepPoint& point) {
  const int row = static_cast<int>(m_points.size());
  beginInsertRows({}, row, row);
  m_points.push_back(point);
  endInsertRows();
}

void TCurveModel::SetMeasure(TMeasure measure) {
  m_measure = measure;
  if (!m_points.empty()) emit dataChanged(index(0, 2), index(rowCount({}) - 1, kCurveColumns - 1));
  emit headerDataChanged(Qt::Horizontal, 2, 2);
}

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

QVariant TCurveModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kCurveColumns) return {};
  return CurveHeading(m_measure, section);
}

const std::vector<TMeasure>& TCurvePanel::Measures() {
  static const std::vector<TMeasure> kMeasures = {TMeasure::W,     TMeasure::Wq,     TMeasure::L,       TMeasure::Lq,
                                                  TMeasure::PWait, TMeasure::PBlock, TMeasure::PAbandon};
  return kMeasures;
}

TMeasure TCurvePanel::SelectedMeasure() const {
  return Measures()[static_cast<std::size_t>(std::max(0, Measure_CMB->currentIndex()))];
}

TCurvePanel::TCurvePanel(QWidget* parent, TModelGroup* model) : QWidget(parent), m_modelGroup(model) {
  auto* fields = new QGridLayout;
  From_TXT = LabelledField(this, fields, 0, QStringLiteral("λ da [l'ora]"), QStringLiteral("3"), 200);
  To_TXT = LabelledField(this, fields, 1, QStringLiteral("λ a [l'ora]"), QStringLiteral("33"), 200);
  Points_TXT = LabelledField(this, fields, 2, QStringLiteral("Punti"), QStringLiteral("11"), 200);
  Replications_TXT = LabelledField(this, fields, 3, QStringLiteral("Repliche per punto"), QStringLiteral("10"), 200);
  Vehicles_TXT = LabelledField(this, fields, 4, QStringLiteral("Veicoli per punto"), QStringLiteral("10000"), 200);
  Warmup_TXT = LabelledField(this, fields, 5, QStringLiteral("Riscaldamento K [veicoli]"), QStringLiteral("500"), 200);
  Seed_TXT = LabelledField(this, fields, 6, QStringLiteral("Seme (vuoto: uno nuovo)"), QString(), 200);
  QStringList measures;
  for (const TMeasure m : Measures()) measures << MeasureText(m);
  Measure_CMB = LabelledList(this, fields, 7, QStringLiteral("Misura nel grafico"), measures);
  fields->setColumnStretch(8, 1);

  Start_BTN = NamedButton(this, QStringLiteral("Avvia"));
  Cancel_BTN = NamedButton(this, QStringLiteral("Annulla"));
  Png_BTN = NamedButton(this, QStringLiteral("Salva PNG…"));
  Svg_BTN = NamedButton(this, QStringLiteral("Salva SVG…"));
  Tsv_BTN = NamedButton(this, QStringLiteral("Salva tabella…"));
  for (TButton* b : {Png_BTN, Svg_BTN, Tsv_BTN}) b->setEnabled(false);
  Progress = StudyProgressBar(this, QStringLiteral("Avanzamento della curva"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Start_BTN);
  buttons->addWidget(Cancel_BTN);
  buttons->addWidget(Progress, 1);
  buttons->addWidget(Png_BTN);
  buttons->addWidget(Svg_BTN);
  buttons->addWidget(Tsv_BTN);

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
  connect(Measure_CMB, &QComboBox::currentIndexChanged, this, [this](int) {
    m_model->SetMeasure(SelectedMeasure());
    Table->resizeColumnsToContents();
    Draw();
  });
  m_runner = std::make_unique<TStudyRunner>(this, Start_BTN, Cancel_BTN, Progress);
  Draw();
}

TCurvePanel::~TCurvePanel() = default;

TSweepSettings TCurvePanel::ReadSettings() {
  const TStationModel model = m_modelGroup->ReadStation(QStringLiteral("la curva"));
  TSweepSettings s;
  s.Study.Model = model;
  s.Study.Confidence = 0.95;
  s.From = StrToFloat(Utf8(From_TXT->Text()), FormatSettings);
  s.To = StrToFloat(Utf8(To_TXT->Text()), FormatSettings);
  s.Points = StrToInt(Utf8(Points_TXT->Text()));
  ReadStudyFields(s.Study, Replications_TXT, Vehicles_TXT, Warmup_TXT);
  s.Study.Seed = ReadSeed(Seed_TXT);
  s.Study.Model.Lambda = s.From;
  using F = TSettingsField;
  TSettingsProblems problems = SweepProblems(s);
  // The chart shows at most kMostPoints: the form's range stands for the
  // core's "at least 1".
  std::erase_if(problems, [](const TSettingsProblem& p) { return p.Field == F::SweepPoints; });
  if (s.Points < 1 || s.Points > kMostPoints) {
    problems.insert(problems.begin(), {F::SweepPoints, TSettingsRule::InRange, 1.0, static_cast<double>(kMostPoints)});
  }
  TFieldLabels labels = m_modelGroup->Labels();
  std::erase_if(labels, [](const TFieldLabel& l) { return l.Field == F::Vehicles; });
  labels.insert(labels.end(), {FieldLabel(F::SweepFrom, From_TXT), FieldLabel(F::SweepTo, To_TXT),
                               FieldLabel(F::SweepPoints, Points_TXT), FieldLabel(F::Replications, Replications_TXT),
                               FieldLabel(F::Vehicles, Vehicles_TXT), FieldLabel(F::Warmup, Warmup_TXT)});
  RefuseFirstProblem(problems, labels);
  return s;
}

void TCurvePanel::Start() {
  if (Running()) return;
  const TSweepSettings settings = ReadSettings();
  m_settings = settings;
  m_result.reset();
  m_points.clear();
  m_model->Clear();
  Draw();
  Status_LAB->setText(CurveRunningText(settings));
  for (TButton* b : {Png_BTN, Svg_BTN, Tsv_BTN}) b->setEnabled(false);
  m_runner->Start(
      [this, settings](const TStudyContext& study) {
        // Each point is shown as it is done, on the bar's ticks.
        return RunSweep(
            settings, [this, &study](const TSweepPoint& point) { study.Show([this, point] { PointArrived(point); }); },
            study.Progress, &study.Cancel);
      },
      [this](TSweepResult result) { Finished(std::move(result)); });
}

void TCurvePanel::PointArrived(const TSweepPoint& point) {
  m_points.push_back(point);
  m_model->Append(point);
  Table->resizeColumnsToContents();
  Draw();
}

void TCurvePanel::Finished(TSweepResult result) {
  m_result = std::move(result);
  // The result is the record: the queued points it holds are all shown.
  if (m_points.size() != m_result->Points.size()) {
    m_points = m_result->Points;
    m_model->Clear();
    for (const TSweepPoint& p : m_points) m_model->Append(p);
    Table->resizeColumnsToContents();
  }
  const bool any = !m_points.empty();
  for (TButton* b : {Png_BTN, Svg_BTN, Tsv_BTN}) b->setEnabled(any);
  Status_LAB->setText(CurveFinishedText(m_settings, *m_result));
  Draw();
  if (OnFinished) OnFinished();
}

void TCurvePanel::Draw() {
  QChart* chart = Chart->chart();
  ClearChart(chart);
  const TMeasure m = SelectedMeasure();
  const QString name = MeasureText(m);
  chart->setTitle(name + QStringLiteral(" contro ρ"));
  if (m_points.empty()) return;
  const TStationModel& model = m_settings.Study.Model;

  double low = 0.0;
  double high = 0.0;
  double highest = 0.0;  // growing points included
  const auto seen = [&](double y) {
    if (std::isfinite(y)) high = std::max(high, y);
  };
  auto* means = new QLineSeries;
  means->setName(name + QStringLiteral(" simulato"));
  means->setPointsVisible(true);
  means->setColor(kSimulated);
  auto* upper = new QLineSeries;
  auto* lower = new QLineSeries;
  auto* growing = new QScatterSeries;
  growing->setName(QStringLiteral("ρ ≥ 1: senza stato stazionario"));
  growing->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  growing->setMarkerSize(9.0);
  growing->setColor(QColor(0x7f, 0x7f, 0x7f));
  for (const TSweepPoint& p : m_points) {
    const TMeasureReport& r = p.Measures[m];
    if (!std::isfinite(r.Estimate.Mean)) continue;
    highest = std::max(highest, r.Estimate.Mean);
    if (p.Growing) {
      growing->append(p.Rho, r.Estimate.Mean);
      continue;
    }
    seen(r.Estimate.Mean);
    means->append(p.Rho, r.Estimate.Mean);
    if (std::isfinite(r.Estimate.HalfWidth)) {
      upper->append(p.Rho, r.Estimate.Upper);
      lower->append(p.Rho, r.Estimate.Lower);
      seen(r.Estimate.Upper);
    }
    seen(r.Theory);
  }
  QList<QAbstractSeries*> all;
  if (upper->count() > 0) {
    auto* band = new QAreaSeries(upper, lower);
    // An area series does not own its edges.
    upper->setParent(band);
    lower->setParent(band);
    band->setName(QStringLiteral("intervallo al 95 %"));
    QColor fill = kSimulated;
    fill.setAlpha(60);
    band->setBrush(fill);
    band->setPen(QPen(Qt::NoPen));
    all.append(band);
  } else {
    delete upper;
    delete lower;
  }
  all.append(means);
  if (growing->count() > 0) {
    all.append(growing);
  } else {
    delete growing;
  }

  // The theory on a fine grid of λ, solid where exact and dashed where an
  // approximation, broken where it has no value.
  const double from = std::min(m_settings.From, m_settings.To);
  const double to = std::max(m_settings.From, m_settings.To);
  constexpr int kSteps = 240;
  bool namedExact = false;
  bool namedApprox = false;
  QLineSeries* segment = nullptr;
  TTheoryKind segmentKind = TTheoryKind::None;
  for (int i = 0; i <= kSteps; ++i) {
    TStationModel at = model;
    at.Lambda = from + (to - from) * i / kSteps;
    const TTheory theory = StationTheory(at);
    const double y = theory.Value(m);
    const TTheoryKind kind = theory.KindOf(m);
    if (!theory.SteadyState || !std::isfinite(y) || kind == TTheoryKind::None) {
      segment = nullptr;
      continue;
    }
    if (segment == nullptr || kind != segmentKind) {
      auto* next = new QLineSeries;
      QPen pen(QColor(0xd6, 0x27, 0x28));
      pen.setWidthF(2.0);
      if (kind == TTheoryKind::Approximation) pen.setStyle(Qt::DashLine);
      next->setPen(pen);
      if (kind == TTheoryKind::Exact && !namedExact) {
        next->setName(QStringLiteral("teoria esatta"));
        namedExact = true;
      } else if (kind == TTheoryKind::Approximation && !namedApprox) {
        next->setName(QStringLiteral("teoria approssimata"));
        namedApprox = true;
      }
      // Joined to the previous piece so the curve has no gap.
      if (segment != nullptr) next->append(segment->points().constLast());
      segment = next;
      segmentKind = kind;
      all.append(next);
    }
    segment->append(PointRho(at, at.Lambda), y);
  }
  const double rhoFrom = PointRho(model, from);
  const double rhoTo = PointRho(model, to);
  const bool saturates = !model.Capacity && !model.MeanPatienceMinutes && rhoTo >= 1.0;
  if (saturates) {
    auto* wall = new QLineSeries;
    wall->setName(QStringLiteral("ρ = 1"));
    QPen pen(QColor(0x55, 0x55, 0x55));
    pen.setStyle(Qt::DotLine);
    wall->setPen(pen);
    all.append(wall);
  }
  // The scale is that of the steady points: those without a steady state
  // can be far above (the table has them), and the theory runs off to
  // infinity as ρ nears 1.
  if (!(high > low)) high = std::max(highest, low + 1.0);
  high *= 1.3;
  if (highest > high) {
    chart->setTitle(chart->title() + QStringLiteral(" (i punti con ρ ≥ 1 più in alto sono nella tabella)"));
  }
  const double pad = std::max(1e-6, (rhoTo - rhoFrom) * 0.03);
  QValueAxis* x = AddValueAxis(chart, Qt::AlignBottom, QStringLiteral("ρ"), std::max(0.0, rhoFrom - pad), rhoTo + pad);
  QValueAxis* y = AddValueAxis(chart, Qt::AlignLeft, AxisTitle(m), low, high);
  RoundAxisTicks(x);
  RoundAxisTicks(y);
  for (QAbstractSeries* series : all) {
    if (series->name() == QStringLiteral("ρ = 1")) {
      auto* wall = static_cast<QLineSeries*>(series);
      wall->append(1.0, low);
      wall->append(1.0, high);
    }
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    if (series->name().isEmpty()) {
      for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
    }
  }
}

void TCurvePanel::SaveChart(bool svg) {
  const QString suffix = svg ? QStringLiteral("svg") : QStringLiteral("png");
  m_saveDialog->Filter = svg ? QStringLiteral("Disegno SVG|*.svg") : QStringLiteral("Immagine PNG|*.png");
  m_saveDialog->DefaultExt = QStringLiteral("*.") + suffix;
  const QString folder =
      m_saveDialog->FileName.isEmpty() ? QDir::currentPath() : QFileInfo(m_saveDialog->FileName).absolutePath();
  m_saveDialog->FileName = QDir(folder).filePath(QStringLiteral("curva.") + suffix);
  if (!m_saveDialog->Execute()) return;
  const QByteArray bytes = svg ? SvgOf(Chart, Chart->chart()->title()) : PngOf(Chart);
  TSafeFileWriter file(QFile::encodeName(m_saveDialog->FileName).toStdString());
  file.Write({bytes.constData(), static_cast<std::size_t>(bytes.size())});
  file.Commit();
}

// The lines codalba-batch writes with --sweep-lambda for the same sweep.
void TCurvePanel::SaveTable() {
  if (!m_result.has_value()) return;
  m_saveDialog->Filter = QStringLiteral("Testo separato da tabulazioni|*.tsv");
  m_saveDialog->DefaultExt = QStringLiteral("*.tsv");
  const QString folder =
      m_saveDialog->FileName.isEmpty() ? QDir::currentPath() : QFileInfo(m_saveDialog->FileName).absolutePath();
  m_saveDialog->FileName = QDir(folder).filePath(QStringLiteral("curva.tsv"));
  if (!m_saveDialog->Execute()) return;
  TStringList lines;
  AddSweepSummary(lines, m_settings, *m_result, FormatSettings);
  lines.SaveToFile(QFile::encodeName(m_saveDialog->FileName).toStdString());
}
