/*
 * Turns a sweep's settings and points into the Italian texts of the table and the status line. The
 * functions keep no state: the table asks for one heading or cell at a time by column number, and
 * the panel asks for a status text at each stage of a sweep. CurveHeading and CurveCell must list
 * the columns in the same order, and kCurveColumns must match them.
 */
#include "analysis/CurvePresenter.h"

#include "analysis/CurveChart.h"

#include <QLatin1Char>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/AnalysisText.h"

// Only column 2 depends on the measure. The default serves column 6 but also catches any number
// out of range, so callers check the column first.
QString CurveHeading(TMeasure measure, int column) {
  switch (column) {
    case 0:
      return QStringLiteral("λ [l'ora]");
    case 1:
      return QStringLiteral("ρ");
    case 2:
      return MeasureText(measure) + QStringLiteral(" simulato");
    case 3:
      return QStringLiteral("Intervallo al 95 %");
    case 4:
      return QStringLiteral("Teoria");
    case 5:
      return QStringLiteral("Tipo di teoria");
    default:
      return QStringLiteral("Teoria dentro");
  }
}

QString CurveCell(const TSweepPoint& point, TMeasure measure, int column) {
  const TMeasureReport& r = point.Measures[measure];
  // Shares are written differently from times and counts; the same flag goes to estimate, interval
  // and theory so that the three read alike.
  const bool share = IsShare(measure);
  switch (column) {
    case 0:
      return DecimalsText(point.Lambda, 3);
    case 1:
      return DecimalsText(point.Rho, 4);
    case 2:
      return EstimateText(r.Estimate, share);
    case 3:
      return IntervalText(r.Estimate, share);
    case 4:
      // A growing point has no steady state to compare with, so the cell says so in words instead
      // of formatting r.Theory.
      return point.Growing ? QStringLiteral("nessuno stato stazionario") : MeasureValueText(r.Theory, share);
    case 5:
      return TheoryKindText(r.Kind);
    default:
      return InsideText(r.Inside);
  }
}

QString CurveIntroText() {
  return QStringLiteral(
      "Ogni punto usa lo stesso seme (numeri casuali comuni) ed estrazioni "
      "continue, con confidenza 95 %.");
}

QString CurveRunningText(const TSweepSettings& settings) {
  return QStringLiteral("Curva in corso: ") + CountText(settings.Points) + QStringLiteral(" punti da λ = ") +
         ShortText(settings.From) + QStringLiteral(" a λ = ") + ShortText(settings.To) + QStringLiteral(", seme ") +
         QString::number(settings.Study.Seed) + QStringLiteral("…");
}

QString CurveFinishedText(const TSweepSettings& settings, const TSweepResult& result) {
  const std::vector<TSweepPoint>& points = result.Points;
  QString status = result.Cancelled
                       ? QStringLiteral("Curva annullata: ") + CountText(static_cast<std::int64_t>(points.size())) +
                             QStringLiteral(" punti completati su ") + CountText(settings.Points) + QLatin1Char('.')
                       : QStringLiteral("Curva completata: ") + CountText(settings.Points) +
                             QStringLiteral(" punti, seme ") + QString::number(settings.Study.Seed) + QLatin1Char('.');
  // Counts the points finished, not those asked for, with the limit the chart uses: 29 points
  // speak of bars, 30 of a band. A sweep of 100 cancelled after 12 therefore speaks of bars.
  status += points.size() >= kCurveBandFrom
                ? QStringLiteral(" Estrazioni continue; la fascia è l'intervallo di confidenza al 95 %.")
                : QStringLiteral(" Estrazioni continue; le barre sono gli intervalli di confidenza al 95 %.");
  // One growing point is enough to add the explanation, and it is added once however many there
  // are.
  if (std::any_of(points.begin(), points.end(), [](const TSweepPoint& p) { return p.Growing; })) {
    status += QStringLiteral(
        " Dove ρ ≥ 1 con capacità illimitata e senza pazienza non c'è stato stazionario: "
        "quei punti crescono con la durata della corsa e non hanno teoria.");
  }
  return status;
}
