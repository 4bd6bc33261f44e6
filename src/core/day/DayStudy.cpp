/*
 * Simulates a day of arrivals, queueing and service event by event, and repeats it over many days
 * to estimate each measure with an interval. A source, random or scripted, supplies arrivals,
 * service times and patience; the engine moves its clock to the nearest event, adds up sums for
 * each period and turns them into measures at the end. The study shares the days out among
 * workers, each day with its own seed, and then combines the finished ones. The tallied run does
 * not check its model, so its callers must do so first.
 */
#include "core/day/DayStudy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/day/DayEngine.h"
#include "core/errors/SettingsProblem.h"
#include "core/memory/MemoryGuard.h"
#include "core/random/Random.h"
#include "core/station/StationRandom.h"
#include "core/studies/StudyShared.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Arrivals by inversion of the cumulative rate: a unit exponential of
// intensity is walked across the periods, so that a boundary neither loses
// nor adds an arrival and a period without arrivals passes none.
class TRandomSource {
 public:
  // Keeps a reference to the model's periods, so the model must outlive the source.
  TRandomSource(const TDayModel& model, std::uint64_t seed)
      : m_periods(model.Periods),
        m_random(seed),
        m_service(model.Service, model.MeanServiceMinutes),
        m_patience(model.MeanPatienceMinutes.value_or(0.0)),
        m_from(model.StartMinutes()) {}

  double NextArrival() {
    // Say e is 1.5, with an hour at 1 vehicle an hour and then one at 6. The first hour uses up
    // 1.0, and the remaining 0.5 lasts 5 minutes at the higher rate, so the arrival falls at
    // minute 65.
    double e = StandardExponential(m_random);
    for (; m_period < m_periods.size(); ++m_period) {
      const TDayPeriod& p = m_periods[m_period];
      m_from = std::max(m_from, p.StartMinutes);
      // Skipped before the division by the rate; e passes through unchanged.
      if (p.Lambda == 0.0) continue;
      const double at = m_from + e * 60.0 / p.Lambda;
      // An arrival exactly on a boundary belongs to the next period, as it does in the engine.
      if (at < p.EndMinutes) {
        m_from = at;
        return at;
      }
      // Rounding could leave a tiny negative rest, which would place the arrival before the
      // period's start.
      e = std::max(0.0, e - (p.EndMinutes - m_from) * p.Lambda / 60.0);
    }
    return kInf;
  }
  double Service() { return m_service(m_random); }
  double Patience() { return m_patience == 0.0 ? kInf : m_patience * StandardExponential(m_random); }

 private:
  const std::vector<TDayPeriod>& m_periods;
  TStationRandom m_random;
  TLawDraw m_service;
  double m_patience;
  std::size_t m_period = 0;
  double m_from;
};

class TScriptSource {
 public:
  TScriptSource(const TDayModel& model, const TDayScript& script) : m_script(script), m_end(model.EndMinutes()) {}
  double NextArrival() {
    if (m_arrival >= m_script.Arrivals.size()) return kInf;
    const double t = m_script.Arrivals[m_arrival++];
    // A time at or past the end closes the arrivals, since the engine asks for another only after
    // handling one. The script's arrivals must therefore be in ascending order.
    return t < m_end ? t : kInf;
  }
  double Service() {
    // Service times are used in order of admission, the vehicles present at the start first; a
    // vehicle turned away uses none. Running out is an error here, whereas missing patience means
    // waiting without limit.
    if (m_service >= m_script.Services.size()) throw std::invalid_argument("the script has too few service times");
    return m_script.Services[m_service++];
  }
  double Patience() { return m_patience < m_script.Patiences.size() ? m_script.Patiences[m_patience++] : kInf; }

 private:
  const TDayScript& m_script;
  double m_end;
  std::size_t m_arrival = 0, m_service = 0, m_patience = 0;
};

// The counts of vehicles and their waits belong to the period of arrival, even if service starts
// later. The areas and LqMax belong to the period in which the clock stands.
struct TPeriodSums {
  std::int64_t Arrivals = 0, Admitted = 0, TurnedAway = 0, Abandoned = 0, Waited = 0, Known = 0, Over = 0;
  double W = 0.0, Wq = 0.0, AreaL = 0.0, AreaLq = 0.0;
  std::int64_t LqMax = 0;
};

struct TInService {
  double Done;
  double Start;
  std::int64_t Order;   // breaks ties on Done and Start
  std::int32_t Period;  // of its arrival; -1 for those present at the start
  // The booth shuts when this vehicle leaves; until then the vehicle still takes up a place.
  bool Closing;
  // Greater, for a min-heap through std's max-heap functions.
  bool operator<(const TInService& o) const { return Done > o.Done || (Done == o.Done && Order > o.Order); }
};

struct TWaiting {
  double Arrival;
  double Service;
  std::int32_t Period;
  bool Gone;  // left unserved
};

struct TDeadline {
  double Time;
  // A sequence number and not a pointer, because the ring moves its entries when it grows.
  std::int64_t Seq;  // its place in the queue's sequence
  bool operator<(const TDeadline& o) const { return Time > o.Time || (Time == o.Time && Seq > o.Seq); }
};

// The queue in arrival order, as a ring that doubles when full; a vehicle
// that gives up is marked gone and skipped when it reaches the front.
class TQueue {
 public:
  std::int64_t Head() const { return m_head; }
  std::int64_t Tail() const { return m_tail; }
  // The ring's size is a power of two, so the mask gives the place: number 70 lies at 6 in a ring
  // of 64. Numbers are not reused, which lets an old deadline be told from a live one.
  TWaiting& At(std::int64_t seq) { return m_ring[static_cast<std::size_t>(seq) & m_mask]; }
  std::int64_t Push(const TWaiting& w) {
    if (static_cast<std::size_t>(m_tail - m_head) == m_ring.size()) Grow();
    At(m_tail) = w;
    return m_tail++;
  }
  // Needs a queue that is not empty and whose front has not given up; calling DropGone after each
  // removal keeps it so.
  TWaiting Pop() { return At(m_head++); }
  void DropGone() {
    while (m_head < m_tail && At(m_head).Gone) ++m_head;
  }

 private:
  // A queue that only grows (more arrivals than booths can serve) asks
  // before it takes the machine's memory.
  void Grow() {
    if (m_ring.size() >= kAskAbove) MemoryGuard::Require(2 * m_ring.size() * sizeof(TWaiting));
    std::vector<TWaiting> bigger(m_ring.size() * 2);
    // Each entry is placed anew under the wider mask: number 70 moves from 6 to 70 when the ring
    // goes from 64 to 128.
    for (std::int64_t s = m_head; s < m_tail; ++s) bigger[static_cast<std::size_t>(s) & (bigger.size() - 1)] = At(s);
    m_ring = std::move(bigger);
    m_mask = m_ring.size() - 1;
  }
  static constexpr std::size_t kAskAbove = std::size_t{1} << 16;
  std::vector<TWaiting> m_ring = std::vector<TWaiting>(64);
  std::size_t m_mask = 63;
  std::int64_t m_head = 0, m_tail = 0;
};

template <typename TSource>
class TDayEngine {
 public:
  // Holds the model and the source by reference. An engine serves for one run, as the sums, slots
  // and queue are set up here and not cleared by Run.
  TDayEngine(const TDayModel& model, TSource& source, std::optional<double> waitOver)
      : m_model(model),
        m_periods(model.Periods),
        m_source(source),
        m_end(model.EndMinutes()),
        m_waitOver(waitOver.value_or(kInf)),
        m_sums(model.Periods.size()),
        m_slots(static_cast<std::size_t>(std::ceil((model.EndMinutes() - model.StartMinutes()) / kDaySlotMinutes))) {}

  // False when `every` stopped it.
  bool Run(TDayReplication& out, TDayTally* tally, const std::function<bool(std::int64_t)>* every) {
    m_t = m_model.StartMinutes();
    m_slotEnd = m_t + kDaySlotMinutes;
    m_open = m_periods[0].Servers;
    // Vehicles present at the start carry period -1: they take booths and places but are left out
    // of the arrivals, waits and served count.
    for (std::int64_t v = 0; v < m_model.InitialVehicles; ++v) Admit(m_t, -1);
    double nextChange = m_periods[0].EndMinutes;
    double nextArrival = m_source.NextArrival();
    std::size_t arrivalPeriod = 0;
    std::int64_t arrivals = 0;
    double clear = 0.0;
    for (;;) {
      const double departure = m_busy.empty() ? kInf : m_busy.front().Done;
      const double deadline = NextDeadline();
      const double t = std::min({nextChange, departure, deadline, nextArrival});
      // Infinity means that nothing is left to happen. Without service after the end, the first
      // event past it stops the day, while one exactly at the end is still handled.
      if (t == kInf || (t > m_end && !m_model.ServeAfterEnd)) break;
      // Must come before the event changes a count, since the areas are built from the counts that
      // held up to t.
      Advance(t);
      // At one instant: the period changes, then vehicles leave (freeing
      // their booth and place), then the impatient go, then one arrives.
      if (t == nextChange) {
        if (m_period + 1 < m_periods.size()) {
          nextChange = m_periods[++m_period].EndMinutes;
          SetOpen(m_periods[m_period].Servers);
          // The new period's peak starts from the queue carried over, after newly opened booths
          // have taken their vehicles.
          m_sums[m_period].LqMax = m_waiting;
        } else {
          nextChange = kInf;
          if (m_model.ServeAfterEnd) {
            // NaN marks a day with vehicles left at its end; the loop's last departure or give-up
            // then settles the clearing time.
            if (Present() > 0) clear = kNaN;
            SetOpen(m_model.ServersAfterEnd());
          }
        }
      } else if (t == departure) {
        std::pop_heap(m_busy.begin(), m_busy.end());
        const TInService done = m_busy.back();
        m_busy.pop_back();
        (done.Closing ? m_closingBusy : m_openBusy)--;
        // Leaves out those present at the start, so that served and arrivals count the same
        // vehicles.
        if (done.Period >= 0) ++m_served;
        m_lastLeave = t;
        // If the booth that came free was closing, the open busy count has not changed and the
        // queue stays as it was.
        StartWaiting();
      } else if (t == deadline) {
        std::pop_heap(m_deadlines.begin(), m_deadlines.end());
        TWaiting& w = m_queue.At(m_deadlines.back().Seq);
        m_deadlines.pop_back();
        w.Gone = true;
        --m_waiting;
        // Moves only the head and overwrites nothing, so w can still be read below.
        m_queue.DropGone();
        m_lastLeave = t;
        if (w.Period >= 0) {
          TPeriodSums& s = m_sums[static_cast<std::size_t>(w.Period)];
          ++s.Abandoned;
          // A vehicle that gives up counts in Wq and W with the time it waited and no service.
          Count(s, t - w.Arrival, 0.0);
        }
      } else {
        while (t >= m_periods[arrivalPeriod].EndMinutes) ++arrivalPeriod;
        const auto p = static_cast<std::int32_t>(arrivalPeriod);
        TPeriodSums& s = m_sums[arrivalPeriod];
        ++s.Arrivals;
        // Vehicles in closing booths count against the capacity too.
        if (m_model.Capacity && Present() >= *m_model.Capacity) {
          ++s.TurnedAway;
        } else {
          ++s.Admitted;
          // The same test as in Admit, made before Admit changes the count.
          if (m_openBusy >= m_open) ++s.Waited;
          Admit(t, p);
        }
        ++arrivals;
        // Returning here leaves `out` unwritten, which is how the caller recognises a stopped day.
        if (every != nullptr && arrivals % kStudyChunk == 0 && !(*every)(arrivals)) return false;
        nextArrival = m_source.NextArrival();
      }
    }
    if (!m_model.ServeAfterEnd) {
      // Adds the stretch from the last event to the day's end, which no event has closed.
      Advance(m_end);
      clear = 0.0;
    } else if (std::isnan(clear)) {
      // For a day ending at minute 600 whose last vehicle leaves at 612.5, this gives 12.5.
      clear = m_lastLeave - m_end;
    }
    Write(out, clear);
    if (tally != nullptr) {
      tally->Arrivals = arrivals;
      tally->Served = m_served;
      tally->TurnedAway = tally->Abandoned = 0;
      for (const TPeriodSums& s : m_sums) {
        tally->TurnedAway += s.TurnedAway;
        tally->Abandoned += s.Abandoned;
      }
      // What remains was still waiting or in service when the run stopped.
      tally->Unfinished = arrivals - tally->Served - tally->TurnedAway - tally->Abandoned;
    }
    return true;
  }

 private:
  std::int64_t Present() const { return m_waiting + m_openBusy + m_closingBusy; }

  double NextDeadline() {
    // A vehicle that starts service leaves its deadline behind; it is discarded only on reaching
    // the front of the heap, which spares a search through the heap.
    while (!m_deadlines.empty() && m_deadlines.front().Seq < m_queue.Head()) {
      std::pop_heap(m_deadlines.begin(), m_deadlines.end());
      m_deadlines.pop_back();
    }
    return m_deadlines.empty() ? kInf : m_deadlines.front().Time;
  }

  // The areas under the counts, for the period and the slots; nothing
  // after the day's end.
  void Advance(double t) {
    const double to = std::min(t, m_end);
    if (to > m_t) {
      const double dt = to - m_t;
      // The whole step belongs to one period, because each period's end is itself an event.
      TPeriodSums& s = m_sums[m_period];
      s.AreaL += static_cast<double>(Present()) * dt;
      const auto q = static_cast<double>(m_waiting);
      s.AreaLq += q * dt;
      double from = m_t;
      // A step over a slot boundary is split: a queue of 2 for 10 minutes, with the boundary after
      // 4, gives 8 and 12. The last slot takes what is left, even if rounding carries it past its
      // end.
      while (to > m_slotEnd && m_slot + 1 < m_slots.size()) {
        m_slots[m_slot] += q * (m_slotEnd - from);
        from = m_slotEnd;
        ++m_slot;
        m_slotEnd += kDaySlotMinutes;
      }
      m_slots[m_slot] += q * (to - from);
    }
    // The clock runs on past the day's end although the areas do not, since waiting vehicles start
    // service at m_t.
    m_t = std::max(m_t, t);
  }

  void Count(TPeriodSums& s, double wait, double service) {
    ++s.Known;
    s.Wq += wait;
    s.W += wait + service;
    // A wait of exactly T is not over it.
    if (wait > m_waitOver) ++s.Over;
  }

  void Admit(double t, std::int32_t period) {
    // Service and patience are drawn whether or not a booth is free, so the draws an admitted
    // vehicle takes do not depend on the number of booths.
    const double service = m_source.Service();
    const double patience = m_model.MeanPatienceMinutes ? m_source.Patience() : kInf;
    // A free open booth means that nobody waits, because StartWaiting runs after each departure
    // and each change of booths.
    if (m_openBusy < m_open) {
      Start(t, t, service, period);
      return;
    }
    const std::int64_t seq = m_queue.Push({t, service, period, false});
    ++m_waiting;
    TPeriodSums& s = m_sums[m_period];
    s.LqMax = std::max(s.LqMax, m_waiting);
    if (patience != kInf) {
      m_deadlines.push_back({t + patience, seq});
      std::push_heap(m_deadlines.begin(), m_deadlines.end());
    }
  }

  void Start(double arrival, double t, double service, std::int32_t period) {
    const double done = t + service;
    // Without service after the end, those not done by then are left out.
    if (period >= 0 && (m_model.ServeAfterEnd || done <= m_end)) {
      // The whole service is counted at its start, as its length is already known.
      Count(m_sums[static_cast<std::size_t>(period)], t - arrival, service);
    }
    m_busy.push_back({done, t, m_order++, period, false});
    std::push_heap(m_busy.begin(), m_busy.end());
    ++m_openBusy;
  }

  // The clock must already stand at the event, as m_t becomes the start of service.
  void StartWaiting() {
    while (m_openBusy < m_open && m_waiting > 0) {
      const TWaiting w = m_queue.Pop();
      // Those who gave up were taken off m_waiting earlier, so only live vehicles are counted
      // here.
      --m_waiting;
      m_queue.DropGone();
      Start(w.Arrival, m_t, w.Service, w.Period);
    }
  }

  // Idle booths close first; of the busy ones, those serving the longest
  // finish their vehicle and then close.
  void SetOpen(std::int32_t servers) {
    // With 5 busy and 3 wanted, 2 are to close; with 2 busy the result is negative and only idle
    // booths go.
    const std::int64_t closing = m_openBusy - servers;
    if (closing > 0) {
      std::vector<TInService*> open;
      for (TInService& b : m_busy)
        if (!b.Closing) open.push_back(&b);
      std::partial_sort(open.begin(), open.begin() + closing, open.end(), [](const TInService* a, const TInService* b) {
        return a->Start < b->Start || (a->Start == b->Start && a->Order < b->Order);
      });
      // Setting the mark leaves the heap in order, as its comparison reads only Done and Order. A
      // booth marked this way is not called back if the number rises again.
      for (std::int64_t k = 0; k < closing; ++k) open[static_cast<std::size_t>(k)]->Closing = true;
      m_openBusy -= closing;
      m_closingBusy += closing;
    }
    m_open = servers;
    // Takes vehicles from the queue at once when booths were added.
    StartWaiting();
  }

  void Write(TDayReplication& out, double clear) const {
    const auto measures = [&](const TPeriodSums& s, double minutes) {
      TByDayMeasure<double> m{};
      const auto share = [](std::int64_t part, std::int64_t whole) {
        // NaN and not 0 for a period without vehicles, so that an empty period does not pass for a
        // perfect one.
        return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : kNaN;
      };
      const auto known = static_cast<double>(s.Known);
      m[TDayMeasure::Arrivals] = static_cast<double>(s.Arrivals);
      m[TDayMeasure::W] = s.Known > 0 ? s.W / known : kNaN;
      m[TDayMeasure::Wq] = s.Known > 0 ? s.Wq / known : kNaN;
      m[TDayMeasure::PWait] = share(s.Waited, s.Admitted);
      m[TDayMeasure::PBlock] = share(s.TurnedAway, s.Arrivals);
      m[TDayMeasure::PAbandon] = share(s.Abandoned, s.Arrivals);
      // Averages over time, which exist even in a period without arrivals.
      m[TDayMeasure::L] = s.AreaL / minutes;
      m[TDayMeasure::Lq] = s.AreaLq / minutes;
      m[TDayMeasure::LqMax] = static_cast<double>(s.LqMax);
      m[TDayMeasure::PWaitOver] = m_waitOver != kInf ? share(s.Over, s.Known) : kNaN;
      return m;
    };
    const auto counts = [](const TPeriodSums& s) { return TDayCounts{s.Arrivals, s.Admitted, s.Known}; };
    // The day is built from the raw sums, not from the periods' means: 10 vehicles waiting 1
    // minute and 30 waiting 3 give 2.5, not 2.
    TPeriodSums day;
    out.Periods.resize(m_periods.size());
    out.Counts.resize(m_periods.size());
    for (std::size_t i = 0; i < m_periods.size(); ++i) {
      const TPeriodSums& s = m_sums[i];
      out.Periods[i] = measures(s, m_periods[i].Minutes());
      out.Counts[i] = counts(s);
      day.Arrivals += s.Arrivals;
      day.Admitted += s.Admitted;
      day.TurnedAway += s.TurnedAway;
      day.Abandoned += s.Abandoned;
      day.Waited += s.Waited;
      day.Known += s.Known;
      day.Over += s.Over;
      day.W += s.W;
      day.Wq += s.Wq;
      day.AreaL += s.AreaL;
      day.AreaLq += s.AreaLq;
      day.LqMax = std::max(day.LqMax, s.LqMax);
    }
    const double span = m_end - m_model.StartMinutes();
    out.Day = measures(day, span);
    out.DayCounts = counts(day);
    out.ClearMinutes = clear;
    out.LqSlots.resize(m_slots.size());
    for (std::size_t k = 0; k < m_slots.size(); ++k) {
      const double from = m_model.StartMinutes() + kDaySlotMinutes * static_cast<double>(k);
      // The last slot may be cut short by the day's end and is divided by its real length.
      out.LqSlots[k] = m_slots[k] / (std::min(from + kDaySlotMinutes, m_end) - from);
    }
  }

  const TDayModel& m_model;
  const std::vector<TDayPeriod>& m_periods;
  TSource& m_source;
  const double m_end;
  const double m_waitOver;  // infinity when not asked for

  double m_t = 0.0;
  std::size_t m_period = 0;
  std::int32_t m_open = 0;
  // The two busy counts together equal the size of m_busy; m_waiting leaves out those in the ring
  // who gave up.
  std::int64_t m_openBusy = 0, m_closingBusy = 0, m_waiting = 0;
  std::int64_t m_order = 0, m_served = 0;
  double m_lastLeave = 0.0;
  std::vector<TInService> m_busy;  // a min-heap by Done
  TQueue m_queue;
  std::vector<TDeadline> m_deadlines;  // a min-heap; stale once the vehicle is served
  std::vector<TPeriodSums> m_sums;
  std::vector<double> m_slots;
  std::size_t m_slot = 0;
  double m_slotEnd = 0.0;
};

}  // namespace

void CheckDayStudy(const TDayStudySettings& s) {
  CheckDayModel(s.Model);
  using F = TSettingsField;
  using R = TSettingsRule;
  TSettingsProblems p;
  if (s.Replications < 1) p.push_back({F::Replications, R::AtLeast, 1.0});
  // The negated form also catches NaN. Both ends are excluded, so 0.95 passes and 95 does not.
  if (!(s.Confidence > 0.0 && s.Confidence < 1.0)) p.push_back({F::Confidence, R::Between, 0.0, 1.0});
  if (s.Threads < 0) p.push_back({F::Threads, R::NotNegative});
  if (s.WaitOverMinutes && !(*s.WaitOverMinutes >= 0.0 && std::isfinite(*s.WaitOverMinutes))) {
    p.push_back({F::WaitOverMinutes, R::NotNegative});
  }
  ThrowFirstProblem(p);
}

namespace {

// The day's expected arrivals, the unit of progress.
std::int64_t ExpectedArrivals(const TDayModel& model) {
  double sum = 0.0;
  for (const TDayPeriod& p : model.Periods) sum += p.Lambda * p.Minutes() / 60.0;
  // Capped before rounding so that the result fits 64 bits.
  return std::llround(std::min(sum, 1e15));
}

TMeanInterval Interval(std::vector<double>& values, double confidence) {
  // Days on which the measure has no value are dropped from the caller's own vector, which is
  // refilled for each estimate.
  std::erase_if(values, [](double x) { return std::isnan(x); });
  return SkewCorrectedInterval(values, confidence);
}

}  // namespace

// The number of vehicles behind a measure's mean, or nothing for a measure that gives one value a
// day. It must match the divisors used when the engine writes its measures.
std::optional<std::int64_t> DayMeasureCount(const TDayCounts& counts, TDayMeasure m) {
  switch (m) {
    case TDayMeasure::W:
    case TDayMeasure::Wq:
    case TDayMeasure::PWaitOver:
      return counts.Known;
    case TDayMeasure::PWait:
      return counts.Admitted;
    case TDayMeasure::PBlock:
    case TDayMeasure::PAbandon:
      return counts.Arrivals;
    case TDayMeasure::Arrivals:
    case TDayMeasure::L:
    case TDayMeasure::Lq:
    case TDayMeasure::LqMax:
      return std::nullopt;
  }
  return std::nullopt;
}

TDayReplication RunDayTallied(const TDayModel& model, std::uint64_t streamSeed, std::optional<double> waitOverMinutes,
                              TDayTally* tally, const std::function<bool(std::int64_t)>* every) {
  TRandomSource source(model, streamSeed);
  TDayEngine engine(model, source, waitOverMinutes);
  TDayReplication out;
  // An empty replication, without periods, tells the caller that the day was stopped.
  if (!engine.Run(out, tally, every)) return {};
  out.Seed = streamSeed;
  return out;
}

TDayReplication RunScriptedDay(const TDayModel& model, const TDayScript& script, std::optional<double> waitOverMinutes,
                               TDayTally* tally) {
  CheckDayModel(model);
  TScriptSource source(model, script);
  TDayEngine engine(model, source, waitOverMinutes);
  TDayReplication out;
  // Without a callback the run cannot be stopped, so its answer is not needed.
  engine.Run(out, tally, nullptr);
  return out;
}

TDayReplication RunDay(const TDayModel& model, std::uint64_t streamSeed, std::optional<double> waitOverMinutes) {
  CheckDayModel(model);
  return RunDayTallied(model, streamSeed, waitOverMinutes, nullptr);
}

// Days finished before a cancellation still go into the estimates, and the result is marked as
// cancelled.
TDayStudyResult RunDayStudy(const TDayStudySettings& settings, const TStudyProgress& progress,
                            const std::atomic<bool>* cancel) {
  CheckDayStudy(settings);
  const TDayModel& model = settings.Model;
  const auto replications = static_cast<std::size_t>(settings.Replications);
  const std::size_t slots =
      static_cast<std::size_t>(std::ceil((model.EndMinutes() - model.StartMinutes()) / kDaySlotMinutes));
  MemoryGuard::Require(replications * (sizeof(TDayReplication) +
                                       (model.Periods.size() * kDayMeasureCount + 2 * slots) * sizeof(double)));
  std::vector<TDayReplication> results(replications);
  const std::int64_t perDay = ExpectedArrivals(model);

  using TShared = TStudyShared<TDayStudySettings>;
  TShared shared(settings, settings.Replications, perDay, progress, cancel);
  const auto work = [&] {
    try {
      // Numbers start at 1, and 0 means that no day is left. A day's seed comes from its number
      // and not from the worker, so the number of threads does not change its outcome.
      for (std::int64_t r = shared.Take(); r != 0; r = shared.Take()) {
        std::int64_t reported = 0;
        // Progress by expected arrivals: never past the day's share.
        const std::function<bool(std::int64_t)> every = [&](std::int64_t arrivals) {
          const std::int64_t now = std::min(arrivals, perDay);
          shared.Done(now - reported);
          reported = now;
          return !shared.Stopped();
        };
        TDayReplication day =
            RunDayTallied(model, TRandom::ReplicationSeed(settings.Seed, r), settings.WaitOverMinutes, nullptr, &every);
        if (day.Periods.empty()) return;
        // Makes up the day's share: with 1000 expected and 960 reported, 40 are added. A day with
        // more arrivals than expected adds none beyond its share.
        shared.Done(perDay - reported);
        day.Replication = r;
        // Each worker writes only to the place of its own day, so no lock is needed.
        results[static_cast<std::size_t>(r - 1)] = std::move(day);
      }
    } catch (...) {
      // Kept here and thrown again on the calling thread once the workers are done.
      shared.Fail(std::current_exception());
    }
  };
  RunWorkers(settings.Threads, settings.Replications, work);
  shared.RethrowFailure();

  TDayStudyResult study;
  // A day that was not finished still has number 0.
  std::erase_if(results, [](const TDayReplication& r) { return r.Replication == 0; });
  study.Cancelled = results.size() < replications;
  if (!study.Cancelled) shared.ReportEnd();

  std::vector<double> values;
  std::vector<double> weights;
  values.reserve(results.size());
  weights.reserve(results.size());
  const auto estimate = [&](auto value) {
    values.clear();
    for (const TDayReplication& r : results) values.push_back(value(r));
    return Interval(values, settings.Confidence);
  };
  // Per vehicle, pooled over the days; one value a day otherwise.
  const auto pooled = [&](TDayMeasure m, auto value, auto counts) {
    // Asked with empty counts only to learn whether the measure is one per vehicle.
    if (!DayMeasureCount(TDayCounts{}, m)) return estimate(value);
    values.clear();
    weights.clear();
    for (const TDayReplication& r : results) {
      values.push_back(value(r));
      // Days weigh by their vehicles, so a busy day counts for more than a quiet one.
      weights.push_back(static_cast<double>(*DayMeasureCount(counts(r), m)));
    }
    // Without a wait to compare with, the values are NaN though the weights are not zero; the
    // plain estimate drops them.
    if (m == TDayMeasure::PWaitOver && !settings.WaitOverMinutes) return estimate(value);
    return SkewCorrectedRatioInterval(values, weights, settings.Confidence);
  };
  study.Periods.resize(model.Periods.size());
  for (std::size_t k = 0; k < kDayMeasureCount; ++k) {
    const auto m = static_cast<TDayMeasure>(k);
    for (std::size_t p = 0; p < model.Periods.size(); ++p) {
      study.Periods[p][m] = pooled(
          m, [&](const TDayReplication& r) { return r.Periods[p][m]; },
          [&](const TDayReplication& r) { return r.Counts[p]; });
    }
    study.Day[m] = pooled(
        m, [&](const TDayReplication& r) { return r.Day[m]; }, [](const TDayReplication& r) { return r.DayCounts; });
  }
  study.ClearMinutes = estimate([](const TDayReplication& r) { return r.ClearMinutes; });
  study.LqSlots.resize(slots);
  for (std::size_t k = 0; k < slots; ++k) {
    study.LqSlots[k] = estimate([&](const TDayReplication& r) { return r.LqSlots[k]; });
  }
  for (std::size_t p = 0; p < study.Periods.size(); ++p) {
    const double wq = study.Periods[p][TDayMeasure::Wq].Mean;
    if (std::isnan(wq)) continue;
    // A tie keeps the earlier period, and the result stays empty when no period has a mean wait.
    if (!study.WorstPeriod || wq > study.Periods[*study.WorstPeriod][TDayMeasure::Wq].Mean) study.WorstPeriod = p;
  }
  // Moved last, since the estimates above still read the days.
  study.Replications = std::move(results);
  return study;
}
