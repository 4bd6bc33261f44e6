#include "core/station/StationModel.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/station/ModelRules.h"

namespace {

// A plain C-locale number after the colon: the law's text is a token of a
// command line or a saved summary, not a number typed in the window.
double ShapeNumber(std::string_view text, std::string_view law) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    throw std::invalid_argument("not a number after " + std::string(law) + ": '" + std::string(text) + "'");
  }
  return value;
}

}  // namespace

double TLaw::Cv2() const {
  switch (Kind) {
    case TLawKind::Exponential:
      return 1.0;
    case TLawKind::Deterministic:
      return 0.0;
    case TLawKind::Erlang:
      return 1.0 / Shape;
    case TLawKind::Gamma:
    case TLawKind::Lognormal:
    case TLawKind::Uniform:
      return Shape * Shape;
  }
  return 1.0;
}

TLaw ParseLaw(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const bool hasShape = colon != std::string_view::npos;
  const std::string_view shape = hasShape ? text.substr(colon + 1) : std::string_view();
  if (name == "exp" || name == "det") {
    if (hasShape) throw std::invalid_argument(std::string(name) + " takes no parameter");
    return {name == "exp" ? TLawKind::Exponential : TLawKind::Deterministic, 1.0};
  }
  TLaw law;
  if (name == "erlang") {
    law.Kind = TLawKind::Erlang;
  } else if (name == "gamma") {
    law.Kind = TLawKind::Gamma;
  } else if (name == "lognormal") {
    law.Kind = TLawKind::Lognormal;
  } else if (name == "uniform") {
    law.Kind = TLawKind::Uniform;
  } else {
    throw std::invalid_argument("unknown law '" + std::string(text) +
                                "' (exp, det, erlang:K, gamma:CV, lognormal:CV, uniform:CV)");
  }
  if (!hasShape) throw std::invalid_argument(std::string(name) + " needs a parameter after ':'");
  law.Shape = ShapeNumber(shape, name);
  // The law's own name in the message, as it was written.
  if (const auto problem = LawProblem(law, TSettingsField::ServiceShape)) {
    if (problem->Rule == TSettingsRule::Positive) {
      throw std::invalid_argument("the CV of " + std::string(name) + " must be positive");
    }
    throw std::invalid_argument(SettingsProblemText(*problem));
  }
  return law;
}

std::string LawText(const TLaw& law) {
  const auto withShape = [&](const char* name) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, law.Shape);
    return std::string(name) + ':' + std::string(buffer, error == std::errc() ? end : buffer);
  };
  switch (law.Kind) {
    case TLawKind::Exponential:
      return "exp";
    case TLawKind::Deterministic:
      return "det";
    case TLawKind::Erlang:
      return withShape("erlang");
    case TLawKind::Gamma:
      return withShape("gamma");
    case TLawKind::Lognormal:
      return withShape("lognormal");
    case TLawKind::Uniform:
      return withShape("uniform");
  }
  return "exp";
}

void CheckStationModel(const TStationModel& m) { ThrowFirstProblem(StationModelProblems(m)); }
