/*
 * Draws three charts of a day: arrivals with open servers, the queue through the day, and the time
 * in the system per period. Each function clears the chart, gathers its series in a TDrawing that
 * notes the highest value on the way, then makes the axes and attaches the series. The order is
 * needed, since the value axes take their height from the gathered values. NaN stands for a
 * missing value: it breaks a stepped line and is left out of the scale. A day without periods
 * leaves only the title.
 */
#include "analysis/DayCharts.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QColor>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "analysis/RunCharts.h"

namespace {

using M = TDayMeasure;

const QColor kSimulated(0x1f, 0x77, 0xb4);
const QColor kExact(0xd6, 0x27, 0x28);
const QColor kStationary(0x2c, 0xa0, 0x2c);
const QColor kServers(0x55, 0x55, 0x55);

QPen Pen(const QColor& colour, Qt::PenStyle style = Qt::SolidLine, qreal width = 2.0) {
  QPen pen(colour);
  pen.setWidthF(width);
  pen.setStyle(style);
  return pen;
}

// The series of a chart in drawing order, the highest value seen for the
// scale; those without a name stay out of the legend.
struct TDrawing {
  std::vector<QAbstractSeries*> Series;
  double High = 0.0;
  // Values that aren't finite are skipped, as an infinite one would leave the axis without a
  // usable top.
  void See(double y) {
    if (std::isfinite(y)) High = std::max(High, y);
  }
};

// Per-period values as steps, broken where there is none; the first piece
// carries the name.
void AddSteps(TDrawing& d, const std::vector<TDayPeriod>& periods, const std::function<double(std::size_t)>& value,
              const QPen& pen, const QString& name) {
  // A null piece means that the next finite value opens a new series. Values 3, 4, NaN, 5 give two
  // series, of four points and of two, and only the first is named, so the legend has one entry.
  QLineSeries* piece = nullptr;
  bool named = false;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const double y = value(i);
    if (!std::isfinite(y)) {
      piece = nullptr;
      continue;
    }
    if (piece == nullptr) {
      piece = new QLineSeries;
      piece->setPen(pen);
      if (!named) piece->setName(name);
      named = true;
      d.Series.push_back(piece);
    }
    // Two points at the same height draw the period flat; the next period's first point then adds
    // the vertical step.
    piece->append(periods[i].StartMinutes / 60.0, y);
    piece->append(periods[i].EndMinutes / 60.0, y);
    d.See(y);
  }
}

// A shaded band between two lines of the same hours.
void AddBand(TDrawing& d, const QList<QPointF>& lower, const QList<QPointF>& upper, const QString& name) {
  if (upper.isEmpty()) return;
  auto* up = new QLineSeries;
  auto* low = new QLineSeries;
  up->replace(upper);
  low->replace(lower);
  auto* band = new QAreaSeries(up, low);
  // An area series does not own its edges.
  up->setParent(band);
  low->setParent(band);
  band->setName(name);
  QColor fill = kSimulated;
  fill.setAlpha(60);
  band->setBrush(fill);
  band->setPen(QPen(Qt::NoPen));
  d.Series.push_back(band);
  // The upper edge is enough for the scale, as the lower one lies beneath it.
  for (const QPointF& p : upper) d.See(p.y());
}

// The time of day in hours, labelled HH:MM on whole hours.
QCategoryAxis* ClockAxis(QChart* chart, double fromMinutes, double toMinutes) {
  auto* axis = new QCategoryAxis;
  axis->setTitleText(QStringLiteral("ora del giorno"));
  const double from = fromMinutes / 60.0;
  // At least one minute wide, so that equal or reversed ends still give the axis a valid range.
  const double to = std::max(toMinutes / 60.0, from + 1.0 / 60.0);
  axis->setRange(from, to);
  const double span = to - from;
  // Keeps the labels few: every hour up to 8 hours, every 2 up to 16, then every 3. From 7:30 to
  // 19:30 the span is 12, so the labels stand at 8, 10, 12, 14, 16 and 18.
  const int step = span <= 8.0 ? 1 : span <= 16.0 ? 2 : 3;
  for (int h = static_cast<int>(std::ceil(from)); h <= static_cast<int>(std::floor(to)); h += step) {
    axis->append(QString::fromStdString(ClockText(h * 60.0)), h);
  }
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  chart->addAxis(axis, Qt::AlignBottom);
  // Room for half the last hour's label, which sits on the chart's edge.
  QMargins margins = chart->margins();
  margins.setRight(std::max(margins.right(), 20));
  chart->setMargins(margins);
  return axis;
}

// A series can take an axis only once both belong to the chart, and its legend markers exist only
// after it is added. Hence the order here, and the axes made before the call.
void Attach(QChart* chart, const TDrawing& d, QAbstractAxis* x, QAbstractAxis* y) {
  for (QAbstractSeries* s : d.Series) {
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
    if (s->name().isEmpty()) {
      for (QLegendMarker* marker : chart->legend()->markers(s)) marker->setVisible(false);
    }
  }
}

// Leaves 15 % of room above the highest value: 20 gives a top of 23 before the ticks are rounded.
// With nothing above zero the axis runs from 0 to 1, not over an empty range.
QValueAxis* ValueAxis(QChart* chart, Qt::Alignment side, const QString& title, double high) {
  QValueAxis* axis = AddValueAxis(chart, side, title, 0.0, high > 0.0 ? high * 1.15 : 1.0);
  RoundAxisTicks(axis);
  return axis;
}

double Known(double v, TTheoryKind kind) { return kind == TTheoryKind::None ? NAN : v; }

// A per-period theory, NaN where it has none.
std::function<double(std::size_t)> PeriodTheory(const std::vector<TByDayMeasure<double>>& values,
                                                const std::vector<TByDayMeasure<TTheoryKind>>& kinds, M m) {
  // Holds references, not copies: both vectors must outlive the function returned. Periods past
  // the end of either give NaN, so they draw as gaps.
  return [&values, &kinds, m](std::size_t i) {
    return i < values.size() && i < kinds.size() ? Known(values[i][m], kinds[i][m]) : NAN;
  };
}

}  // namespace

void DrawDayDemandChart(QChart* chart, const TDayModel& model, const TDayStaffResult* staff) {
  ClearChart(chart);
  chart->setTitle(QStringLiteral("Arrivi λ e sportelli aperti"));
  if (model.Periods.empty()) return;
  TDrawing demand;
  AddSteps(
      demand, model.Periods, [&](std::size_t i) { return model.Periods[i].Lambda; }, Pen(kSimulated),
      QStringLiteral("λ [veicoli/h]"));
  TDrawing booths;
  AddSteps(
      booths, model.Periods, [&](std::size_t i) { return static_cast<double>(model.Periods[i].Servers); },
      Pen(kServers, Qt::DashLine), QStringLiteral("serventi"));
  if (staff != nullptr) {
    // Makes a value function for one of the two staffing answers, chosen by member pointer. A
    // period without an answer, or past the staff result's end, becomes NaN and breaks the line.
    const auto asked = [staff](std::optional<std::int32_t> TDayStaffPeriod::*answer) {
      return [staff, answer](std::size_t i) {
        const std::optional<std::int32_t> c = i < staff->Periods.size() ? staff->Periods[i].*answer : std::nullopt;
        return c ? static_cast<double>(*c) : NAN;
      };
    };
    AddSteps(booths, model.Periods, asked(&TDayStaffPeriod::ServersTheory), Pen(kExact, Qt::DotLine, 2.5),
             QStringLiteral("bastano (teoria)"));
    AddSteps(booths, model.Periods, asked(&TDayStaffPeriod::ServersSimulation), Pen(kStationary, Qt::DotLine, 2.5),
             QStringLiteral("bastano (simulazione)"));
  }
  QCategoryAxis* x = ClockAxis(chart, model.StartMinutes(), model.EndMinutes());
  QValueAxis* left = ValueAxis(chart, Qt::AlignLeft, QStringLiteral("λ [veicoli/h]"), demand.High);
  // Whole booths: ticks on whole numbers.
  QValueAxis* right = AddValueAxis(chart, Qt::AlignRight, QStringLiteral("serventi"), 0.0,
                                   std::max(1.0, std::ceil(booths.High * 1.15)));
  // The top is already a whole number, and so is the interval, about a sixth of it but at least 1.
  // With 12 servers at most, ceil(13.8) gives a top of 14 and ceil(14 / 6) ticks every 3.
  right->setTickType(QValueAxis::TicksDynamic);
  right->setTickAnchor(0.0);
  right->setTickInterval(std::max(1.0, std::ceil(right->max() / 6.0)));
  right->setLabelFormat(QStringLiteral("%.0f"));
  Attach(chart, demand, x, left);
  Attach(chart, booths, x, right);
}

void DrawDayQueueChart(QChart* chart, const TDayOutcome& o) {
  ClearChart(chart);
  chart->setTitle(QStringLiteral("Coda Lq nel corso della giornata"));
  const std::vector<TDayPeriod>& periods = o.Settings.Model.Periods;
  if (periods.empty()) return;
  TDrawing d;
  const double start = o.Settings.Model.StartMinutes();
  const double end = o.Settings.Model.EndMinutes();
  // Each slot's mean at its middle.
  QList<QPointF> mean;
  QList<QPointF> lower;
  QList<QPointF> upper;
  for (std::size_t k = 0; k < o.Study.LqSlots.size(); ++k) {
    const double from = start + static_cast<double>(k) * kDaySlotMinutes;
    // The last slot may be cut short by the end of the day, and then its middle is taken from what
    // remains. With slots of 5 minutes, one starting at 600 in a day ending at 603 is drawn at
    // 601.5, not 602.5.
    const double x = std::min(from + kDaySlotMinutes / 2.0, (from + end) / 2.0) / 60.0;
    const TMeanInterval& e = o.Study.LqSlots[k];
    if (!std::isfinite(e.Mean)) continue;
    mean.append({x, e.Mean});
    d.See(e.Mean);
    if (std::isfinite(e.HalfWidth)) {
      // A queue can't be negative, so an interval reaching below zero is cut there.
      lower.append({x, std::max(0.0, e.Lower)});
      upper.append({x, e.Upper});
    }
  }
  // The band is drawn only if every mean has an interval; otherwise it would stretch over slots
  // that have none. It goes in before the lines so that they lie on top of it.
  if (lower.size() == mean.size()) AddBand(d, lower, upper, QStringLiteral("intervallo simulato"));
  if (!mean.isEmpty()) {
    auto* line = new QLineSeries;
    line->replace(mean);
    line->setPen(Pen(kSimulated, Qt::SolidLine, 1.5));
    line->setName(QStringLiteral("Lq simulato (ogni 5 min)"));
    d.Series.push_back(line);
  }
  if (o.Theory.Kind != TTheoryKind::None && !o.Theory.Curve.empty()) {
    auto* exact = new QLineSeries;
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(o.Theory.Curve.size()));
    for (const TDayTheoryPoint& p : o.Theory.Curve) {
      points.append({p.Minutes / 60.0, p.Lq});
      d.See(p.Lq);
    }
    exact->replace(points);
    exact->setPen(Pen(kExact));
    exact->setName(QStringLiteral("teoria esatta"));
    d.Series.push_back(exact);
  }
  AddSteps(d, periods, PeriodTheory(o.Theory.Stationary, o.Theory.StationaryKinds, M::Lq),
           Pen(kStationary, Qt::DashLine), QStringLiteral("stazionaria per periodo"));
  QCategoryAxis* x = ClockAxis(chart, start, end);
  QValueAxis* y = ValueAxis(chart, Qt::AlignLeft, QStringLiteral("Lq [veicoli]"), d.High);
  Attach(chart, d, x, y);
}

void DrawDayWaitChart(QChart* chart, const TDayOutcome& o) {
  ClearChart(chart);
  chart->setTitle(QStringLiteral("Tempo nel sistema W per periodo"));
  const std::vector<TDayPeriod>& periods = o.Settings.Model.Periods;
  if (periods.empty()) return;
  TDrawing d;
  const auto simulated = [&](std::size_t i) {
    // Four NaNs stand for a period without a simulated result: its step is left out and the band
    // with it.
    return i < o.Study.Periods.size() ? o.Study.Periods[i][M::W] : TMeanInterval{NAN, NAN, NAN, NAN};
  };
  // The band as steps, as the means.
  QList<QPointF> lower;
  QList<QPointF> upper;
  // One period without a half-width drops the whole band, as an area is one unbroken shape. This
  // has to be tracked apart from the points, because std::max(0.0, NaN) yields 0 and would hide a
  // missing lower edge.
  bool whole = true;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const TMeanInterval e = simulated(i);
    whole = whole && std::isfinite(e.HalfWidth);
    // Both ends of the period get the same limits, so the band's edges step at the same hours as
    // the line of means.
    for (const double m : {periods[i].StartMinutes, periods[i].EndMinutes}) {
      lower.append({m / 60.0, std::max(0.0, e.Lower)});
      upper.append({m / 60.0, e.Upper});
    }
  }
  if (whole) AddBand(d, lower, upper, QStringLiteral("intervallo simulato"));
  AddSteps(
      d, periods, [&](std::size_t i) { return simulated(i).Mean; }, Pen(kSimulated), QStringLiteral("W simulato"));
  AddSteps(d, periods, PeriodTheory(o.Theory.Periods, o.Theory.Kinds, M::W), Pen(kExact),
           QStringLiteral("teoria esatta"));
  AddSteps(d, periods, PeriodTheory(o.Theory.Stationary, o.Theory.StationaryKinds, M::W),
           Pen(kStationary, Qt::DashLine), QStringLiteral("stazionaria per periodo"));
  QCategoryAxis* x = ClockAxis(chart, o.Settings.Model.StartMinutes(), o.Settings.Model.EndMinutes());
  QValueAxis* y = ValueAxis(chart, Qt::AlignLeft, QStringLiteral("W [min]"), d.High);
  Attach(chart, d, x, y);
}
