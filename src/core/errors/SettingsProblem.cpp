/*
 * Turns a settings problem, held as a field, a rule, a cause and two bounds, into one English
 * sentence without a closing full stop. The field picks the case; where one field can fail in
 * several ways, the rule or the causing field picks the wording. Bounds pass through the number
 * formatters here, so the limits they print come from the problem itself. The throwing function at
 * the end reuses the same sentence as its exception's message.
 */
#include "core/errors/SettingsProblem.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

using F = TSettingsField;
using R = TSettingsRule;

// Keeps every digit of a count: 12345 stays "12345", where BoundText would round it to four
// significant digits and use an exponent.
std::string Whole(double x) { return std::to_string(std::llround(x)); }

std::string Range(const TSettingsProblem& p) { return BoundText(p.Low) + " .. " + BoundText(p.High); }

std::string ShapeText(const TSettingsProblem& p) {
  const char* law = p.Field == F::ServiceShape ? "the service law" : "the arrivals' law";
  switch (p.Rule) {
    case R::Integer:
      return "erlang:K needs a whole K from " + Whole(p.Low) + " to " + Whole(p.High);
    // An upper bound below 1 selects the uniform law's sentence. Its limit is written out because
    // BoundText would give 0.5774, slightly above 1/sqrt(3).
    case R::AtMost:
      if (p.High < 1.0) return "the CV of uniform must be at most 1/sqrt(3) (0.57735)";
      return std::string("the CV of ") + law + " must be at most " + BoundText(p.High);
    default:
      return std::string("the CV of ") + law + " must be positive";
  }
}

}  // namespace

// Four significant digits, in fixed or exponent form as the general format chooses: 0.5 gives
// "0.5", 12000 gives "1.2e4".
std::string BoundText(double x) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 4);
  if (error != std::errc()) return "?";
  std::string text(buffer, end);
  // "1e+09" as "1e9", "1e-06" as "1e-6".
  const std::size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    // The sign must be read before the erase, which strips signs and leading zeros together: "-06"
    // becomes "6", and the minus is put back in front.
    const bool negative = exponent[0] == '-';
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  }
  return text;
}

std::string SettingsProblemText(const TSettingsProblem& p) {
  switch (p.Field) {
    case F::Lambda:
      // Here the lower bound comes from the number of vehicles, so only Low is quoted; otherwise
      // both ends of the range are.
      if (p.Because == F::Vehicles) {
        return "the arrival rate must be at least " + BoundText(p.Low) +
               " an hour for so many vehicles: a longer run loses its times' digits";
      }
      return "the arrival rate must lie in " + Range(p) + " an hour";
    case F::MeanServiceMinutes:
      return "the mean service time must lie in " + Range(p) + " minutes";
    case F::Servers:
      if (p.Rule == R::AtMost) return "servers must be at most " + Whole(p.High);
      return "servers must be at least 1";
    case F::Capacity:
      return "the capacity must be at least the servers";
    case F::ServiceShape:
    case F::ArrivalShape:
      return ShapeText(p);
    case F::MeanPatienceMinutes:
      return "the mean patience must lie in " + Range(p) + " minutes";
    case F::Vehicles:
      if (p.Because == F::Method) {
        return "batch means need at least " + Whole(p.Low) + " admitted vehicles after the warm-up";
      }
      return "vehicles must be at least 1";
    case F::Replications:
      // The rule is tested before the cause, so an AtMost problem gets this text whatever field
      // caused it.
      if (p.Rule == R::AtMost) return "too many vehicles in all";
      if (p.Because == F::Method) return "batch means use one long run: one replication";
      if (p.Because == F::Precision) return "the first round of replications must lie in 2 .. the most replications";
      return "replications must be at least 1";
    case F::Warmup:
      return "warm-up must lie in 0 .. vehicles - 1";
    case F::Confidence:
      return "confidence must lie in (0, 1)";
    case F::Threads:
      return "threads must not be negative";
    case F::WaitOverMinutes:
      return "the wait limit must not be negative";
    case F::FirstReplication:
      return "the first replication must be at least 1";
    case F::Precision:
      if (p.Rule == R::Unset) return "precision adds replications: not with batch means";
      return "the precision must lie in 0 .. 1";
    case F::MaxReplications:
      return "the first round of replications must lie in 2 .. the most replications";
    case F::SweepFrom:
    case F::SweepTo:
      if (p.Because == F::Vehicles) {
        return "the arrival rates of the range must be at least " + BoundText(p.Low) +
               " an hour for so many vehicles: a longer run loses its times' digits";
      }
      return "the arrival rates of the range must lie in " + Range(p) + " an hour";
    case F::SweepPoints:
      return "the range needs at least 1 point";
    case F::TargetLimit:
      return "the target's limit must lie in " + Range(p);
    case F::TargetWaitMinutes:
      return "the target's time must lie in " + Range(p) + " minutes";
    case F::MaxServers:
      if (p.Rule == R::AtMost) return "the most servers to try must be at most " + Whole(p.High);
      return "the most servers to try must be at least 1";
    // No sentence of their own: these leave the switch for the general one below. With no default
    // label, a compiler can warn when a new field lacks a case.
    case F::Method:
    case F::None:
      break;
  }
  return "the settings do not fit together";
}

// Only the first problem is reported, so the order of the list decides which one the caller sees.
// An empty list returns normally.
void ThrowFirstProblem(const TSettingsProblems& problems) {
  if (!problems.empty()) throw std::invalid_argument(SettingsProblemText(problems.front()));
}
