#pragma once

#include <array>
#include <optional>

#include "core/studies/StationStudy.h"
#include "core/theory/QueueTheory.h"

// What the station engine's studies say beside a measure: the theory
// and whether the interval holds it.
struct TMeasureReport {
  TStationEstimate Estimate;  // NaN fields with --theory alone
  double Theory = 0.0;        // NaN: none
  TTheoryKind Kind = TTheoryKind::None;
  std::optional<bool> Inside;  // empty without a theory value or an interval
};
// Lower and Upper of a share's interval, clamped to [0, 1].
void ClampShareInterval(TStationEstimate& e);

// The shares' intervals (rho, P_...) end within [0, 1]; Mean and HalfWidth
// stay as estimated.
TByStationMeasure<TMeasureReport> MeasureReports(const TStationStudyResult* result, const TTheory& theory);
