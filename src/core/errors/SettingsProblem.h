#pragma once

#include <string>
#include <vector>

// What is wrong with a model's or a study's settings, as values: the core
// finds it once, and each front end words it in its own language and with
// its own names for the fields.

enum class TSettingsField {
  None,  // for Because: the bound stands on its own
  // The station model.
  Lambda,
  MeanServiceMinutes,
  Servers,
  Capacity,
  ServiceShape,  // the parameter of the service law
  ArrivalShape,  // the parameter of the arrivals' law
  MeanPatienceMinutes,
  // A study.
  Vehicles,
  Replications,
  Warmup,
  Confidence,
  Threads,
  WaitOverMinutes,
  FirstReplication,
  // Output analysis.
  Method,
  Precision,
  MaxReplications,
  // The λ sweep.
  SweepFrom,
  SweepTo,
  SweepPoints,
  // Sizing.
  TargetLimit,
  TargetWaitMinutes,
  MaxServers,
};

enum class TSettingsRule {
  Positive,     // > 0 and finite
  NotNegative,  // >= 0
  AtLeast,      // >= Low
  AtMost,       // <= High
  InRange,      // Low .. High, both included
  Between,      // Low .. High, both excluded
  Integer,      // a whole number in Low .. High
  Equals,       // exactly Low
  Unset,        // must be left out
};

struct TSettingsProblem {
  TSettingsField Field = TSettingsField::None;
  TSettingsRule Rule = TSettingsRule::Positive;
  double Low = 0.0;
  double High = 0.0;
  // The setting that makes the rule or gives its bound (Capacity: Servers;
  // Vehicles with batch means: Method), None when it stands alone.
  TSettingsField Because = TSettingsField::None;
  friend bool operator==(const TSettingsProblem&, const TSettingsProblem&) = default;
};

using TSettingsProblems = std::vector<TSettingsProblem>;

// A bound as the messages write it: four significant digits at most, a
// point, an exponent without padding ("1e-6", "1e9", "0.5774", "100").
std::string BoundText(double x);

// The core's own English, as its exceptions give it ("servers must be at
// least 1").
std::string SettingsProblemText(const TSettingsProblem& problem);

// Throws std::invalid_argument with the first problem's text; returns when
// there is none.
void ThrowFirstProblem(const TSettingsProblems& problems);
