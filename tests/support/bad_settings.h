#pragma once

// Bad settings of a station study, each as codalba-batch takes it, with the
// field every front end must refuse: the core's checker, the words of
// "Analisi" and codalba-batch's message read the same rows.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/SettingsProblem.h"

struct BadSetting {
  const char* name;
  // Added to kGoodStation, as codalba-batch takes them.
  std::vector<std::pair<std::string, std::string>> options;
  TSettingsField field;
};

// Its name, in place of its bytes in the test log.
inline void PrintTo(const BadSetting& bad, std::ostream* out) { *out << bad.name; }

// An M/M/2 station that runs as it is: 100 vehicles, one replication.
inline const std::vector<std::string> kGoodStation = {"--lambda",   "30",  "--service-time", "1", "--servers", "2",
                                                      "--vehicles", "100", "--seed",         "1"};

inline std::vector<std::string> BadStationArguments(const BadSetting& bad) {
  std::vector<std::string> arguments = kGoodStation;
  for (const auto& [option, value] : bad.options) {
    arguments.push_back(option);
    arguments.push_back(value);
  }
  return arguments;
}

inline const std::vector<BadSetting>& BadSettings() {
  using F = TSettingsField;
  static const std::vector<BadSetting> rows = {
      {"NoArrivals", {{"--lambda", "0"}}, F::Lambda},
      // Beyond the ranges the times lose their digits or the measures overflow.
      {"ArrivalsTooRare", {{"--lambda", "1e-300"}}, F::Lambda},
      {"ArrivalsTooDense", {{"--lambda", "1e308"}}, F::Lambda},
      {"ArrivalsJustAboveTheRange", {{"--lambda", "1.000001e9"}}, F::Lambda},
      // 1 000 000 vehicles of a 1-minute service last at most 1e12 minutes
      // from 0.00006 an hour on.
      {"RunTooLongForItsArrivals", {{"--lambda", "0.00005"}, {"--vehicles", "1000000"}}, F::Lambda},
      {"NegativeServiceTime", {{"--service-time", "-1"}}, F::MeanServiceMinutes},
      {"ServiceTimeTooShort", {{"--service-time", "1e-300"}}, F::MeanServiceMinutes},
      {"ServiceTimeTooLong", {{"--service-time", "1e308"}}, F::MeanServiceMinutes},
      {"NoServers", {{"--servers", "0"}}, F::Servers},
      {"TooManyServers", {{"--servers", "1000001"}}, F::Servers},
      {"CapacityBelowServers", {{"--capacity", "1"}}, F::Capacity},
      {"ErlangOfNoPhases", {{"--service", "erlang:0"}}, F::ServiceShape},
      {"GammaWithoutSpread", {{"--service", "gamma:0"}}, F::ServiceShape},
      {"GammaTooWide", {{"--service", "gamma:11"}}, F::ServiceShape},
      {"UniformTooWide", {{"--arrivals", "uniform:0.6"}}, F::ArrivalShape},
      {"LognormalArrivalsTooWide", {{"--arrivals", "lognormal:1e308"}}, F::ArrivalShape},
      {"NoPatience", {{"--patience", "0"}}, F::MeanPatienceMinutes},
      {"PatienceTooShort", {{"--patience", "1e-300"}}, F::MeanPatienceMinutes},
      {"PatienceTooLong", {{"--patience", "1e308"}}, F::MeanPatienceMinutes},
      {"NoVehicles", {{"--vehicles", "0"}}, F::Vehicles},
      {"NoReplications", {{"--replications", "0"}}, F::Replications},
      {"WarmupAsLongAsTheRun", {{"--warmup", "100"}}, F::Warmup},
      {"NegativeWarmup", {{"--warmup", "-1"}}, F::Warmup},
      {"FullConfidence", {{"--confidence", "1"}}, F::Confidence},
      {"NoConfidence", {{"--confidence", "0"}}, F::Confidence},
      {"FirstReplicationZero", {{"--first-replication", "0"}}, F::FirstReplication},
      {"PrecisionAboveTheMean", {{"--precision", "150%"}}, F::Precision},
      {"PrecisionFromOneReplication", {{"--replications", "1"}, {"--precision", "0.1"}}, F::Replications},
      {"FewerMostThanTheFirstRound",
       {{"--max-replications", "5"}, {"--precision", "0.1"}, {"--replications", "8"}},
       F::MaxReplications},
      {"BatchMeansOfTooFewVehicles", {{"--vehicles", "19"}, {"--method", "batch-means"}}, F::Vehicles},
      {"BatchMeansAfterALongWarmup", {{"--warmup", "90"}, {"--method", "batch-means"}}, F::Vehicles},
  };
  return rows;
}
