/*
 * Turns broken settings rules into a list of problems, where an empty list means the settings
 * passed. The checks build on each other: the output, sweep and sizing functions include
 * StationStudyProblems, which itself starts from the model's rules and adds the shared run rules.
 * Order matters, because callers that throw report the first entry, so the place of a new check
 * decides which message wins.
 */
#include "core/studies/StudyRules.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/station/ModelRules.h"
#include "core/statistics/OutputAnalysis.h"

namespace {

using F = TSettingsField;
using R = TSettingsRule;

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

// Limits travel in a problem as doubles, so counts above 2^53 may be rounded in the message; the
// checks themselves compare integers.
double Real(std::int64_t x) { return static_cast<double>(x); }

// The rules both engines' studies share.
void AddRunRules(TSettingsProblems& p, std::int64_t replications, std::int32_t vehicles, std::int32_t warmup,
                 double confidence, int threads) {
  if (replications < 1) p.push_back({F::Replications, R::AtLeast, 1.0});
  if (vehicles < 1) p.push_back({F::Vehicles, R::AtLeast, 1.0});
  // With 100 vehicles a warm-up of 0 to 99 passes. The last entry names the field the bound
  // depends on.
  if (warmup < 0 || warmup >= vehicles) p.push_back({F::Warmup, R::InRange, 0.0, Real(vehicles) - 1.0, F::Vehicles});
  // Written as a negated range so that NaN, which fails each comparison, is reported too.
  if (!(confidence > 0.0 && confidence < 1.0)) p.push_back({F::Confidence, R::Between, 0.0, 1.0});
  if (threads < 0) p.push_back({F::Threads, R::NotNegative});
}

// Replications times vehicles must be countable.
void AddTotalRule(TSettingsProblems& p, std::int64_t replications, std::int32_t vehicles) {
  // Dividing the maximum avoids the overflow that multiplying could cause: 1000 vehicles allow at
  // most 9223372036854775 replications. The tests for at least 1 come first, to keep the division
  // from meeting zero.
  if (replications >= 1 && vehicles >= 1 && replications > kMost / vehicles) {
    p.push_back({F::Replications, R::AtMost, 0.0, Real(kMost / vehicles), F::Vehicles});
  }
}

// λ's and the service time's ranges, then the run's span (ModelRules.h).
void AddWindowModelRules(TSettingsProblems& p, const TStudySettings& s) {
  // A default station model carries the window's λ and service time, so both engines obey the same
  // range and span rules.
  TStationModel m;
  m.Lambda = s.Lambda;
  m.MeanServiceMinutes = s.MeanServiceMinutes;
  for (const TSettingsProblem& q : StationModelProblems(m)) p.push_back(q);
  if (const auto span = SpanProblem(m, s.Vehicles)) p.push_back(*span);
}

}  // namespace

TSettingsProblems StudyProblems(const TStudySettings& s) {
  TSettingsProblems p;
  AddWindowModelRules(p, s);
  AddRunRules(p, s.Replications, s.Vehicles, s.Warmup, s.Confidence, s.Threads);
  AddTotalRule(p, s.Replications, s.Vehicles);
  return p;
}

TSettingsProblems StationStudyProblems(const TStationStudySettings& s) {
  TSettingsProblems p = StationModelProblems(s.Model);
  if (const auto span = SpanProblem(s.Model, s.Vehicles)) p.push_back(*span);
  AddRunRules(p, s.Replications, s.Vehicles, s.Warmup, s.Confidence, s.Threads);
  if (s.WaitOverMinutes && !(*s.WaitOverMinutes >= 0.0)) p.push_back({F::WaitOverMinutes, R::NotNegative});
  // The sum FirstReplication + Replications must fit in 64 bits, so it is tested by subtraction. A
  // negative count would overflow that subtraction; it is skipped here because AddRunRules reports
  // it.
  if (s.FirstReplication < 1 || (s.Replications >= 0 && s.FirstReplication > kMost - s.Replications)) {
    p.push_back({F::FirstReplication, R::InRange, 1.0, Real(kMost - std::max<std::int64_t>(s.Replications, 0))});
  }
  AddTotalRule(p, s.Replications, s.Vehicles);
  return p;
}

TSettingsProblems StationOutputProblems(const TStationStudySettings& s, const TStationOutputSettings& o) {
  TSettingsProblems p = StationStudyProblems(s);
  // A share of W's mean: 0 for none, at most 1 (a half-width as large as
  // the mean).
  if (!(o.Precision >= 0.0 && o.Precision <= 1.0)) p.push_back({F::Precision, R::InRange, 0.0, 1.0});
  if (o.Method == TStationMethod::BatchMeans) {
    if (o.Precision > 0.0) p.push_back({F::Precision, R::Unset, 0.0, 0.0, F::Method});
    if (s.Replications != 1) p.push_back({F::Replications, R::Equals, 1.0, 1.0, F::Method});
    // With an automatic warm-up its K is not known yet: the run checks again.
    const std::int64_t after = std::int64_t{s.Vehicles} - (o.AutoWarmup ? 0 : s.Warmup);
    // With 1000 vehicles and a given warm-up of 200, 800 remain to be batched. A vehicle count
    // below 1 already has its own problem.
    if (s.Vehicles >= 1 && after < kMinimumBatches) {
      p.push_back({F::Vehicles, R::AtLeast, Real(kMinimumBatches), 0.0, F::Method});
    }
  } else if (o.Precision > 0.0) {
    // A single replication leaves no degrees of freedom for a half-width, so there would be
    // nothing to compare with the precision.
    if (s.Replications < 2) p.push_back({F::Replications, R::AtLeast, 2.0, 0.0, F::Precision});
    if (s.Replications >= 1 && o.MaxReplications < s.Replications) {
      p.push_back({F::MaxReplications, R::AtLeast, Real(s.Replications), 0.0, F::Replications});
    }
  }
  return p;
}

TSettingsProblems SweepProblems(const TSweepSettings& s) {
  TSettingsProblems p;
  const auto outside = [](double x) { return !(x >= kLeastRate && x <= kMostRate); };
  if (outside(s.From)) p.push_back({F::SweepFrom, R::InRange, kLeastRate, kMostRate});
  if (outside(s.To)) p.push_back({F::SweepTo, R::InRange, kLeastRate, kMostRate});
  if (s.Points < 1) p.push_back({F::SweepPoints, R::AtLeast, 1.0});
  // The slower end makes the longer runs: the span's rule is its.
  const bool fromSlower = !(s.To < s.From);
  // One study at the slower end stands for all points. From 30 to 10, To is slower, so λ = 10 is
  // checked and a remaining λ problem is filed under SweepTo. Equal ends use From.
  TStationStudySettings study = s.Study;
  study.Model.Lambda = fromSlower ? s.From : s.To;
  for (TSettingsProblem q : StationStudyProblems(study)) {
    if (q.Field == F::Lambda) {
      // Out of range is told above.
      if (q.Rule == R::InRange) continue;
      q.Field = fromSlower ? F::SweepFrom : F::SweepTo;
    }
    p.push_back(q);
  }
  return p;
}

TSettingsProblems SizingTargetProblems(const TSizingTarget& t) {
  TSettingsProblems p;
  // WaitMinutes is checked for PWaitOver alone; with another measure its value is ignored here.
  if (t.Measure == TSizingMeasure::PWaitOver && !(t.WaitMinutes >= 0.0 && t.WaitMinutes <= kMostMinutes)) {
    p.push_back({F::TargetWaitMinutes, R::InRange, 0.0, kMostMinutes});
  }
  // A share up to 1; a time as long as the longest mean time; a queue as
  // long as vehicles can be counted.
  const double most = IsShareTarget(t.Measure) ? 1.0
                      : t.Measure == TSizingMeasure::LqP95
                          ? static_cast<double>(std::numeric_limits<std::int32_t>::max())
                          : kMostMinutes;
  if (!(t.Limit >= 0.0 && t.Limit <= most)) p.push_back({F::TargetLimit, R::InRange, 0.0, most});
  return p;
}

TSettingsProblems SizingProblems(const TSizingSettings& s) {
  TSettingsProblems p;
  if (s.MaxServers < 1) p.push_back({F::MaxServers, R::AtLeast, 1.0});
  if (s.MaxServers > kMostServers) p.push_back({F::MaxServers, R::AtMost, 1.0, static_cast<double>(kMostServers)});
  for (const TSettingsProblem& q : SizingTargetProblems(s.Target)) p.push_back(q);
  TStationStudySettings study = s.Study;
  // The study's own server count is replaced before the check, so a bad value there raises no
  // problem.
  study.Model.Servers = 1;
  for (const TSettingsProblem& q : StationStudyProblems(study)) p.push_back(q);
  return p;
}
