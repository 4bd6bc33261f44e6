#include "core/station/StationModel.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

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
  if (law.Kind == TLawKind::Erlang) {
    if (law.Shape < 1.0 || law.Shape != std::floor(law.Shape) || law.Shape > 1e6) {
      throw std::invalid_argument("erlang:K needs a whole K from 1 to 1000000");
    }
  } else if (!(law.Shape > 0.0)) {
    throw std::invalid_argument("the CV of " + std::string(name) + " must be positive");
  } else if (law.Kind == TLawKind::Uniform && law.Shape * law.Shape * 3.0 > 1.0) {
    // Beyond 1/sqrt(3) the interval would reach below zero.
    throw std::invalid_argument("the CV of uniform must be at most 1/sqrt(3) (0.57735)");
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

void CheckStationModel(const TStationModel& m) {
  if (!(m.Lambda > 0.0) || !std::isfinite(m.Lambda)) throw std::invalid_argument("the arrival rate must be positive");
  if (!(m.MeanServiceMinutes > 0.0) || !std::isfinite(m.MeanServiceMinutes)) {
    throw std::invalid_argument("the mean service time must be positive");
  }
  if (m.Servers < 1) throw std::invalid_argument("servers must be at least 1");
  if (m.Capacity && *m.Capacity < m.Servers) throw std::invalid_argument("the capacity must be at least the servers");
  if (m.MeanPatienceMinutes && !(*m.MeanPatienceMinutes > 0.0 && std::isfinite(*m.MeanPatienceMinutes))) {
    throw std::invalid_argument("the mean patience must be positive");
  }
}
