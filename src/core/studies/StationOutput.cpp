#include "core/studies/StationOutput.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "core/memory/MemoryGuard.h"
#include "core/random/Random.h"
#include "core/studies/StudyRules.h"
#include "core/studies/StudyShared.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The per-arrival sums, added to in replication order: a replication's
// times wait for the one before to be added, so that the bits do not depend
// on which thread ran what. Workers take replications in increasing order,
// so the one that holds the next replication to add never waits.
class TSeriesSums {
 public:
  explicit TSeriesSums(std::size_t vehicles) : m_sum(vehicles, 0.0), m_count(vehicles, 0) {}

  // times[i] is NaN for an arrival turned away.
  void Add(std::int64_t replication, const std::vector<double>& times, const std::atomic<bool>& stop) {
    std::unique_lock lock(m_mutex);
    m_turn.wait(lock, [&] { return m_next == replication || stop.load(std::memory_order_relaxed); });
    if (m_next != replication) return;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (std::isnan(times[i])) continue;
      m_sum[i] = m_sum[i] + times[i];
      ++m_count[i];
    }
    ++m_next;
    m_turn.notify_all();
  }

  void WakeAll() {
    const std::lock_guard lock(m_mutex);
    m_turn.notify_all();
  }

  TArrivalSums Sums() && { return {std::move(m_sum), std::move(m_count)}; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_turn;
  std::int64_t m_next = 1;
  std::vector<double> m_sum;
  std::vector<std::int64_t> m_count;
};

std::vector<double> Values(const std::vector<TStationReplication>& records, TMeasure measure) {
  std::vector<double> v;
  v.reserve(records.size());
  for (const auto& r : records) v.push_back(r.Measures[measure]);
  return v;
}

// An automatic warm-up makes two passes over the same runs, the warm-up's
// and the study's: reported as one, each pass half of it.
TStudyProgress Pass(const TStudyProgress& progress, int pass) {
  if (!progress) return {};
  return [progress, pass](std::int64_t done, std::int64_t total) { progress(pass * total + done, 2 * total); };
}

TStationEstimate FromBatches(const TBatchMeans& b) { return {b.Mean, b.HalfWidth, b.Lower, b.Upper}; }

// One long run: its record, and its admitted vehicles' times, waits and
// arrival numbers in arrival order.
struct TLongRun {
  TStationStudyResult Study;
  std::vector<double> Times;
  std::vector<double> Waits;
  std::vector<std::int64_t> Arrivals;
};

TLongRun RunLong(const TStationStudySettings& settings, const TStudyProgress& progress, const std::atomic<bool>* cancel,
                 const TStationObserver& observer) {
  TLongRun run;
  MemoryGuard::Require(static_cast<std::size_t>(settings.Vehicles) * (2 * sizeof(double) + sizeof(std::int64_t)));
  run.Times.reserve(static_cast<std::size_t>(settings.Vehicles));
  run.Waits.reserve(static_cast<std::size_t>(settings.Vehicles));
  run.Arrivals.reserve(static_cast<std::size_t>(settings.Vehicles));
  const TStationObserver collect = [&](const TStationVehicle& v) {
    if (observer) observer(v);
    if (!v.Admitted()) return;
    run.Times.push_back(v.TimeInSystem);
    run.Waits.push_back(v.Wait);
    run.Arrivals.push_back(v.Number);
  };
  run.Study = RunStationStudy(settings, progress, cancel, collect);
  return run;
}

TStationOutputResult BatchMeansStudy(TStationStudySettings s, const TStationOutputSettings& o,
                                     const TStudyProgress& progress, const std::atomic<bool>* cancel,
                                     const TStationObserver& observer) {
  TStationOutputResult out;
  out.Report.Method = TStationMethod::BatchMeans;
  out.Report.AutoWarmup = o.AutoWarmup;
  if (o.AutoWarmup) {
    // With one run the average over replications is the run itself.
    s.Warmup = 0;
    TLongRun first = RunLong(s, Pass(progress, 0), cancel, {});
    if (first.Study.Cancelled) {
      out.Study = std::move(first.Study);
      out.Used = s;
      return out;
    }
    out.Report.Series = {std::move(first.Times), std::move(first.Arrivals)};
    std::tie(out.Report.Warmup, s.Warmup) = ChooseWarmup(out.Report.Series, s.Vehicles);
    out.Report.WarmupUsed = s.Warmup;
  } else {
    out.Report.WarmupUsed = s.Warmup;
  }
  TLongRun run = RunLong(s, o.AutoWarmup ? Pass(progress, 1) : progress, cancel, observer);
  out.Used = s;
  out.Report.ReplicationsUsed = 1;
  if (run.Study.Cancelled) {
    out.Study = std::move(run.Study);
    return out;
  }
  // The observations after the warm-up: vehicles arrived after the first K.
  std::size_t from = 0;
  while (from < run.Arrivals.size() && run.Arrivals[from] <= s.Warmup) ++from;
  const auto n = static_cast<std::int64_t>(run.Times.size() - from);
  // Fewer admitted than arrived (room full, impatience): known only now.
  if (n < kMinimumBatches) {
    ThrowFirstProblem({{TSettingsField::Vehicles, TSettingsRule::AtLeast, static_cast<double>(kMinimumBatches), 0.0,
                        TSettingsField::Method}});
  }
  const std::span<const double> times(run.Times.data() + from, static_cast<std::size_t>(n));
  const std::span<const double> waits(run.Waits.data() + from, static_cast<std::size_t>(n));
  std::vector<double> waited;
  waited.reserve(static_cast<std::size_t>(n));
  for (const double w : waits) waited.push_back(w > 0.0 ? 1.0 : 0.0);
  const TBatchMeans w = BatchMeans(times, s.Confidence);
  // Wq and P_wait are means over the same vehicles, so their batch means are
  // as sound as W's. The time averages (L, Lq, rho, throughput), the shares
  // over arrivals and the percentiles are not means over these vehicles:
  // they keep the run's value, without an interval.
  auto& e = run.Study.Estimates;
  for (auto& x : e) x.HalfWidth = x.Lower = x.Upper = kNaN;
  e[TMeasure::W] = FromBatches(w);
  e[TMeasure::Wq] = FromBatches(BatchMeans(waits, s.Confidence));
  e[TMeasure::PWait] = FromBatches(BatchMeans(waited, s.Confidence));
  out.Report.Batches = w;
  out.Study = std::move(run.Study);
  return out;
}

}  // namespace

TArrivalSums StationArrivalSums(const TStationStudySettings& settings, const TStudyProgress& progress,
                                const std::atomic<bool>* cancel) {
  const auto vehicles = static_cast<std::size_t>(settings.Vehicles);
  const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
  const std::int64_t threads =
      std::min<std::int64_t>(settings.Threads == 0 ? cores : settings.Threads, settings.Replications);
  MemoryGuard::Require(vehicles * (sizeof(double) + sizeof(std::int64_t)) +
                       static_cast<std::size_t>(threads) * vehicles * sizeof(double));
  TSeriesSums sums(vehicles);
  TStudyShared<TStationStudySettings> shared(settings, settings.Replications, settings.Vehicles, progress, cancel);
  std::atomic<bool> stop{false};
  const auto work = [&] {
    try {
      std::vector<double> times(vehicles);
      const TStationModel& m = settings.Model;
      const bool impatient = m.MeanPatienceMinutes.has_value();
      for (std::int64_t r = shared.Take(); r != 0; r = shared.Take()) {
        TStationDraws draws(m, TRandom::ReplicationSeed(settings.Seed, settings.FirstReplication + r - 1));
        TStation station(m.Servers, m.Capacity);
        for (std::size_t i = 0; i < vehicles;) {
          const std::size_t start = i;
          const std::size_t end = std::min(vehicles, i + static_cast<std::size_t>(kStudyChunk));
          for (; i < end; ++i) {
            const double x = draws.Interarrival();
            const double y = draws.Service();
            const double p = impatient ? draws.Patience() : std::numeric_limits<double>::infinity();
            const TStationVehicle v = station.Next(x, y, p);
            times[i] = v.Admitted() ? v.TimeInSystem : kNaN;
          }
          shared.Done(static_cast<std::int64_t>(end - start));
          if (shared.Stopped()) {
            stop.store(true);
            sums.WakeAll();
            return;
          }
        }
        sums.Add(r, times, stop);
      }
    } catch (...) {
      shared.Fail(std::current_exception());
      stop.store(true);
      sums.WakeAll();
    }
  };
  RunWorkers(threads, settings.Replications, work);
  shared.RethrowFailure();
  if (stop.load()) return {};
  shared.ReportEnd();
  return std::move(sums).Sums();
}

void TArrivalSums::Add(const TArrivalSums& more) {
  if (Sum.empty()) {
    *this = more;
    return;
  }
  for (std::size_t i = 0; i < Sum.size() && i < more.Sum.size(); ++i) {
    Sum[i] = Sum[i] + more.Sum[i];
    Count[i] += more.Count[i];
  }
}

TArrivalSeries TArrivalSums::Series() const {
  TArrivalSeries s;
  for (std::size_t i = 0; i < Sum.size(); ++i) {
    if (Count[i] == 0) continue;
    s.Mean.push_back(Sum[i] / static_cast<double>(Count[i]));
    s.Arrival.push_back(static_cast<std::int64_t>(i) + 1);
  }
  return s;
}

TArrivalSeries StationArrivalSeries(const TStationStudySettings& settings, const TStudyProgress& progress,
                                    const std::atomic<bool>* cancel) {
  return StationArrivalSums(settings, progress, cancel).Series();
}

std::pair<TWarmup, std::int32_t> ChooseWarmup(const TArrivalSeries& series, std::int32_t vehicles) {
  const TWarmup w = MserWarmup(series.Mean);
  if (!w.Found() || w.Observations == 0) return {w, 0};
  const auto kept =
      std::min<std::int64_t>(kWarmupSafety * w.Observations, static_cast<std::int64_t>(series.Mean.size()) / 2);
  // Left out: every arrival before the first kept observation's.
  const std::int64_t k = series.Arrival[static_cast<std::size_t>(kept)] - 1;
  return {w, static_cast<std::int32_t>(std::min<std::int64_t>(k, vehicles - 1))};
}

TStationStudySettings PilotSettings(const TStationStudySettings& study) {
  TStationStudySettings pilot = study;
  pilot.Seed = TRandom::ReplicationSeed(study.Seed, 0);
  return pilot;
}

TStationOutputResult RunStationOutput(const TStationStudySettings& settings, const TStationOutputSettings& o,
                                      const TStudyProgress& progress, const std::atomic<bool>* cancel,
                                      const TStationObserver& observer) {
  ThrowFirstProblem(StationOutputProblems(settings, o));
  if (o.Method == TStationMethod::BatchMeans) {
    return BatchMeansStudy(settings, o, progress, cancel, observer);
  }
  TStationStudySettings s = settings;
  TStationOutputResult out;
  out.Report.AutoWarmup = o.AutoWarmup;
  out.Report.Precision = o.Precision > 0.0;
  const auto cancelled = [&] { return cancel != nullptr && cancel->load(); };

  // Grows the pilot to `count` replications and finds K on all of them;
  // false when cancelled, the pilot and K then as they were.
  TArrivalSums pilot;
  std::int64_t piloted = 0;
  const auto findWarmup = [&](std::int64_t count, const TStudyProgress& pass) {
    TStationStudySettings more = PilotSettings(s);
    more.FirstReplication = s.FirstReplication + piloted;
    more.Replications = count - piloted;
    const TArrivalSums sums = StationArrivalSums(more, pass, cancel);
    if (cancelled()) return false;
    pilot.Add(sums);
    piloted = count;
    out.Report.Series = pilot.Series();
    std::tie(out.Report.Warmup, s.Warmup) = ChooseWarmup(out.Report.Series, s.Vehicles);
    return true;
  };
  if (o.AutoWarmup && !findWarmup(s.Replications, Pass(progress, 0))) {
    out.Study.Cancelled = true;
    out.Used = s;
    return out;
  }
  out.Report.WarmupUsed = s.Warmup;
  if (!out.Report.Precision) {
    out.Study = RunStationStudy(s, o.AutoWarmup ? Pass(progress, 1) : progress, cancel, observer);
    out.Used = s;
    out.Report.ReplicationsUsed = static_cast<std::int64_t>(out.Study.Replications.size());
    return out;
  }

  TPrecisionRule rule;
  rule.Confidence = s.Confidence;
  // Law and Kelton's correction: a half-width of at most g / (1 + g) of the
  // mean puts the mean within g of W with the interval's confidence.
  rule.Relative = o.Precision / (1.0 + o.Precision);
  rule.Maximum = o.MaxReplications;
  rule.FirstRound = s.Replications;
  std::vector<TStationReplication> records;
  std::int64_t add = s.Replications;
  TPrecisionStep step;
  const auto stop = [&](std::int32_t warmup) {
    // What finished still gives an estimate, marked as cancelled.
    out.Study.Cancelled = true;
    out.Study.Estimates = StationEstimates(records, s.Confidence);
    out.Study.Replications = std::move(records);
    s.Warmup = warmup;
    out.Report.WarmupUsed = warmup;
    out.Used = s;
    return out;
  };
  while (add > 0) {
    const bool first = records.empty();
    const auto made = static_cast<std::int64_t>(records.size());
    if (o.AutoWarmup && !first) {
      const std::int32_t before = s.Warmup;
      if (!findWarmup(made + add, progress)) return stop(before);
      if (s.Warmup != before) {
        // The replications made left out the old K: run again with the new.
        TStationStudySettings again = s;
        again.Replications = made;
        TStationStudyResult redone = RunStationStudy(again, progress, cancel);
        if (redone.Cancelled) return stop(before);
        records = std::move(redone.Replications);
      }
    }
    TStationStudySettings round = s;
    round.FirstReplication = s.FirstReplication + made;
    round.Replications = add;
    // The first round is the warm-up's second pass; later rounds, whose
    // number is not known ahead, each fill the bar again.
    TStationStudyResult part = RunStationStudy(round, first && o.AutoWarmup ? Pass(progress, 1) : progress, cancel,
                                               first ? observer : nullptr);
    for (auto& r : part.Replications) records.push_back(r);
    if (part.Cancelled) return stop(s.Warmup);
    step = NextPrecisionRound(Values(records, TMeasure::W), rule);
    add = step.Add;
  }
  out.Report.WarmupUsed = s.Warmup;
  out.Report.PrecisionReached = step.Reached;
  out.Report.ReplicationsUsed = static_cast<std::int64_t>(records.size());
  out.Study.Estimates = StationEstimates(records, s.Confidence);
  out.Study.Replications = std::move(records);
  s.Replications = out.Report.ReplicationsUsed;
  out.Used = s;
  return out;
}
