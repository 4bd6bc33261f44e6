#pragma once

#include <cstdint>
#include <limits>
#include <variant>

#include "core/random/Random.h"
#include "core/station/Station.h"
#include "core/station/StationModel.h"
#include "engine/QueueSimulator.h"

// The two engines a replay draws its vehicles from, as copyable states: a
// copy taken before vehicle n draws vehicles n, n + 1, ... again exactly.

// The window's engine, drawn as src/core/run/Run.h's TRun draws it.
struct TReplayRunEngine {
  TReplayRunEngine(double lambda, double meanServiceMinutes, std::uint64_t seed) : Random(seed) {
    Simulator.Start(lambda, 60.0 / meanServiceMinutes);
  }

  TVehicleRow NextRow() {
    TVehicleRow row = Simulator.NextVehicle(TThousandthDraw{Random});
    PreviousDeparture = row.Departure;
    return row;
  }

  // The row as a station's vehicle. Its service starts where the engine's
  // choice of the later of arrival and previous departure puts it, so that
  // start + service is the row's departure bit for bit.
  TStationVehicle Next() {
    const double previous = PreviousDeparture;
    const TVehicleRow row = NextRow();
    TStationVehicle v;
    v.Number = row.Number;
    v.Arrival = row.Arrival;
    v.ServiceStart = row.Service + row.Arrival > row.Service + previous ? row.Arrival : previous;
    v.Service = row.Service;
    v.Server = 1;
    v.Leave = row.Departure;
    v.Wait = v.ServiceStart - row.Arrival;
    v.TimeInSystem = row.TimeInSystem;
    return v;
  }

  TRandom Random;
  TQueueSimulator Simulator;
  double PreviousDeparture = 0.0;
};

// The station engine, drawn as a study's replication draws it.
struct TReplayStationEngine {
  TReplayStationEngine(const TStationModel& m, std::uint64_t seed)
      : Draws(m, seed), Station(m.Servers, m.Capacity), Impatient(m.MeanPatienceMinutes.has_value()) {}

  TStationVehicle Next() {
    const double x = Draws.Interarrival();
    const double y = Draws.Service();
    const double p = Impatient ? Draws.Patience() : std::numeric_limits<double>::infinity();
    return Station.Next(x, y, p);
  }

  TStationDraws Draws;
  TStation Station;
  bool Impatient;
};

using TReplayEngine = std::variant<TReplayRunEngine, TReplayStationEngine>;

inline TStationVehicle NextVehicle(TReplayEngine& engine) {
  return std::visit([](auto& e) { return e.Next(); }, engine);
}
