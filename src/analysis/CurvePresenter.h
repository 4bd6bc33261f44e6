#pragma once

#include <QString>

#include "core/studies/Sweep.h"

// What "Curva" shows in words, made from a sweep's settings and points with
// no widget involved: the status line and the texts of its table, one row a
// point, for the measure on show. Numbers are written as the window writes
// them (FormatSettings' decimal separator); "–" stands where there is no
// value. The chart draws the same points, not these texts.

// λ, ρ, the measure simulated, its interval, its theory, the theory's kind,
// whether the interval holds the theory.
inline constexpr int kCurveColumns = 7;

// The heading of a column, e.g. "Wq simulato" for Wq in the third.
QString CurveHeading(TMeasure measure, int column);
// The text of a point's column, 0 <= column < kCurveColumns, e.g. for W at
// λ = 15 of an M/M/1 with service 2 min: "15,000", ",5000", "3,980 ± ,120",
// "3,860 – 4,100", "4,000", "esatta", "sì".
QString CurveCell(const TSweepPoint& point, TMeasure measure, int column);

// Before the first sweep, while one runs, and when it has ended (the
// points it finished are result.Points).
QString CurveIntroText();
QString CurveRunningText(const TSweepSettings& settings);
QString CurveFinishedText(const TSweepSettings& settings, const TSweepResult& result);
