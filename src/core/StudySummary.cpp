#include "core/StudySummary.h"

#include <cmath>
#include <string>

namespace {

std::string Number(double x, const TFormatSettings& fs) {
  char buffer[kMaxNumberText];
  return {buffer, FormatDecimals(buffer, x, 3, fs)};
}

void Add(TStringList& lines, std::string_view name, const std::string& value) {
  std::string line(name);
  line += '\t';
  line += value;
  lines.Add(line);
}

}  // namespace

void AddStudySummary(TStringList& lines, const TStudySettings& settings, const TStudyResult& result,
                     const TFormatSettings& fs) {
  lines.Add("replication\tseed\tvehicles\tmean\tmean_after_warmup");
  for (const TReplicationResult& r : result.Replications) {
    lines.Add(std::to_string(r.Replication) + '\t' + std::to_string(r.Seed) + '\t' + std::to_string(r.Vehicles) + '\t' +
              Number(r.MeanTimeInSystem, fs) + '\t' + Number(r.MeanAfterWarmup, fs));
  }
  lines.Add("");
  Add(lines, "lambda", Number(settings.Lambda, fs));
  Add(lines, "service_time", Number(settings.MeanServiceMinutes, fs));
  Add(lines, "vehicles", std::to_string(settings.Vehicles));
  Add(lines, "replications", std::to_string(settings.Replications));
  Add(lines, "warmup", std::to_string(settings.Warmup));
  Add(lines, "confidence", Number(settings.Confidence, fs));
  Add(lines, "seed", std::to_string(settings.Seed));
  if (result.Cancelled) {
    Add(lines, "cancelled", "yes");
    return;
  }
  const TStudyEstimate& e = result.Estimate;
  Add(lines, "mean", Number(e.Mean, fs));
  Add(lines, "half_width", Number(e.HalfWidth, fs));
  Add(lines, "lower", Number(e.Lower, fs));
  Add(lines, "upper", Number(e.Upper, fs));
  Add(lines, "T", Number(e.Theory.T, fs));
  Add(lines, "rho", Number(e.Theory.Rho, fs));
  Add(lines, "N", Number(e.Theory.N, fs));
  const bool meaningful = e.SteadyState && !std::isnan(e.HalfWidth);
  Add(lines, "T_inside", meaningful ? (e.Covers ? "yes" : "no") : "-");
}
