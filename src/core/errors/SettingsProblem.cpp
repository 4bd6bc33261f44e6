#include "core/errors/SettingsProblem.h"

#include <cmath>
#include <stdexcept>

namespace {

using F = TSettingsField;
using R = TSettingsRule;

std::string Whole(double x) { return std::to_string(std::llround(x)); }

std::string ShapeText(const TSettingsProblem& p) {
  const char* law = p.Field == F::ServiceShape ? "the service law" : "the arrivals' law";
  switch (p.Rule) {
    case R::Integer:
      return "erlang:K needs a whole K from " + Whole(p.Low) + " to " + Whole(p.High);
    case R::AtMost:
      return "the CV of uniform must be at most 1/sqrt(3) (0.57735)";
    default:
      return std::string("the CV of ") + law + " must be positive";
  }
}

}  // namespace

std::string SettingsProblemText(const TSettingsProblem& p) {
  switch (p.Field) {
    case F::Lambda:
      return "the arrival rate must be positive";
    case F::MeanServiceMinutes:
      return "the mean service time must be positive";
    case F::Servers:
      return "servers must be at least 1";
    case F::Capacity:
      return "the capacity must be at least the servers";
    case F::ServiceShape:
    case F::ArrivalShape:
      return ShapeText(p);
    case F::MeanPatienceMinutes:
      return "the mean patience must be positive";
    case F::Vehicles:
      if (p.Because == F::Method) {
        return "batch means need at least " + Whole(p.Low) + " admitted vehicles after the warm-up";
      }
      return "vehicles must be at least 1";
    case F::Replications:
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
      return "the precision must not be negative";
    case F::MaxReplications:
      return "the first round of replications must lie in 2 .. the most replications";
    case F::SweepFrom:
    case F::SweepTo:
      return "the arrival rates of the range must be positive";
    case F::SweepPoints:
      return "the range needs at least 1 point";
    case F::TargetLimit:
      if (p.Rule == R::InRange) return "the target's limit must lie in 0 .. 1";
      return "the target's limit must not be negative";
    case F::TargetWaitMinutes:
      return "the target's time must not be negative";
    case F::MaxServers:
      return "the most servers to try must be at least 1";
    case F::Method:
    case F::None:
      break;
  }
  return "the settings do not fit together";
}

void ThrowFirstProblem(const TSettingsProblems& problems) {
  if (!problems.empty()) throw std::invalid_argument(SettingsProblemText(problems.front()));
}
