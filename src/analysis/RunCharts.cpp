/*
 * Turns one run's analysis into Qt charts that set the simulated curve against queueing theory,
 * and a widget into PNG or SVG bytes. The four chart functions work alike: they start a chart,
 * collect the points and the highest value, size the axes from them, then add the simulated series
 * and, in a steady state, the theoretical one. Order matters there, because a series can attach to
 * an axis only once both are in the chart. They need an analysis with data in it, since some read
 * the first or last element unchecked.
 */
#include "analysis/RunCharts.h"

#include <QAreaSeries>
#include <QBuffer>
#include <QChart>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/AnalysisText.h"
#include "core/text/NumberText.h"

namespace {

const QColor kSimulated(31, 119, 180);
const QColor kTheory(214, 39, 40);

// Axis labels with the program's decimal separator and no digit grouping.
QLocale ChartLocale() {
  // Italian is picked for its decimal comma; a separator other than a comma gives the C locale and
  // its point.
  QLocale locale = FormatSettings.DecimalSeparator == U',' ? QLocale(QLocale::Italian) : QLocale::c();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

QChart* NewChart(const QString& title) {
  auto* chart = new QChart;
  chart->setTitle(title);
  // Without this the axis labels would ignore the locale set on the next line.
  chart->setLocalizeNumbers(true);
  chart->setLocale(ChartLocale());
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->setMargins(QMargins(4, 4, 4, 4));
  return chart;
}

QValueAxis* Axis(QChart* chart, Qt::Alignment side, const QString& title, double low, double high) {
  auto* axis = new QValueAxis;
  axis->setTitleText(title);
  // A range that is empty or reversed, or whose high end is NaN, becomes one unit wide, which
  // gives RoundTicks a positive span to take the logarithm of: 0 to 0 turns into 0 to 1.
  if (!(high > low)) high = low + 1.0;
  axis->setRange(low, high);
  axis->setLabelFormat(QStringLiteral("%.4g"));
  chart->addAxis(axis, side);
  return axis;
}

// Keeps the axis on the data (an overloaded run's time axis would gain a
// fifth of blank with rounded ends) and puts ticks on round numbers.
void RoundTicks(QValueAxis* axis) {
  const double span = axis->max() - axis->min();
  // The power of ten at or below a fifth of the span. The loop takes the first multiple of it that
  // leaves at most six intervals: a span of 1000 gives 100, which would make ten intervals, so the
  // step becomes 200 and makes five. The factor 10 is always enough, as it leaves fewer than five.
  const double power = std::pow(10.0, std::floor(std::log10(span / 5.0)));
  double step = power;
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    step = m * power;
    if (span / step <= 6.0) break;
  }
  axis->setTickType(QValueAxis::TicksDynamic);
  // Ticks are counted from zero and not from the axis minimum, so an axis that begins at -0.5
  // still has its marks on whole multiples of the step.
  axis->setTickAnchor(0.0);
  axis->setTickInterval(step);
}

// Hands the series back with its own type, so that a caller can go on setting it, as
// TimeSharesChart does with the theory line. The chart owns the series from addSeries on.
template <typename Series>
Series* Add(QChart* chart, Series* series, const QString& name, QValueAxis* x, QValueAxis* y) {
  series->setName(name);
  chart->addSeries(series);
  series->attachAxis(x);
  series->attachAxis(y);
  return series;
}

QLineSeries* Line(const std::vector<QPointF>& points, const QColor& color, Qt::PenStyle style = Qt::SolidLine) {
  auto* line = new QLineSeries;
  line->replace(QList<QPointF>(points.begin(), points.end()));
  QPen pen(color);
  pen.setWidthF(style == Qt::SolidLine ? 1.5 : 2.0);
  pen.setStyle(style);
  line->setPen(pen);
  return line;
}

// Bars as one filled outline: each from its left edge to its right edge.
QAreaSeries* Bars(const std::vector<QPointF>& outline, const QColor& color) {
  auto* upper = Line(outline, color.darker(120));
  auto* area = new QAreaSeries(upper);
  upper->setParent(area);  // an area series does not own its outline
  QColor fill = color;
  fill.setAlpha(110);
  area->setBrush(fill);
  // An area series draws its border with its own pen, not with that of its upper line, so the pen
  // is copied over.
  area->setPen(upper->pen());
  return area;
}

QString NoSteadyState() { return QStringLiteral(" (ρ ≥ 1: nessuno stato stazionario)"); }

}  // namespace

QChart* ConvergenceChart(const TRunAnalysis& a) {
  QChart* chart = NewChart(QStringLiteral("Media progressiva del tempo nel sistema") +
                           (a.SteadyState ? QString() : NoSteadyState()));
  std::vector<QPointF> points;
  points.reserve(a.RunningMean.size());
  // Starting from T keeps the dashed theory line inside the vertical range even when the whole
  // running mean lies on one side of it.
  double low = a.SteadyState ? a.Figures.T : a.RunningMean.front().Y;
  double high = low;
  for (const TChartPoint& p : a.RunningMean) {
    points.emplace_back(p.X, p.Y);
    low = std::min(low, p.Y);
    high = std::max(high, p.Y);
  }
  const double n = a.RunningMean.back().X;
  QValueAxis* x = Axis(chart, Qt::AlignBottom, QStringLiteral("Veicolo"), 0.0, std::max(n, 1.0));
  QValueAxis* y =
      Axis(chart, Qt::AlignLeft, QStringLiteral("Tempo medio [min]"), std::max(0.0, low * 0.9), high * 1.05);
  RoundTicks(x);
  // Rounds the ends of the vertical axis outwards; the horizontal one keeps its exact end and only
  // has its ticks moved.
  y->applyNiceNumbers();
  Add(chart, Line(points, kSimulated), QStringLiteral("media simulata"), x, y);
  if (a.SteadyState) {
    Add(chart, Line({{1.0, a.Figures.T}, {x->max(), a.Figures.T}}, kTheory, Qt::DashLine),
        QStringLiteral("T = ") + DecimalsText(a.Figures.T, 3) + QStringLiteral(" min"), x, y);
  }
  return chart;
}

QChart* TimeInSystemChart(const TRunAnalysis& a) {
  QChart* chart =
      NewChart(QStringLiteral("Distribuzione del tempo nel sistema") + (a.SteadyState ? QString() : NoSteadyState()));
  const THistogram& h = a.TimeInSystem;
  const auto vehicles = static_cast<double>(a.Run.Vehicles);
  const double end = h.BinWidth * static_cast<double>(h.Counts.size());
  std::vector<QPointF> outline{{0.0, 0.0}};
  double high = 0.0;
  for (std::size_t b = 0; b < h.Counts.size(); ++b) {
    // Dividing by the vehicles of the whole run and by the bin width makes the bars comparable
    // with the law's density: 50 of 1000 vehicles in a bin of 0.5 min give 0.1 per minute.
    const double density = static_cast<double>(h.Counts[b]) / (vehicles * h.BinWidth);
    outline.emplace_back(h.BinWidth * static_cast<double>(b), density);
    outline.emplace_back(h.BinWidth * static_cast<double>(b + 1), density);
    high = std::max(high, density);
  }
  outline.emplace_back(end, 0.0);

  // The rates are per hour and the axis is in minutes: λ = 15 and μ = 30 give 0.25 per minute, a
  // mean time of 4 min.
  const double rate = (a.Mu - a.Lambda) / 60.0;
  // The exponential density is highest at t = 0, where it equals the rate, so this one value makes
  // room for the whole curve.
  if (a.SteadyState) high = std::max(high, rate);
  // The few longest times would stretch the axis for nothing: they are
  // counted in the legend instead.
  QString simulated = QStringLiteral("simulata");
  if (h.Beyond > 0) {
    simulated += QStringLiteral(" (") + CountText(h.Beyond) + QStringLiteral(" oltre ") + ShortText(end) +
                 QStringLiteral(" min)");
  }
  QValueAxis* x = Axis(chart, Qt::AlignBottom, QStringLiteral("Tempo nel sistema [min]"), 0.0, end);
  QValueAxis* y = Axis(chart, Qt::AlignLeft, QStringLiteral("Densità [1/min]"), 0.0, high * 1.05);
  RoundTicks(x);
  y->applyNiceNumbers();
  Add(chart, Bars(outline, kSimulated), simulated, x, y);
  if (a.SteadyState) {
    std::vector<QPointF> law;
    const int steps = 200;
    for (int i = 0; i <= steps; ++i) {
      const double t = end * i / steps;
      law.emplace_back(t, rate * std::exp(-rate * t));
    }
    Add(chart, Line(law, kTheory), QStringLiteral("esponenziale, tasso μ − λ"), x, y);
  }
  return chart;
}

QChart* NumberInSystemChart(const TRunAnalysis& a) {
  QChart* chart =
      NewChart(QStringLiteral("Veicoli nel sistema nel tempo") + (a.SteadyState ? QString() : NoSteadyState()));
  std::vector<QPointF> points;
  points.reserve(a.NumberInSystem.size());
  double high = a.SteadyState ? a.Figures.N : 0.0;
  for (const TChartPoint& p : a.NumberInSystem) {
    points.emplace_back(p.X, p.Y);
    high = std::max(high, p.Y);
  }
  QValueAxis* x = Axis(chart, Qt::AlignBottom, QStringLiteral("Tempo [min]"), 0.0, a.Duration);
  // The extra vehicle leaves room above the highest level, and gives a range even when that level
  // is 0.
  QValueAxis* y = Axis(chart, Qt::AlignLeft, QStringLiteral("Veicoli nel sistema"), 0.0, high + 1.0);
  RoundTicks(x);
  y->applyNiceNumbers();
  Add(chart, Line(points, kSimulated), QStringLiteral("simulati"), x, y);
  if (a.SteadyState) {
    Add(chart, Line({{0.0, a.Figures.N}, {a.Duration, a.Figures.N}}, kTheory, Qt::DashLine),
        QStringLiteral("N = ") + DecimalsText(a.Figures.N, 2), x, y);
  }
  return chart;
}

QChart* TimeSharesChart(const TRunAnalysis& a) {
  QChart* chart = NewChart(QStringLiteral("Quota di tempo con n veicoli nel sistema") +
                           (a.SteadyState ? QString() : NoSteadyState()));
  const double rho = a.Figures.Rho;
  // Up to where both laws have all but a thousandth of the time.
  std::size_t last = a.TimeShares.size() - 1;
  double below = 0.0;
  for (std::size_t k = 0; k < a.TimeShares.size(); ++k) {
    below += a.TimeShares[k];
    // If rounding keeps the sum under 0.999 to the end, last stays at the final level recorded.
    if (below >= 0.999) {
      last = k;
      break;
    }
  }
  if (a.SteadyState && rho > 0.0) {
    // Solves ρⁿ = 0.001 for n, as ρⁿ is the law's share of n vehicles or more: ρ = 0.5 gives 9.97,
    // rounded up to 10. The cap below holds the count at a million when ρ is close to 1.
    const double theoryLast = std::ceil(std::log(0.001) / std::log(rho));
    last = std::max(last, static_cast<std::size_t>(std::min(theoryLast, 1e6)));
  }
  // Thousands of levels (an overloaded queue) share a bar: its mean share.
  const std::size_t group = last / 400 + 1;
  std::vector<QPointF> outline{{-0.5, 0.0}};
  double high = 0.0;
  for (std::size_t k = 0; k <= last; k += group) {
    double sum = 0.0;
    // Levels past the end of the data count as zero. With last = 1000 the group is 3, so 334 bars
    // are drawn, each as high as the mean of its three levels and so still on the scale of the
    // law's share for a single n.
    for (std::size_t j = k; j < k + group; ++j) sum += j < a.TimeShares.size() ? a.TimeShares[j] : 0.0;
    const double share = sum / static_cast<double>(group);
    outline.emplace_back(static_cast<double>(k) - 0.5, share);
    outline.emplace_back(static_cast<double>(k + group) - 0.5, share);
    high = std::max(high, share);
  }
  outline.emplace_back(outline.back().x(), 0.0);
  std::vector<QPointF> law;
  if (a.SteadyState) {
    for (std::size_t k = 0; k <= last; ++k) {
      law.emplace_back(static_cast<double>(k), (1.0 - rho) * std::pow(rho, static_cast<double>(k)));
    }
    // The law falls as n grows, so its value at n = 0 is its highest.
    high = std::max(high, 1.0 - rho);
  }
  QValueAxis* x =
      Axis(chart, Qt::AlignBottom, QStringLiteral("Veicoli nel sistema (n)"), -0.5, static_cast<double>(last) + 0.5);
  QValueAxis* y = Axis(chart, Qt::AlignLeft, QStringLiteral("Quota di tempo"), 0.0, high * 1.05);
  y->applyNiceNumbers();
  x->setLabelFormat(QStringLiteral("%.0f"));
  // Labels here have no decimals, and on a short axis RoundTicks may choose a fractional step,
  // such as 0.5 for a width of 2, which would print the same number twice. From a last level of 20
  // on its steps are whole: a width of 21 gives 5.
  if (last < 20) {
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(0.0);
    x->setTickInterval(1.0);
  } else {
    RoundTicks(x);
  }
  Add(chart, Bars(outline, kSimulated), QStringLiteral("simulata"), x, y);
  if (a.SteadyState) {
    QLineSeries* theory = Add(chart, Line(law, kTheory), QStringLiteral("(1 − ρ)ρⁿ"), x, y);
    // The law exists only at whole n, which the dots show as long as there are few enough to tell
    // apart.
    theory->setPointsVisible(law.size() <= 60);
  }
  return chart;
}

QByteArray PngOf(QWidget* widget) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The format has to be named, because a buffer has no file extension to take it from.
  widget->grab().save(&buffer, "PNG");
  return bytes;
}

QByteArray SvgOf(QWidget* widget, const QString& title) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(widget->size());
  // The view box equals the size, so one unit of the drawing is one pixel of the widget.
  svg.setViewBox(QRect(QPoint(0, 0), widget->size()));
  svg.setTitle(title);
  QPainter painter(&svg);
  widget->render(&painter);
  // The generator completes the document when painting ends, so this has to come before the bytes
  // are returned.
  painter.end();
  return bytes;
}

QChart* NewAnalysisChart(const QString& title) { return NewChart(title); }
// The new axis is in the chart, but a series follows it only after the caller attaches that series
// to it.
QValueAxis* AddValueAxis(QChart* chart, Qt::Alignment side, const QString& title, double low, double high) {
  return Axis(chart, side, title, low, high);
}
// The step is worked out from the range at the time of the call, so the range has to be set first
// and the call repeated if it changes.
void RoundAxisTicks(QValueAxis* axis) { RoundTicks(axis); }

void ClearChart(QChart* chart) {
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    // Removing an axis hands its ownership back to the caller, hence the delete. The loop runs
    // over the list that axes() returned, which removals do not alter.
    chart->removeAxis(axis);
    delete axis;
  }
}
