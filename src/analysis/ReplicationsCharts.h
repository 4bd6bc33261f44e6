#pragma once

class QChart;
struct TMeansPlot;
struct TStationModel;
struct TStationOutputReport;
struct TWelchPlot;

// The two charts of "Repliche", drawn from what they are given.

// Each replication's (or batch's) mean time in system, the interval and the
// theory.
void DrawMeansChart(QChart* chart, const TMeansPlot& plot);

// Welch's plot with the K the data chose and the theory's W of `model`.
// Without a report or points the chart says how to get one.
void DrawWelchChart(QChart* chart, const TWelchPlot& plot, const TStationOutputReport* report,
                    const TStationModel& model);
