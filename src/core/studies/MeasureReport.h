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
TByStationMeasure<TMeasureReport> MeasureReports(const TStationStudyResult* result, const TTheory& theory);
