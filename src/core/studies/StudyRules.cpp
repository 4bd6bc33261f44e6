#include "core/studies/StudyRules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/station/ModelRules.h"
#include "core/statistics/OutputAnalysis.h"

namespace {

using F = TSettingsField;
using R = TSettingsRule;

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

double Real(std::int64_t x) { return static_cast<double>(x); }

// The rules both engines' studies share.
void AddRunRules(TSettingsProblems& p, std::int64_t replications, std::int32_t vehicles, std::int32_t warmup,
                 double confidence, int threads) {
  if (replications < 1) p.push_back({F::Replications, R::AtLeast, 1.0});
  if (vehicles < 1) p.push_back({F::Vehicles, R::AtLeast, 1.0});
  if (warmup < 0 || warmup >= vehicles) p.push_back({F::Warmup, R::InRange, 0.0, Real(vehicles) - 1.0, F::Vehicles});
  if (!(confidence > 0.0 && confidence < 1.0)) p.push_back({F::Confidence, R::Between, 0.0, 1.0});
  if (threads < 0) p.push_back({F::Threads, R::NotNegative});
}

// Replications times vehicles must be countable.
void AddTotalRule(TSettingsProblems& p, std::int64_t replications, std::int32_t vehicles) {
  if (replications >= 1 && vehicles >= 1 && replications > kMost / vehicles) {
    p.push_back({F::Replications, R::AtMost, 0.0, Real(kMost / vehicles), F::Vehicles});
  }
}

}  // namespace

TSettingsProblems StudyProblems(const TStudySettings& s) {
  TSettingsProblems p;
  AddRunRules(p, s.Replications, s.Vehicles, s.Warmup, s.Confidence, s.Threads);
  AddTotalRule(p, s.Replications, s.Vehicles);
  return p;
}

TSettingsProblems StationStudyProblems(const TStationStudySettings& s) {
  TSettingsProblems p = StationModelProblems(s.Model);
  AddRunRules(p, s.Replications, s.Vehicles, s.Warmup, s.Confidence, s.Threads);
  if (s.WaitOverMinutes && !(*s.WaitOverMinutes >= 0.0)) p.push_back({F::WaitOverMinutes, R::NotNegative});
  if (s.FirstReplication < 1 || (s.Replications >= 0 && s.FirstReplication > kMost - s.Replications)) {
    p.push_back({F::FirstReplication, R::InRange, 1.0, Real(kMost - std::max<std::int64_t>(s.Replications, 0))});
  }
  AddTotalRule(p, s.Replications, s.Vehicles);
  return p;
}

TSettingsProblems StationOutputProblems(const TStationStudySettings& s, const TStationOutputSettings& o) {
  TSettingsProblems p = StationStudyProblems(s);
  if (std::isnan(o.Precision) || o.Precision < 0.0 || std::isinf(o.Precision)) {
    p.push_back({F::Precision, R::NotNegative});
  }
  if (o.Method == TStationMethod::BatchMeans) {
    if (o.Precision > 0.0) p.push_back({F::Precision, R::Unset, 0.0, 0.0, F::Method});
    if (s.Replications != 1) p.push_back({F::Replications, R::Equals, 1.0, 1.0, F::Method});
    // With an automatic warm-up its K is not known yet: the run checks again.
    const std::int64_t after = std::int64_t{s.Vehicles} - (o.AutoWarmup ? 0 : s.Warmup);
    if (s.Vehicles >= 1 && after < kMinimumBatches) {
      p.push_back({F::Vehicles, R::AtLeast, Real(kMinimumBatches), 0.0, F::Method});
    }
  } else if (o.Precision > 0.0) {
    if (s.Replications < 2) p.push_back({F::Replications, R::AtLeast, 2.0, 0.0, F::Precision});
    if (s.Replications >= 1 && o.MaxReplications < s.Replications) {
      p.push_back({F::MaxReplications, R::AtLeast, Real(s.Replications), 0.0, F::Replications});
    }
  }
  return p;
}

TSettingsProblems SweepProblems(const TSweepSettings& s) {
  TSettingsProblems p;
  const auto positive = [](double x) { return x > 0.0 && std::isfinite(x); };
  if (!positive(s.From)) p.push_back({F::SweepFrom, R::Positive});
  if (!positive(s.To)) p.push_back({F::SweepTo, R::Positive});
  if (s.Points < 1) p.push_back({F::SweepPoints, R::AtLeast, 1.0});
  TStationStudySettings study = s.Study;
  study.Model.Lambda = s.From;
  for (const TSettingsProblem& q : StationStudyProblems(study)) {
    // A λ not positive is the range's problem, told above.
    if (q.Field != F::Lambda) p.push_back(q);
  }
  return p;
}

TSettingsProblems SizingTargetProblems(const TSizingTarget& t) {
  TSettingsProblems p;
  if (t.Measure == TSizingMeasure::PWaitOver && !(t.WaitMinutes >= 0.0 && std::isfinite(t.WaitMinutes))) {
    p.push_back({F::TargetWaitMinutes, R::NotNegative});
  }
  const bool share = IsShareTarget(t.Measure);
  if (share && !(t.Limit >= 0.0 && t.Limit <= 1.0)) {
    p.push_back({F::TargetLimit, R::InRange, 0.0, 1.0});
  } else if (!share && !(t.Limit >= 0.0 && std::isfinite(t.Limit))) {
    p.push_back({F::TargetLimit, R::NotNegative});
  }
  return p;
}

TSettingsProblems SizingProblems(const TSizingSettings& s) {
  TSettingsProblems p;
  if (s.MaxServers < 1) p.push_back({F::MaxServers, R::AtLeast, 1.0});
  for (const TSettingsProblem& q : SizingTargetProblems(s.Target)) p.push_back(q);
  TStationStudySettings study = s.Study;
  study.Model.Servers = 1;
  for (const TSettingsProblem& q : StationStudyProblems(study)) p.push_back(q);
  return p;
}
