/*
 * Turns the numbers of a study into the series and axes of two Qt charts. Both functions first
 * clear the chart they are given, so one chart can be redrawn for study after study, and with
 * nothing to plot they stop after setting a title. As series are added, a running low and high
 * follow the finite values drawn; the vertical axis is built from that range plus a margin. The
 * axes come last, because they are attached to every series the chart holds by then. Nothing is
 * kept between calls.
 */
#include "analysis/ReplicationsCharts.h"

#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/AnalysisText.h"
#include "analysis/ReplicationsPresenter.h"
#include "analysis/RunCharts.h"
#include "core/statistics/OutputAnalysis.h"
#include "core/studies/StationOutput.h"
#include "core/theory/QueueTheory.h"

void DrawMeansChart(QChart* chart, const TMeansPlot& plot) {
  const std::vector<double>& means = plot.Means;
  const bool batches = plot.Batches;
  ClearChart(chart);
  chart->setTitle(batches ? QStringLiteral("Media di W per lotto") : QStringLiteral("Media di W per replica"));
  const QString unit = batches ? QStringLiteral("lotto") : QStringLiteral("replica");
  if (means.empty()) return;
  const double first = 1.0;
  // At least 2, so that with a single mean the level lines still run from 1 to 2 instead of
  // shrinking to a point.
  const double last = std::max<double>(2.0, static_cast<double>(means.size()));
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  auto* points = new QScatterSeries;
  points->setName(unit);
  points->setMarkerSize(7.0);
  for (std::size_t i = 0; i < means.size(); ++i) {
    // A mean that is not finite is left out, but the others keep their own number on the
    // horizontal axis: with the second of three missing, the points stand at 1 and 3.
    if (!std::isfinite(means[i])) continue;
    points->append(static_cast<double>(i + 1), means[i]);
    low = std::min(low, means[i]);
    high = std::max(high, means[i]);
  }
  chart->addSeries(points);
  const auto level = [&](double y, const QString& name, Qt::PenStyle style, const QColor& color) {
    // A NaN or infinite level adds no series and must not reach low and high, which set the
    // vertical axis.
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
  level(plot.Lower, QStringLiteral("intervallo"), Qt::DashLine, QColor(0x1f, 0x77, 0xb4));
  // Both bounds share one legend entry, so the upper line's marker is hidden. The test matters:
  // without it level() could return having added nothing, and constLast() would then pick another
  // series and hide that one's marker.
  if (std::isfinite(plot.Upper)) {
    level(plot.Upper, QString(), Qt::DashLine, QColor(0x1f, 0x77, 0xb4));
    const QList<QLegendMarker*> markers = chart->legend()->markers(chart->series().constLast());
    for (QLegendMarker* marker : markers) marker->setVisible(false);
  }
  level(plot.Theory, QStringLiteral("teoria"), Qt::SolidLine, QColor(0xd6, 0x27, 0x28));
  // Still infinite when no mean and no level was finite: there is no range to build axes from.
  if (!std::isfinite(low)) return;
  // The tiny floor keeps the axis from having zero height when all values are equal.
  const double margin = std::max(1e-9, (high - low) * 0.08);
  QValueAxis* x = AddValueAxis(chart, Qt::AlignBottom, unit, 0.0, last + 1.0);
  x->setLabelFormat(QStringLiteral("%.0f"));
  x->setTickType(QValueAxis::TicksDynamic);
  x->setTickAnchor(0.0);
  // At most about eight ticks, on 1, 2 or 5 times a power of ten.
  const double wanted = std::max(1.0, (last + 1.0) / 8.0);
  // With 30 means, wanted is 31 / 8 = 3.875 and power is 1, so step becomes 5. With 60 means, 61 /
  // 8 = 7.625 is more than 5, and step keeps its starting value of 10. As wanted is at least 1,
  // the ticks fall on whole numbers, which the "%.0f" labels need.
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
void DrawWelchChart(QChart* chart, const TWelchPlot& plot, const TStationOutputReport* report,
                    const TStationModel& model) {
  const auto& points = plot.Points;
  ClearChart(chart);
  if (report == nullptr || points.empty()) {
    chart->setTitle(
        QStringLiteral("Con estrazioni continue e riscaldamento «automatico» qui appare il grafico di Welch"));
    return;
  }
  // With batch means the one long run is its own average.
  const QString title = report->Batches.has_value() ? QStringLiteral("Media mobile di W nella corsa")
                                                    : QStringLiteral("Media mobile di W sulle repliche");
  chart->setTitle(title);
  auto* line = new QLineSeries;
  // Window counts the points on each side of the middle one: a Window of 50 is named as 101.
  line->setName(QStringLiteral("media mobile (finestra di ") + CountText(2 * plot.Window + 1) + QStringLiteral(")"));
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  QList<QPointF> drawn;
  drawn.reserve(static_cast<qsizetype>(points.size()));
  for (const auto& [x, y] : points) {
    drawn.append({x, y});
    low = std::min(low, y);
    high = std::max(high, y);
  }
  // One replace() for the whole list, as appending point by point would make the series signal
  // each one.
  line->replace(drawn);
  chart->addSeries(line);
  const TTheory theory = StationTheory(model);
  // NAN without a steady state, which drops the theory line and leaves the range to the points
  // alone.
  const double w = theory.SteadyState ? theory.Value(TMeasure::W) : NAN;
  const double first = 0.0;
  const double last = points.back().first;
  if (std::isfinite(w)) {
    low = std::min(low, w);
    high = std::max(high, w);
  }
  // The margin is added before the K line is made, because that line runs from low to high and so
  // spans the full height of the axis.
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
  if (report->Warmup.Found()) {
    auto* mark = new QLineSeries;
    mark->setName(QStringLiteral("K = ") + CountText(report->WarmupUsed) + QStringLiteral(" (MSER-5)"));
    const auto k = static_cast<double>(report->WarmupUsed);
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
