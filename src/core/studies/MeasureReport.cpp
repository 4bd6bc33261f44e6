/*
 * Joins a station study's estimates with the theory's values into one report per measure.
 * MeasureReports clamps a share's interval to 0 .. 1 before it asks whether the interval holds the
 * theoretical value.
 */
#include "core/studies/MeasureReport.h"

#include <algorithm>
#include <cmath>
#include <limits>

void ClampShareInterval(TStationEstimate& e) {
  if (!std::isnan(e.Lower)) e.Lower = std::clamp(e.Lower, 0.0, 1.0);
  if (!std::isnan(e.Upper)) e.Upper = std::clamp(e.Upper, 0.0, 1.0);
}

TByStationMeasure<TMeasureReport> MeasureReports(const TStationStudyResult* result, const TTheory& theory) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  TByStationMeasure<TMeasureReport> reports{};
  for (std::size_t m = 0; m < reports.size(); ++m) {
    TMeasureReport& r = reports[m];
    if (result != nullptr) {
      r.Estimate = result->Estimates[m];
    } else {
      r.Estimate = {kNaN, kNaN, kNaN, kNaN};
    }
    const bool modelled = theory.SteadyState;
    r.Theory = modelled ? theory.Values[m] : kNaN;
    r.Kind = modelled && !std::isnan(r.Theory) ? theory.Kinds[m] : TTheoryKind::None;
    if (std::isnan(r.Theory)) r.Kind = TTheoryKind::None;
    // A share's interval ends within 0 .. 1: a bound beyond says nothing
    // more, and a negative probability reads as a fault.
    if (IsStationShare(static_cast<int>(m))) ClampShareInterval(r.Estimate);
    // Read after the clamp, so Inside is judged by the bounds the report carries: a share's
    // interval of 0.96 .. 1.03 becomes 0.96 .. 1 and still holds a theoretical value of 1.
    const TStationEstimate& e = r.Estimate;
    if (!std::isnan(r.Theory) && !std::isnan(e.HalfWidth)) r.Inside = e.Lower <= r.Theory && r.Theory <= e.Upper;
  }
  return reports;
}
