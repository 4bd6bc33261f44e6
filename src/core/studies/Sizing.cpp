/*
 * Finds the fewest servers with which a station meets a target, once by exact theory and once by
 * simulation, and converts targets from and to their text form. RunSizing first asks whether any
 * number of servers could do, then searches by theory, then simulates server counts upwards from
 * the first that can be steady. MakeSizingRow judges each study against the target. The rows are
 * kept by server count, so a count wanted by both the search and the final table is simulated
 * once.
 */
#include "core/studies/Sizing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include "core/errors/Exceptions.h"
#include "core/studies/StudyRules.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TTargetName {
  TSizingMeasure Measure;
  std::string_view Name;
};
// Read in both directions, by ParseSizingTarget from name to measure and by SizingTargetText from
// measure to name. The message for an unknown measure spells the names out again and has to be
// kept in step.
constexpr TTargetName kTargetNames[] = {
    {TSizingMeasure::Wq, "Wq"},
    {TSizingMeasure::W, "W"},
    {TSizingMeasure::PWaitOver, "P_wait_over"},
    {TSizingMeasure::PBlock, "P_block"},
    {TSizingMeasure::PAbandon, "P_abandon"},
    {TSizingMeasure::Rho, "rho"},
    {TSizingMeasure::LqP95, "Lq_p95"},
};

// The result is a view into the caller's text, which must outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

double ReadNumber(std::string_view text, std::string_view what, const TFormatSettings& fs) {
  const std::string_view t = Trim(text);
  double x = kNaN;
  try {
    // Thrown here so that an empty text gets the same message as one StrToFloat rejects.
    if (t.empty()) throw EConvertError("");
    x = StrToFloat(t, fs);
  } catch (const EConvertError&) {
    throw std::invalid_argument("the target's " + std::string(what) + " '" + std::string(t) + "' is not a number");
  }
  // A NaN limit would make every later comparison with it false, and an infinite one would be met
  // by any finite value.
  if (!std::isfinite(x)) throw std::invalid_argument("the target's " + std::string(what) + " must be finite");
  return x;
}

// The station measure a target limits (P_wait_over has none of its own).
std::size_t StationMeasure(TSizingMeasure m) {
  const auto index = [](TMeasure measure) { return static_cast<std::size_t>(MeasureIndex(measure)); };
  switch (m) {
    case TSizingMeasure::Wq:
      return index(TMeasure::Wq);
    case TSizingMeasure::W:
      return index(TMeasure::W);
    case TSizingMeasure::PBlock:
      return index(TMeasure::PBlock);
    case TSizingMeasure::PAbandon:
      return index(TMeasure::PAbandon);
    case TSizingMeasure::LqP95:
      return kLq95;
    case TSizingMeasure::Rho:
    case TSizingMeasure::PWaitOver:
      break;
  }
  // Rho is meant to end here. PWaitOver would get rho's index too, so callers must deal with it
  // before they ask.
  return index(TMeasure::Rho);
}

// Compares the minutes of work arriving per hour with the 60 minutes each server has. With Lambda
// = 60 and a mean service of 2 minutes, 120 minutes arrive: 2 servers offer just 120 and the queue
// still counts as growing, 3 are enough. A room limit or impatience keeps the queue bounded, so
// neither case counts as growing.
bool Growing(const TStationModel& model) {
  return !model.Capacity && !model.MeanPatienceMinutes &&
         model.Lambda * model.MeanServiceMinutes >= 60.0 * static_cast<double>(model.Servers);
}

}  // namespace

// Cuts the text at the first "<=" and then the left part at its first ':', before the name is
// looked up. "P_wait_over:5<=0.1" thus gives the name P_wait_over, the time 5 and the limit 0.1.
// The ranges are checked last, once the whole target has been read.
TSizingTarget ParseSizingTarget(std::string_view text, const TFormatSettings& fs) {
  const std::string_view all = Trim(text);
  const std::size_t le = all.find("<=");
  if (le == std::string_view::npos) {
    throw std::invalid_argument("the target '" + std::string(all) + "' has no \"<=\" (e.g. Wq<=5)");
  }
  std::string_view left = Trim(all.substr(0, le));
  TSizingTarget target;
  std::string_view wait;
  const std::size_t colon = left.find(':');
  if (colon != std::string_view::npos) {
    wait = left.substr(colon + 1);
    left = Trim(left.substr(0, colon));
  }
  bool known = false;
  for (const TTargetName& n : kTargetNames) {
    if (left == n.Name) {
      target.Measure = n.Measure;
      known = true;
    }
  }
  if (!known) {
    throw std::invalid_argument("the target's measure '" + std::string(left) +
                                "' is none of Wq, W, P_wait_over:T, P_block, P_abandon, rho, Lq_p95");
  }
  // The time is required for P_wait_over and refused for the other measures, so WaitMinutes stays
  // 0 wherever it has no meaning.
  const bool waitOver = target.Measure == TSizingMeasure::PWaitOver;
  if (waitOver && colon == std::string_view::npos) {
    throw std::invalid_argument("P_wait_over needs its time in minutes: P_wait_over:T<=P");
  }
  if (!waitOver && colon != std::string_view::npos) {
    throw std::invalid_argument("only P_wait_over takes a time after ':'");
  }
  if (waitOver) target.WaitMinutes = ReadNumber(wait, "time", fs);
  target.Limit = ReadNumber(all.substr(le + 2), "limit", fs);
  const TSettingsProblems problems = SizingTargetProblems(target);
  // A share's range names the measure as written.
  if (!problems.empty() && problems.front().Field == TSettingsField::TargetLimit) {
    const TSettingsProblem& p = problems.front();
    throw std::invalid_argument("the target's limit of " + std::string(left) + " must lie in " + BoundText(p.Low) +
                                " .. " + BoundText(p.High));
  }
  ThrowFirstProblem(problems);
  return target;
}

std::string SizingTargetText(const TSizingTarget& target, const TFormatSettings& fs) {
  std::string text;
  for (const TTargetName& n : kTargetNames) {
    if (n.Measure == target.Measure) text = n.Name;
  }
  if (target.Measure == TSizingMeasure::PWaitOver) text += ":" + ShortestText(target.WaitMinutes, fs);
  return text + "<=" + ShortestText(target.Limit, fs);
}

double SizingTheoryValue(const TStationModel& model, const TSizingTarget& target) {
  // No target limits a time percentile.
  const TTheory theory = StationTheory(model, false);
  if (!theory.SteadyState) return kNaN;
  // Has to come before StationMeasure, which has no index of its own for this measure.
  if (target.Measure == TSizingMeasure::PWaitOver) return WaitExceedsProbability(model, target.WaitMinutes);
  const std::size_t m = StationMeasure(target.Measure);
  // A value that is not exact becomes NaN, which SizingTheorySearch reports as NoTheory.
  return theory.Kinds[m] == TTheoryKind::Exact ? theory.Values[m] : kNaN;
}

TSizingNever SizingNeverMet(const TStationModel& model, const TSizingTarget& target) {
  const bool patient = !model.MeanPatienceMinutes;
  // With a mean service of 2 minutes, W<=1.5 is out of reach for any number of servers. The test
  // stands before the next one, which would answer No for this positive limit.
  if (target.Measure == TSizingMeasure::W && patient && target.Limit < model.MeanServiceMinutes) {
    return TSizingNever::BelowService;
  }
  if (target.Limit > 0.0) return TSizingNever::No;
  // A Poisson arrival finds every server busy with a chance above 0 however
  // many there are: someone waits, the room fills, the impatient leave.
  const bool poisson = model.Arrivals.IsExponential();
  switch (target.Measure) {
    case TSizingMeasure::Rho:
      return TSizingNever::Zero;
    case TSizingMeasure::Wq:
      return poisson ? TSizingNever::Zero : TSizingNever::No;
    case TSizingMeasure::PBlock:
      // Without a room limit nothing is blocked, so P_block<=0 can be met; in the same way
      // P_abandon<=0 can be met when nobody is impatient.
      return poisson && model.Capacity ? TSizingNever::Zero : TSizingNever::No;
    case TSizingMeasure::PAbandon:
      return poisson && !patient ? TSizingNever::Zero : TSizingNever::No;
    case TSizingMeasure::W:
    case TSizingMeasure::PWaitOver:  // a wait longer than T may be impossible with a room limit
    case TSizingMeasure::LqP95:
      break;
  }
  return TSizingNever::No;
}

std::pair<TSizingVerdict, std::optional<std::int32_t>> SizingTheorySearch(const TStationModel& model,
                                                                          const TSizingTarget& target,
                                                                          std::int32_t maxServers) {
  if (SizingNeverMet(model, target) != TSizingNever::No) return {TSizingVerdict::Never, std::nullopt};
  TStationModel m = model;
  for (std::int32_t c = 1; c <= maxServers; ++c) {
    m.Servers = c;
    // No more servers than places: with a room for 4, c = 4 is the last one tried, and the search
    // ends as NotWithin if it fails.
    if (m.Capacity && *m.Capacity < c) break;
    // Skipped rather than valued: without a steady state the value is NaN, and the search would
    // stop with NoTheory before reaching a c that can be steady.
    if (Growing(m)) continue;
    const double v = SizingTheoryValue(m, target);
    // One c without an exact value ends the search, because a larger c that met the limit could
    // not be called the fewest.
    if (std::isnan(v)) return {TSizingVerdict::NoTheory, std::nullopt};
    if (v <= target.Limit) return {TSizingVerdict::Met, c};
  }
  return {TSizingVerdict::NotWithin, std::nullopt};
}

std::optional<std::int32_t> SizeServersByTheory(const TStationModel& model, const TSizingTarget& target,
                                                std::int32_t maxServers) {
  return SizingTheorySearch(model, target, maxServers).second;
}

std::optional<std::int64_t> SizingVehiclesNeeded(const TStationStudySettings& study, const TSizingTarget& target) {
  const TStationModel& m = study.Model;
  const bool rare = target.Measure == TSizingMeasure::PWaitOver ||
                    (target.Measure == TSizingMeasure::PBlock && m.Capacity) ||
                    (target.Measure == TSizingMeasure::PAbandon && m.MeanPatienceMinutes);
  if (!rare) return 0;
  // Written with a negation so that a NaN limit ends here as well as 0, before the division.
  if (!(target.Limit > 0.0)) return std::nullopt;
  // The rule of three: 3 / P arrivals observed over the replications.
  const double perReplication = std::ceil(3.0 / target.Limit / static_cast<double>(study.Replications));
  // With a limit of 0.125, 5 replications and a warm-up of 100, 3 / 0.125 = 24 arrivals make 4.8
  // per replication, rounded up to 5, so 105 vehicles are needed in each.
  const double needed = static_cast<double>(study.Warmup) + perReplication;
  // Compared as doubles, before the cast, because a tiny limit can give a count beyond any integer
  // type; the bound is what a 32-bit vehicle count can hold.
  if (needed > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(needed);
}

std::string SizingAnswerText(TSizingVerdict verdict, const std::optional<std::int32_t>& servers,
                             std::int32_t mostServers) {
  switch (verdict) {
    case TSizingVerdict::Met:
      return servers ? std::to_string(*servers) : "none";
    case TSizingVerdict::NoTheory:
      return "none";
    case TSizingVerdict::Never:
      return "never";
    case TSizingVerdict::NotWithin:
      return ">" + std::to_string(mostServers);
    case TSizingVerdict::Unverifiable:
      return "unverifiable";
    case TSizingVerdict::Cancelled:
      break;
  }
  return "cancelled";
}

void CheckSizing(const TSizingSettings& settings) { ThrowFirstProblem(SizingProblems(settings)); }

TSizingRow MakeSizingRow(const TStationModel& model, const TSizingTarget& target, const TStationStudyResult& study,
                         bool longEnough) {
  TSizingRow row;
  row.Servers = model.Servers;
  row.Growing = Growing(model);
  const TTheory theory = StationTheory(model);
  row.Measures = MeasureReports(&study, theory);
  // P(wait > T) is not among the station measures, so the steps MeasureReports takes for those are
  // repeated here in the same order: estimate and theory, clamp, then Inside.
  TMeasureReport& w = row.WaitOver;
  w.Estimate = study.WaitOver;
  w.Theory = target.Measure == TSizingMeasure::PWaitOver && theory.SteadyState
                 ? WaitExceedsProbability(model, target.WaitMinutes)
                 : kNaN;
  ClampShareInterval(w.Estimate);
  w.Kind = std::isnan(w.Theory) ? TTheoryKind::None : TTheoryKind::Exact;
  if (!std::isnan(w.Theory) && !std::isnan(w.Estimate.HalfWidth)) {
    w.Inside = w.Estimate.Lower <= w.Theory && w.Theory <= w.Estimate.Upper;
  }
  // A copy, so it has to be taken after w is complete.
  row.Target = target.Measure == TSizingMeasure::PWaitOver ? w : row.Measures[StationMeasure(target.Measure)];
  const TMeasureReport& t = row.Target;
  row.MeetsTheory = !row.Growing && t.Kind == TTheoryKind::Exact && t.Theory <= target.Limit;
  // The upper bound must be within the limit, not just the mean: a mean of 0.04 with an upper
  // bound of 0.06 fails a limit of 0.05. One replication gives no interval, and then the mean has
  // to do. A NaN bound fails the comparison, so such a row is not met.
  const double bound = std::isnan(t.Estimate.HalfWidth) ? t.Estimate.Mean : t.Estimate.Upper;
  const bool within = !row.Growing && bound <= target.Limit;
  row.MeetsSimulation = within && longEnough;
  row.Unverifiable = within && !longEnough;
  return row;
}

TSizingResult RunSizing(const TSizingSettings& settings, const TStudyProgress& progress,
                        const std::atomic<bool>* cancel) {
  CheckSizing(settings);
  TSizingResult result;
  const TStationModel& model = settings.Study.Model;
  // With a room limit, no more servers than places.
  const std::int32_t most =
      model.Capacity ? static_cast<std::int32_t>(std::min<std::int64_t>(settings.MaxServers, *model.Capacity))
                     : settings.MaxServers;
  // Without a room limit the table may go one count past the search, so that an answer at
  // MaxServers still has a neighbour above it.
  const std::int32_t rowsMost = model.Capacity ? most : most + 1;
  result.MostServers = most;
  result.Never = SizingNeverMet(model, settings.Target);
  std::tie(result.TheoryVerdict, result.ServersTheory) = SizingTheorySearch(model, settings.Target, most);
  const std::optional<std::int64_t> needed = SizingVehiclesNeeded(settings.Study, settings.Target);
  // False too when needed is empty, that is, when no run could tell.
  const bool longEnough = needed && settings.Study.Vehicles >= *needed;

  // The first c with a steady state.
  std::int32_t first = 1;
  if (!model.Capacity && !model.MeanPatienceMinutes) {
    const double load = model.Lambda * model.MeanServiceMinutes / 60.0;
    // A load of 3.5 gives 4, and a load of exactly 3 also gives 4. The minimum is taken as doubles
    // so that a huge load cannot overflow the cast; at MaxServers + 1 the search loop has nothing
    // to run.
    first = static_cast<std::int32_t>(std::min(std::floor(load) + 1.0, static_cast<double>(settings.MaxServers) + 1));
    TStationModel m = model;
    m.Servers = first;
    // Growing multiplies instead of dividing by 60, so it also catches a load whose quotient came
    // out just below a whole number. This step can take first past MaxServers + 1, which is why
    // the total and the centre below are bounded again.
    if (first > 1 && Growing(m)) ++first;  // load a whole number: ρ = 1 at c = load
  }

  const std::int64_t perStudy = settings.Study.Replications * settings.Study.Vehicles;
  const bool never = result.Never != TSizingNever::No;
  // A bound on the studies: each count of the search plus two neighbours, or only the three rows
  // when there is no search. With first = 4 and MaxServers = 10 that is 7 + 2 = 9 studies.
  const std::int64_t total = perStudy * (never ? 3 : std::max(settings.MaxServers - first + 1, 0) + 2);
  std::int64_t done = 0;
  std::map<std::int32_t, TSizingRow> rows;
  // Runs c (once); false when cancelled.
  const auto run = [&](std::int32_t c) {
    if (rows.contains(c)) return true;
    if (cancel != nullptr && cancel->load()) return false;
    TStationStudySettings study = settings.Study;
    study.Model.Servers = c;
    if (settings.Target.Measure == TSizingMeasure::PWaitOver) study.WaitOverMinutes = settings.Target.WaitMinutes;
    TStudyProgress studyProgress;
    if (progress) {
      // done is captured by value, as the count when this study starts, and d adds the study's own
      // vehicles: with 10000 per study, the third reports 20000 + d.
      studyProgress = [&progress, done, total](std::int64_t d, std::int64_t) { progress(done + d, total); };
    }
    const TStationStudyResult r = RunStationStudy(study, studyProgress, cancel);
    // A study cut short leaves no row, as its means would rest on fewer replications than those of
    // the other rows.
    if (r.Cancelled) return false;
    done += perStudy;
    rows.emplace(c, MakeSizingRow(study.Model, settings.Target, r, longEnough));
    return true;
  };

  // A target never met needs no search: the rows show how near it comes.
  std::optional<std::int32_t> unverified;
  // Stands if the loop runs out of counts, or never starts, without an answer.
  result.SimulationVerdict = never ? TSizingVerdict::Never : TSizingVerdict::NotWithin;
  for (std::int32_t c = first; c <= most && !never; ++c) {
    if (!run(c)) {
      result.Cancelled = true;
      result.SimulationVerdict = TSizingVerdict::Cancelled;
      break;
    }
    const TSizingRow& row = rows.at(c);
    if (row.MeetsSimulation) {
      result.ServersSimulation = c;
      result.SimulationVerdict = TSizingVerdict::Met;
      break;
    }
    // More servers only lower the measure: none would be better verified.
    if (row.Unverifiable) {
      unverified = c;
      result.SimulationVerdict = TSizingVerdict::Unverifiable;
      result.VehiclesNeeded = needed;
      break;
    }
  }
  // With nothing met by simulation or theory and most = 10, the centre is 10 and the rows are 9,
  // 10 and, without a room limit, 11.
  const std::int32_t centre = result.ServersSimulation.value_or(
      unverified.value_or(result.ServersTheory.value_or(never ? std::min(first, rowsMost) : most)));
  // Counts the search has run come from the map: after an answer at c = 5 from a start at 4, only
  // c = 6 is simulated. A cancel here sets Cancelled but leaves the verdict already found.
  for (std::int32_t c = std::max(centre - 1, 1); c <= std::min(centre + 1, rowsMost) && !result.Cancelled; ++c) {
    if (!run(c)) result.Cancelled = true;
  }
  // Collects in server order whatever exists; counts out of range or lost to a cancel are simply
  // not in the map.
  for (std::int32_t c = std::max(centre - 1, 1); c <= centre + 1; ++c) {
    const auto it = rows.find(c);
    if (it != rows.end()) result.Rows.push_back(it->second);
  }
  return result;
}
