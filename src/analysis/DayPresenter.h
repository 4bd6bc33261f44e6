#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "core/day/DayStaffing.h"
#include "core/day/DayStudy.h"
#include "core/day/DayTheory.h"

// What "Giornata" shows, made from a day's settings and results with no
// widget involved: the rows of the periods and of the staffing, the lines
// under them and the refusals of a profile. Numbers as the window writes
// them; "–" where there is no value.

// Everything one "Avvia" computes.
struct TDayOutcome {
  TDayStudySettings Settings;
  TDayStudyResult Study;
  TDayTheory Theory;
  std::optional<TDayStaffTarget> Target;
  std::optional<TDayStaffResult> Staff;
  bool Cancelled = false;
};

// The periods' table: start, end, λ, servers, arrivals, W, Wq, Lq (± h),
// Lq max, the three shares, then W and Lq by the exact theory and by the
// stationary approximation.
inline constexpr int kDayPeriodColumns = 16;
QString DayPeriodHeading(int column);
QString DayPeriodTip(int column);
QString DayPeriodCell(const TDayOutcome& outcome, std::size_t period, int column);

// The whole day in a line: its W and Wq, the time the station takes to
// empty after the day, the worst period; and the theory's kind and method.
QString DayWholeText(const TDayOutcome& outcome);

// Before the first day, and while one runs; `example`: the table holds the
// example profile, which is said to be made up and meant for a 1-minute
// service.
QString DayIntroText(bool example = false);
QString DayRunningText(const TDayStudySettings& settings);

// The staffing's table: start, servers by theory and by simulation, the
// target's measure by theory and simulated, whether they disagree.
inline constexpr int kDayStaffColumns = 6;
QString DayStaffHeading(const TDayStaffTarget& target, int column);
QString DayStaffTip(int column);
QString DayStaffCell(const TDayOutcome& outcome, std::size_t period, int column);
// The staffing's answer in plain words, e.g. "Secondo la teoria esatta
// bastano 3 serventi dalle 07:00 alle 09:00 e 2 dalle 09:00 alle 12:00
// perché sia Wq ≤ 3 min in ogni periodo: 12 ore-servente. La simulazione
// conferma: ..."; empty without a target.
QString DayStaffAnswer(const TDayOutcome& outcome);

// The target as the sentence names it: "Wq ≤ 3 min", "P_block ≤ 0,01".
QString DayTargetText(const TDayStaffTarget& target);

// A profile's refusal in Italian, naming line and field: `where` is
// "Profilo «feriale.tsv»" or "Tabella dei periodi"; `text` is what was read,
// whose line the error names; the line said is the error's less
// `headerLines` (0 for a file's lines, 1 for the table's rows).
QString DayProfileRefusal(const QString& where, const TDayProfileError& error, std::string_view text, int headerLines);
