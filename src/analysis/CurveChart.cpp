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

// The simulated means and their band in one colour, as the run's charts.
const QColor kSimulated(0x1f, 0x77, 0xb4);

double PointRho(const TStationModel& model, double lambda) {
  return lambda * model.MeanServiceMinutes / (60.0 * model.Servers);
}

}  // namespace

void DrawCurveChart(QChart* chart, const TSweepSettings& settings, const std::vector<TSweepPoint>& points, TMeasure m) {
  ClearChart(chart);
  const QString name = MeasureText(m);
  chart->setTitle(name + QStringLiteral(" contro ρ"));
  if (points.empty()) return;
  const TStationModel& model = settings.Study.Model;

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
  for (const TSweepPoint& p : points) {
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
