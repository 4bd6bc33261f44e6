/*
 * Fills the inputs of a station study in two steps: a model from plain numbers and law names, then
 * settings that join that model with the size, seed and threads of the run.
 */
#pragma once

// Station models and studies for the core's tests, written the short way.

#include <cstdint>
#include <optional>

#include "core/station/StationModel.h"
#include "core/studies/StationStudy.h"

// Defaults apply from the right, so a test that changes only `arrivals` must also spell out
// servers, capacity, service and patience.
inline TStationModel StationModelOf(double lambda, double serviceMinutes, std::int32_t servers = 1,
                                    std::optional<std::int64_t> capacity = std::nullopt, const char* service = "exp",
                                    std::optional<double> patienceMinutes = std::nullopt,
                                    const char* arrivals = "exp") {
  TStationModel m;
  m.Lambda = lambda;
  m.MeanServiceMinutes = serviceMinutes;
  m.Servers = servers;
  m.Capacity = capacity;
  m.Service = ParseLaw(service);
  m.Arrivals = ParseLaw(arrivals);
  m.MeanPatienceMinutes = patienceMinutes;
  return m;
}

// `vehicles` and `warmup` share a type, so swapping them still compiles.
inline TStationStudySettings StationStudyOf(const TStationModel& model, std::int64_t replications,
                                            std::int32_t vehicles, std::int32_t warmup, std::uint64_t seed,
                                            int threads = 1) {
  TStationStudySettings s;
  s.Model = model;
  s.Replications = replications;
  s.Vehicles = vehicles;
  s.Warmup = warmup;
  s.Seed = seed;
  s.Threads = threads;
  return s;
}
