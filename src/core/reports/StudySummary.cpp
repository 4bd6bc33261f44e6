#include "core/reports/StudySummary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/reports/SummaryText.h"

void AddStudySummary(TStringList& lines, const TStudySettings& settings, const TStudyResult& result,
                     const TFormatSettings& fs) {
  lines.Add("replication\tseed\tvehicles\tmean\tmean_after_warmup");
  for (const TReplicationResult& r : result.Replications) {
    lines.Add(std::to_string(r.Replication) + '\t' + std::to_string(r.Seed) + '\t' + std::to_string(r.Vehicles) + '\t' +
              SummaryNumber(r.MeanTimeInSystem, fs) + '\t' + SummaryNumber(r.MeanAfterWarmup, fs));
  }
  lines.Add("");
  AddSummaryLine(lines, "lambda", SummaryNumber(settings.Lambda, fs));
  AddSummaryLine(lines, "service_time", SummaryNumber(settings.MeanServiceMinutes, fs));
  AddSummaryLine(lines, "vehicles", std::to_string(settings.Vehicles));
  AddSummaryLine(lines, "replications", std::to_string(settings.Replications));
  AddSummaryLine(lines, "warmup", std::to_string(settings.Warmup));
  AddSummaryLine(lines, "confidence", SummaryNumber(settings.Confidence, fs));
  AddSummaryLine(lines, "seed", std::to_string(settings.Seed));
  if (result.Cancelled) {
    AddSummaryLine(lines, "cancelled", "yes");
    return;
  }
  const TStudyEstimate& e = result.Estimate;
  AddSummaryLine(lines, "mean", SummaryNumber(e.Mean, fs));
  AddSummaryLine(lines, "half_width", SummaryNumber(e.HalfWidth, fs));
  AddSummaryLine(lines, "lower", SummaryNumber(e.Lower, fs));
  AddSummaryLine(lines, "upper", SummaryNumber(e.Upper, fs));
  AddSummaryLine(lines, "T", SummaryNumber(e.Theory.T, fs));
  AddSummaryLine(lines, "rho", SummaryNumber(e.Theory.Rho, fs));
  AddSummaryLine(lines, "N", SummaryNumber(e.Theory.N, fs));
  const bool meaningful = e.SteadyState && !std::isnan(e.HalfWidth);
  AddSummaryLine(lines, "T_inside", meaningful ? (e.Covers ? "yes" : "no") : "-");
}

void AddStationSummary(TStringList& lines, const TStationStudySettings& settings, const TStationStudyResult* result,
                       const TTheory& theory, const TFormatSettings& fs) {
  const TStationModel& model = settings.Model;
  if (result != nullptr) {
    lines.Add("replication\tseed\tvehicles\tmean\tmean_after_warmup");
    for (const TStationReplication& r : result->Replications) {
      lines.Add(std::to_string(r.Replication) + '\t' + std::to_string(r.Seed) + '\t' + std::to_string(r.Vehicles) +
                '\t' + SummaryNumber(r.MeanTimeInSystem, fs) + '\t' +
                SummaryNumber(r.Measures[static_cast<std::size_t>(MeasureIndex(TMeasure::W))], fs));
    }
    lines.Add("");
  }
  AddSummaryLine(lines, "lambda", SummaryNumber(model.Lambda, fs));
  AddSummaryLine(lines, "service_time", SummaryNumber(model.MeanServiceMinutes, fs));
  if (result != nullptr) {
    AddSummaryLine(lines, "vehicles", std::to_string(settings.Vehicles));
    AddSummaryLine(lines, "replications", std::to_string(settings.Replications));
    AddSummaryLine(lines, "warmup", std::to_string(settings.Warmup));
    AddSummaryLine(lines, "confidence", SummaryNumber(settings.Confidence, fs));
    AddSummaryLine(lines, "seed", std::to_string(settings.Seed));
  }
  AddSummaryLine(lines, "servers", std::to_string(model.Servers));
  AddSummaryLine(lines, "capacity", model.Capacity ? std::to_string(*model.Capacity) : "-");
  AddSummaryLine(lines, "service", LawText(model.Service));
  AddSummaryLine(lines, "arrivals", LawText(model.Arrivals));
  AddSummaryLine(lines, "patience", model.MeanPatienceMinutes ? SummaryNumber(*model.MeanPatienceMinutes, fs) : "-");
  if (result != nullptr) {
    AddSummaryLine(lines, "draws", "continuous");
    if (result->Cancelled) {
      AddSummaryLine(lines, "cancelled", "yes");
      return;
    }
  }
  const auto reports = MeasureReports(result, theory);
  const auto index = [](TMeasure m) { return static_cast<std::size_t>(MeasureIndex(m)); };
  if (result != nullptr) {
    const TMeasureReport& w = reports[index(TMeasure::W)];
    AddSummaryLine(lines, "mean", SummaryNumber(w.Estimate.Mean, fs));
    AddSummaryLine(lines, "half_width", SummaryNumber(w.Estimate.HalfWidth, fs));
    AddSummaryLine(lines, "lower", SummaryNumber(w.Estimate.Lower, fs));
    AddSummaryLine(lines, "upper", SummaryNumber(w.Estimate.Upper, fs));
    AddSummaryLine(lines, "T", SummaryNumber(w.Theory, fs));
    AddSummaryLine(lines, "rho", SummaryNumber(reports[index(TMeasure::Rho)].Theory, fs));
    AddSummaryLine(lines, "N", SummaryNumber(reports[index(TMeasure::L)].Theory, fs));
    AddSummaryLine(lines, "T_inside", w.Inside ? (*w.Inside ? "yes" : "no") : "-");
  } else {
    AddSummaryLine(lines, "method", theory.Method);
    AddSummaryLine(lines, "steady_state", theory.SteadyState ? "yes" : "no");
  }
  lines.Add("");
  AddMeasureLines(lines, reports, fs);
}

void AddMeasureLine(TStringList& lines, std::string_view name, const TMeasureReport& r, bool share,
                    const TFormatSettings& fs) {
  std::string line(name);
  for (const double x : {r.Estimate.Mean, r.Estimate.HalfWidth, r.Estimate.Lower, r.Estimate.Upper, r.Theory}) {
    line += '\t';
    line += SummaryValue(x, share, fs);
  }
  line += '\t';
  line += TheoryKindName(r.Kind);
  line += '\t';
  line += r.Inside ? (*r.Inside ? "yes" : "no") : "-";
  lines.Add(line);
}

void AddMeasureLines(TStringList& lines, const std::array<TMeasureReport, kStationMeasureCount>& reports,
                     const TFormatSettings& fs) {
  lines.Add("measure\tmean\thalf_width\tlower\tupper\ttheory\ttheory_kind\tinside");
  for (std::size_t m = 0; m < reports.size(); ++m) {
    AddMeasureLine(lines, kStationMeasureNames[m], reports[m], IsStationShare(static_cast<int>(m)), fs);
  }
}

namespace {

// A relative precision keeps three significant digits however small.
std::string Relative(double x, const TFormatSettings& fs) {
  const int decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(x))), 3, 17);
  char buffer[kMaxNumberText];
  return {buffer, FormatDecimals(buffer, x, decimals, fs)};
}

}  // namespace

const char* WarmupVerdictName(TWarmupVerdict v) { return v == TWarmupVerdict::Found ? "found" : "too short to tell"; }

void AddOutputSummary(TStringList& lines, const TOutputSummary& s, const TFormatSettings& fs) {
  if (s.Empty()) return;
  const TStationOutputReport& r = s.Report;
  lines.Add("");
  if (s.FirstReplication != 1) AddSummaryLine(lines, "first_replication", std::to_string(s.FirstReplication));
  if (r.AutoWarmup) {
    AddSummaryLine(lines, "warmup_chosen", std::to_string(r.WarmupUsed));
    AddSummaryLine(lines, "warmup_verdict", WarmupVerdictName(r.Warmup.Verdict));
  }
  if (r.Method == TStationMethod::BatchMeans && r.Batches) {
    AddSummaryLine(lines, "method", "batch-means");
    AddSummaryLine(lines, "batches", std::to_string(r.Batches->Means.size()));
    AddSummaryLine(lines, "batch_size", std::to_string(r.Batches->BatchSize));
    AddSummaryLine(lines, "unused", std::to_string(r.Batches->Unused));
    AddSummaryLine(lines, "lag1", SummaryNumber(r.Batches->Lag1, fs));
    AddSummaryLine(lines, "lag1_warning", r.Batches->CorrelationTooHigh ? "yes" : "no");
  }
  if (r.Precision) {
    AddSummaryLine(lines, "precision", Relative(s.Precision, fs));
    AddSummaryLine(lines, "precision_reached", r.PrecisionReached ? "yes" : "no");
    AddSummaryLine(lines, "replications_used", std::to_string(r.ReplicationsUsed));
  }
}
