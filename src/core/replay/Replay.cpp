/*
 * Replays a finished or simulated run event by event without storing all its vehicles. The source
 * draws the run once, keeping a copy of the engine every m_stride vehicles, and later redraws any
 * stretch from the nearest copy. The replay merges three ordered streams, arrivals, service starts
 * and pending leaves, into one sequence of events that updates the counters. Seeking goes back to
 * a saved state and steps forward from there, so the same position gives the same state however it
 * was reached. Frame then turns the current state into what a view shows.
 */
#include "core/replay/Replay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/errors/SettingsProblem.h"
#include "core/random/Random.h"
#include "core/station/ModelRules.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN fails the first comparison, infinity the second.
bool PositiveFinite(double x) { return x > 0.0 && std::isfinite(x); }

// The stride for a station: a checkpoint's engine holds each server's next
// free time, so with many servers they are placed further apart to keep
// their memory near a run's own size.
std::int64_t StrideFor(std::int32_t servers) {
  // Up to 255 servers keep the plain stride; 256 double it, and 1000 give 1 + 3 = 4 times as much.
  return TReplaySource::kSourceStride * (1 + static_cast<std::int64_t>(servers) / 256);
}

}  // namespace

// The source

TReplaySource::TReader::TReader(const TReplaySource& source) : m_engine(source.m_checkpoints.front().Engine) {}

// Places the reader so that the next draw is vehicle n. Engines only run forward, so going back,
// or ahead by more than a stride, starts from a checkpoint's copy. With a stride of 1000, vehicle
// 2500 takes checkpoint 2, which stands before vehicle 2001, and discards 499 vehicles.
void TReplaySource::TReader::Seek(const TReplaySource& source, std::int64_t n) {
  if (n < m_next || n - m_next > source.m_stride) {
    const auto k = static_cast<std::size_t>((n - 1) / source.m_stride);
    // Seeking to one past the last vehicle can give a k without a checkpoint, hence the min. The
    // engine is then not drawn from, and a later seek to a vehicle of the run is backward, so it
    // copies a checkpoint again.
    m_engine = source.m_checkpoints[std::min(k, source.m_checkpoints.size() - 1)].Engine;
    m_next = 1 + static_cast<std::int64_t>(k) * source.m_stride;
  }
  for (; m_next < n; ++m_next) NextVehicle(m_engine);
}

TStationVehicle TReplaySource::TReader::Next() {
  ++m_next;
  return NextVehicle(m_engine);
}

// Needs the window run's engine; std::get throws for the other kind. Advancing m_next as Next does
// lets rows and vehicles be read through one reader.
TVehicleRow TReplaySource::TReader::NextRow() {
  ++m_next;
  return std::get<TReplayRunEngine>(m_engine).NextRow();
}

TReplaySource TReplaySource::FromRun(const TRunRecord& record) {
  using F = TSettingsField;
  using R = TSettingsRule;
  // Problems are gathered before anything is built, because Build's sizes and loop rely on at
  // least one vehicle.
  TSettingsProblems problems;
  if (!PositiveFinite(record.Lambda)) problems.push_back({F::Lambda, R::Positive});
  if (!PositiveFinite(record.MeanServiceMinutes)) problems.push_back({F::MeanServiceMinutes, R::Positive});
  if (record.Vehicles < 1) problems.push_back({F::Vehicles, R::AtLeast, 1.0});
  ThrowFirstProblem(problems);

  TReplaySource source;
  source.m_model.Lambda = record.Lambda;
  source.m_model.MeanServiceMinutes = record.MeanServiceMinutes;
  source.m_windowRun = true;
  source.m_seed = record.Seed;
  source.m_vehicles = record.Vehicles;
  source.Build(TReplayRunEngine(record.Lambda, record.MeanServiceMinutes, record.Seed));
  return source;
}

TReplaySource TReplaySource::FromStation(const TStationModel& model, std::int32_t vehicles, std::uint64_t seed) {
  TSettingsProblems problems = StationModelProblems(model);
  if (vehicles < 1) problems.push_back({TSettingsField::Vehicles, TSettingsRule::AtLeast, 1.0});
  if (const auto span = SpanProblem(model, vehicles)) problems.push_back(*span);
  ThrowFirstProblem(problems);

  TReplaySource source;
  source.m_model = model;
  source.m_seed = seed;
  source.m_vehicles = vehicles;
  source.m_stride = StrideFor(model.Servers);
  // Replication 1 keeps the seed unchanged, so this is the stream of a study's first replication.
  source.Build(TReplayStationEngine(model, TRandom::ReplicationSeed(seed, 1)));
  return source;
}

// One pass: the checkpoints, and what the replay wants to know up front.
// Read's reader draws it, so that its engine's buffers grow here to the
// most the run needs, and reads later allocate nothing.
void TReplaySource::Build(const TReplayEngine& start) {
  m_checkpoints.reserve(static_cast<std::size_t>((m_vehicles - 1) / m_stride + 1));
  m_checkpoints.push_back({start, 0.0});
  // The reader copies the first checkpoint's engine, so that checkpoint must exist by now.
  m_reader.emplace(*this);
  std::int64_t events = 0;
  double end = 0.0;
  for (std::int64_t n = 1; n <= m_vehicles; ++n) {
    const bool first = (n - 1) % m_stride == 0;
    // The engine is copied before the chunk's first vehicle is drawn; its arrival is filled in
    // just below, once known.
    if (first && n > 1) m_checkpoints.push_back({m_reader->m_engine, 0.0});
    const TStationVehicle v = m_reader->Next();
    if (first) m_checkpoints.back().FirstArrival = v.Arrival;
    // These counts must match what Step produces: arrival, start and departure for a served
    // vehicle, arrival and abandonment for one that gives up, a single event for one turned away.
    // SeekEvent steps until the total is reached.
    switch (v.Outcome) {
      case TStationOutcome::Served:
        events += 3;
        break;
      case TStationOutcome::Abandoned:
        events += 2;
        break;
      case TStationOutcome::TurnedAway:
        events += 1;
        break;
    }
    // Vehicles need not leave in the order they arrive, so the last one does not settle the end.
    end = std::max(end, v.Admitted() ? v.Leave : v.Arrival);
  }
  m_events = events;
  m_endTime = end;
  for (TBlock& b : m_blocks) b.Vehicles.resize(static_cast<std::size_t>(kBlock));
}

std::int64_t TReplaySource::Vehicles() const { return m_vehicles; }
std::int32_t TReplaySource::Servers() const { return m_model.Servers; }
std::optional<std::int64_t> TReplaySource::Capacity() const { return m_model.Capacity; }
bool TReplaySource::IsWindowRun() const { return m_windowRun; }
const TStationModel& TReplaySource::Model() const { return m_model; }
std::uint64_t TReplaySource::Seed() const { return m_seed; }

// Returns the cached block holding vehicle n, drawing it if needed. With blocks of 100, vehicle
// 250 lies in the block that starts at 201. The reference holds only until the block is reused.
// Although const, this changes the shared reader and blocks, so two threads must not read one
// source at once.
const TReplaySource::TBlock& TReplaySource::BlockOf(std::int64_t n) const {
  const std::int64_t first = (n - 1) / kBlock * kBlock + 1;
  ++m_reads;
  for (TBlock& b : m_blocks) {
    if (b.First == first) {
      b.Used = m_reads;
      return b;
    }
  }
  // The block used longest ago gives way, so two places read in turn do not push each other out.
  TBlock& b = m_blocks[0].Used <= m_blocks[1].Used ? m_blocks[0] : m_blocks[1];
  b.First = first;
  b.Count = std::min(kBlock, m_vehicles - first + 1);
  b.Used = m_reads;
  m_reader->Seek(*this, first);
  for (std::int64_t i = 0; i < b.Count; ++i) b.Vehicles[static_cast<std::size_t>(i)] = m_reader->Next();
  return b;
}

void TReplaySource::Read(std::int64_t first, std::span<TStationVehicle> out) const {
  if (first < 1 || first - 1 + static_cast<std::int64_t>(out.size()) > m_vehicles) {
    throw std::out_of_range("vehicles beyond the run");
  }
  for (std::size_t done = 0; done < out.size();) {
    const std::int64_t n = first + static_cast<std::int64_t>(done);
    const TBlock& b = BlockOf(n);
    const auto from = static_cast<std::size_t>(n - b.First);
    // A read may cross blocks: with blocks of 100, ten vehicles from 96 take five from one block
    // and five from the next.
    const std::size_t count = std::min(out.size() - done, static_cast<std::size_t>(b.Count) - from);
    std::copy_n(b.Vehicles.begin() + static_cast<std::ptrdiff_t>(from), count,
                out.begin() + static_cast<std::ptrdiff_t>(done));
    done += count;
  }
}

void TReplaySource::ReadRows(std::int64_t first, std::span<TVehicleRow> out) const {
  if (!m_windowRun) throw std::logic_error("table rows are the window's run's only");
  if (first < 1 || first - 1 + static_cast<std::int64_t>(out.size()) > m_vehicles) {
    throw std::out_of_range("vehicles beyond the run");
  }
  // Rows bypass the blocks but move the shared reader; BlockOf seeks before it draws, so it does
  // not depend on where this leaves off.
  m_reader->Seek(*this, first);
  for (TVehicleRow& row : out) row = m_reader->NextRow();
}

// Counts the arrivals up to and including the instant. Both searches rely on arrival times that
// never decrease along the vehicle numbers.
std::int64_t TReplaySource::ArrivedBy(double minutes) const {
  // The chunk where the arrivals pass the instant, then its vehicles.
  const auto after = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), minutes,
                                      [](double t, const TCheckpoint& c) { return t < c.FirstArrival; });
  if (after == m_checkpoints.begin()) return 0;
  const std::int64_t first = static_cast<std::int64_t>(after - m_checkpoints.begin() - 1) * m_stride + 1;
  const std::int64_t last = std::min(first + m_stride - 1, m_vehicles);
  for (std::int64_t n = first; n <= last; n += kBlock) {
    const TBlock& b = BlockOf(n);
    const auto end = b.Vehicles.begin() + static_cast<std::ptrdiff_t>(b.Count);
    const auto later = std::upper_bound(b.Vehicles.begin(), end, minutes,
                                        [](double t, const TStationVehicle& v) { return t < v.Arrival; });
    // The index of the first later arrival is the count within the block: index 4 in a block from
    // 201 gives 204.
    if (later != end) return b.First - 1 + (later - b.Vehicles.begin());
  }
  // No vehicle of this chunk is later, and the next chunk, if there is one, begins after the
  // instant.
  return last;
}

// The replay

double TReplayCounters::RunningMean() const {
  // Vehicles turned away are left out, as their time never enters the sum.
  const std::int64_t left = Served + Abandoned;
  return left > 0 ? TimeInSystemSum / static_cast<double>(left) : kNaN;
}

// At one instant class 0 leaves come first, then arrivals, then starts, so a server is freed
// before the next service takes it. Vehicle number and rank settle the rest, which keeps the
// sequence the same on every pass.
bool TReplay::Before(const TKey& a, const TKey& b) {
  if (a.Time != b.Time) return a.Time < b.Time;
  if (a.Class != b.Class) return a.Class < b.Class;
  if (a.Vehicle != b.Vehicle) return a.Vehicle < b.Vehicle;
  return a.Rank < b.Rank;
}

TReplay::TKey TReplay::ArrivalKey(const TStationVehicle& v) { return {v.Arrival, 1, v.Number, 0}; }
TReplay::TKey TReplay::StartKey(const TStationVehicle& v) { return {v.ServiceStart, 2, v.Number, 0}; }
// A leave at the very instant of its own start or arrival takes that event's class with rank 1, to
// follow it directly. If vehicle 7 starts and leaves at 12.0, the keys are {12, 2, 7, 0} and {12,
// 2, 7, 1}; class 0 would put the leave before the start.
TReplay::TKey TReplay::LeaveKey(const TStationVehicle& v) {
  if (v.Outcome == TStationOutcome::Served) {
    return v.Leave == v.ServiceStart ? TKey{v.Leave, 2, v.Number, 1} : TKey{v.Leave, 0, v.Number, 0};
  }
  return v.Leave == v.Arrival ? TKey{v.Leave, 1, v.Number, 1} : TKey{v.Leave, 0, v.Number, 0};
}

TReplay::TReplay(const TReplaySource& source) : m_source(&source), m_arrivals(source), m_starts(source) {
  // The empty state is the checkpoint that Rewind can always fall back on, and Step reads the last
  // checkpoint, so one must be there before any event.
  m_checkpoints.push_back(m_state);
  Restore(m_state);
}

const TReplaySource& TReplay::Source() const { return *m_source; }
std::int64_t TReplay::EventCount() const { return m_source->Events(); }
double TReplay::Clock() const { return m_clock; }
std::int64_t TReplay::EventsDone() const { return m_state.Events; }
const TReplayCounters& TReplay::Counters() const { return m_state.Counters; }
double TReplay::EndTime() const { return m_source->EndTime(); }

std::optional<TReplayEvent> TReplay::LastEvent() const {
  if (m_state.Events == 0) return std::nullopt;
  return m_state.Last;
}

// The start cursor: from the vehicle after the last started, the first one
// served (services start in vehicle order).
void TReplay::AdvanceStart() {
  m_hasStart = false;
  while (m_starts.Position() <= m_source->Vehicles()) {
    m_start = m_starts.Next();
    if (m_start.Outcome == TStationOutcome::Served) {
      m_hasStart = true;
      return;
    }
  }
}

// The state holds only vehicle numbers for the two cursors, so both are sought anew here. Each has
// its own reader because starts lag behind arrivals or run ahead to the next served vehicle.
void TReplay::Restore(const TState& checkpoint) {
  if (&checkpoint != &m_state) m_state = checkpoint;
  if (m_state.NextArrival <= m_source->Vehicles()) {
    m_arrivals.Seek(*m_source, m_state.NextArrival);
    m_arrival = m_arrivals.Next();
  }
  m_starts.Seek(*m_source, m_state.LastStarted + 1);
  AdvanceStart();
}

// Returns false and leaves the key untouched when no event remains.
bool TReplay::NextKey(TKey& key) const {
  bool any = false;
  const auto consider = [&](const TKey& k) {
    if (!any || Before(k, key)) key = k;
    any = true;
  };
  if (m_state.NextArrival <= m_source->Vehicles()) consider(ArrivalKey(m_arrival));
  if (m_hasStart) consider(StartKey(m_start));
  if (!m_state.Leaves.empty()) consider(m_state.Leaves.front().Key);
  return any;
}

// Fills a ring that overwrites its oldest entry. Step calls it for vehicles turned away, departed
// or abandoned, not for arrivals that enter or for starts.
void TReplay::Remember(const TReplayEvent& event, const TStationVehicle& vehicle) {
  TState& s = m_state;
  s.RecentNewest = (s.RecentNewest + 1) % TReplayFrame::kRecent;
  s.Recent[s.RecentNewest] = event;
  s.RecentVehicles[s.RecentNewest] = vehicle;
  s.RecentCount = std::min(s.RecentCount + 1, TReplayFrame::kRecent);
}

// One event: the earliest of the next arrival, the next service start and
// the earliest leave.
void TReplay::Step() {
  TState& s = m_state;
  TReplayCounters& c = s.Counters;
  TKey key;
  NextKey(key);
  TReplayEvent event{key.Time, key.Vehicle, TReplayEventKind::Arrival, 0};
  const auto push = [&s](const TKey& k, const TStationVehicle& v, TReplayEventKind kind) {
    s.Leaves.push_back({k, v, kind});
    std::push_heap(s.Leaves.begin(), s.Leaves.end(), LeaveAfter);
  };
  // The key's class, vehicle and rank tell which stream it came from; whatever matches neither
  // cursor is the top of the heap of leaves.
  if (s.NextArrival <= m_source->Vehicles() && key.Class == 1 && key.Vehicle == m_arrival.Number && key.Rank == 0) {
    ++c.Arrived;
    s.PreviousArrival = m_arrival.Arrival;
    if (m_arrival.Admitted()) {
      ++c.InSystem;
      ++c.Waiting;
      if (m_arrival.Outcome == TStationOutcome::Abandoned)
        push(LeaveKey(m_arrival), m_arrival, TReplayEventKind::Abandon);
    } else {
      ++c.TurnedAway;
      event.Kind = TReplayEventKind::TurnedAway;
      Remember(event, m_arrival);
    }
    if (++s.NextArrival <= m_source->Vehicles()) m_arrival = m_arrivals.Next();
  } else if (m_hasStart && key.Class == 2 && key.Vehicle == m_start.Number && key.Rank == 0) {
    --c.Waiting;
    ++c.Busy;
    s.LastStarted = m_start.Number;
    event.Kind = TReplayEventKind::ServiceStart;
    event.Server = m_start.Server;
    push(LeaveKey(m_start), m_start, TReplayEventKind::Departure);
    AdvanceStart();
  } else {
    // pop_heap moves the earliest leave to the back, where it can be taken off.
    std::pop_heap(s.Leaves.begin(), s.Leaves.end(), LeaveAfter);
    const TLeave leave = s.Leaves.back();
    s.Leaves.pop_back();
    --c.InSystem;
    c.TimeInSystemSum += leave.Vehicle.TimeInSystem;
    event.Kind = leave.Kind;
    if (leave.Kind == TReplayEventKind::Departure) {
      --c.Busy;
      ++c.Served;
      event.Server = leave.Vehicle.Server;
    } else {
      --c.Waiting;
      ++c.Abandoned;
    }
    Remember(event, leave.Vehicle);
  }
  ++s.Events;
  s.Last = event;
  s.LastKey = key;
  // Apart by at least a few times the leaves a checkpoint copies, so that
  // copying costs a few per cent of the sweep and memory stays bounded.
  const std::int64_t apart = std::max<std::int64_t>(kReplayStride, 8 * static_cast<std::int64_t>(s.Leaves.size()));
  // After a rewind the difference is negative until the sweep passes its furthest checkpoint, so
  // none is added twice and the list stays in event order.
  if (s.Events - m_checkpoints.back().Events >= apart) m_checkpoints.push_back(s);
}

// The test must hold for a leading run of checkpoints and fail for the rest. The current state is
// kept if it is within the target and no checkpoint lies nearer: with checkpoints at 0, 5000 and
// 10000 and the state at 6000, a target of 9000 steps on from 6000, one of 12000 restores 10000.
template <typename Within>
void TReplay::Rewind(Within within) {
  // The latest checkpoint within the target (the first is always).
  auto it = std::partition_point(m_checkpoints.begin() + 1, m_checkpoints.end(), within);
  const TState& best = *(it - 1);
  if (!within(m_state) || best.Events > m_state.Events) Restore(best);
}

void TReplay::SeekEvent(std::int64_t n) {
  n = std::clamp<std::int64_t>(n, 0, EventCount());
  Rewind([n](const TState& s) { return s.Events <= n; });
  while (m_state.Events < n) Step();
  m_clock = n == 0 ? 0.0 : m_state.Last.Time;
}

void TReplay::SeekTime(double minutes) {
  const double t = std::clamp(minutes, 0.0, EndTime());
  // Before the first event there is no last key to compare, so that state always qualifies.
  Rewind([t](const TState& s) { return s.Events == 0 || s.LastKey.Time <= t; });
  TKey key;
  while (NextKey(key) && key.Time <= t) Step();
  // The clock takes the time asked for, which may lie between two events.
  m_clock = t;
}

bool TReplay::StepForward() {
  if (m_state.Events >= EventCount()) return false;
  Step();
  m_clock = m_state.Last.Time;
  return true;
}

bool TReplay::StepBack() {
  if (m_state.Events == 0) return false;
  // Events cannot be undone, so this goes to a checkpoint and repeats the steps up to the one
  // before.
  SeekEvent(m_state.Events - 1);
  return true;
}

void TReplay::SeekVehicle(std::int64_t n) {
  n = std::clamp<std::int64_t>(n, 1, m_source->Vehicles());
  TStationVehicle v;
  m_source->Read(n, {&v, 1});
  const TKey target = ArrivalKey(v);
  // Unlike SeekTime, this stops directly after the vehicle's own arrival; other events at the same
  // instant with later keys are still to come.
  Rewind([&target](const TState& s) { return s.Events == 0 || !Before(target, s.LastKey); });
  while (m_state.NextArrival <= n) Step();
  m_clock = v.Arrival;
}

bool TReplay::InSystem(const TStationVehicle& vehicle) const {
  if (!vehicle.Admitted() || m_state.Events == 0) return false;
  // Compares keys, not times, so that among events at one instant only those already replayed
  // count.
  return !Before(m_state.LastKey, ArrivalKey(vehicle)) && Before(m_state.LastKey, LeaveKey(vehicle));
}

void TReplay::Frame(TReplayFrame& frame, std::size_t queueShown) const {
  const TState& s = m_state;
  frame.Clock = m_clock;
  frame.EventsDone = s.Events;
  frame.Counters = s.Counters;
  frame.Booths.assign(static_cast<std::size_t>(m_source->Servers()), TReplayBooth{});
  for (const TLeave& leave : s.Leaves) {
    // Pending departures are exactly the services under way, and servers are numbered from 1.
    // Booths without one keep their empty value.
    if (leave.Kind != TReplayEventKind::Departure) continue;
    const TStationVehicle& v = leave.Vehicle;
    frame.Booths[static_cast<std::size_t>(v.Server - 1)] = {v.Number, v.ServiceStart, v.Leave};
  }

  // The waiting: after the last started vehicle and arrived, neither turned
  // away nor gone for good.
  frame.Queue.clear();
  frame.Queue.reserve(queueShown);
  const std::int64_t arrived = s.NextArrival - 1;
  for (std::int64_t n = s.LastStarted + 1; n <= arrived && frame.Queue.size() < queueShown;) {
    // Vehicles are read a buffer at a time, and the scan ends once enough are shown, so a long
    // queue is not read to its end.
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(arrived - n + 1, std::ssize(m_scan)));
    m_source->Read(n, {m_scan.data(), count});
    for (std::size_t i = 0; i < count && frame.Queue.size() < queueShown; ++i) {
      const TStationVehicle& v = m_scan[i];
      if (v.Admitted() && Before(s.LastKey, LeaveKey(v))) {
        if (v.Outcome != TStationOutcome::Served || Before(s.LastKey, StartKey(v))) frame.Queue.push_back(v);
      }
    }
    n += static_cast<std::int64_t>(count);
  }

  frame.NextArrival.reset();
  // After the last arrival m_arrival still holds an old vehicle, so it is shown only while one is
  // due.
  if (s.NextArrival <= m_source->Vehicles()) frame.NextArrival = m_arrival;
  frame.PreviousArrival = s.PreviousArrival;
  frame.RecentCount = s.RecentCount;
  for (std::size_t i = 0; i < s.RecentCount; ++i) {
    // Lists the newest first. Adding kRecent before subtracting keeps the unsigned index from
    // wrapping: with a ring of 5 and the newest at 1, the order is 1, 0, 4, 3, 2.
    const std::size_t at = (s.RecentNewest + TReplayFrame::kRecent - i) % TReplayFrame::kRecent;
    frame.Recent[i] = s.Recent[at];
    frame.RecentVehicles[i] = s.RecentVehicles[at];
  }
}
