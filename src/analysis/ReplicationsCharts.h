#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class QChart;
struct TMeansPlot;
struct TStationModel;
struct TStationOutputReport;

// The two charts of "Repliche", drawn from what they are given.

// Each replication's (or batch's) mean time in system, the interval and the
// theory.
void DrawMeansChart(QChart* chart, const TMeansPlot& plot);

// Welch's plot: `points` (arrival, moving average over 2 * window + 1
// vehicles) with the K the data chose and the theory's W of `model`.
// Without a report or points the chart says how to get one.
void DrawWelchChart(QChart* chart, std::int64_t window, const std::vector<std::pair<double, double>>& points,
                    const TStationOutputReport* report, const TStationModel& model);
