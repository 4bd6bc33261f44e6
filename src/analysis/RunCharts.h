#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>

#include "core/run/RunAnalysis.h"

class QChart;
class QValueAxis;
class QWidget;

// The four charts of the last run against theory. Each returns a new chart
// that the caller owns (a chart view takes it over).

// Running mean of the time in system against the vehicle number, with T.
QChart* ConvergenceChart(const TRunAnalysis& analysis);
// Histogram of the time in system as a density, with the exponential law of
// rate μ − λ over it.
QChart* TimeInSystemChart(const TRunAnalysis& analysis);
// Vehicles in the system over time, a step line, with N.
QChart* NumberInSystemChart(const TRunAnalysis& analysis);
// Share of time with n vehicles in the system against (1 − ρ)ρⁿ.
QChart* TimeSharesChart(const TRunAnalysis& analysis);

// A widget as it looks on screen: PNG bytes, or an SVG drawing.
QByteArray PngOf(QWidget* widget);
QByteArray SvgOf(QWidget* widget, const QString& title);

// The parts every chart of the window shares: a titled chart with the
// program's decimal separator and the legend below, a value axis (added to
// the chart), and ticks on round numbers.
QChart* NewAnalysisChart(const QString& title);
QValueAxis* AddValueAxis(QChart* chart, Qt::Alignment side, const QString& title, double low, double high);
void RoundAxisTicks(QValueAxis* axis);
// Takes every series and axis off a chart, to draw it again.
void ClearChart(QChart* chart);
