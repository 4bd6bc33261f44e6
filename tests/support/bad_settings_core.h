#pragma once

// The shared bad settings applied to the core's settings, as codalba-batch
// reads the same options.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bad_settings.h"
#include "core/studies/StationOutput.h"

inline TLaw BadLaw(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  TLaw law;
  law.Kind = name == "erlang"    ? TLawKind::Erlang
             : name == "gamma"   ? TLawKind::Gamma
             : name == "uniform" ? TLawKind::Uniform
                                 : TLawKind::Lognormal;
  law.Shape = std::strtod(text.c_str() + colon + 1, nullptr);
  return law;
}

// The settings codalba-batch makes of the same options.
struct BadStudy {
  TStationStudySettings study;
  TStationOutputSettings output;
};

inline BadStudy ApplyBadSetting(const std::vector<std::pair<std::string, std::string>>& options) {
  BadStudy s;
  TStationModel& m = s.study.Model;
  m.Lambda = 30.0;
  m.MeanServiceMinutes = 1.0;
  m.Servers = 2;
  s.study.Vehicles = 100;
  s.study.Seed = 1;
  for (const auto& [option, value] : options) {
    const double x = std::strtod(value.c_str(), nullptr);
    const auto n = static_cast<std::int32_t>(x);
    if (option == "--lambda") m.Lambda = x;
    if (option == "--service-time") m.MeanServiceMinutes = x;
    if (option == "--servers") m.Servers = n;
    if (option == "--capacity") m.Capacity = n;
    if (option == "--service") m.Service = BadLaw(value);
    if (option == "--arrivals") m.Arrivals = BadLaw(value);
    if (option == "--patience") m.MeanPatienceMinutes = x;
    if (option == "--vehicles") s.study.Vehicles = n;
    if (option == "--replications") s.study.Replications = n;
    if (option == "--warmup") s.study.Warmup = n;
    if (option == "--confidence") s.study.Confidence = x;
    if (option == "--first-replication") s.study.FirstReplication = n;
    if (option == "--max-replications") s.output.MaxReplications = n;
    if (option == "--method") s.output.Method = TStationMethod::BatchMeans;
    if (option == "--precision") {
      s.output.Precision = x;
      if (s.output.MaxReplications == 0) s.output.MaxReplications = 1000;
    }
  }
  return s;
}
