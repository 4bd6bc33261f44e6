/*
 * Appends a sweep or a sizing to a string list as "name value" lines and measure blocks. Both
 * entry points begin with the lines peculiar to their question, add the shared study settings
 * through one helper, then write one block per point or row, and end with a cancelled line if the
 * run was stopped. Results are only formatted here, so the order of the calls is the order of the
 * lines.
 */
#include "core/reports/SweepSummary.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/reports/StudySummary.h"
#include "core/reports/SummaryText.h"

namespace {

std::string YesNo(bool b) { return b ? "yes" : "no"; }

// The study's settings but λ (or the servers).
void AddStudySettings(TStringList& lines, const TStationStudySettings& s, bool servers, const TFormatSettings& fs) {
  const TStationModel& model = s.Model;
  AddSummaryLine(lines, "service_time", SummaryNumber(model.MeanServiceMinutes, fs));
  AddSummaryLine(lines, "vehicles", std::to_string(s.Vehicles));
  AddSummaryLine(lines, "replications", std::to_string(s.Replications));
  AddSummaryLine(lines, "warmup", std::to_string(s.Warmup));
  AddSummaryLine(lines, "confidence", SummaryNumber(s.Confidence, fs));
  AddSummaryLine(lines, "seed", std::to_string(s.Seed));
  // A sweep keeps one number of servers for all its points; a sizing passes false, since each of
  // its rows names its own.
  if (servers) AddSummaryLine(lines, "servers", std::to_string(model.Servers));
  // The test is for presence, not value: a capacity of 0 is written as 0, and "-" stands only for
  // an unset one.
  AddSummaryLine(lines, "capacity", model.Capacity ? std::to_string(*model.Capacity) : "-");
  AddSummaryLine(lines, "service", LawText(model.Service));
  AddSummaryLine(lines, "arrivals", LawText(model.Arrivals));
  AddSummaryLine(lines, "patience", model.MeanPatienceMinutes ? SummaryNumber(*model.MeanPatienceMinutes, fs) : "-");
  AddSummaryLine(lines, "draws", "continuous");
}

}  // namespace

void AddSweepSummary(TStringList& lines, const TSweepSettings& settings, const TSweepResult& result,
                     const TFormatSettings& fs) {
  AddSummaryLine(lines, "lambda_from", SummaryNumber(settings.From, fs));
  AddSummaryLine(lines, "lambda_to", SummaryNumber(settings.To, fs));
  AddSummaryLine(lines, "points", std::to_string(settings.Points));
  AddStudySettings(lines, settings.Study, true, fs);
  for (const TSweepPoint& p : result.Points) {
    lines.Add("");
    // Index counts from 0, so the point with Index 0 is written as 1.
    AddSummaryLine(lines, "point", std::to_string(p.Index + 1));
    AddSummaryLine(lines, "lambda", SummaryNumber(p.Lambda, fs));
    AddSummaryLine(lines, "rho", SummaryShare(p.Rho, fs));
    AddSummaryLine(lines, "steady_state", YesNo(!p.Growing));
    AddSummaryLine(lines, "method", p.Theory.Method);
    // The empty line parts the "name value" lines from the measure table, which brings its own
    // header line.
    lines.Add("");
    AddMeasureLines(lines, p.Measures, fs);
  }
  if (result.Cancelled) {
    lines.Add("");
    AddSummaryLine(lines, "cancelled", "yes");
  }
}

void AddSizingSummary(TStringList& lines, const TSizingSettings& settings, const TSizingResult& result,
                      const TFormatSettings& fs) {
  AddSummaryLine(lines, "target", SizingTargetText(settings.Target, fs));
  AddSummaryLine(lines, "servers_theory",
                 SizingAnswerText(result.TheoryVerdict, result.ServersTheory, result.MostServers));
  AddSummaryLine(lines, "servers_simulation",
                 SizingAnswerText(result.SimulationVerdict, result.ServersSimulation, result.MostServers));
  // This line exists for one verdict only, so the lines below it shift by one: look them up by
  // name, not by position.
  if (result.SimulationVerdict == TSizingVerdict::Unverifiable) {
    AddSummaryLine(lines, "vehicles_needed", result.VehiclesNeeded ? std::to_string(*result.VehiclesNeeded) : "-");
  }
  AddSummaryLine(lines, "max_servers", std::to_string(settings.MaxServers));
  // The settings helper leaves λ out because a sweep gives it per point; a sizing has a single λ
  // and writes it once here.
  AddSummaryLine(lines, "lambda", SummaryNumber(settings.Study.Model.Lambda, fs));
  AddStudySettings(lines, settings.Study, false, fs);
  for (const TSizingRow& row : result.Rows) {
    lines.Add("");
    AddSummaryLine(lines, "servers", std::to_string(row.Servers));
    AddSummaryLine(lines, "steady_state", YesNo(!row.Growing));
    AddSummaryLine(lines, "meets_theory", YesNo(row.MeetsTheory));
    AddSummaryLine(lines, "meets_simulation", YesNo(row.MeetsSimulation));
    lines.Add("");
    AddMeasureLines(lines, row.Measures, fs);
    // Follows the block without an empty line, so that it reads as the table's last row; `true`
    // has it written as a share.
    if (settings.Target.Measure == TSizingMeasure::PWaitOver)
      AddMeasureLine(lines, "P_wait_over", row.WaitOver, true, fs);
  }
  if (result.Cancelled) {
    lines.Add("");
    AddSummaryLine(lines, "cancelled", "yes");
  }
}
