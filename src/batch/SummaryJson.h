#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/day/DayStaffing.h"
#include "core/day/DayStudy.h"
#include "core/day/DayTheory.h"
#include "core/studies/Replications.h"
#include "core/studies/Sizing.h"
#include "core/studies/Sweep.h"

// The summary as one JSON document (UTF-8, ending in a line break), with the
// same content as the tab-separated one: "settings", "replications" (one
// object per replication) and "estimate". Numbers are plain JSON numbers;
// a value that is not finite (no interval for one replication, T without a
// steady state) is null. Seeds are decimal strings: a JSON number is read as
// a double by most readers, which would round a 64-bit seed and make the
// run impossible to repeat.
QByteArray StudySummaryJson(const TStudySettings& settings, const TStudyResult& result);

#include "core/reports/StudySummary.h"

// The station engine's summary: "settings" (with servers, capacity, service,
// arrivals, patience and draws; capacity and patience null when there are
// none), "replications" (each with "measures": its value of every measure in
// kStationMeasureNames' order, so that a study's parts can be merged),
// "estimate" (of W, as above: T, rho and N from the
// theory), "theory" (method, steady_state) and "measures": one object per
// measure (keys in Qt's sorted order), with mean, half_width, lower,
// upper, theory (numbers or null), theory_kind ("exact", "approximation",
// "none") and inside (true, false or null). With `result` null (--theory),
// settings holds the model alone, there are no replications nor estimate,
// and each measure's mean and interval are null.
QByteArray StationSummaryJson(const TStationStudySettings& settings, const TStationStudyResult* result,
                              const TTheory& theory);

// --sweep-lambda: "settings" (the station's, with lambda_from, lambda_to and
// points in place of lambda) and "sweep": one object per point with lambda,
// rho (offered, λ E[S] / 60c), steady_state, method and "measures" as the
// station summary's.
QByteArray SweepSummaryJson(const TSweepSettings& settings, const TSweepResult& result);

// --size-servers: "settings" (the station's without servers) and "sizing":
// target (its text with a point), servers_theory and servers_simulation (a
// number or null; when null, theory_verdict and simulation_verdict give the
// summary's word for why, and vehicles_needed follows "unverifiable"),
// max_servers and "rows": per row servers, steady_state,
// meets_theory, meets_simulation, "measures" as above and, for a
// P_wait_over target, "P_wait_over" in the same form.
QByteArray SizingSummaryJson(const TSizingSettings& settings, const TSizingResult& result);

// --profile: "settings" (profile, day_start, day_end, the service, capacity,
// patience, initial, replications, confidence, seed), "theory_method",
// "periods": per period start and end ("HH:MM"), lambda, servers and
// "measures" (kDayMeasureNames as keys, each as the station summary's
// measure with stationary and stationary_kind: the pointwise stationary
// approximation), and "day": the whole day's "measures", "clear_minutes"
// (mean, half_width, lower, upper, theory), "worst_period" (its start, or
// null) and "truncation" when the exact theory cut an unlimited room. With
// `staff`, "staffing": target, max_servers, server_hours_theory,
// server_hours_simulation (null when a period has no answer) and "periods":
// per period start, servers_theory, servers_simulation (null: none),
// theory_value, simulation {mean, lower, upper} and disagree.
struct TDayStaffing {
  const TDayStaffSettings& Settings;
  const TDayStaffResult& Result;
};
QByteArray DaySummaryJson(const QString& profile, const TDayStudySettings& settings, const TDayStudyResult& result,
                          const TDayTheory& theory, const std::optional<TDayStaffing>& staff);
