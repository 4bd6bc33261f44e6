#pragma once

// Replay frames made by hand for the animation's picture: its tests and its
// benchmark. Times in minutes.

#include <cstdint>
#include <optional>

#include "analysis/AnimationScene.h"
#include "core/replay/Replay.h"

inline TStationVehicle WaitingVehicle(std::int64_t number, double arrival) {
  TStationVehicle v;
  v.Number = number;
  v.Arrival = arrival;
  return v;
}

inline void AddRecent(TReplayFrame& frame, TReplayEventKind kind, std::int64_t vehicle, double time,
                      std::int32_t server = 0) {
  // Newest first.
  for (std::size_t i = std::min(frame.RecentCount, TReplayFrame::kRecent - 1); i > 0; --i) {
    frame.Recent[i] = frame.Recent[i - 1];
  }
  frame.Recent[0] = {time, vehicle, kind, server};
  frame.RecentCount = std::min(frame.RecentCount + 1, TReplayFrame::kRecent);
}

// `servers` booths, the first `busy` serving; `waiting` in the queue, of
// which the first `shown` are in the frame; the next arrival on its way.
inline TReplayFrame BusyFrame(std::int32_t servers, std::int32_t busy, std::int64_t waiting, std::size_t shown,
                              double clock = 1234.5678) {
  TReplayFrame frame;
  frame.Clock = clock;
  frame.Booths.resize(static_cast<std::size_t>(servers));
  std::int64_t number = 100000;
  for (std::int32_t s = 0; s < busy; ++s) {
    frame.Booths[static_cast<std::size_t>(s)] = {++number, clock - 1.0 - s, clock + 2.0 + s};
  }
  for (std::int64_t i = 0; i < waiting && static_cast<std::size_t>(i) < shown; ++i) {
    frame.Queue.push_back(WaitingVehicle(++number, clock - 0.5 * static_cast<double>(waiting - i)));
  }
  frame.Counters.Busy = busy;
  frame.Counters.Waiting = waiting;
  frame.Counters.InSystem = busy + waiting;
  frame.Counters.Served = 421;
  frame.Counters.Arrived = 421 + busy + waiting;
  frame.Counters.TimeInSystemSum = 421 * 4.217;
  frame.PreviousArrival = clock - 0.4;
  frame.NextArrival = WaitingVehicle(100000 + busy + waiting + 1, clock + 0.6);
  return frame;
}

inline TAnimationLook LookOf(std::int32_t servers, std::optional<std::int64_t> capacity = std::nullopt) {
  TAnimationLook look;
  look.Servers = servers;
  look.Capacity = capacity;
  look.TheoryMinutes = 4.0;
  look.TheoryName = QStringLiteral("T");
  look.MinutesPerSecond = 10.0;
  return look;
}
