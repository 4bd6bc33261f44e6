/*
 * Shows the last run as four charts, a table of simulated against theoretical figures and a
 * sentence on Little's law, and saves a chart to a file. ShowRun hands the run to a worker that
 * calls AnalyseRun; the result comes back to Shown, which stores it, redraws the charts and calls
 * ShowFigures. m_wanted is the run last asked for and stops the same run from being analysed twice
 * in a row, while m_analysis is what is displayed. A chart is known by its index, the same in
 * kChartKinds, m_views and the save buttons.
 */
#include "analysis/RunPanel.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/AnalysisText.h"
#include "analysis/FiguresModel.h"
#include "analysis/RunCharts.h"
#include "core/files/SafeFileWriter.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"

namespace {

// About one chart point per pixel column of a wide chart.
constexpr int kChartColumns = 1000;

// Title names the chart for screen readers and inside a saved SVG, FileName is the name offered on
// saving, without extension, and Make draws the chart. The texts are UTF-8 and go through
// QString::fromUtf8 where they are used.
struct TChartKind {
  const char* Title;
  const char* FileName;
  QChart* (*Make)(const TRunAnalysis&);
};
// The order fixes each chart's place in the grid and the numbers in the button names. The table
// needs kCharts full entries: a missing one would compile and leave a null Make for Shown to call.
const TChartKind kChartKinds[TRunPanel::kCharts] = {
    {"Media progressiva del tempo nel sistema", "media_progressiva", ConvergenceChart},
    {"Distribuzione del tempo nel sistema", "tempo_nel_sistema", TimeInSystemChart},
    {"Veicoli nel sistema nel tempo", "veicoli_nel_sistema", NumberInSystemChart},
    {"Quota di tempo con n veicoli nel sistema", "quote_di_tempo", TimeSharesChart},
};

// Bit for bit, so that a run with a NaN input is not analysed again and again.
bool SameRun(const TRunRecord& a, const TRunRecord& b) {
  // Comparing bits also makes 0.0 and -0.0 two different runs, which costs no more than one
  // repeated analysis.
  return std::bit_cast<std::uint64_t>(a.Lambda) == std::bit_cast<std::uint64_t>(b.Lambda) &&
         std::bit_cast<std::uint64_t>(a.MeanServiceMinutes) == std::bit_cast<std::uint64_t>(b.MeanServiceMinutes) &&
         a.Vehicles == b.Vehicles && a.Seed == b.Seed;
}

// An empty text means that the analysis can be drawn; Shown relies on this to choose between real
// and blank charts.
QString ProblemText(TAnalysisProblem problem) {
  switch (problem) {
    case TAnalysisProblem::NoVehicles:
      return QStringLiteral("L'ultima simulazione non ha veicoli: non c'è niente da analizzare.");
    case TAnalysisProblem::BadRates:
      return QStringLiteral(
          "Per il confronto con la teoria servono un numero di arrivi l'ora e un tempo di servizio positivi.");
    case TAnalysisProblem::NotFinite:
      return QStringLiteral("I tempi dell'ultima simulazione escono dai numeri rappresentabili: non si analizzano.");
    case TAnalysisProblem::None:
      break;
  }
  return {};
}

// Ends with a full stop, so callers add a further sentence with a space in front.
QString RunText(const TRunRecord& run) {
  return QStringLiteral("Ultima simulazione: λ = ") + ShortText(run.Lambda) +
         QStringLiteral(" veicoli l'ora, tempo di servizio ") + ShortText(run.MeanServiceMinutes) +
         QStringLiteral(" min, ") + CountText(run.Vehicles) + QStringLiteral(" veicoli (seme ") +
         QString::number(run.Seed) + QStringLiteral(").");
}

// A button laid out by its layout, not by bounds.
TButton* Button(QWidget* parent, const QString& text, const QString& accessibleName) {
  auto* button = new TButton(parent, {}, 0, text);
  button->setAccessibleName(accessibleName);
  return button;
}

}  // namespace

// Builds the widgets once; later runs only replace the charts, the table rows and the label texts.
TRunPanel::TRunPanel(QWidget* parent) : QWidget(parent) {
  m_heading = new QLabel(this);
  m_heading->setWordWrap(true);
  m_heading->setAccessibleName(QStringLiteral("Ultima simulazione"));

  auto* charts = new QGridLayout;
  for (int i = 0; i < kCharts; ++i) {
    const TChartKind& kind = kChartKinds[i];
    auto* view = new QChartView(this);
    view->setRenderHint(QPainter::Antialiasing);
    // Two abreast beside the figures within a 1024-pixel screen.
    view->setMinimumSize(290, 220);
    view->setAccessibleName(QStringLiteral("Grafico: ") + QString::fromUtf8(kind.Title));
    m_views[static_cast<std::size_t>(i)] = view;
    auto* png = Button(this, QStringLiteral("Salva PNG…"),
                       QStringLiteral("Salva come PNG il grafico: ") + QString::fromUtf8(kind.Title));
    auto* svg = Button(this, QStringLiteral("Salva SVG…"),
                       QStringLiteral("Salva come SVG il grafico: ") + QString::fromUtf8(kind.Title));
    png->setObjectName(QStringLiteral("png_%1").arg(i));
    svg->setObjectName(QStringLiteral("svg_%1").arg(i));
    // The index is captured by value, because the loop variable is gone by the time a button is
    // clicked.
    png->OnClick = [this, i](QObject*) { SaveChart(i, false); };
    svg->OnClick = [this, i](QObject*) { SaveChart(i, true); };
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(png);
    buttons->addWidget(svg);
    auto* cell = new QVBoxLayout;
    cell->addWidget(view, 1);
    cell->addLayout(buttons);
    // Fills the grid row by row: chart 2 goes to row 1, column 0.
    charts->addLayout(cell, i / 2, i % 2);
  }

  auto* figuresTitle = new QLabel(QStringLiteral("Cifre: simulazione e teoria"), this);
  m_figures = new QTableView(this);
  m_figuresModel = new TFiguresModel(m_figures);
  m_figures->setModel(m_figuresModel);
  m_figures->verticalHeader()->hide();
  m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_figures->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab moves on to the next widget instead of walking through the cells, so the keyboard does not
  // get held up in the table.
  m_figures->setTabKeyNavigation(false);
  m_figures->setAccessibleName(figuresTitle->text());
  // The names take whatever width is left; ShowFigures fits the other two columns to their
  // numbers.
  m_figures->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_figures->setMinimumWidth(320);
  m_figures->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  // With Maximum the table grows no taller than its size hint, which the policy above ties to the
  // contents, so the Little label sits right under the last row.
  m_figures->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  m_figures->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  figuresTitle->setBuddy(m_figures);
  m_little = new QLabel(this);
  m_little->setWordWrap(true);
  m_little->setAccessibleName(QStringLiteral("Legge di Little"));
  m_saveDialog = new TSaveDialog(this);

  // The figures keep a narrow column; the charts take the rest.
  auto* sideColumn = new QWidget(this);
  sideColumn->setMaximumWidth(430);
  auto* side = new QVBoxLayout(sideColumn);
  side->setContentsMargins(0, 0, 0, 0);
  side->addWidget(figuresTitle);
  side->addWidget(m_figures);
  side->addWidget(m_little);
  side->addStretch(1);

  auto* body = new QHBoxLayout;
  body->addLayout(charts, 1);
  body->addWidget(sideColumn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_heading);
  layout->addLayout(body, 1);

  // Has to come last, since it writes to the heading created above.
  ShowRun(std::nullopt);
}

// Starts the analysis of a run, or with no run stops the worker and says that there is nothing to
// show. Charts and figures are not touched here: they change only when a result reaches Shown.
void TRunPanel::ShowRun(const std::optional<TRunRecord>& run) {
  if (run.has_value() && m_wanted.has_value() && SameRun(*run, *m_wanted)) return;
  // Recorded before the work starts, so a second call with the same run returns at once even while
  // the first is still being computed.
  m_wanted = run;
  if (!run.has_value()) {
    m_worker.Stop();
    m_heading->setText(QStringLiteral("Nessuna simulazione completata: premere «Simula» nella finestra principale."));
    return;
  }
  m_heading->setText(RunText(*run) + QStringLiteral(" Calcolo in corso…"));
  // The worker's function keeps its own copy, as the caller's reference may be gone before the
  // analysis ends.
  const TRunRecord record = *run;
  m_worker.Start([record](const std::atomic<bool>& cancel) { return AnalyseRun(record, kChartColumns, &cancel); },
                 [this](std::optional<TRunAnalysis> analysis) {
                   // An empty result brings nothing to draw, so the panel stays as it is.
                   if (analysis.has_value()) Shown(std::move(*analysis));
                 },
                 [this, record](std::exception_ptr failure) {
                   // Takes the note about the running calculation off the heading again, before
                   // the failure is passed on.
                   m_heading->setText(RunText(record));
                   // The stored exception is thrown again inside Dispatch, which gives Application
                   // the original exception and not just a message.
                   Application->Dispatch([&] { std::rethrow_exception(failure); });
                 });
}

// Displays a finished analysis. One with a problem still gets its heading and row names, but blank
// charts and no numbers.
void TRunPanel::Shown(TRunAnalysis analysis) {
  m_analysis = std::move(analysis);
  // Refers to the stored member and not to the parameter, which has just been moved from.
  const TRunAnalysis& a = *m_analysis;
  const QString problem = ProblemText(a.Problem);
  m_heading->setText(RunText(a.Run) + (problem.isEmpty() ? QString() : QStringLiteral(" ") + problem));
  for (int i = 0; i < kCharts; ++i) {
    QChartView* view = m_views[static_cast<std::size_t>(i)];
    QChart* old = view->chart();
    // Make is called only without a problem, because the chart functions expect filled series. The
    // new chart is set before the old one is deleted, so the view never points to a deleted chart.
    view->setChart(problem.isEmpty() ? kChartKinds[i].Make(a) : new QChart);
    // A chart view gives up its old chart without deleting it.
    delete old;
  }
  ShowFigures(a);
  // Called last, when charts, table and labels all belong to the new run.
  if (OnShown) OnShown();
}

void TRunPanel::ShowFigures(const TRunAnalysis& a) {
  const TQueueStatistics& s = a.Simulated;
  const TQueueStatistics& t = a.Theory;
  struct Row {
    const char* Name;
    const char* Tip;
    double Simulated;
    double Theory;
    int Decimals;  // 0: a whole number of vehicles
  };
  // With a problem the rows keep their names and tips but have empty values, so the table does not
  // change its shape.
  const bool valid = a.Problem == TAnalysisProblem::None;
  // Fills the theory cell of the Little row when there is no steady state and thus no theoretical
  // L to compare with.
  const double none = std::nan("");
  const Row rows[] = {
      {"ρ (servente occupato)", "Quota del tempo con il servente occupato; in teoria λ/μ", s.Rho, t.Rho, 3},
      {"L (veicoli nel sistema)", "Veicoli nel sistema, media nel tempo; in teoria ρ/(1 − ρ)", s.L, t.L, 3},
      {"Lq (veicoli in coda)", "Veicoli in attesa, media nel tempo; in teoria ρ²/(1 − ρ)", s.Lq, t.Lq, 3},
      {"W (tempo nel sistema) [min]", "Media dei tempi nel sistema dei veicoli; in teoria 1/(μ − λ)", s.W, t.W, 3},
      {"Wq (attesa in coda) [min]", "Media delle attese prima del servizio; in teoria ρ/(μ − λ)", s.Wq, t.Wq, 3},
      {"P0 (sistema vuoto)", "Quota del tempo con il sistema vuoto; in teoria 1 − ρ", s.P0, t.P0, 3},
      {"W, 85° percentile [min]",
       "85 veicoli su 100 restano nel sistema al più questo tempo; in teoria dalla legge esponenziale di tasso μ − λ",
       s.W85, t.W85, 3},
      {"W, 95° percentile [min]",
       "95 veicoli su 100 restano nel sistema al più questo tempo; in teoria dalla legge esponenziale di tasso μ − λ",
       s.W95, t.W95, 3},
      {"N, 85° percentile",
       "Per l'85 % del tempo nel sistema ci sono al più tanti veicoli; in teoria dalla legge geometrica (1 − ρ)ρⁿ",
       s.N85, t.N85, 0},
      {"N, 95° percentile",
       "Per il 95 % del tempo nel sistema ci sono al più tanti veicoli; in teoria dalla legge geometrica (1 − ρ)ρⁿ",
       s.N95, t.N95, 0},
      {"λ·W (Little: = L)", "λ osservato sulla corsa per W: la legge di Little dice che è uguale a L", a.LittleLambdaW,
       a.SteadyState ? a.Figures.N : none, 3},
  };
  const auto text = [](double value, int decimals) {
    // A NaN must not reach the cast, since converting it to an integer is undefined behaviour; it
    // goes to DecimalsText instead. A percentile of 4.0 vehicles is written as the whole number 4.
    if (decimals == 0 && !std::isnan(value)) return CountText(static_cast<std::int64_t>(value));
    return DecimalsText(value, decimals);
  };
  std::vector<TFigureRow> figures;
  figures.reserve(std::size(rows));
  for (const Row& row : rows) {
    figures.push_back({QString::fromUtf8(row.Name), valid ? text(row.Simulated, row.Decimals) : QString(),
                       valid ? text(row.Theory, row.Decimals) : QString(), QString::fromUtf8(row.Tip)});
  }
  m_figuresModel->SetRows(std::move(figures));
  // Done after the rows are set, because the widths depend on the new texts.
  m_figures->resizeColumnToContents(1);
  m_figures->resizeColumnToContents(2);

  if (!valid) {
    m_little->clear();
    return;
  }
  // The rate is written per hour and W in minutes, so a check by hand needs a division by 60: 15
  // vehicles an hour staying 4 min each make 15 / 60 · 4 = 1 vehicle in the system.
  QString little = QStringLiteral("Legge di Little sulla corsa: L = ") + DecimalsText(s.L, 3) +
                   QStringLiteral(" e λ·W = ") + DecimalsText(a.LittleLambdaW, 3) +
                   QStringLiteral(", con λ osservato = ") + DecimalsText(a.ObservedLambda, 3) +
                   QStringLiteral(" veicoli l'ora su ") + DecimalsText(a.Duration, 3) + QStringLiteral(" min.");
  if (!a.SteadyState) {
    little += QStringLiteral(
        " Con ρ ≥ 1 la coda non ha uno stato stazionario: le medie crescono con la durata "
        "della corsa e non si confrontano con la teoria.");
  }
  m_little->setText(little);
}

// Asks for a file name and writes the chart there as it looks in the panel, in the view's present
// size.
void TRunPanel::SaveChart(int index, bool svg) {
  const TChartKind& kind = kChartKinds[index];
  const QString suffix = svg ? QStringLiteral("svg") : QStringLiteral("png");
  m_saveDialog->Filter = svg ? QStringLiteral("Disegno SVG|*.svg") : QStringLiteral("Immagine PNG|*.png");
  m_saveDialog->DefaultExt = QStringLiteral("*.") + suffix;
  // Offer the chart's own name in the folder used last.
  const QString folder =
      m_saveDialog->FileName.isEmpty() ? QDir::currentPath() : QFileInfo(m_saveDialog->FileName).absolutePath();
  // The dialog's FileName doubles as the memory of the last folder. After saving
  // grafici/media_progressiva.png, the SVG of chart 1 is offered as tempo_nel_sistema.svg in that
  // same folder. Cancelling keeps the folder too, as the name set here already contains it.
  m_saveDialog->FileName = QDir(folder).filePath(QString::fromUtf8(kind.FileName) + QLatin1Char('.') + suffix);
  if (!m_saveDialog->Execute()) return;

  QChartView* view = m_views[static_cast<std::size_t>(index)];
  // Drawn after the dialog closes, so the file holds the chart shown at that moment, even if a new
  // run arrived in the meantime.
  const QByteArray bytes = svg ? SvgOf(view, QString::fromUtf8(kind.Title)) : PngOf(view);
  TSafeFileWriter file(QFile::encodeName(m_saveDialog->FileName).toStdString());
  // The length goes along with the pointer because PNG data contains zero bytes, which would cut
  // short a plain C string.
  file.Write({bytes.constData(), static_cast<std::size_t>(bytes.size())});
  file.Commit();
}
