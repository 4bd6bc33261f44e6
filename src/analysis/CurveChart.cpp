#include "analysis/CurveChart.h"

#include <QAreaSeries>
#include <QChart>
#include <QColor>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "analysis/AnalysisText.h"
#include "analysis/RunCharts.h"
#include "core/theory/QueueTheory.h"

namespace {

// The measure with its unit, for the chart's axis.
QString AxisTitle(TMeasure m) {
  const bool minutes = m == TMeasure::W || m == TMeasure::Wq;
  return MeasureText(m) + (minutes ? QStringLiteral(" [min]") : QString());
}

double PointRho(const TStationModel& model, double lambda) {
  return lambda * model.MeanServiceMinutes / (60.0 * model.Servers);
}

// How a curve looks: the one just run in the run charts' blue with the
// theory in red, the kept one in orange throughout.
struct TCurveStyle {
  QColor Points;
  QColor Theory;
  qreal TheoryWidth;
  QScatterSeries::MarkerShape Shape;
  QString Prefix;  // before the legend's names
};

const TCurveStyle kShown{QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), 2.0, QScatterSeries::MarkerShapeCircle,
                         QString()};
const TCurveStyle kKept{QColor(0xff, 0x7f, 0x0e), QColor(0xff, 0x7f, 0x0e), 1.5, QScatterSeries::MarkerShapeTriangle,
                        QStringLiteral("confronto: ")};

const QString kWallName = QStringLiteral("ρ = 1");

// The highest value of the steady points, the theory at them included; and
// the highest of all, points without a steady state included.
struct TScale {
  double High = 0.0;
  double Highest = 0.0;
  void See(double y) {
    if (std::isfinite(y)) High = std::max(High, y);
  }
};

// In drawing order; those without a name stay out of the legend (the
// error bars: the points' entry names them).
struct TSeriesList {
  QList<QAbstractSeries*> Series;
  void Add(QAbstractSeries* s) { Series.append(s); }
};

// An interval as an error bar with caps `cap` wide each side: one line that
// goes along the lower cap, up the bar and along the upper cap.
QLineSeries* ErrorBar(double x, double lower, double upper, double cap, const QColor& colour) {
  auto* bar = new QLineSeries;
  bar->append({{x - cap, lower}, {x + cap, lower}, {x, lower}, {x, upper}, {x - cap, upper}, {x + cap, upper}});
  QPen pen(colour);
  pen.setWidthF(1.5);
  bar->setPen(pen);
  return bar;
}

// The simulated points of a curve with their intervals; the points without
// a steady state go to `growing`.
void AddPoints(TSeriesList& list, const TCurveData& curve, TMeasure m, const TCurveStyle& style, double cap,
               QScatterSeries* growing, TScale& scale) {
  const bool dense = curve.Points.size() >= kCurveBandFrom;
  const QString name = style.Prefix + MeasureText(m) + QStringLiteral(" simulato");
  auto* means = new QScatterSeries;
  means->setName(dense ? name : name + QStringLiteral(" (± 95 %)"));
  means->setMarkerShape(style.Shape);
  means->setMarkerSize(dense ? 7.0 : 10.0);
  means->setColor(style.Points);
  means->setBorderColor(style.Points.darker(140));
  auto* line = dense ? new QLineSeries : nullptr;
  auto* upper = dense ? new QLineSeries : nullptr;
  auto* lower = dense ? new QLineSeries : nullptr;
  QList<QAbstractSeries*> bars;
  for (const TSweepPoint& p : curve.Points) {
    const TMeasureReport& r = p.Measures[m];
    if (!std::isfinite(r.Estimate.Mean)) continue;
    scale.Highest = std::max(scale.Highest, r.Estimate.Mean);
    if (p.Growing) {
      growing->append(p.Rho, r.Estimate.Mean);
      continue;
    }
    scale.See(r.Estimate.Mean);
    scale.See(r.Theory);
    means->append(p.Rho, r.Estimate.Mean);
    if (line != nullptr) line->append(p.Rho, r.Estimate.Mean);
    if (!std::isfinite(r.Estimate.HalfWidth)) continue;
    scale.See(r.Estimate.Upper);
    if (dense) {
      upper->append(p.Rho, r.Estimate.Upper);
      lower->append(p.Rho, r.Estimate.Lower);
    } else {
      bars.append(ErrorBar(p.Rho, r.Estimate.Lower, r.Estimate.Upper, cap, style.Points));
    }
  }
  if (dense && upper->count() > 0) {
    auto* band = new QAreaSeries(upper, lower);
    // An area series does not own its edges.
    upper->setParent(band);
    lower->setParent(band);
    band->setName(style.Prefix + QStringLiteral("intervallo al 95 %"));
    QColor fill = style.Points;
    fill.setAlpha(60);
    band->setBrush(fill);
    band->setPen(QPen(Qt::NoPen));
    list.Add(band);
  } else {
    delete upper;
    delete lower;
  }
  if (line != nullptr) {
    line->setColor(style.Points);
    list.Add(line);
  }
  for (QAbstractSeries* bar : bars) list.Add(bar);
  // Over the bars, so that each point shows.
  list.Add(means);
}

// The theory on a fine grid of λ, solid where exact and dashed where an
// approximation, broken where it has no value.
void AddTheory(TSeriesList& list, const TSweepSettings& settings, TMeasure m, const TCurveStyle& style) {
  const TStationModel& model = settings.Study.Model;
  const double from = std::min(settings.From, settings.To);
  const double to = std::max(settings.From, settings.To);
  constexpr int kSteps = 240;
  bool namedExact = false;
  bool namedApprox = false;
  QLineSeries* segment = nullptr;
  TTheoryKind segmentKind = TTheoryKind::None;
  for (int i = 0; i <= kSteps; ++i) {
    TStationModel at = model;
    at.Lambda = from + (to - from) * i / kSteps;
    const TTheory theory = StationTheory(at, false);
    const double y = theory.Value(m);
    const TTheoryKind kind = theory.KindOf(m);
    if (!theory.SteadyState || !std::isfinite(y) || kind == TTheoryKind::None) {
      segment = nullptr;
      continue;
    }
    if (segment == nullptr || kind != segmentKind) {
      auto* next = new QLineSeries;
      QPen pen(style.Theory);
      pen.setWidthF(style.TheoryWidth);
      if (kind == TTheoryKind::Approximation) pen.setStyle(Qt::DashLine);
      next->setPen(pen);
      if (kind == TTheoryKind::Exact && !namedExact) {
        next->setName(style.Prefix + QStringLiteral("teoria esatta"));
        namedExact = true;
      } else if (kind == TTheoryKind::Approximation && !namedApprox) {
        next->setName(style.Prefix + QStringLiteral("teoria approssimata"));
        namedApprox = true;
      }
      // Joined to the previous piece so the curve has no gap.
      if (segment != nullptr) next->append(segment->points().constLast());
      segment = next;
      segmentKind = kind;
      list.Add(next);
    }
    segment->append(PointRho(at, at.Lambda), y);
  }
}

// The range of ρ a curve spans, and whether it reaches a saturation wall.
struct TRhoRange {
  double From;
  double To;
  bool Saturates;
};

TRhoRange RangeOf(const TSweepSettings& settings) {
  const TStationModel& model = settings.Study.Model;
  const double from = PointRho(model, std::min(settings.From, settings.To));
  const double to = PointRho(model, std::max(settings.From, settings.To));
  return {from, to, !model.Capacity && !model.MeanPatienceMinutes && to >= 1.0};
}

}  // namespace

void DrawCurveChart(QChart* chart, const TCurveData& curve, TMeasure m, const TCurveData* kept) {
  ClearChart(chart);
  QString title = MeasureText(m) + QStringLiteral(" contro ρ");
  if (!curve.Points.empty()) title += QStringLiteral(" · ") + StationText(curve.Settings.Study.Model);
  if (kept != nullptr && !kept->Points.empty()) {
    title += QStringLiteral(" (confronto: ") + StationText(kept->Settings.Study.Model) + QLatin1Char(')');
  } else {
    kept = nullptr;
  }
  chart->setTitle(title);
  if (curve.Points.empty()) return;

  TRhoRange range = RangeOf(curve.Settings);
  if (kept != nullptr) {
    const TRhoRange other = RangeOf(kept->Settings);
    range = {std::min(range.From, other.From), std::max(range.To, other.To), range.Saturates || other.Saturates};
  }
  const double cap = std::max(1e-9, (range.To - range.From) * 0.008);

  TScale scale;
  TSeriesList list;
  auto* growing = new QScatterSeries;
  growing->setName(QStringLiteral("ρ ≥ 1: senza stato stazionario"));
  growing->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  growing->setMarkerSize(9.0);
  growing->setColor(QColor(0x7f, 0x7f, 0x7f));
  if (kept != nullptr) {
    AddTheory(list, kept->Settings, m, kKept);
    AddPoints(list, *kept, m, kKept, cap, growing, scale);
  }
  AddTheory(list, curve.Settings, m, kShown);
  AddPoints(list, curve, m, kShown, cap, growing, scale);
  if (growing->count() > 0) {
    list.Add(growing);
  } else {
    delete growing;
  }
  QLineSeries* wall = nullptr;
  if (range.Saturates) {
    wall = new QLineSeries;
    wall->setName(kWallName);
    QPen pen(QColor(0x55, 0x55, 0x55));
    pen.setStyle(Qt::DotLine);
    wall->setPen(pen);
    list.Add(wall);
  }

  // The scale is that of the steady points: those without a steady state
  // can be far above (the table has them), and the theory runs off to
  // infinity as ρ nears 1.
  const double low = 0.0;
  double high = scale.High;
  if (!(high > low)) high = std::max(scale.Highest, low + 1.0);
  high *= 1.3;
  if (scale.Highest > high) {
    chart->setTitle(chart->title() + QStringLiteral(" (i punti con ρ ≥ 1 più in alto sono nella tabella)"));
  }
  if (wall != nullptr) wall->append({{1.0, low}, {1.0, high}});
  const double pad = std::max(1e-6, (range.To - range.From) * 0.03);
  QValueAxis* x =
      AddValueAxis(chart, Qt::AlignBottom, QStringLiteral("ρ"), std::max(0.0, range.From - pad), range.To + pad);
  QValueAxis* y = AddValueAxis(chart, Qt::AlignLeft, AxisTitle(m), low, high);
  RoundAxisTicks(x);
  RoundAxisTicks(y);
  for (QAbstractSeries* series : list.Series) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    if (series->name().isEmpty()) {
      for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
    }
  }
}
