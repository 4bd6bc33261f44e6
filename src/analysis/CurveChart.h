#pragma once

#include <vector>

#include "core/studies/Sweep.h"

class QChart;

// The chart of "Curva": the measure `m` of the points against ρ, with its
// confidence band, the points without a steady state apart, the theory on a
// fine grid of λ (solid where exact, dashed where approximate) and the wall
// at ρ = 1 when the range crosses it. Without points, only the title.
void DrawCurveChart(QChart* chart, const TSweepSettings& settings, const std::vector<TSweepPoint>& points, TMeasure m);
