#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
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

  // How the servers are searched and whether the room is limited: a study
  // picks the matching NextAs once, so that its loop keeps no per-vehicle
  // checks of the model.
  enum class TShape : std::uint8_t { One, Scanned, Heap, OneRoom, ScannedRoom, HeapRoom };
  static TShape ShapeOf(std::int32_t servers, bool room) {
    const int search = servers == 1 ? 0 : servers <= kScanServers ? 1 : 2;
    return static_cast<TShape>(search + (room ? 3 : 0));
  }
  TShape Shape() const { return ShapeOf(static_cast<std::int32_t>(m_servers.size()), m_capacity.has_value()); }

  // f(std::integral_constant<TShape, shape>{}): code made for each shape.
  template <class F>
  static decltype(auto) WithShape(TShape shape, F&& f) {
    using enum TShape;
    switch (shape) {
      case One:
        return f(std::integral_constant<TShape, One>{});
      case Scanned:
        return f(std::integral_constant<TShape, Scanned>{});
      case Heap:
        return f(std::integral_constant<TShape, Heap>{});
      case OneRoom:
        return f(std::integral_constant<TShape, OneRoom>{});
      case ScannedRoom:
        return f(std::integral_constant<TShape, ScannedRoom>{});
      case HeapRoom:
        break;
    }
    return f(std::integral_constant<TShape, HeapRoom>{});
  }

  // The next vehicle, arriving `interarrival` after the previous one (after
  // time 0 for the first), needing `service`, leaving unserved once it has
  // waited longer than `patience` (infinity: never).
  TStationVehicle Next(double interarrival, double service, double patience) {
    return WithShape(Shape(), [&](auto shape) { return NextAs<shape.value>(interarrival, service, patience); });
  }

  // Next for a station of this shape; without Impatient, patience is
  // infinite.
  template <TShape S, bool Impatient = true>
  TStationVehicle NextAs(double interarrival, double service, double patience) {
    constexpr bool room = S == TShape::OneRoom || S == TShape::ScannedRoom || S == TShape::HeapRoom;
    constexpr bool one = S == TShape::One || S == TShape::OneRoom;
    constexpr bool scan = !(S == TShape::Heap || S == TShape::HeapRoom);
    TStationVehicle v;
    v.Number = ++m_count;
    m_clock += interarrival;
    const double a = m_clock;
    v.Arrival = a;
    if constexpr (room) {
      // Scanned servers: those still busy plus those waiting; else every
      // admitted vehicle's leaving time.
      std::vector<double>& pending = scan ? m_waiting : m_leaving;
      while (!pending.empty() && pending.front() <= a) {
        std::pop_heap(pending.begin(), pending.end(), std::greater<>());
        pending.pop_back();
      }
      std::size_t inSystem = pending.size();
      if constexpr (one) {
        inSystem += m_servers.front().Time > a ? 1U : 0U;
      } else if constexpr (scan) {
        inSystem += Busy(a);
      }
      if (static_cast<std::int64_t>(inSystem) >= *m_capacity) {
        v.Outcome = TStationOutcome::TurnedAway;
        return v;
      }
    }
    TFree& first = one || !scan ? m_servers.front() : m_servers[Earliest()];
    const double start = std::max(a, first.Time);
    const double wait = start - a;
    if (Impatient && wait > patience) {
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
      if constexpr (!scan) SiftDown();
    }
    if constexpr (room) {
      // Scanned servers: pending while it waits, until served or it gives
      // up; else until it leaves.
      const double until = scan && v.Outcome == TStationOutcome::Served ? start : v.Leave;
      if (!scan || until > a) {
        std::vector<double>& pending = scan ? m_waiting : m_leaving;
        pending.push_back(until);
        std::push_heap(pending.begin(), pending.end(), std::greater<>());
      }
    }
    return v;
  }

 private:
  // Up to this many servers a scan of their next free times, in server
  // order, finds the earliest faster than a heap, whose every step is a
  // branch the processor cannot foresee.
  static constexpr std::int32_t kScanServers = 16;

  struct TFree {
    double Time;
    std::int32_t Server;
    bool operator<(const TFree& o) const { return Time < o.Time || (Time == o.Time && Server < o.Server); }
  };

  // The server free the longest, the lowest number on equal times.
  std::size_t Earliest() const {
    std::size_t pick = 0;
    double best = m_servers[0].Time;
    for (std::size_t s = 1; s < m_servers.size(); ++s) {
      const bool earlier = m_servers[s].Time < best;
      best = earlier ? m_servers[s].Time : best;
      pick = earlier ? s : pick;
    }
    return pick;
  }

  // Scanned servers serving a vehicle at `a`: exactly one each, since every
  // vehicle assigned has arrived by then.
  std::size_t Busy(double a) const {
    std::size_t busy = 0;
    for (const TFree& f : m_servers) busy += f.Time > a ? 1U : 0U;
    return busy;
  }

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

  std::vector<TFree> m_servers;  // next free times: in server order when scanned, else a min-heap
  std::optional<std::int64_t> m_capacity;
  std::vector<double> m_leaving;  // min-heap of admitted vehicles' leaving times (heap of servers)
  std::vector<double> m_waiting;  // min-heap of waiting vehicles' instants out of the queue (scanned servers)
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
