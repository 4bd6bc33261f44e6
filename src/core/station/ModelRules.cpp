/*
 * Checks a station model's settings and returns what breaks the rules as data: the field, the rule
 * and its bounds. StationModelProblems gathers the problems of the separate settings, while
 * SpanProblem weighs λ against the number of vehicles and says nothing until the values it
 * computes with are in range.
 */
#include "core/station/ModelRules.h"

#include <algorithm>
#include <cmath>

namespace {

using F = TSettingsField;
using R = TSettingsRule;

bool Positive(double x) { return x > 0.0 && std::isfinite(x); }
// NaN fails both comparisons, so it counts as outside.
bool Within(double x, double low, double high) { return x >= low && x <= high; }

// Up to the next number of two significant digits, so that the bound the
// message states is the one the rule applies.
double TwoDigitsUp(double x) {
  // The unit is the place of the second digit: for 1234 it is 100, and 12.34 rounds up to 13,
  // giving 1300. Needs x > 0 for the logarithm.
  const double unit = std::pow(10.0, std::floor(std::log10(x)) - 1.0);
  // Less a hair, so that 6e-5 stays 6e-5 whatever its last bit.
  return std::ceil(x / unit - 1e-9) * unit;
}

}  // namespace

std::optional<TSettingsProblem> LawProblem(const TLaw& law, TSettingsField field) {
  switch (law.Kind) {
    case TLawKind::Exponential:
    case TLawKind::Deterministic:
      return std::nullopt;
    case TLawKind::Erlang:
      // NaN slips through both range tests but differs from its own floor, so it is refused too.
      if (law.Shape < 1.0 || law.Shape != std::floor(law.Shape) || law.Shape > 1e6) {
        return TSettingsProblem{field, R::Integer, 1.0, 1e6};
      }
      return std::nullopt;
    case TLawKind::Gamma:
    case TLawKind::Lognormal:
    case TLawKind::Uniform:
      break;
  }
  if (!Positive(law.Shape)) return TSettingsProblem{field, R::Positive, 0.0, kMostCv};
  // A uniform law spans mean × (1 ± √3 cv), which dips below zero once 3 cv² > 1: 0.5 gives 0.75
  // and passes, 0.6 gives 1.08 and fails.
  if (law.Kind == TLawKind::Uniform && law.Shape * law.Shape * 3.0 > 1.0) {
    return TSettingsProblem{field, R::AtMost, 0.0, 1.0 / std::sqrt(3.0)};
  }
  if (law.Shape > kMostCv) return TSettingsProblem{field, R::AtMost, 0.0, kMostCv};
  return std::nullopt;
}

TSettingsProblems StationModelProblems(const TStationModel& m) {
  TSettingsProblems p;
  if (!Within(m.Lambda, kLeastRate, kMostRate)) p.push_back({F::Lambda, R::InRange, kLeastRate, kMostRate});
  if (!Within(m.MeanServiceMinutes, kLeastMinutes, kMostMinutes)) {
    p.push_back({F::MeanServiceMinutes, R::InRange, kLeastMinutes, kMostMinutes});
  }
  if (m.Servers < 1) p.push_back({F::Servers, R::AtLeast, 1.0});
  if (m.Servers > kMostServers) p.push_back({F::Servers, R::AtMost, 1.0, static_cast<double>(kMostServers)});
  if (m.Capacity && *m.Capacity < m.Servers) {
    p.push_back({F::Capacity, R::AtLeast, static_cast<double>(m.Servers), 0.0, F::Servers});
  }
  if (const auto law = LawProblem(m.Service, F::ServiceShape)) p.push_back(*law);
  if (const auto law = LawProblem(m.Arrivals, F::ArrivalShape)) p.push_back(*law);
  if (m.MeanPatienceMinutes && !Within(*m.MeanPatienceMinutes, kLeastMinutes, kMostMinutes)) {
    p.push_back({F::MeanPatienceMinutes, R::InRange, kLeastMinutes, kMostMinutes});
  }
  return p;
}

double LeastLambdaForSpan(const TStationModel& m, std::int64_t vehicles) {
  const double shortest = std::min(m.MeanServiceMinutes, m.MeanPatienceMinutes.value_or(m.MeanServiceMinutes));
  // The arrivals last about vehicles × 60 / λ minutes; holding that to kMostSpan times the
  // shortest mean time and solving for λ gives this bound.
  return TwoDigitsUp(static_cast<double>(vehicles) * 60.0 / (kMostSpan * shortest));
}

std::optional<TSettingsProblem> SpanProblem(const TStationModel& m, std::int64_t vehicles) {
  const bool inRanges = Within(m.Lambda, kLeastRate, kMostRate) &&
                        Within(m.MeanServiceMinutes, kLeastMinutes, kMostMinutes) &&
                        (!m.MeanPatienceMinutes || Within(*m.MeanPatienceMinutes, kLeastMinutes, kMostMinutes));
  // Zero vehicles would put a zero into the logarithm behind the bound, and settings out of range
  // are already reported by StationModelProblems.
  if (!inRanges || vehicles < 1) return std::nullopt;
  const double least = LeastLambdaForSpan(m, vehicles);
  if (m.Lambda >= least) return std::nullopt;
  return TSettingsProblem{F::Lambda, R::AtLeast, least, 0.0, F::Vehicles};
}
