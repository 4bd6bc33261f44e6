#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "core/station/StationModel.h"
#include "core/station/StationRandom.h"

// The station engine: one replication's vehicles one by one, first come
// first served. Nothing waits in an event list: a vehicle's wait is known on
// arrival from the servers' next free times (Kiefer and Wolfowitz), kept in a
// small heap, and the number in the system from a heap of the admitted
// vehicles' leaving times (kept only when the room is limited).
//
// Ties: a vehicle leaving at the very instant another arrives has left
// before it (it frees its place and its server first). A vehicle whose wait
// equals its patience is served. Among servers free at an arrival, the one
// free the longest takes the vehicle, the lowest number on equal times.

enum class TStationOutcome : std::uint8_t { Served, TurnedAway, Abandoned };

struct TStationVehicle {
  std::int64_t Number = 0;  // from 1, every arrival
  double Arrival = 0.0;
  double ServiceStart = 0.0;  // served only
  double Service = 0.0;       // its service time; served only
  std::int32_t Server = 0;    // from 1; 0 unless served
  double Leave = 0.0;         // departure, or arrival + patience; admitted only
  double Wait = 0.0;          // until service or abandonment; admitted only
  double TimeInSystem = 0.0;  // Leave - Arrival; admitted only
  TStationOutcome Outcome = TStationOutcome::Served;

  bool Admitted() const { return Outcome != TStationOutcome::TurnedAway; }
};

class TStation {
 public:
  // servers >= 1; capacity >= servers or none.
  TStation(std::int32_t servers, std::optional<std::int64_t> capacity)
      : m_servers(static_cast<std::size_t>(servers)), m_capacity(capacity) {
    for (std::int32_t s = 0; s < servers; ++s) m_servers[static_cast<std::size_t>(s)] = {0.0, s + 1};
    if (m_capacity) m_leaving.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*m_capacity, 1 << 20)));
  }

  // The next vehicle, arriving `interarrival` after the previous one (after
  // time 0 for the first), needing `service`, leaving unserved once it has
  // waited longer than `patience` (infinity: never).
  TStationVehicle Next(double interarrival, double service, double patience) {
    TStationVehicle v;
    v.Number = ++m_count;
    m_clock += interarrival;
    const double a = m_clock;
    v.Arrival = a;
    if (m_capacity) {
      while (!m_leaving.empty() && m_leaving.front() <= a) {
        std::pop_heap(m_leaving.begin(), m_leaving.end(), std::greater<>());
        m_leaving.pop_back();
      }
      if (static_cast<std::int64_t>(m_leaving.size()) >= *m_capacity) {
        v.Outcome = TStationOutcome::TurnedAway;
        return v;
      }
    }
    TFree& first = m_servers.front();
    const double start = std::max(a, first.Time);
    const double wait = start - a;
    if (wait > patience) {
      v.Outcome = TStationOutcome::Abandoned;
      v.Wait = patience;
      v.Leave = a + patience;
      v.TimeInSystem = patience;
    } else {
      v.ServiceStart = start;
      v.Service = service;
      v.Server = first.Server;
      v.Wait = wait;
      v.Leave = start + service;
      v.TimeInSystem = v.Leave - a;
      first.Time = v.Leave;
      if (m_servers.size() > 1) SiftDown();
    }
    if (m_capacity) {
      m_leaving.push_back(v.Leave);
      std::push_heap(m_leaving.begin(), m_leaving.end(), std::greater<>());
    }
    return v;
  }

 private:
  struct TFree {
    double Time;
    std::int32_t Server;
    bool operator<(const TFree& o) const { return Time < o.Time || (Time == o.Time && Server < o.Server); }
  };

  // The root's time has grown: moves it down to its place in the min-heap.
  void SiftDown() {
    const std::size_t n = m_servers.size();
    const TFree moving = m_servers[0];
    std::size_t i = 0;
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && m_servers[child + 1] < m_servers[child]) ++child;
      if (!(m_servers[child] < moving)) break;
      m_servers[i] = m_servers[child];
      i = child;
    }
    m_servers[i] = moving;
  }

  std::vector<TFree> m_servers;  // min-heap of next free times
  std::optional<std::int64_t> m_capacity;
  std::vector<double> m_leaving;  // min-heap of admitted vehicles' leaving times
  double m_clock = 0.0;
  std::int64_t m_count = 0;
};

// The random times of one vehicle, drawn in this order: interarrival,
// service, patience (only with impatience).
class TStationDraws {
 public:
  TStationDraws(const TStationModel& model, std::uint64_t seed)
      : m_random(seed),
        m_interarrival(model.Arrivals, 60.0 / model.Lambda),
        m_service(model.Service, model.MeanServiceMinutes),
        m_patience(model.MeanPatienceMinutes.value_or(0.0)) {}

  double Interarrival() { return m_interarrival(m_random); }
  double Service() { return m_service(m_random); }
  double Patience() {
    if (m_patience == 0.0) return std::numeric_limits<double>::infinity();
    return m_patience * StandardExponential(m_random);
  }

 private:
  TStationRandom m_random;
  TLawDraw m_interarrival;
  TLawDraw m_service;
  double m_patience;
};
