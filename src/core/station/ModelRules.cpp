#include "core/station/ModelRules.h"

#include <cmath>

namespace {

bool Positive(double x) { return x > 0.0 && std::isfinite(x); }

}  // namespace

std::optional<TSettingsProblem> LawProblem(const TLaw& law, TSettingsField field) {
  switch (law.Kind) {
    case TLawKind::Exponential:
    case TLawKind::Deterministic:
      return std::nullopt;
    case TLawKind::Erlang:
      if (law.Shape < 1.0 || law.Shape != std::floor(law.Shape) || law.Shape > 1e6) {
        return TSettingsProblem{field, TSettingsRule::Integer, 1.0, 1e6};
      }
      return std::nullopt;
    case TLawKind::Gamma:
    case TLawKind::Lognormal:
    case TLawKind::Uniform:
      break;
  }
  if (!Positive(law.Shape)) return TSettingsProblem{field, TSettingsRule::Positive};
  if (law.Kind == TLawKind::Uniform && law.Shape * law.Shape * 3.0 > 1.0) {
    return TSettingsProblem{field, TSettingsRule::AtMost, 0.0, 1.0 / std::sqrt(3.0)};
  }
  return std::nullopt;
}

TSettingsProblems StationModelProblems(const TStationModel& m) {
  using F = TSettingsField;
  using R = TSettingsRule;
  TSettingsProblems p;
  if (!Positive(m.Lambda)) p.push_back({F::Lambda, R::Positive});
  if (!Positive(m.MeanServiceMinutes)) p.push_back({F::MeanServiceMinutes, R::Positive});
  if (m.Servers < 1) p.push_back({F::Servers, R::AtLeast, 1.0});
  if (m.Capacity && *m.Capacity < m.Servers) {
    p.push_back({F::Capacity, R::AtLeast, static_cast<double>(m.Servers), 0.0, F::Servers});
  }
  if (const auto law = LawProblem(m.Service, F::ServiceShape)) p.push_back(*law);
  if (const auto law = LawProblem(m.Arrivals, F::ArrivalShape)) p.push_back(*law);
  if (m.MeanPatienceMinutes && !Positive(*m.MeanPatienceMinutes)) p.push_back({F::MeanPatienceMinutes, R::Positive});
  return p;
}
