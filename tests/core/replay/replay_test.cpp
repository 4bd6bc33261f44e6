/*
 * Checks the replay of a run against a second, simpler account of the same run. The oracle turns
 * the vehicles into a sorted event list and applies it to plain sets and booths; after the same
 * events both must show the same counters, booths, queue and last event, whether the replay got
 * there by steps or by a seek. Digests then compare states reached forward, backward and by jumps.
 * The source tests compare what a source reads with a direct draw, a study's vehicles and a
 * sequential read, and check which inputs it refuses. The last test counts allocations through a
 * replaced operator new.
 */
#include "core/replay/Replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/random/Random.h"
#include "core/run/Run.h"
#include "core/studies/StationStudy.h"

// Counts the allocations made while `g_counting` is on (Frame's test).
namespace {
// Turned on just around the calls to be measured. The replaced operator new serves the whole test
// program, so whatever else allocates while this is on, on any thread, is counted too.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

// malloc(0) may return null, which would look like a failure here, so a request for no bytes asks
// for one. Array new and the standard containers' default allocator end up here as well, so a
// growing vector is counted.
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Out of line: inlined, the compiler pairs the replaced new with free.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced along with the plain one, so that memory from malloc goes back
// through free whichever form the compiler calls.
void operator delete(void* p, std::size_t /*size*/) noexcept { ::operator delete(p); }

namespace {

using enum TReplayEventKind;

// ---------------------------------------------------------------------------
// The oracle: every event of a small run listed from its vehicles, sorted,
// and applied one by one to plain sets.

struct OracleEvent {
  double time;
  // Orders different vehicles at one instant: a booth is freed and a place given up before the
  // next arrival is judged, and services start last. If 3 leaves, 9 arrives and 5 starts at the
  // same time, the order is 3, 9, 5.
  int cls;  // leaving 0, arriving 1, starting 2
  std::int64_t vehicle;
  int rank;  // a vehicle's own events at one instant
  TReplayEventKind kind;
  std::int32_t server;

  // The sort order: time, then class, then vehicle, then rank. The tuple holds references to the
  // event's members, so it must not outlive the event.
  auto Key() const { return std::tie(time, cls, vehicle, rank); }
};

// A vehicle turned away gives one event, one that gave up two, and one served three. The events
// are gathered vehicle by vehicle and put in order of time at the end.
std::vector<OracleEvent> OracleEvents(const std::vector<TStationVehicle>& vehicles) {
  std::vector<OracleEvent> events;
  for (const TStationVehicle& v : vehicles) {
    switch (v.Outcome) {
      case TStationOutcome::TurnedAway:
        events.push_back({v.Arrival, 1, v.Number, 0, TurnedAway, 0});
        break;
      case TStationOutcome::Abandoned:
        events.push_back({v.Arrival, 1, v.Number, 0, Arrival, 0});
        // Giving up on arriving stays after the arrival.
        events.push_back({v.Leave, v.Leave == v.Arrival ? 1 : 0, v.Number, 1, Abandon, 0});
        break;
      case TStationOutcome::Served:
        events.push_back({v.Arrival, 1, v.Number, 0, Arrival, 0});
        events.push_back({v.ServiceStart, 2, v.Number, 0, ServiceStart, v.Server});
        // A service of length 0 ends as it starts. Class 0 would put the departure before its own
        // start, so it takes class 2 and rank 1. As vehicle is compared before rank, the start and
        // departure of 4 both come before a start of 5, which may then take the same booth at that
        // instant.
        events.push_back({v.Leave, v.Leave == v.ServiceStart ? 2 : 0, v.Number, 1, Departure, v.Server});
        break;
    }
  }
  // std::sort may swap equal elements, but no two events have the same key: a vehicle's own events
  // differ in class or rank even when their times are equal. The order is therefore fully
  // determined.
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.Key() < b.Key(); });
  return events;
}

// The expected state, kept as simply as possible. Vehicles are numbered from 1 in the order of the
// vector, so vehicle n sits at index n - 1 and 0 can mark an empty booth.
struct Oracle {
  Oracle(const std::vector<TStationVehicle>& all, std::int32_t servers)
      : vehicles(all), events(OracleEvents(all)), booths(static_cast<std::size_t>(servers), 0) {
    arrivedAt.resize(all.size());
    leftAt.resize(all.size());
    for (std::size_t k = 0; k < events.size(); ++k) {
      const auto i = static_cast<std::size_t>(events[k].vehicle - 1);
      // A vehicle turned away has no entry of its own in either list; its places keep the 0 from
      // resize.
      if (events[k].kind == Arrival) arrivedAt[i] = k;
      if (events[k].kind == Departure || events[k].kind == Abandon) leftAt[i] = k;
    }
  }

  // Must be given the events in the order of `events`, one after the other: `done` is both the
  // number applied and the index of the next one, and InSystem and ExpectAgrees rely on that.
  void Apply(const OracleEvent& e) {
    const TStationVehicle& v = vehicles[static_cast<std::size_t>(e.vehicle - 1)];
    switch (e.kind) {
      case Arrival:
        ++counters.Arrived;
        ++counters.InSystem;
        waiting.insert(e.vehicle);
        break;
      case TurnedAway:
        ++counters.Arrived;
        ++counters.TurnedAway;
        break;
      case ServiceStart:
        // Also tests the event order itself: if a start came before the departure that frees its
        // booth at the same instant, the booth would still hold the old vehicle here.
        EXPECT_EQ(booths[static_cast<std::size_t>(e.server - 1)], 0) << "a booth taken twice";
        booths[static_cast<std::size_t>(e.server - 1)] = e.vehicle;
        waiting.erase(e.vehicle);
        break;
      case Departure:
        booths[static_cast<std::size_t>(e.server - 1)] = 0;
        --counters.InSystem;
        ++counters.Served;
        // Added in the order of leaving, not of arriving. Floating-point sums depend on the order,
        // and ExpectAgrees compares the resulting mean bit for bit.
        counters.TimeInSystemSum += v.TimeInSystem;
        break;
      case Abandon:
        waiting.erase(e.vehicle);
        --counters.InSystem;
        ++counters.Abandoned;
        counters.TimeInSystemSum += v.TimeInSystem;
        break;
    }
    // Counted afresh from the set and the booths after each event, not adjusted by one, so that a
    // slip in the replay's own bookkeeping is not repeated here.
    counters.Waiting = static_cast<std::int64_t>(waiting.size());
    counters.Busy =
        static_cast<std::int32_t>(std::count_if(booths.begin(), booths.end(), [](auto b) { return b != 0; }));
    ++done;
  }
  // Whether the vehicle's arrival is done and its leave is not.
  bool InSystem(const TStationVehicle& v) const {
    if (!v.Admitted() || done == 0) return false;
    const auto i = static_cast<std::size_t>(v.Number - 1);
    // With the arrival at place 4 and the leave at place 9, the vehicle is in the system while
    // `done` is 5 to 9: at 5 the arrival has just been applied, at 10 the leave has.
    return arrivedAt[i] < done && leftAt[i] >= done;
  }
  std::vector<TStationVehicle> vehicles;
  std::vector<OracleEvent> events;
  std::vector<std::int64_t> booths;
  // Sorted by number, which is the order of arrival, so the smallest number is the front of the
  // queue.
  std::set<std::int64_t> waiting;
  std::vector<std::size_t> arrivedAt, leftAt;  // each vehicle's events' places in the order
  TReplayCounters counters;
  std::size_t done = 0;
};

// The replay's frame against the oracle's state after the same events.
void ExpectAgrees(const TReplay& replay, const Oracle& oracle, std::size_t queueShown = 1000) {
  // The ASSERT lines below end this helper but not the test that called it; the callers look at
  // HasFailure where they want to stop.
  SCOPED_TRACE("after event " + std::to_string(oracle.done));
  TReplayFrame frame;
  replay.Frame(frame, queueShown);
  ASSERT_EQ(frame.EventsDone, static_cast<std::int64_t>(oracle.done));
  const TReplayCounters& a = frame.Counters;
  const TReplayCounters& b = oracle.counters;
  EXPECT_EQ(std::tie(a.Arrived, a.TurnedAway, a.Served, a.Abandoned, a.InSystem, a.Waiting, a.Busy),
            std::tie(b.Arrived, b.TurnedAway, b.Served, b.Abandoned, b.InSystem, b.Waiting, b.Busy));
  // Summed in the same order: equal bit for bit.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.RunningMean()), std::bit_cast<std::uint64_t>(b.RunningMean()));
  ASSERT_EQ(frame.Booths.size(), oracle.booths.size());
  for (std::size_t s = 0; s < frame.Booths.size(); ++s) {
    EXPECT_EQ(frame.Booths[s].Vehicle, oracle.booths[s]) << "booth " << s + 1;
    // An empty booth is compared by its vehicle number 0 alone; its start and end times are left
    // unchecked.
    if (oracle.booths[s] != 0) {
      const TStationVehicle& v = oracle.vehicles[static_cast<std::size_t>(oracle.booths[s] - 1)];
      EXPECT_EQ(frame.Booths[s].Start, v.ServiceStart);
      EXPECT_EQ(frame.Booths[s].End, v.Leave);
    }
  }
  std::vector<std::int64_t> queue;
  for (const TStationVehicle& v : frame.Queue) queue.push_back(v.Number);
  std::vector<std::int64_t> expected(oracle.waiting.begin(), oracle.waiting.end());
  // The frame shows at most `queueShown` vehicles from the front, while the Waiting counter
  // compared above still covers the whole queue.
  if (expected.size() > queueShown) expected.resize(queueShown);
  EXPECT_EQ(queue, expected);
  if (oracle.done == 0) {
    EXPECT_FALSE(replay.LastEvent());
  } else {
    // `done` events are applied, so the latest one is at index `done - 1`; with none applied, the
    // replay must report no last event.
    const OracleEvent& e = oracle.events[oracle.done - 1];
    const auto last = replay.LastEvent();
    ASSERT_TRUE(last);
    EXPECT_EQ(std::tie(last->Time, last->Vehicle, last->Kind, last->Server),
              std::tie(e.time, e.vehicle, e.kind, e.server));
  }
}

// ---------------------------------------------------------------------------
// The runs: the window's, and stations that reach every kind of event.

struct SourceCase {
  const char* name;
  // A function and not a ready source, so that the run is built inside the test that uses it and
  // not while the program starts and registers its tests.
  std::function<TReplaySource()> make;
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// `lambda` is arrivals per hour and `service` the mean in minutes, so the load is their product
// over 60: 12 x 4 / 60 = 0.8, and 19.5 x 4 / 60 = 1.3, where the queue keeps growing.
TReplaySource WindowRun(double lambda, double service, std::int32_t vehicles, std::uint64_t seed) {
  return TReplaySource::FromRun({lambda, service, vehicles, seed});
}

// What is left out means no limit on the places, default laws, and vehicles that do not give up
// waiting.
TStationModel Model(double lambda, double service, std::int32_t servers, std::optional<std::int64_t> capacity = {},
                    TLaw serviceLaw = {}, TLaw arrivals = {}, std::optional<double> patience = {}) {
  return {lambda, service, servers, capacity, serviceLaw, arrivals, patience};
}

// Each entry runs through both tests of the suite. The runs stay at a few hundred vehicles because
// EveryEventAgrees checks all vehicles after every event, work that grows with the square of the
// run's length.
const std::vector<SourceCase> kSources = {
    {"WindowRho08", [] { return WindowRun(12.0, 4.0, 400, 7); }},
    {"WindowRho13", [] { return WindowRun(19.5, 4.0, 300, 8); }},
    {"MM3", [] { return TReplaySource::FromStation(Model(60.0, 2.5, 3), 400, 11); }},
    {"MM24Impatient", [] { return TReplaySource::FromStation(Model(60.0, 2.5, 2, 4, {}, {}, 3.0), 400, 12); }},
    // Every arrival on a whole 1.5 minutes, every service 3: departures,
    // arrivals and starts fall on the same instants.
    {"DetDetTies",
     [] {
       const TLaw det{TLawKind::Deterministic, 1.0};
       return TReplaySource::FromStation(Model(40.0, 3.0, 2, 3, det, det), 300, 13);
     }},
    {"DetDetOneServer",
     [] {
       // 40 an hour is one arrival every 1.5 minutes, the same as the service: each vehicle leaves
       // at the very instant the next one arrives, so the order within an instant decides what the
       // counters show.
       const TLaw det{TLawKind::Deterministic, 1.0};
       return TReplaySource::FromStation(Model(40.0, 1.5, 1, {}, det, det), 200, 14);
     }},
    {"Erlang17",
     [] {
       // 400 arrivals an hour at 2.4 minutes are work for 400 x 2.4 / 60 = 16 booths, so most of
       // the 17 are busy at once.
       return TReplaySource::FromStation(Model(400.0, 2.4, 17, {}, {TLawKind::Erlang, 3.0}), 500, 15);
     }},
    // Most of gamma's draws at CV 10 are 0: services that end as they start.
    {"ZeroServicesImpatient",
     [] {
       return TReplaySource::FromStation(Model(60.0, 1.5, 2, 6, {TLawKind::Gamma, 10.0}, {}, 0.5), 400, 16);
     }},
};

// Reads from the first vehicle on, one Next per vehicle, so vehicle n lands at index n - 1 as the
// oracle needs.
std::vector<TStationVehicle> AllVehicles(const TReplaySource& source) {
  std::vector<TStationVehicle> all(static_cast<std::size_t>(source.Vehicles()));
  TReplaySource::TReader reader(source);
  for (TStationVehicle& v : all) v = reader.Next();
  return all;
}

class ReplayAgainstOracle : public testing::TestWithParam<SourceCase> {};

// Steps both sides together. The replay is stepped first, then the oracle applies the event that
// step should have taken, and the two states are compared.
TEST_P(ReplayAgainstOracle, EveryEventAgrees) {
  const TReplaySource source = GetParam().make();
  Oracle oracle(AllVehicles(source), source.Servers());
  TReplay replay(source);
  ASSERT_EQ(replay.EventCount(), std::ssize(oracle.events));
  EXPECT_EQ(replay.EndTime(), oracle.events.back().time);
  ExpectAgrees(replay, oracle);
  for (const OracleEvent& e : oracle.events) {
    ASSERT_TRUE(replay.StepForward());
    oracle.Apply(e);
    EXPECT_EQ(replay.Clock(), e.time);
    ExpectAgrees(replay, oracle);
    // A short view of the queue is its front.
    ExpectAgrees(replay, oracle, 3);
    for (const TStationVehicle& v : oracle.vehicles) {
      ASSERT_EQ(replay.InSystem(v), oracle.InSystem(v)) << "vehicle " << v.Number;
    }
    // After one wrong event the following ones would mostly differ too; stopping here leaves the
    // first difference as the message to read.
    if (HasFailure()) return;
  }
  EXPECT_FALSE(replay.StepForward());
  // The run ends when the last vehicle has left, not when it has arrived, so nobody may remain
  // inside.
  EXPECT_EQ(replay.Counters().InSystem, 0);
}

TEST_P(ReplayAgainstOracle, SeekTimeAndVehicle) {
  const TReplaySource source = GetParam().make();
  const std::vector<TStationVehicle> all = AllVehicles(source);
  TReplay replay(source);
  // Times at events and between them, forward and back.
  std::vector<double> times = {0.0, replay.EndTime()};
  // Every 37th vehicle is enough for a sample: a run of 400 gives 11 vehicles and, with the two
  // ends, 35 times to seek.
  for (std::size_t i = 0; i < all.size(); i += 37) {
    times.push_back(all[i].Arrival);
    times.push_back(all[i].Leave);
    times.push_back(all[i].Arrival + 0.3);
  }
  // A fixed seed, so a failure comes back on the next run. The mixed order makes the seeks go back
  // as well as forward.
  std::mt19937 shuffle(1);
  std::shuffle(times.begin(), times.end(), shuffle);
  for (const double t : times) {
    SCOPED_TRACE("time " + std::to_string(t));
    Oracle oracle(all, source.Servers());
    for (const OracleEvent& e : oracle.events) {
      // Events at exactly `t` are applied: a seek to an instant shows the state after all that
      // happens in it.
      if (e.time > t) break;
      oracle.Apply(e);
    }
    replay.SeekTime(t);
    // The clock stands at the time asked for, even between two events; after a single step it
    // stands at the event's time.
    EXPECT_EQ(replay.Clock(), t);
    ExpectAgrees(replay, oracle);
    if (HasFailure()) return;
  }
  for (std::int64_t n : {std::int64_t{1}, std::ssize(all), std::ssize(all) / 2, std::int64_t{2}, std::ssize(all) / 3}) {
    SCOPED_TRACE("vehicle " + std::to_string(n));
    Oracle oracle(all, source.Servers());
    for (const OracleEvent& e : oracle.events) {
      oracle.Apply(e);
      // Stops right after the vehicle's own arrival, or its being turned away. Unlike a seek to
      // the same time, later events of that instant, such as a start of service, are not yet done.
      if (e.vehicle == n && (e.kind == Arrival || e.kind == TurnedAway)) break;
    }
    replay.SeekVehicle(n);
    EXPECT_EQ(replay.Clock(), all[static_cast<std::size_t>(n - 1)].Arrival);
    ExpectAgrees(replay, oracle);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ReplayAgainstOracle, testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Going back over checkpoints.

// What a state shows, to compare states reached in different ways.
std::vector<double> Digest(const TReplay& replay) {
  TReplayFrame frame;
  replay.Frame(frame, 20);
  const TReplayCounters& c = frame.Counters;
  // Everything becomes a double so that two states compare with a single ==. The counts are small
  // enough to convert exactly. A next arrival of 0 means there is none, as numbers start at 1.
  std::vector<double> d = {frame.Clock,
                           static_cast<double>(frame.EventsDone),
                           static_cast<double>(c.Arrived),
                           static_cast<double>(c.TurnedAway),
                           static_cast<double>(c.Served),
                           static_cast<double>(c.Abandoned),
                           static_cast<double>(c.InSystem),
                           static_cast<double>(c.Waiting),
                           static_cast<double>(c.Busy),
                           c.TimeInSystemSum,
                           frame.PreviousArrival,
                           frame.NextArrival ? static_cast<double>(frame.NextArrival->Number) : 0.0,
                           static_cast<double>(frame.RecentCount)};
  for (const TReplayBooth& b : frame.Booths) d.push_back(static_cast<double>(b.Vehicle));
  for (const TStationVehicle& v : frame.Queue) d.push_back(static_cast<double>(v.Number));
  // Entries past RecentCount are left out: they are not part of the state and may differ between
  // two ways to the same event.
  for (std::size_t i = 0; i < frame.RecentCount; ++i) d.push_back(static_cast<double>(frame.Recent[i].Vehicle));
  return d;
}

TEST(Replay, StepsBackAcrossCheckpointsToTheSameStates) {
  // About 3 600 events: a few checkpoints apart.
  const TReplaySource source = TReplaySource::FromStation(Model(60.0, 2.5, 2, 5, {}, {}, 2.0), 1400, 21);
  TReplay replay(source);
  // `forward[n]` is the state after n events, with the untouched start at index 0; hence one entry
  // more than there are events.
  std::vector<std::vector<double>> forward = {Digest(replay)};
  while (replay.StepForward()) forward.push_back(Digest(replay));
  ASSERT_EQ(std::ssize(forward), replay.EventCount() + 1);
  // Without several strides of events, the steps back would not have to cross a checkpoint and the
  // test would show little.
  ASSERT_GT(replay.EventCount(), 3 * TReplay::kReplayStride);
  for (std::int64_t n = replay.EventCount(); n > 0; --n) {
    ASSERT_EQ(Digest(replay), forward[static_cast<std::size_t>(n)]) << "event " << n;
    ASSERT_TRUE(replay.StepBack());
  }
  EXPECT_EQ(Digest(replay), forward[0]);
  EXPECT_FALSE(replay.StepBack());
  // Jumps anywhere, in any order.
  std::mt19937_64 random(3);
  for (int i = 0; i < 200; ++i) {
    // The remainder runs from 0 to the number of events, so both the start and the end of the run
    // can be drawn.
    const auto n = static_cast<std::int64_t>(random() % forward.size());
    replay.SeekEvent(n);
    ASSERT_EQ(Digest(replay), forward[static_cast<std::size_t>(n)]) << "event " << n;
  }
}

// ---------------------------------------------------------------------------
// The source.

TEST(ReplaySource, WindowRunIsTheWindowsTableBitForBit) {
  const TRunRecord record{15.0, 3.0, 9000, 424242};
  const TReplaySource source = TReplaySource::FromRun(record);
  EXPECT_TRUE(source.IsWindowRun());
  EXPECT_EQ(source.Servers(), 1);
  EXPECT_TRUE(source.Model().IsWindowModel());
  // The expected rows are drawn here directly, from the same seed and in the same order.
  // NextVehicle moves the generator on, so it must be called once per row, from the first.
  TRandom random(record.Seed);
  TRun run(record.Lambda, record.MeanServiceMinutes);
  run.Start(random);
  std::vector<TVehicleRow> rows(static_cast<std::size_t>(record.Vehicles));
  std::vector<TStationVehicle> vehicles(rows.size());
  source.ReadRows(1, rows);
  source.Read(1, vehicles);
  // Compares the bits, so that even a difference in the last place, or between 0 and -0, is found.
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TVehicleRow row = run.NextVehicle();
    const TVehicleRow& r = rows[i];
    ASSERT_EQ(std::tie(r.Number, r.X, r.Y), std::tie(row.Number, row.X, row.Y));
    ASSERT_EQ(
        std::tuple(bits(r.InterArrival), bits(r.Arrival), bits(r.Service), bits(r.Departure), bits(r.TimeInSystem)),
        std::tuple(bits(row.InterArrival), bits(row.Arrival), bits(row.Service), bits(row.Departure),
                   bits(row.TimeInSystem)));
    const TStationVehicle& v = vehicles[i];
    ASSERT_EQ(v.Number, row.Number);
    ASSERT_EQ(std::tuple(bits(v.Arrival), bits(v.Service), bits(v.Leave), bits(v.TimeInSystem)),
              std::tuple(bits(row.Arrival), bits(row.Service), bits(row.Departure), bits(row.TimeInSystem)));
    // The sum must round to exactly the departure. A start worked out backwards, as departure
    // minus service, could miss it by the last bit.
    ASSERT_EQ(bits(v.ServiceStart + v.Service), bits(row.Departure));
    ASSERT_EQ(v.Wait, v.ServiceStart - v.Arrival);
    ASSERT_GE(v.Wait, 0.0);
    ASSERT_EQ(v.Server, 1);
    ASSERT_EQ(v.Outcome, TStationOutcome::Served);
  }
}

TEST(ReplaySource, StationIsTheStudysFirstReplication) {
  TStationStudySettings s;
  s.Model = Model(70.0, 2.5, 3, 8, {TLawKind::Lognormal, 0.7}, {TLawKind::Gamma, 0.8}, 4.0);
  s.Vehicles = 6000;
  s.Seed = 99;
  s.Threads = 1;
  std::vector<TStationVehicle> study;
  RunStationStudy(s, {}, nullptr, [&study](const TStationVehicle& v) { study.push_back(v); });
  const TReplaySource source = TReplaySource::FromStation(s.Model, s.Vehicles, s.Seed);
  // Also shows that the callback reported the vehicles of one replication and no more.
  ASSERT_EQ(std::ssize(study), source.Vehicles());
  std::vector<TStationVehicle> replayed(study.size());
  source.Read(1, replayed);
  for (std::size_t i = 0; i < study.size(); ++i) {
    const TStationVehicle& a = replayed[i];
    const TStationVehicle& b = study[i];
    // Plain equality without a tolerance: the source has to make the same draws in the same order
    // as the study, or the times drift apart from the first difference on.
    ASSERT_EQ(
        std::tie(a.Number, a.Arrival, a.ServiceStart, a.Service, a.Server, a.Leave, a.Wait, a.TimeInSystem, a.Outcome),
        std::tie(b.Number, b.Arrival, b.ServiceStart, b.Service, b.Server, b.Leave, b.Wait, b.TimeInSystem, b.Outcome))
        << "vehicle " << i + 1;
  }
  // What the replay counts at the end is what the vehicles say.
  const auto count = [&study](TStationOutcome o) {
    return std::count_if(study.begin(), study.end(), [o](const auto& v) { return v.Outcome == o; });
  };
  TReplay replay(source);
  replay.SeekTime(replay.EndTime());
  EXPECT_EQ(replay.EventsDone(), replay.EventCount());
  EXPECT_EQ(replay.Counters().Served, count(TStationOutcome::Served));
  EXPECT_EQ(replay.Counters().Abandoned, count(TStationOutcome::Abandoned));
  EXPECT_EQ(replay.Counters().TurnedAway, count(TStationOutcome::TurnedAway));
}

TEST(ReplaySource, ReadsAnywhereWhatASequentialDrawGives) {
  for (const TReplaySource& source :
       {WindowRun(15.0, 3.0, 10'000, 5), TReplaySource::FromStation(Model(90.0, 2.0, 4, 10, {}, {}, 3.0), 10'000, 6)}) {
    const std::vector<TStationVehicle> all = AllVehicles(source);
    std::mt19937_64 random(2);
    std::vector<TStationVehicle> out;
    for (int i = 0; i < 60; ++i) {
      // From 1 to the number of vehicles, the first vehicle to read.
      const auto first = static_cast<std::int64_t>(1 + random() % all.size());
      const auto count = static_cast<std::int64_t>(random() % 700);
      // Cut to what is left of the run: from vehicle 9 901 of 10 000 at most 100 remain. A count
      // of 0 is possible too, and an empty read must pass.
      out.resize(static_cast<std::size_t>(std::min<std::int64_t>(count, std::ssize(all) - first + 1)));
      source.Read(first, out);
      for (std::size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(out[k].Number, first + static_cast<std::int64_t>(k));
        ASSERT_EQ(out[k].Leave, all[static_cast<std::size_t>(first - 1) + k].Leave);
      }
      // ArrivedBy at an arrival, just before it, and between.
      const TStationVehicle& v = all[static_cast<std::size_t>(first - 1)];
      // An arrival at exactly `t` counts as arrived; nextafter gives the closest double below it,
      // where the same vehicle must no longer count.
      for (const double t : {v.Arrival, std::nextafter(v.Arrival, -1.0), v.Arrival + 0.01}) {
        const auto expected = std::count_if(all.begin(), all.end(), [t](const auto& w) { return w.Arrival <= t; });
        ASSERT_EQ(source.ArrivedBy(t), expected) << "t " << t;
      }
    }
    EXPECT_EQ(source.ArrivedBy(-1.0), 0);
    EXPECT_EQ(source.ArrivedBy(1e30), source.Vehicles());
    // The last vehicle exists but the one after it does not: a read that fits only in part is
    // refused as a whole.
    EXPECT_THROW(source.Read(source.Vehicles(), std::span<TStationVehicle>(out.data(), 2)), std::out_of_range);
  }
}

TEST(ReplaySource, RefusesWhatCannotRun) {
  const double nan = std::nan("");
  // NaN needs its own case, because every ordered comparison with it is false and a test such as
  // `x <= 0` lets it through.
  for (const TRunRecord& r : {TRunRecord{0.0, 2.0, 10, 1}, TRunRecord{15.0, -1.0, 10, 1}, TRunRecord{nan, 2.0, 10, 1},
                              TRunRecord{15.0, INFINITY, 10, 1}, TRunRecord{15.0, 2.0, 0, 1}}) {
    EXPECT_THROW(TReplaySource::FromRun(r), std::invalid_argument) << r.Lambda << " " << r.MeanServiceMinutes;
  }
  // Among them a capacity of 2 with 3 servers, less than the booths alone hold. In the last, the
  // mean gap is 60 / 1e-6 = 6e7 minutes, so a million vehicles take about 6e13.
  const std::vector<std::pair<TStationModel, std::int32_t>> bad = {
      {Model(15.0, 2.0, 0), 10},         {Model(15.0, 2.0, 3, 2), 10},
      {Model(0.0, 2.0, 1), 10},          {Model(15.0, 2.0, 1, {}, {}, {}, -1.0), 10},
      {Model(15.0, 2.0, 1), 0},          {Model(15.0, 2.0, 1, {}, {TLawKind::Erlang, 0.5}), 10},
      {Model(1e-6, 1e-6, 1), 1'000'000},  // longer than the times can hold
  };
  for (const auto& [model, vehicles] : bad) {
    EXPECT_THROW(TReplaySource::FromStation(model, vehicles, 1), std::invalid_argument);
  }
  // The message must say which setting is at fault. That this model throws at all is already
  // checked by the loop above, where it is the first entry.
  try {
    TReplaySource::FromStation(Model(15.0, 2.0, 0), 10, 1);
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("servers"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------------------
// Painting's budget.

TEST(Replay, FrameAllocatesNothingOnceItsBuffersHaveGrown) {
  for (const TReplaySource& source :
       {WindowRun(19.5, 4.0, 3000, 8), TReplaySource::FromStation(Model(60.0, 2.5, 3, 12, {}, {}, 3.0), 3000, 9)}) {
    TReplay replay(source);
    TReplayFrame frame;
    // Lets the buffers grow before counting starts. The queue is still empty at this point, so
    // room for all 30 vehicles has to be made now and not when the queue fills.
    replay.Frame(frame, 30);
    g_allocations = 0;
    g_counting = true;
    long steps = 0;
    // Playing forward, as the window does.
    for (double t = 0.0; t < replay.EndTime(); t += 0.7, ++steps) {
      // Seeking may allocate, as it moves the replay and does not paint; only Frame is held to the
      // budget.
      g_counting = false;
      replay.SeekTime(t);
      g_counting = true;
      replay.Frame(frame, 30);
    }
    // Off before the checks below, whose messages may allocate. The count of steps makes sure the
    // loop really ran: more than 100 steps of 0.7 minutes need a run of over an hour.
    g_counting = false;
    EXPECT_GT(steps, 100);
    EXPECT_EQ(g_allocations.load(), 0) << source.IsWindowRun();
  }
}

}  // namespace
