/*
 * Reads a law's text form into a TLaw, writes it back, and gives its squared CV. Both ParseLaw
 * overloads share one parser and differ only in how the number after the colon is read. That
 * parser splits the text, picks the kind, then holds the shape to LawProblem before returning it.
 * A text it refuses ends in std::invalid_argument, whichever reader was used.
 */
#include "core/station/StationModel.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/errors/Exceptions.h"
#include "core/station/ModelRules.h"

namespace {

// The number after the colon: a saved summary's plain C-locale number, or
// with `fs`, the window's reader and separator as for a command line's
// other numbers.
double ShapeNumber(std::string_view text, std::string_view law, const TFormatSettings* fs) {
  double value = 0.0;
  bool read = false;
  if (fs != nullptr) {
    try {
      value = StrToFloat(text, *fs);
      read = true;
    } catch (const EConvertError&) {
      // Swallowed here so that both readers fail through the one message below.
      read = false;
    }
  } else {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "0.5x" reads as 0.5; only the end
    // check refuses it.
    read = error == std::errc() && end == text.data() + text.size();
  }
  // from_chars accepts "inf" and "nan", which must not reach the range rules: every ordered
  // comparison with a NaN is false.
  if (!read || !std::isfinite(value)) {
    throw std::invalid_argument("not a number after " + std::string(law) + ": '" + std::string(text) + "'");
  }
  return value;
}

TLaw ParseLawWith(std::string_view text, const TFormatSettings* fs) {
  const std::size_t colon = text.find(':');
  // Without a colon the position is npos and the name is the whole text. "gamma:" does count as
  // having a shape, an empty one, and so fails as a number, not as a missing parameter.
  const std::string_view name = text.substr(0, colon);
  const bool hasShape = colon != std::string_view::npos;
  const std::string_view shape = hasShape ? text.substr(colon + 1) : std::string_view();
  if (name == "exp" || name == "det") {
    if (hasShape) throw std::invalid_argument(std::string(name) + " takes no parameter");
    // The shape is unused here, but operator== compares it: keeping the default 1.0 makes a parsed
    // "exp" equal to a default TLaw.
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
  law.Shape = ShapeNumber(shape, name, fs);
  // The law's own name in the message, as it was written.
  if (const auto problem = LawProblem(law, TSettingsField::ServiceShape)) {
    if (problem->Rule == TSettingsRule::Positive) {
      throw std::invalid_argument("the CV of " + std::string(name) + " must be positive");
    }
    // The limit tells the rules apart: a CV above 10 gets this text, while uniform's 1/sqrt(3) and
    // Erlang's largest K go to the general one.
    if (problem->Rule == TSettingsRule::AtMost && problem->High == kMostCv) {
      throw std::invalid_argument("the CV of " + std::string(name) + " must be at most " + BoundText(kMostCv));
    }
    throw std::invalid_argument(SettingsProblemText(*problem));
  }
  return law;
}

}  // namespace

double TLaw::Cv2() const {
  switch (Kind) {
    case TLawKind::Exponential:
      return 1.0;
    case TLawKind::Deterministic:
      return 0.0;
    case TLawKind::Erlang:
      // The sum of K exponentials has K times the variance and K^2 times the squared mean of one:
      // erlang:4 gives 0.25, a CV of 0.5.
      return 1.0 / Shape;
    case TLawKind::Gamma:
    case TLawKind::Lognormal:
    case TLawKind::Uniform:
      return Shape * Shape;
  }
  return 1.0;
}

TLaw ParseLaw(std::string_view text) { return ParseLawWith(text, nullptr); }

TLaw ParseLaw(std::string_view text, const TFormatSettings& fs) { return ParseLawWith(text, &fs); }

std::string LawText(const TLaw& law) {
  const auto withShape = [&](const char* name) {
    char buffer[64];
    // to_chars writes the shortest digits that read back to the same double, with a point in any
    // locale, so ParseLaw without settings recovers the exact shape.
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
