#pragma once

#include "analysis/DayPresenter.h"

class QChart;

// The charts of "Giornata" against the time of day (hours, HH:MM labels).
// Each clears the chart and draws it again; cheap for a day of many
// periods.

// λ(t) on the left axis and the open booths on the right, both as steps;
// with a staffing, the booths its theory and its simulation ask for.
void DrawDayDemandChart(QChart* chart, const TDayModel& model, const TDayStaffResult* staff = nullptr);
// The simulated Lq per slot with its confidence band, the exact transient
// Lq, and the stationary Lq of each period dashed as steps.
void DrawDayQueueChart(QChart* chart, const TDayOutcome& outcome);
// W per period: simulated as steps with their band, the exact theory, the
// stationary approximation dashed.
void DrawDayWaitChart(QChart* chart, const TDayOutcome& outcome);
