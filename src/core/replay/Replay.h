#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/replay/ReplayEngine.h"
#include "core/run/Run.h"
#include "core/station/Station.h"
#include "core/station/StationModel.h"

// A computed run played back event by event, for the animation: who is in
// service, the queue in order, what just arrived and left, and the counters,
// at any instant of the run, without holding the run's trace.
//
// Vehicles are drawn again from the run's seed. A source keeps a checkpoint
// of its engine every kSourceStride vehicles, so that any vehicle is at most
// that many draws away; the replay keeps a checkpoint of its own state every
// kReplayStride events, made as the clock first passes there.

// Where the vehicles come from: the main window's run (its engine, from its
// recorded seed: vehicle n is row n of the window's table) or a station
// (replication 1 of a seed, the vehicles of `codalba-batch --table`). Both
// give TStationVehicle; the window's have one server and are all served.
class TReplaySource {
 public:
  static constexpr std::int64_t kSourceStride = 4096;

  // Draws every vehicle once to place the checkpoints (about 30 ns each).
  // Throws std::invalid_argument for a record or model that cannot run
  // (no vehicles, λ or service time not positive and finite, the model's
  // rules).
  static TReplaySource FromRun(const TRunRecord& record);
  static TReplaySource FromStation(const TStationModel& model, std::int32_t vehicles, std::uint64_t seed);

  std::int64_t Vehicles() const;
  std::int32_t Servers() const;                  // 1 for the window's run
  std::optional<std::int64_t> Capacity() const;  // vehicles in queue and service
  bool IsWindowRun() const;
  const TStationModel& Model() const;  // the window's run as a station
  std::uint64_t Seed() const;

  // Vehicles first .. first + out.size() - 1 (from 1, within the run).
  void Read(std::int64_t first, std::span<TStationVehicle> out) const;
  // The same vehicles as the window's table rows; window's run only.
  void ReadRows(std::int64_t first, std::span<TVehicleRow> out) const;
  // How many vehicles arrive at or before t.
  std::int64_t ArrivedBy(double minutes) const;

  // Known from the drawing at construction: the run's events (3 for a
  // served vehicle, 2 for one that gives up, 1 for one turned away) and the
  // last one's time.
  std::int64_t Events() const { return m_events; }
  double EndTime() const { return m_endTime; }
  // Vehicles between two checkpoints: kSourceStride, more for a station
  // whose engine state is large (many servers).
  std::int64_t Stride() const { return m_stride; }

  // Vehicles drawn forward one at a time from any place in the run. The
  // const methods of the source share a reader of their own: use a source
  // from one thread at a time.
  class TReader {
   public:
    explicit TReader(const TReplaySource& source);
    // Vehicle n (1 .. Vehicles() + 1) is the next drawn: a few draws when n
    // is a little ahead, else from the checkpoint at or before n.
    void Seek(const TReplaySource& source, std::int64_t n);
    std::int64_t Position() const { return m_next; }
    TStationVehicle Next();
    TVehicleRow NextRow();  // the window's run only

   private:
    friend class TReplaySource;
    TReplayEngine m_engine;
    std::int64_t m_next = 1;
  };

 private:
  struct TCheckpoint {
    TReplayEngine Engine;  // before its first vehicle
    double FirstArrival = 0.0;
  };
  // Read's cache: two blocks, so that reads across a block's end stay cheap.
  struct TBlock {
    std::int64_t First = 0;  // 0: empty
    std::int64_t Count = 0;
    std::uint64_t Used = 0;  // the last read that touched it
    std::vector<TStationVehicle> Vehicles;
  };
  static constexpr std::int64_t kBlock = 512;

  TReplaySource() = default;
  void Build(const TReplayEngine& start);
  const TBlock& BlockOf(std::int64_t n) const;

  TStationModel m_model;
  bool m_windowRun = false;
  std::uint64_t m_seed = 0;
  std::int64_t m_vehicles = 0;
  std::int64_t m_stride = kSourceStride;
  std::int64_t m_events = 0;
  double m_endTime = 0.0;
  std::vector<TCheckpoint> m_checkpoints;  // vehicle 1 + k x m_stride
  mutable std::optional<TReader> m_reader;
  mutable std::array<TBlock, 2> m_blocks;
  mutable std::uint64_t m_reads = 0;
};

enum class TReplayEventKind : std::uint8_t { Arrival, TurnedAway, ServiceStart, Departure, Abandon };

// Events in time order. At one instant: a vehicle leaving (served or giving
// up) goes before one arriving, which goes before a service starting, as the
// engine decides (a vehicle leaving as another arrives has left first);
// among equals, lower vehicle numbers first; a vehicle's own events keep
// their order (a service of zero length ends after it starts).
struct TReplayEvent {
  double Time = 0.0;  // minutes
  std::int64_t Vehicle = 0;
  TReplayEventKind Kind = TReplayEventKind::Arrival;
  std::int32_t Server = 0;  // from 1, service start and departure
};

struct TReplayCounters {
  std::int64_t Arrived = 0;  // turned away included
  std::int64_t TurnedAway = 0;
  std::int64_t Served = 0;     // departed after service
  std::int64_t Abandoned = 0;  // left the queue unserved
  std::int64_t InSystem = 0;
  std::int64_t Waiting = 0;
  std::int32_t Busy = 0;
  // Over the admitted vehicles that have left (served or given up): the
  // table's time in system summed in departure order.
  double TimeInSystemSum = 0.0;
  // NaN before the first vehicle leaves.
  double RunningMean() const;
};

// One server's vehicle; Vehicle 0 when idle.
struct TReplayBooth {
  std::int64_t Vehicle = 0;
  double Start = 0.0;
  double End = 0.0;
};

// What a frame shows, filled without allocating once its buffers have
// grown (see TReplay::Frame).
struct TReplayFrame {
  double Clock = 0.0;
  std::int64_t EventsDone = 0;  // events at or before the clock, in order
  TReplayCounters Counters;
  std::vector<TReplayBooth> Booths;            // one per server (Servers() of them)
  std::vector<TStationVehicle> Queue;          // the first waiting vehicles, front first, at most the asked number
  std::optional<TStationVehicle> NextArrival;  // the next vehicle to arrive after the clock
  double PreviousArrival = 0.0;                // the last arrival at or before the clock (0 before any)
  // The latest departures, abandons and turned-away arrivals, newest
  // first, at most kRecent, with the vehicle's record.
  static constexpr std::size_t kRecent = 16;
  std::array<TReplayEvent, kRecent> Recent{};
  std::array<TStationVehicle, kRecent> RecentVehicles{};  // Recent's vehicles, in the same places
  std::size_t RecentCount = 0;
};

class TReplay {
 public:
  static constexpr std::int64_t kReplayStride = 1024;

  // The source must outlive the replay. Starts at time 0, before any event.
  explicit TReplay(const TReplaySource& source);

  const TReplaySource& Source() const;
  std::int64_t EventCount() const;  // of the whole run, known from the start (the source's Events)

  // The state after the first n events (0 <= n <= all events).
  void SeekEvent(std::int64_t n);
  // The state at minute t: every event at or before t done; the clock is t
  // held within 0 .. EndTime().
  void SeekTime(double minutes);
  // The next and the previous event (no change at either end); return
  // whether the state moved. The clock goes to that event's time.
  bool StepForward();
  bool StepBack();
  // The clock at vehicle n's arrival, its arrival done.
  void SeekVehicle(std::int64_t n);

  double Clock() const;
  std::int64_t EventsDone() const;
  // The last event done; empty before the first.
  std::optional<TReplayEvent> LastEvent() const;
  const TReplayCounters& Counters() const;
  double EndTime() const;  // the last event's time

  // Whether the vehicle is in the system in the present state (its arrival
  // done, its leaving not), for the table's highlighting.
  bool InSystem(const TStationVehicle& vehicle) const;

  // Fills `frame` for the present state, with at most `queueShown` queue
  // vehicles. Allocates only while the frame's buffers grow.
  void Frame(TReplayFrame& frame, std::size_t queueShown) const;

 private:
  // An event's place in the order: time, then leaving (0), arriving (1),
  // starting (2), then vehicle; Rank orders a vehicle's own events at one
  // instant. A leave at the instant of the vehicle's own arrival or start
  // takes that event's class, so that it stays after it.
  struct TKey {
    double Time = 0.0;
    std::uint8_t Class = 0;
    std::int64_t Vehicle = 0;
    std::uint8_t Rank = 0;
  };
  struct TLeave {
    TKey Key;
    TStationVehicle Vehicle;
    TReplayEventKind Kind = TReplayEventKind::Departure;
  };
  // Everything the sweep knows after some events; also a checkpoint.
  struct TState {
    std::int64_t Events = 0;
    TReplayEvent Last{};
    TKey LastKey{};
    TReplayCounters Counters;
    std::int64_t NextArrival = 1;  // the next vehicle to arrive
    std::int64_t LastStarted = 0;  // the last vehicle whose service started
    double PreviousArrival = 0.0;
    std::vector<TLeave> Leaves;  // min-heap: departures of those in service, abandons of those waiting
    std::array<TReplayEvent, TReplayFrame::kRecent> Recent{};
    std::array<TStationVehicle, TReplayFrame::kRecent> RecentVehicles{};
    std::size_t RecentNewest = 0;
    std::size_t RecentCount = 0;
  };

  static bool Before(const TKey& a, const TKey& b);
  static bool LeaveAfter(const TLeave& a, const TLeave& b) { return Before(b.Key, a.Key); }
  static TKey ArrivalKey(const TStationVehicle& v);
  static TKey StartKey(const TStationVehicle& v);
  static TKey LeaveKey(const TStationVehicle& v);

  // The next event's key and what it is; false at the end.
  bool NextKey(TKey& key) const;
  void Step();
  void Restore(const TState& checkpoint);
  void AdvanceStart();
  void Remember(const TReplayEvent& event, const TStationVehicle& vehicle);
  // Restores the latest checkpoint whose events all satisfy `within`, when
  // the present state is past the target or that checkpoint is ahead of it.
  template <typename Within>
  void Rewind(Within within);

  const TReplaySource* m_source;
  TState m_state;
  double m_clock = 0.0;
  std::vector<TState> m_checkpoints;  // by events; made as the sweep first passes
  TReplaySource::TReader m_arrivals;  // after m_arrival
  TReplaySource::TReader m_starts;    // after m_start
  TStationVehicle m_arrival{};        // vehicle NextArrival, when within the run
  TStationVehicle m_start{};          // the next served vehicle to start
  bool m_hasStart = false;
  mutable std::array<TStationVehicle, 64> m_scan{};
};
