#pragma once

#include <vector>

#include "core/studies/Sweep.h"

class QChart;

// A curve as drawn: the sweep's settings and the points that have come.
struct TCurveData {
  TSweepSettings Settings;
  std::vector<TSweepPoint> Points;
};

// Up to this many points a curve is drawn as points with their intervals
// as error bars and nothing between them: a band or a line joining a few
// points would claim values where nothing was simulated. From it on the
// points are close enough for the band between them to be honest.
inline constexpr std::size_t kCurveBandFrom = 30;

// The chart of "Curva": the measure `m` of the points against ρ with their
// confidence intervals, the points without a steady state apart, the theory
// on a fine grid of λ (solid where exact, dashed where approximate) and the
// wall at ρ = 1 when the range crosses it. The title names the measure and
// the station. `kept`, when given, is a curve kept to compare with, drawn
// the same way in another colour. Without points, only the title.
void DrawCurveChart(QChart* chart, const TCurveData& curve, TMeasure m, const TCurveData* kept = nullptr);
