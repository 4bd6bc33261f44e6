#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/StringList.h"
#include "core/studies/MeasureReport.h"
#include "core/studies/Replications.h"
#include "core/studies/StationOutput.h"
#include "core/studies/StationStudy.h"
#include "core/text/NumberText.h"
#include "core/theory/QueueTheory.h"

// A replication study as tab-separated lines:
//
//   replication  seed  vehicles  mean   mean_after_warmup
//   1            42    1000      3,912  3,880
//   ...
//   (empty line)
//   lambda       15,000
//   ...          one "name value" line per setting, then the estimate:
//   mean, half_width, lower, upper, T, rho, N, T_inside (yes, no, or "-"
//   without a steady state or without an interval)
//
// Numbers are the window's number text with three decimals; counts and seeds
// are decimal digits. A cancelled study gives its complete replications,
// counts them in "replications", and says "cancelled yes" before its
// estimate, made from them alone. Saved with SaveToFile, the lines are the
// file codalba-batch writes with --summary.
void AddStudySummary(TStringList& lines, const TStudySettings& settings, const TStudyResult& result,
                     const TFormatSettings& fs);

// The station engine's study in the same lines, then a block of measures:
//
//   (the replications as above: mean and mean_after_warmup are W)
//   (empty line)
//   lambda ... seed   as above, then servers, capacity ("-": unlimited),
//                     service, arrivals, patience ("-": none), draws
//   mean ... T_inside the estimate of W as above: T is the theory's W, rho
//                     its rho and N its L ("NAN" where it has none)
//   (empty line)
//   measure  mean  half_width  lower  upper  theory  theory_kind  inside
//   W        ...   one line per measure, kStationMeasureNames' order; "-"
//                  for what is not there, inside yes or no
//
// Times and counts with three decimals; shares (rho, P_...) with four
// significant digits (FormatShare), their intervals within [0, 1]. A
// cancelled study as above, "cancelled yes" after draws. With `result` null (theory alone) the
// replications, the study's settings and the estimate are left out and the
// measure lines give the theory only, after "method" and "steady_state".
void AddStationSummary(TStringList& lines, const TStationStudySettings& settings, const TStationStudyResult* result,
                       const TTheory& theory, const TFormatSettings& fs);

// The measure block alone: the header line and one line per report, the
// shares with four significant digits; and one such line.
void AddMeasureLines(TStringList& lines, const TByStationMeasure<TMeasureReport>& reports, const TFormatSettings& fs);
void AddMeasureLine(TStringList& lines, std::string_view name, const TMeasureReport& report, bool share,
                    const TFormatSettings& fs);
// A measure line's cells after its name, each after a tab.
void AppendMeasureCells(std::string& line, const TMeasureReport& report, bool share, const TFormatSettings& fs);

// What the output analysis adds to the station engine's summaries, after
// what they hold without it, so that a study without it keeps its bytes.
//
// Tab-separated: an empty line, then "name value" lines:
//   first_replication  N        when the study is a part that does not start at 1
//   warmup_chosen      K        with --warmup auto: the K used (also in warmup)
//   warmup_verdict     found, too short to tell (K is then 0)
//   method             batch-means, with batches, batch_size, unused, lag1
//                      and lag1_warning (yes when r1 > 0.2)
//   precision          REL, with precision_reached (yes, no) and
//                      replications_used
struct TOutputSummary {
  TStationOutputReport Report;
  double Precision = 0.0;
  std::int64_t FirstReplication = 1;
  bool Empty() const {
    return FirstReplication == 1 && !Report.AutoWarmup && Report.Method == TStationMethod::Replications &&
           !Report.Precision;
  }
};

void AddOutputSummary(TStringList& lines, const TOutputSummary& summary, const TFormatSettings& fs);

// "found" or "too short to tell".
const char* WarmupVerdictName(TWarmupVerdict verdict);
