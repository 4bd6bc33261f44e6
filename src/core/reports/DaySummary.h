#pragma once

#include <cstddef>

#include "core/day/DayStaffing.h"
#include "core/day/DayStudy.h"
#include "core/day/DayTheory.h"
#include "core/files/StringList.h"
#include "core/studies/MeasureReport.h"
#include "core/text/NumberText.h"

// A day of traffic as tab-separated lines, as codalba-batch writes it with
// --profile:
//
//   day_start     06:00     one "name value" line per setting
//   ...           (day_end, service_time, service, capacity, patience,
//                 initial, replications, confidence, seed, method)
//   (empty line)
//   period  start  end  lambda  servers  arrivals_mean ...
//   1       06:00  07:00 ...    one row per period, then a row "day" for
//   day     06:00  10:00 -  -   the whole day (no rate nor booths)
//   (empty line)
//   worst_period  07:00         the period of the largest mean Wq
//   clear_minutes ...           from the last period's end until empty:
//                               mean, then _half_width, _lower, _upper,
//                               _theory lines; "truncation N" when the
//                               exact theory cut an unlimited room
//
// Each measure has nine columns, NAME_ before each: mean, half_width,
// lower, upper, theory, theory_kind, inside, stationary (the pointwise
// stationary approximation) and stationary_kind. Times and counts with
// three decimals, shares with four significant digits and intervals within
// [0, 1]; "-" where there is no value.
void AddDaySummary(TStringList& lines, const TDayStudySettings& settings, const TDayStudyResult& result,
                   const TDayTheory& theory, const TFormatSettings& fs);

// The staffing, after the day's lines, as the sizing's:
//
//   (empty line)
//   target                   Wq<=1
//   server_hours_theory      booths x hours, "-" when a period has no answer
//   server_hours_simulation
//   max_servers              100
//   (empty line)
//   start  servers_theory  servers_simulation  theory_value  simulation_mean
//   simulation_lower  simulation_upper  disagree (yes, no)
//
// with "-" for a period without an answer.
void AddDayStaffingSummary(TStringList& lines, const TDayStaffSettings& settings, const TDayStaffResult& result,
                           const TFormatSettings& fs);

// A period's (or the day's) measure beside its theory, as the station's
// summaries report it: a share's interval within [0, 1], Inside when both a
// theory value and an interval are there, kind None where the value is NaN.
TMeasureReport DayMeasureReport(const TMeanInterval& estimate, double theory, TTheoryKind kind, TDayMeasure measure);

// The stationary approximation's value and kind of a period's measure, NaN
// and None past the periods (for the whole day).
struct TDayStationary {
  double Value;
  TTheoryKind Kind;
};
TDayStationary DayStationary(const TDayTheory& theory, std::size_t period, TDayMeasure measure);

// The exact theory's states when it had to cut them (unlimited room), else 0.
std::int64_t DayTruncation(const TDayModel& model, const TDayTheory& theory);
