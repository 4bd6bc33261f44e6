#include "analysis/ReplicationsPanel.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QProgressBar>
#include <QScatterSeries>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisText.h"
#include "analysis/MeasuresModel.h"
#include "analysis/ModelGroup.h"
#include "analysis/PanelParts.h"
#include "analysis/ReplicationsModel.h"
#include "analysis/RunCharts.h"
#include "analysis/StudyRunner.h"
#include "core/errors/Exceptions.h"
#include "core/files/StringList.h"
#include "core/reports/StudySummary.h"
#include "core/statistics/OutputAnalysis.h"
#include "core/text/NumberText.h"
#include "core/theory/QueueTheory.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

QString PercentText(double confidence) { return ShortText(confidence * 100.0) + QStringLiteral(" %"); }

const QString kAutomatic = QStringLiteral("automatico");

}  // namespace

TReplicationsPanel::TReplicationsPanel(QWidget* parent, TModelGroup* model) : QWidget(parent), m_modelGroup(model) {
  auto* fields = new QGridLayout;
  Replications_TXT = LabelledField(this, fields, 0, QStringLiteral("Repliche (R)"), QStringLiteral("30"), 220);
  Seed_TXT = LabelledField(this, fields, 1, QStringLiteral("Seme (vuoto: uno nuovo)"), QString(), 220);
  Warmup_TXT =
      LabelledField(this, fields, 2, QStringLiteral("Riscaldamento K (o automatico)"), QStringLiteral("100"), 220);
  Warmup_TXT->setToolTip(
      QStringLiteral("«automatico»: K è scelto dai dati (MSER-5 sulla media delle repliche del tempo nel sistema di "
                     "ogni veicolo), con estrazioni continue."));
  Confidence_TXT = LabelledField(this, fields, 3, QStringLiteral("Confidenza [%]"), QStringLiteral("95"), 220);
  Method_CMB = LabelledList(this, fields, 4, QStringLiteral("Metodo"),
                            {QStringLiteral("repliche"), QStringLiteral("medie per lotti")});
  Method_CMB->setToolTip(
      QStringLiteral("Le medie per lotti fanno una sola corsa lunga e la tagliano in 20-30 lotti uguali dopo il "
                     "riscaldamento: il numero di repliche non conta."));
  Precision_TXT = LabelledField(this, fields, 5, QStringLiteral("Precisione W [%] (vuoto: nessuna)"), QString(), 220);
  Precision_TXT->setToolTip(
      QStringLiteral("Le repliche si aggiungono a giri finché la semiampiezza dell'intervallo di W è al più questa "
                     "percentuale della sua media; il primo giro è di R repliche."));
  MaxReplications_TXT = LabelledField(this, fields, 6, QStringLiteral("Repliche al più"), QStringLiteral("1000"), 220);
  MaxReplications_TXT->setToolTip(QStringLiteral("Il limite delle repliche quando si chiede una precisione."));
  // The limit counts only with a precision.
  const auto followPrecision = [this] { MaxReplications_TXT->setEnabled(!Precision_TXT->Text().trimmed().isEmpty()); };
  connect(Precision_TXT, &QLineEdit::textChanged, this, followPrecision);
  followPrecision();
  // Batch means make one long run whatever R says.
  connect(Method_CMB, &QComboBox::currentIndexChanged, this,
          [this](int method) { Replications_TXT->setEnabled(method != ByBatchMeans); });

  Inputs_LAB = new QLabel(QStringLiteral("Il modello è quello del riquadro «Modello»; la media di ogni replica "
                                         "lascia fuori i primi K veicoli."),
                          this);
  Inputs_LAB->setWordWrap(true);

  Start_BTN = NamedButton(this, QStringLiteral("Avvia"));
  Cancel_BTN = NamedButton(this, QStringLiteral("Annulla"));
  Save_BTN = NamedButton(this, QStringLiteral("Salva risultati…"));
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
  Measures->horizontalHeader()->setStretchLastSection(true);
  // Room for every measure without a scroll bar.
  Measures->setFixedHeight(21 * (kStationMeasureCount + 1) + 6);
  Measures->hide();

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
  results->addWidget(Measures, 1, Qt::AlignTop);
  layout->addLayout(results, 1);

  m_runner = std::make_unique<TStudyRunner>(this, Start_BTN, Cancel_BTN, Progress);
  FitLabels();
  Start_BTN->OnClick = [this](QObject*) { Start(); };
  Save_BTN->OnClick = [this](QObject*) { Save(); };
}

TReplicationsPanel::~TReplicationsPanel() = default;

// The moving average over a window of about a hundredth of the run; a few
// thousand of its points draw the line as well as millions, and fast.
TReplicationsPanel::TWelchPlot TReplicationsPanel::MakeWelchPlot(const TArrivalSeries& series) {
  TWelchPlot plot;
  if (series.Mean.empty()) return plot;
  plot.Window = static_cast<std::int64_t>(series.Mean.size() / 100);
  const std::vector<double> average = WelchMovingAverage(series.Mean, plot.Window);
  const std::size_t step = std::max<std::size_t>(1, average.size() / 2000);
  for (std::size_t i = 0; i < average.size(); i += step) plot.Points.emplace_back(series.Arrival[i], average[i]);
  if (!average.empty() && (average.size() - 1) % step != 0) {
    plot.Points.emplace_back(series.Arrival[average.size() - 1], average.back());
  }
  return plot;
}

bool TReplicationsPanel::ReadSettings() {
  const TAnalysisModel model = m_modelGroup->Read();
  TStudySettings s;
  s.Lambda = model.Model.Lambda;
  s.MeanServiceMinutes = model.Model.MeanServiceMinutes;
  s.Vehicles = model.Vehicles;
  TStationOutputSettings o;
  o.Method = Method_CMB->currentIndex() == ByBatchMeans ? TStationMethod::BatchMeans : TStationMethod::Replications;
  // One long run: the replications field does not count.
  s.Replications = o.Method == TStationMethod::BatchMeans ? 1 : StrToInt(Utf8(Replications_TXT->Text()));
  const QString warmup = Warmup_TXT->Text().trimmed();
  o.AutoWarmup = warmup.compare(kAutomatic, Qt::CaseInsensitive) == 0;
  if (!o.AutoWarmup) {
    try {
      s.Warmup = StrToInt(Utf8(warmup));
    } catch (const EConvertError&) {
      // The field takes a word too: say which.
      throw Exception("Riscaldamento K: va dato un numero intero di veicoli, o «automatico»");
    }
  }
  const double percent = StrToFloat(Utf8(Confidence_TXT->Text()), FormatSettings);
  if (s.Vehicles < 1) throw Exception("Servono almeno 1 veicolo per replica");
  if (s.Replications < 1) throw Exception("Servono almeno 1 replica");
  if (s.Warmup < 0 || s.Warmup >= s.Vehicles) {
    throw Exception("Il riscaldamento K va da 0 al numero di veicoli per replica meno 1");
  }
  if (!(percent > 0.0 && percent < 100.0)) throw Exception("La confidenza va data in percentuale, tra 0 e 100");
  s.Confidence = percent / 100.0;
  const std::string precision = Utf8(Precision_TXT->Text().trimmed());
  if (!precision.empty()) {
    const double p = StrToFloat(precision, FormatSettings);
    if (!(p > 0.0 && p < 100.0)) throw Exception("La precisione di W va data in percentuale, tra 0 e 100, o vuota");
    if (o.Method == TStationMethod::BatchMeans) {
      throw Exception("La precisione aggiunge repliche: con le medie per lotti va lasciata vuota");
    }
    o.Precision = p / 100.0;
    o.MaxReplications = StrToInt(Utf8(MaxReplications_TXT->Text()));
    if (s.Replications < 2) throw Exception("Con una precisione servono almeno 2 repliche nel primo giro");
    if (o.MaxReplications < s.Replications) {
      throw Exception("Le repliche al più non possono essere meno delle repliche R del primo giro");
    }
  }
  if (o.Method == TStationMethod::BatchMeans && s.Vehicles - s.Warmup < kMinimumBatches) {
    throw Exception("Le medie per lotti vogliono almeno 20 veicoli dopo il riscaldamento");
  }
  if (model.Thousandths && (o.AutoWarmup || o.Precision > 0.0 || o.Method == TStationMethod::BatchMeans)) {
    throw Exception(
        "Il riscaldamento automatico, la precisione e le medie per lotti vogliono le estrazioni «continue» "
        "del riquadro «Modello»");
  }
  s.Seed = ReadSeed(Seed_TXT);
  m_settings = s;
  m_stationSettings = {};
  m_outputSettings = o;
  if (model.Thousandths) return false;
  TStationStudySettings& t = m_stationSettings;
  t.Model = model.Model;
  t.Vehicles = s.Vehicles;
  t.Replications = s.Replications;
  t.Warmup = s.Warmup;
  t.Confidence = s.Confidence;
  t.Seed = s.Seed;
  return true;
}

void TReplicationsPanel::Start() {
  if (Running()) return;
  const bool continuous = ReadSettings();
  const TStudySettings settings = m_settings;
  const TStationStudySettings station = m_stationSettings;
  const TStationOutputSettings output = m_outputSettings;
  m_result.reset();
  m_stationResult.reset();
  m_report.reset();
  m_welch = {};
  m_model->SetRows({});
  m_measures->SetReports(nullptr);
  Measures->setVisible(continuous);
  DrawChart({}, NAN, NAN, NAN, false);
  DrawWelch();
  Output_LAB->clear();
  const bool batches = output.Method == TStationMethod::BatchMeans;
  QString runs = batches ? QStringLiteral(" veicoli in una corsa lunga, medie per lotti")
                         : QStringLiteral(" veicoli per replica, ") + CountText(settings.Replications) +
                               QStringLiteral(" repliche");
  if (output.Precision > 0.0) {
    runs += QStringLiteral(" (e altre fino a ") + CountText(output.MaxReplications) +
            QStringLiteral(" per una precisione di W del ") + PercentText(output.Precision) + QLatin1Char(')');
  }
  const QString warmup =
      output.AutoWarmup ? QStringLiteral("scelto dai dati") : CountText(settings.Warmup) + QStringLiteral(" veicoli");
  Inputs_LAB->setText(QStringLiteral("Studio: λ = ") + ShortText(settings.Lambda) +
                      QStringLiteral(" veicoli l'ora, tempo di servizio ") + ShortText(settings.MeanServiceMinutes) +
                      QStringLiteral(" min, ") + CountText(settings.Vehicles) + runs +
                      QStringLiteral(", riscaldamento ") + warmup + QStringLiteral(", confidenza ") +
                      PercentText(settings.Confidence) + QStringLiteral(", seme ") + QString::number(settings.Seed) +
                      QLatin1Char('.'));
  Estimate_LAB->setText(output.AutoWarmup ? QStringLiteral("Riscaldamento dai dati, poi repliche…")
                                          : QStringLiteral("Repliche in corso…"));
  Verdict_LAB->clear();
  FitLabels();
  Save_BTN->setEnabled(false);
  m_runner->Start(
      [settings, station, output, continuous](const TStudyContext& study) {
        TOutcome outcome;
        if (continuous) {
          outcome.Station = RunStationOutput(station, output, study.Progress, &study.Cancel);
          outcome.Welch = MakeWelchPlot(outcome.Station->Report.Series);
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

void TReplicationsPanel::Finished(TOutcome outcome) {
  if (outcome.Station.has_value()) {
    m_stationSettings = outcome.Station->Used;
    m_report = std::move(outcome.Station->Report);
    m_welch = std::move(outcome.Welch);
    m_stationResult = std::move(outcome.Station->Study);
    // The replications table shows W: over every vehicle and after the warm-up.
    std::vector<TReplicationResult> rows;
    std::vector<double> means;
    for (const TStationReplication& r : m_stationResult->Replications) {
      const double w = r.Measures[static_cast<std::size_t>(MeasureIndex(TMeasure::W))];
      rows.push_back({r.Replication, r.Seed, r.Vehicles, r.MeanTimeInSystem, w});
      means.push_back(w);
    }
    m_model->SetRows(std::move(rows));
    Save_BTN->setEnabled(!m_stationResult->Replications.empty());
    ShowStationEstimate();
    const auto& w = m_stationResult->Estimates[static_cast<std::size_t>(MeasureIndex(TMeasure::W))];
    const TTheory theory = StationTheory(m_stationSettings.Model);
    const bool batches = m_report->Batches.has_value() && !m_stationResult->Cancelled;
    DrawChart(batches ? m_report->Batches->Means : means, m_stationResult->Cancelled ? NAN : w.Lower,
              m_stationResult->Cancelled ? NAN : w.Upper, theory.Value(TMeasure::W), batches);
    DrawWelch();
    ShowOutputAnalysis();
  } else {
    m_result = std::move(outcome.Window);
    m_model->SetRows(m_result->Replications);
    Save_BTN->setEnabled(!m_result->Replications.empty());
    ShowEstimate();
    std::vector<double> means;
    for (const TReplicationResult& r : m_result->Replications) means.push_back(r.MeanAfterWarmup);
    const TStudyEstimate& e = m_result->Estimate;
    const bool interval = !m_result->Cancelled && !std::isnan(e.HalfWidth);
    DrawChart(means, interval ? e.Lower : NAN, interval ? e.Upper : NAN,
              !m_result->Cancelled && e.SteadyState ? e.Theory.T : NAN, false);
  }
  FitLabels();
  if (OnFinished) OnFinished();
}

// An empty label would leave a blank band above the results.
void TReplicationsPanel::FitLabels() {
  for (QLabel* label : {Estimate_LAB, Verdict_LAB, Output_LAB}) label->setVisible(!label->text().isEmpty());
}

// `means` are the replications' or, with `batches`, the batches'.
void TReplicationsPanel::DrawChart(const std::vector<double>& means, double lower, double upper, double theory,
                                   bool batches) {
  QChart* chart = Chart->chart();
  ClearChart(chart);
  chart->setTitle(batches ? QStringLiteral("Media di W per lotto") : QStringLiteral("Media di W per replica"));
  const QString unit = batches ? QStringLiteral("lotto") : QStringLiteral("replica");
  if (means.empty()) return;
  const double first = 1.0;
  const double last = std::max<double>(2.0, static_cast<double>(means.size()));
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  auto* points = new QScatterSeries;
  points->setName(unit);
  points->setMarkerSize(7.0);
  for (std::size_t i = 0; i < means.size(); ++i) {
    if (!std::isfinite(means[i])) continue;
    points->append(static_cast<double>(i + 1), means[i]);
    low = std::min(low, means[i]);
    high = std::max(high, means[i]);
  }
  chart->addSeries(points);
  const auto level = [&](double y, const QString& name, Qt::PenStyle style, const QColor& color) {
    if (!std::isfinite(y)) return;
    auto* line = new QLineSeries;
    line->setName(name);
    line->append(first, y);
    line->append(last, y);
    QPen pen(color);
    pen.setWidthF(style == Qt::SolidLine ? 2.0 : 1.5);
    pen.setStyle(style);
    line->setPen(pen);
    chart->addSeries(line);
    low = std::min(low, y);
    high = std::max(high, y);
  };
  level(lower, QStringLiteral("intervallo"), Qt::DashLine, QColor(0x1f, 0x77, 0xb4));
  if (std::isfinite(upper)) {
    level(upper, QString(), Qt::DashLine, QColor(0x1f, 0x77, 0xb4));
    const QList<QLegendMarker*> markers = chart->legend()->markers(chart->series().constLast());
    for (QLegendMarker* marker : markers) marker->setVisible(false);
  }
  level(theory, QStringLiteral("teoria"), Qt::SolidLine, QColor(0xd6, 0x27, 0x28));
  if (!std::isfinite(low)) return;
  const double margin = std::max(1e-9, (high - low) * 0.08);
  QValueAxis* x = AddValueAxis(chart, Qt::AlignBottom, unit, 0.0, last + 1.0);
  x->setLabelFormat(QStringLiteral("%.0f"));
  x->setTickType(QValueAxis::TicksDynamic);
  x->setTickAnchor(0.0);
  // At most about eight ticks, on 1, 2 or 5 times a power of ten.
  const double wanted = std::max(1.0, (last + 1.0) / 8.0);
  const double power = std::pow(10.0, std::floor(std::log10(wanted)));
  double step = 10.0 * power;
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= wanted) {
      step = m * power;
      break;
    }
  }
  x->setTickInterval(step);
  QValueAxis* y =
      AddValueAxis(chart, Qt::AlignLeft, QStringLiteral("W [min]"), std::max(0.0, low - margin), high + margin);
  RoundAxisTicks(y);
  for (QAbstractSeries* series : chart->series()) {
    series->attachAxis(x);
    series->attachAxis(y);
  }
}

// Welch's plot: the moving average, over a window of about a hundredth of
// the run, of each vehicle's time in system averaged over the replications,
// with the K the data chose. Shown with an automatic warm-up only, as its
// series is what MSER-5 was given.
void TReplicationsPanel::DrawWelch() {
  QChart* chart = Welch->chart();
  ClearChart(chart);
  if (!m_report.has_value() || m_welch.Points.empty()) {
    chart->setTitle(
        QStringLiteral("Con estrazioni continue e riscaldamento «automatico» qui appare il grafico di Welch"));
    return;
  }
  // With batch means the one long run is its own average.
  const QString title = m_report->Batches.has_value() ? QStringLiteral("Media mobile di W nella corsa")
                                                      : QStringLiteral("Media mobile di W sulle repliche");
  chart->setTitle(title);
  auto* line = new QLineSeries;
  line->setName(QStringLiteral("media mobile (finestra di ") + CountText(2 * m_welch.Window + 1) + QStringLiteral(")"));
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(m_welch.Points.size()));
  for (const auto& [x, y] : m_welch.Points) {
    points.append({x, y});
    low = std::min(low, y);
    high = std::max(high, y);
  }
  line->replace(points);
  chart->addSeries(line);
  const TTheory theory = StationTheory(m_stationSettings.Model);
  const double w = theory.SteadyState ? theory.Value(TMeasure::W) : NAN;
  const double first = 0.0;
  const double last = m_welch.Points.back().first;
  if (std::isfinite(w)) {
    low = std::min(low, w);
    high = std::max(high, w);
  }
  const double margin = std::max(1e-9, (high - low) * 0.08);
  low = std::max(0.0, low - margin);
  high += margin;
  if (std::isfinite(w)) {
    auto* level = new QLineSeries;
    level->setName(QStringLiteral("teoria"));
    level->append(first, w);
    level->append(last, w);
    QPen pen(QColor(0xd6, 0x27, 0x28));
    pen.setWidthF(2.0);
    level->setPen(pen);
    chart->addSeries(level);
  }
  if (m_report->Warmup.Found()) {
    auto* mark = new QLineSeries;
    mark->setName(QStringLiteral("K = ") + CountText(m_report->WarmupUsed) + QStringLiteral(" (MSER-5)"));
    const auto k = static_cast<double>(m_report->WarmupUsed);
    mark->append(k, low);
    mark->append(k, high);
    QPen pen(QColor(0x2c, 0xa0, 0x2c));
    pen.setWidthF(2.0);
    pen.setStyle(Qt::DashLine);
    mark->setPen(pen);
    chart->addSeries(mark);
  } else {
    chart->setTitle(title + QStringLiteral(": troppo breve per dire dove finisce il riscaldamento"));
  }
  QValueAxis* x = AddValueAxis(chart, Qt::AlignBottom, QStringLiteral("veicolo (ordine di arrivo)"), first, last);
  RoundAxisTicks(x);
  x->setLabelFormat(QStringLiteral("%.0f"));
  QValueAxis* y = AddValueAxis(chart, Qt::AlignLeft, QStringLiteral("W [min]"), low, high);
  RoundAxisTicks(y);
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(x);
    s->attachAxis(y);
  }
}

// What the data chose and what the method says of its interval, in words.
void TReplicationsPanel::ShowOutputAnalysis() {
  const TStationOutputReport& r = *m_report;
  QStringList parts;
  if (r.AutoWarmup && !r.Series.Mean.empty()) {
    if (r.Warmup.Found()) {
      parts << (r.Batches.has_value()
                    ? QStringLiteral("Riscaldamento scelto dai dati (MSER-5 sul tempo nel sistema di ogni veicolo "
                                     "della corsa): K = ")
                    : QStringLiteral("Riscaldamento scelto dai dati (MSER-5 sulla media delle repliche del tempo nel "
                                     "sistema di ogni veicolo): K = ")) +
                   CountText(r.WarmupUsed) +
                   QStringLiteral(" veicoli. Il grafico «Riscaldamento (Welch)» mostra la media mobile con K segnato.");
    } else {
      parts << QStringLiteral(
          "Riscaldamento automatico: la corsa è troppo breve per dire dove finisce il "
          "transitorio, e nessun veicolo è stato lasciato fuori. Più veicoli per replica "
          "aiutano.");
    }
  }
  if (r.Batches.has_value()) {
    const TBatchMeans& b = *r.Batches;
    QString text = QStringLiteral("Medie per lotti su una corsa lunga: ") +
                   CountText(static_cast<std::int64_t>(b.Means.size())) + QStringLiteral(" lotti da ") +
                   CountText(b.BatchSize) + QStringLiteral(" veicoli");
    if (b.Unused > 0)
      text += QStringLiteral(" (") + CountText(b.Unused) + QStringLiteral(" lasciati fuori all'inizio)");
    text += QStringLiteral("; autocorrelazione delle medie dei lotti a passo 1: ") + DecimalsText(b.Lag1, 3);
    text += b.CorrelationTooHigh
                ? QStringLiteral(", sopra ") + ShortText(kBatchLag1Limit) +
                      QStringLiteral(
                          ": i lotti sono correlati e l'intervallo può essere troppo stretto; una corsa "
                          "più lunga dà lotti più lunghi.")
                : QStringLiteral(", non sopra ") + ShortText(kBatchLag1Limit) +
                      QStringLiteral(": i lotti si possono trattare come indipendenti.");
    parts << text;
  }
  if (r.Precision && !m_stationResult->Cancelled) {
    const auto& w = m_stationResult->Estimates[static_cast<std::size_t>(MeasureIndex(TMeasure::W))];
    const QString reached = DecimalsText(w.HalfWidth / w.Mean * 100.0, 2) + QStringLiteral(" %");
    parts << (r.PrecisionReached
                  ? QStringLiteral("Precisione chiesta su W: ±") + PercentText(m_outputSettings.Precision) +
                        QStringLiteral(" della media; raggiunta con ") + CountText(r.ReplicationsUsed) +
                        QStringLiteral(" repliche (semiampiezza ") + reached + QStringLiteral(" della media).")
                  : QStringLiteral("Precisione chiesta su W: ±") + PercentText(m_outputSettings.Precision) +
                        QStringLiteral(" della media; non raggiunta con ") + CountText(r.ReplicationsUsed) +
                        QStringLiteral(" repliche, il massimo dato (semiampiezza ") + reached +
                        QStringLiteral(" della media). Più repliche al più, o più veicoli per replica, "
                                       "aiutano."));
  }
  Output_LAB->setText(parts.join(QLatin1Char(' ')));
}

void TReplicationsPanel::ShowStationEstimate() {
  const TStationStudyResult& r = *m_stationResult;
  const TStationStudySettings& s = m_stationSettings;
  const TTheory theory = StationTheory(s.Model);
  const auto reports = MeasureReports(&r, theory);
  if (r.Cancelled) {
    m_measures->SetReports(nullptr);
    Estimate_LAB->setText(QStringLiteral("Studio annullato: ") +
                          CountText(static_cast<std::int64_t>(r.Replications.size())) +
                          QStringLiteral(" repliche completate su ") + CountText(s.Replications) + QLatin1Char('.'));
    Verdict_LAB->setText(QStringLiteral("Nessuna stima: le repliche completate sono nella tabella."));
    return;
  }
  m_measures->SetReports(&reports);
  const TMeasureReport& w = reports[static_cast<std::size_t>(MeasureIndex(TMeasure::W))];
  QString estimate =
      QStringLiteral("Tempo medio nel sistema W dopo il riscaldamento: ") + DecimalsText(w.Estimate.Mean, 3);
  if (std::isnan(w.Estimate.HalfWidth)) {
    Estimate_LAB->setText(estimate + QStringLiteral(" min (una sola replica: nessun intervallo)."));
    Verdict_LAB->setText(
        QStringLiteral("Con una sola replica non si misura quanto la media cambia da una corsa "
                       "all'altra: servono almeno 2 repliche."));
    return;
  }
  estimate += QStringLiteral(" ± ") + DecimalsText(w.Estimate.HalfWidth, 3) + QStringLiteral(" min (intervallo al ") +
              PercentText(s.Confidence) + QStringLiteral(").");
  if (!theory.SteadyState) {
    Estimate_LAB->setText(estimate);
    Verdict_LAB->setText(QStringLiteral("ρ = ") +
                         DecimalsText(s.Model.Lambda * s.Model.MeanServiceMinutes / 60.0 / s.Model.Servers, 3) +
                         QStringLiteral(" ≥ 1 con capacità illimitata e senza pazienza: la coda non ha uno stato "
                                        "stazionario. Le medie crescono con la durata della corsa, quindi non si "
                                        "confrontano con la teoria."));
    return;
  }
  if (std::isnan(w.Theory)) {
    Estimate_LAB->setText(estimate + QStringLiteral(" Per W la teoria non dà un valore."));
  } else {
    const QString kind = w.Kind == TTheoryKind::Exact ? QStringLiteral("esatto") : QStringLiteral("approssimato");
    Estimate_LAB->setText(estimate + QStringLiteral(" W teorico (") + kind + QStringLiteral(") = ") +
                          DecimalsText(w.Theory, 3) +
                          (w.Inside.value_or(false) ? QStringLiteral(" min: dentro l'intervallo.")
                                                    : QStringLiteral(" min: fuori dall'intervallo.")));
  }
  int exactOutside = 0;
  int exactChecked = 0;
  for (const TMeasureReport& m : reports) {
    if (m.Kind != TTheoryKind::Exact || !m.Inside.has_value()) continue;
    ++exactChecked;
    if (!*m.Inside) ++exactOutside;
  }
  QString verdict = QStringLiteral("Metodo: ") + QString::fromStdString(theory.Method) + QStringLiteral(". ");
  if (exactChecked == 0) {
    verdict += QStringLiteral("Nessuna misura ha una teoria esatta con cui confrontarla.");
  } else if (exactOutside == 0) {
    verdict += QStringLiteral("Ogni valore esatto della teoria sta nel suo intervallo: la simulazione concorda.");
  } else {
    verdict += CountText(exactOutside) + QStringLiteral(" valori esatti su ") + CountText(exactChecked) +
               QStringLiteral(
                   " stanno fuori dal loro intervallo: un riscaldamento più lungo, più veicoli o più "
                   "repliche aiutano; con confidenza ") +
               PercentText(s.Confidence) + QStringLiteral(" ogni misura resta fuori per caso circa ") +
               ShortText(std::round((1.0 - s.Confidence) * 1000.0) / 10.0) + QStringLiteral(" volte su 100.");
  }
  Verdict_LAB->setText(verdict);
}

void TReplicationsPanel::ShowEstimate() {
  const TStudyResult& r = *m_result;
  const TStudyEstimate& e = r.Estimate;
  const TStudySettings& s = m_settings;
  if (r.Cancelled) {
    Estimate_LAB->setText(QStringLiteral("Studio annullato: ") +
                          CountText(static_cast<std::int64_t>(r.Replications.size())) +
                          QStringLiteral(" repliche completate su ") + CountText(s.Replications) + QLatin1Char('.'));
    Verdict_LAB->setText(QStringLiteral("Nessuna stima: le repliche completate sono nella tabella."));
    return;
  }
  const QString mean = QStringLiteral("Tempo medio nel sistema dopo il riscaldamento: ") + DecimalsText(e.Mean, 3);
  if (std::isnan(e.HalfWidth)) {
    Estimate_LAB->setText(mean + QStringLiteral(" min (una sola replica: nessun intervallo)."));
    Verdict_LAB->setText(
        QStringLiteral("Con una sola replica non si misura quanto la media cambia da una corsa "
                       "all'altra: servono almeno 2 repliche."));
    return;
  }
  QString estimate = mean + QStringLiteral(" ± ") + DecimalsText(e.HalfWidth, 3) +
                     QStringLiteral(" min (intervallo al ") + PercentText(s.Confidence) + QStringLiteral(": da ") +
                     DecimalsText(e.Lower, 3) + QStringLiteral(" a ") + DecimalsText(e.Upper, 3) + QStringLiteral(").");
  const QString rho = DecimalsText(e.Theory.Rho, 3);
  if (!e.SteadyState) {
    Estimate_LAB->setText(estimate);
    Verdict_LAB->setText(QStringLiteral("ρ = ") + rho +
                         QStringLiteral(" ≥ 1: la coda non ha uno stato stazionario. Le medie crescono con la "
                                        "durata della corsa, quindi non si confrontano con T."));
    return;
  }
  const QString t = DecimalsText(e.Theory.T, 3);
  estimate +=
      QStringLiteral(" T teorico = ") + t +
      (e.Covers ? QStringLiteral(" min: dentro l'intervallo.") : QStringLiteral(" min: fuori dall'intervallo."));
  Estimate_LAB->setText(estimate);
  const QString chance = QStringLiteral("Può anche capitare per caso: con confidenza ") + PercentText(s.Confidence) +
                         QStringLiteral(" succede circa ") +
                         ShortText(std::round((1.0 - s.Confidence) * 1000.0) / 10.0) + QStringLiteral(" volte su 100.");
  if (e.Covers) {
    Verdict_LAB->setText(QStringLiteral("L'intervallo contiene T: la simulazione concorda con la teoria."));
  } else if (e.Upper < e.Theory.T) {
    QString below = QStringLiteral(
        "L'intervallo sta sotto T. Ogni replica parte con la coda vuota, e le prime attese sono più brevi di "
        "quelle a regime: un riscaldamento K più lungo o più veicoli per replica avvicinano la stima a T. ");
    // Draws in thousandths shorten every time a little: long runs settle
    // 1-2 % below T, which a narrow interval shows.
    if (e.Mean > 0.95 * e.Theory.T) {
      below += QStringLiteral(
          "Resta però uno scarto piccolo che non si toglie: le estrazioni casuali in millesimi (da 0,000 a "
          "0,999) accorciano un po' i tempi, e anche con corse lunghissime la media sta circa l'1-2 % sotto T. ");
    }
    Verdict_LAB->setText(below + chance);
  } else {
    Verdict_LAB->setText(QStringLiteral("L'intervallo sta sopra T. Più repliche o più veicoli per replica lo "
                                        "stringono. ") +
                         chance);
  }
}

// The file codalba-batch writes with --summary for the same study.
void TReplicationsPanel::Save() {
  if ((!m_result.has_value() && !m_stationResult.has_value()) || !m_saveDialog->Execute()) return;
  TStringList lines;
  if (m_stationResult.has_value()) {
    AddStationSummary(lines, m_stationSettings, &*m_stationResult, StationTheory(m_stationSettings.Model),
                      FormatSettings);
    if (!m_stationResult->Cancelled) {
      AddOutputSummary(lines, {*m_report, m_outputSettings.Precision, m_stationSettings.FirstReplication},
                       FormatSettings);
    }
  } else {
    AddStudySummary(lines, m_settings, *m_result, FormatSettings);
  }
  lines.SaveToFile(QFile::encodeName(m_saveDialog->FileName).toStdString());
}
