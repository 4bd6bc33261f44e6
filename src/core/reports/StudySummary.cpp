/*
 * Appends the results of studies to a string list as tab-separated lines: a table of replications,
 * name and value lines, and a table of measures. AddStudySummary and AddStationSummary first turn
 * the result into a TStudyReport and share the helpers that print it; AddOutputSummary adds the
 * optional lines on warm-up, batches and precision. AppendMeasureCells is the common row format,
 * which the day's summary uses too, so a change to its cells changes both tables.
 */
#include "core/reports/StudySummary.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/reports/SummaryText.h"
#include "core/studies/StudyReport.h"

namespace {

// Ends with an empty line, so the settings that follow stand apart from the table. A caller
// without a report skips the whole block, that line included.
void AddReplicationLines(TStringList& lines, const TStudyReport& report, const TFormatSettings& fs) {
  lines.Add("replication\tseed\tvehicles\tmean\tmean_after_warmup");
  for (const TReplicationLine& r : report.Replications) {
    lines.Add(std::to_string(r.Replication) + '\t' + std::to_string(r.Seed) + '\t' + std::to_string(r.Vehicles) + '\t' +
              SummaryNumber(r.MeanTimeInSystem, fs) + '\t' + SummaryNumber(r.MeanAfterWarmup, fs));
  }
  lines.Add("");
}

// A cancelled study counts the replications it holds.
std::string ReplicationsText(std::int64_t asked, const TStudyReport& report) {
  // With 20 asked and a study cancelled after 7, this gives 7, the number of rows in the
  // replication table. The cast gives both branches the same signed type.
  return std::to_string(report.Cancelled ? static_cast<std::int64_t>(report.Replications.size()) : asked);
}

void AddEstimateLines(TStringList& lines, const TStudyReport& report, const TFormatSettings& fs) {
  AddSummaryLine(lines, "mean", SummaryNumber(report.W.Mean, fs));
  AddSummaryLine(lines, "half_width", SummaryNumber(report.W.HalfWidth, fs));
  AddSummaryLine(lines, "lower", SummaryNumber(report.W.Lower, fs));
  AddSummaryLine(lines, "upper", SummaryNumber(report.W.Upper, fs));
  AddSummaryLine(lines, "T", SummaryNumber(report.T, fs));
  AddSummaryLine(lines, "rho", SummaryNumber(report.Rho, fs));
  AddSummaryLine(lines, "N", SummaryNumber(report.N, fs));
  // Three answers: "-" when the report has no verdict, else yes or no. The outer test asks whether
  // there is a value, the inner one reads it.
  AddSummaryLine(lines, "T_inside", report.TInside ? (*report.TInside ? "yes" : "no") : "-");
}

}  // namespace

void AddStudySummary(TStringList& lines, const TStudySettings& settings, const TStudyResult& result,
                     const TFormatSettings& fs) {
  const TStudyReport report = StudyReport(result);
  AddReplicationLines(lines, report, fs);
  AddSummaryLine(lines, "lambda", SummaryNumber(settings.Lambda, fs));
  AddSummaryLine(lines, "service_time", SummaryNumber(settings.MeanServiceMinutes, fs));
  AddSummaryLine(lines, "vehicles", std::to_string(settings.Vehicles));
  AddSummaryLine(lines, "replications", ReplicationsText(settings.Replications, report));
  AddSummaryLine(lines, "warmup", std::to_string(settings.Warmup));
  AddSummaryLine(lines, "confidence", SummaryNumber(settings.Confidence, fs));
  AddSummaryLine(lines, "seed", std::to_string(settings.Seed));
  if (report.Cancelled) AddSummaryLine(lines, "cancelled", "yes");
  AddEstimateLines(lines, report, fs);
}

// A null result means theory alone: the replication table, the run's settings and the estimates
// are left out, and the theory's method and steady state are printed in place of the estimates.
// The model's lines and the table of measures are written either way.
void AddStationSummary(TStringList& lines, const TStationStudySettings& settings, const TStationStudyResult* result,
                       const TTheory& theory, const TFormatSettings& fs) {
  const TStationModel& model = settings.Model;
  // Holds a report exactly when result is not null, which is why the block under the result test
  // below can dereference it without a test of its own.
  const std::optional<TStudyReport> report =
      result != nullptr ? std::optional(StudyReport(*result, theory)) : std::nullopt;
  if (report) AddReplicationLines(lines, *report, fs);
  AddSummaryLine(lines, "lambda", SummaryNumber(model.Lambda, fs));
  AddSummaryLine(lines, "service_time", SummaryNumber(model.MeanServiceMinutes, fs));
  if (result != nullptr) {
    AddSummaryLine(lines, "vehicles", std::to_string(settings.Vehicles));
    AddSummaryLine(lines, "replications", ReplicationsText(settings.Replications, *report));
    AddSummaryLine(lines, "warmup", std::to_string(settings.Warmup));
    AddSummaryLine(lines, "confidence", SummaryNumber(settings.Confidence, fs));
    AddSummaryLine(lines, "seed", std::to_string(settings.Seed));
  }
  AddSummaryLine(lines, "servers", std::to_string(model.Servers));
  AddSummaryLine(lines, "capacity", model.Capacity ? std::to_string(*model.Capacity) : "-");
  AddSummaryLine(lines, "service", LawText(model.Service));
  AddSummaryLine(lines, "arrivals", LawText(model.Arrivals));
  AddSummaryLine(lines, "patience", model.MeanPatienceMinutes ? SummaryNumber(*model.MeanPatienceMinutes, fs) : "-");
  if (report) {
    AddSummaryLine(lines, "draws", "continuous");
    if (report->Cancelled) AddSummaryLine(lines, "cancelled", "yes");
  }
  // Called with a null result as well, so MeasureReports has to accept one and fill the reports
  // from the theory.
  const auto reports = MeasureReports(result, theory);
  if (report) {
    AddEstimateLines(lines, *report, fs);
  } else {
    AddSummaryLine(lines, "method", theory.Method);
    AddSummaryLine(lines, "steady_state", theory.SteadyState ? "yes" : "no");
  }
  lines.Add("");
  AddMeasureLines(lines, reports, fs);
}

// Appends seven cells, each with its tab in front, so the line must already hold its first cell
// and needs no tab at its end. `share` picks the number format for the five values; an unset
// Inside prints "-", which differs from "no".
void AppendMeasureCells(std::string& line, const TMeasureReport& r, bool share, const TFormatSettings& fs) {
  for (const double x : {r.Estimate.Mean, r.Estimate.HalfWidth, r.Estimate.Lower, r.Estimate.Upper, r.Theory}) {
    line += '\t';
    line += SummaryValue(x, share, fs);
  }
  line += '\t';
  line += TheoryKindName(r.Kind);
  line += '\t';
  line += r.Inside ? (*r.Inside ? "yes" : "no") : "-";
}

void AddMeasureLine(TStringList& lines, std::string_view name, const TMeasureReport& r, bool share,
                    const TFormatSettings& fs) {
  std::string line(name);
  AppendMeasureCells(line, r, share, fs);
  lines.Add(line);
}

// The heading has eight columns: the name, written by AddMeasureLine, and the seven cells of
// AppendMeasureCells, in that order.
void AddMeasureLines(TStringList& lines, const TByStationMeasure<TMeasureReport>& reports, const TFormatSettings& fs) {
  lines.Add("measure\tmean\thalf_width\tlower\tupper\ttheory\ttheory_kind\tinside");
  for (std::size_t m = 0; m < reports.size(); ++m) {
    // One index picks the name, the report and the share test, so kStationMeasureNames and the
    // reports must follow the same order of measures.
    AddMeasureLine(lines, kStationMeasureNames[m], reports[m], IsStationShare(static_cast<int>(m)), fs);
  }
}

namespace {

// A relative precision keeps three significant digits however small.
std::string Relative(double x, const TFormatSettings& fs) {
  // The logarithm's floor is the place of the first significant digit, and two more follow it. For
  // 0.00123 the floor is -3, giving 5 decimals and 0.00123; for 0.05 it is -2, giving 4 and
  // 0.0500. Larger values still get 3 decimals, and 17 is the most. The value must be above zero
  // for the logarithm to be finite.
  const int decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(x))), 3, 17);
  char buffer[kMaxNumberText];
  return {buffer, FormatDecimals(buffer, x, decimals, fs)};
}

}  // namespace

// Every verdict other than Found reads as too short, so a new enum value would need its own text
// here.
const char* WarmupVerdictName(TWarmupVerdict v) { return v == TWarmupVerdict::Found ? "found" : "too short to tell"; }

// An empty summary adds nothing, not even the separating line. Otherwise each block appears only
// when its part of the report was used, so a reader must find these lines by name and not by
// position.
void AddOutputSummary(TStringList& lines, const TOutputSummary& s, const TFormatSettings& fs) {
  if (s.Empty()) return;
  const TStationOutputReport& r = s.Report;
  lines.Add("");
  if (s.FirstReplication != 1) AddSummaryLine(lines, "first_replication", std::to_string(s.FirstReplication));
  if (r.AutoWarmup) {
    AddSummaryLine(lines, "warmup_chosen", std::to_string(r.WarmupUsed));
    AddSummaryLine(lines, "warmup_verdict", WarmupVerdictName(r.Warmup.Verdict));
  }
  // Both tests are needed: the method says what was asked for, and Batches is dereferenced on each
  // line below.
  if (r.Method == TStationMethod::BatchMeans && r.Batches) {
    AddSummaryLine(lines, "method", "batch-means");
    AddSummaryLine(lines, "batches", std::to_string(r.Batches->Means.size()));
    AddSummaryLine(lines, "batch_size", std::to_string(r.Batches->BatchSize));
    AddSummaryLine(lines, "unused", std::to_string(r.Batches->Unused));
    AddSummaryLine(lines, "lag1", SummaryNumber(r.Batches->Lag1, fs));
    AddSummaryLine(lines, "lag1_warning", r.Batches->CorrelationTooHigh ? "yes" : "no");
  }
  // The report decides whether a precision is shown, but the number printed comes from the summary
  // itself. Relative is used because a small target could lose its digits at a fixed number of
  // decimals.
  if (r.Precision) {
    AddSummaryLine(lines, "precision", Relative(s.Precision, fs));
    AddSummaryLine(lines, "precision_reached", r.PrecisionReached ? "yes" : "no");
    AddSummaryLine(lines, "replications_used", std::to_string(r.ReplicationsUsed));
  }
}
