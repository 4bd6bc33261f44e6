/*
 * Reads a staffing target from text and searches, period by period, for the fewest booths that
 * keep a day within it. One forward search runs twice: on theory values, then on simulated studies
 * that start from the theory's answers. Both sources take a whole schedule of booths, keep their
 * results by schedule and return nothing when they cannot answer. The theory's schedule, or the
 * simulation's when the theory has gaps, is finally put through the simulation, and through the
 * theory where it is complete, so that the two can be compared.
 */
#include "core/day/DayStaffing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "core/station/ModelRules.h"
#include "core/studies/Sizing.h"
#include "core/studies/StudyRules.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TDayTargetName {
  TDayStaffMeasure Measure;
  TSizingMeasure Sizing;
  std::string_view Name;
};
// Lq has no row, as it is paired with no sizing measure here; the functions below handle it apart
// from this table.
constexpr TDayTargetName kDayTargets[] = {
    {TDayStaffMeasure::Wq, TSizingMeasure::Wq, "Wq"},
    {TDayStaffMeasure::W, TSizingMeasure::W, "W"},
    {TDayStaffMeasure::PWaitOver, TSizingMeasure::PWaitOver, "P_wait_over"},
    {TDayStaffMeasure::PBlock, TSizingMeasure::PBlock, "P_block"},
    {TDayStaffMeasure::PAbandon, TSizingMeasure::PAbandon, "P_abandon"},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

using TSchedule = std::vector<std::int32_t>;
using TPeriodValues = std::vector<TByDayMeasure<double>>;

TDayModel WithSchedule(const TDayModel& model, const TSchedule& servers) {
  TDayModel m = model;
  for (std::size_t i = 0; i < servers.size(); ++i) m.Periods[i].Servers = servers[i];
  return m;
}

// A value meets the limit; a period without arrivals has none to limit on
// its arrivals (its queue, Lq, is limited all the same).
bool Meets(double value, double limit, bool noArrivals, TDayMeasure measure) {
  // NaN fails a plain comparison, so it is picked out first: Wq of NaN passes in a period without
  // arrivals but counts as a miss in one with arrivals.
  if (std::isnan(value)) return noArrivals && measure != TDayMeasure::Lq;
  return value <= limit;
}

// The fewest booths from `lowest` to `most` that `meets`, stepping down
// from `start` while it meets, else up in growing steps and halving back;
// as the fewest found one by one when more booths never do worse.
template <typename Meets>
std::optional<std::int32_t> Fewest(std::int32_t lowest, std::int32_t most, std::int32_t start, Meets meets) {
  if (lowest > most) return std::nullopt;
  // A start near the answer keeps the calls few: if 5 is both start and answer, only 5 and 4 are
  // tried.
  std::int32_t c = std::clamp(start, lowest, most);
  if (meets(c)) {
    while (c > lowest && meets(c - 1)) --c;
    return c;
  }
  std::int32_t failed = c;
  // With start 5 and answer 9 this tries 6, 8 and 12; 12 meets, so the gap between 8 and 12 is
  // halved through 10 and 9, and 9 is returned.
  for (std::int32_t step = 1;; step *= 2) {
    if (failed == most) return std::nullopt;
    // The sum is taken in 64 bits and cut to `most`, so that `most` itself is tried before the
    // search gives up.
    const std::int32_t next = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{failed} + step, most));
    if (meets(next)) {
      std::int32_t met = next;
      while (met - failed > 1) {
        const std::int32_t mid = failed + (met - failed) / 2;
        (meets(mid) ? met : failed) = mid;
      }
      return met;
    }
    failed = next;
  }
}

}  // namespace

TDayStaffTarget ParseDayStaffTarget(std::string_view text, const TFormatSettings& fs) {
  const std::string_view all = Trim(text);
  const std::size_t le = all.find("<=");
  std::string_view name = Trim(all.substr(0, le == std::string_view::npos ? all.size() : le));
  // Drops the minutes of a waiting target: "P_wait_over:5<=0.2" leaves "P_wait_over".
  name = Trim(name.substr(0, name.find(':')));
  if (name == "rho" || name == "Lq_p95") {
    throw std::invalid_argument("the target " + std::string(name) +
                                " is a station's only: a day's staffing takes Wq, W, P_wait_over:T, P_block, "
                                "P_abandon or Lq");
  }
  if (name == "Lq") {
    // A queue's length reads as a time does: a number, not negative.
    std::string asTime(all);
    // The sizing parser is lent the text under another name, "Lq<=3" as "Wq<=3", and only the
    // limit is taken from its answer. The find succeeds because the name was just matched.
    asTime.replace(asTime.find("Lq"), 2, "Wq");
    return {TDayStaffMeasure::Lq, ParseSizingTarget(asTime, fs).Limit, 0.0};
  }
  const auto* known = std::find_if(std::begin(kDayTargets), std::end(kDayTargets),
                                   [&](const TDayTargetName& n) { return n.Name == name; });
  // Only a text with "<=" is refused here by its name; one without it goes on to the sizing
  // parser.
  if (known == std::end(kDayTargets) && le != std::string_view::npos) {
    throw std::invalid_argument("the target's measure '" + std::string(name) +
                                "' is none of Wq, W, P_wait_over:T, P_block, P_abandon, Lq");
  }
  const TSizingTarget t = ParseSizingTarget(all, fs);
  for (const TDayTargetName& n : kDayTargets) {
    if (n.Sizing == t.Measure) return {n.Measure, t.Limit, t.WaitMinutes};
  }
  throw std::invalid_argument("the target '" + std::string(all) + "' is not one for a day");
}

std::string DayStaffTargetText(const TDayStaffTarget& target, const TFormatSettings& fs) {
  // Must come before the table is searched, which would find no row for Lq.
  if (target.Measure == TDayStaffMeasure::Lq) return "Lq<=" + ShortestText(target.Limit, fs);
  for (const TDayTargetName& n : kDayTargets) {
    if (n.Measure == target.Measure) return SizingTargetText({n.Sizing, target.Limit, target.WaitMinutes}, fs);
  }
  return {};
}

TDayMeasure DayStaffMeasure(const TDayStaffTarget& target) {
  switch (target.Measure) {
    case TDayStaffMeasure::Wq:
      return TDayMeasure::Wq;
    case TDayStaffMeasure::W:
      return TDayMeasure::W;
    case TDayStaffMeasure::PWaitOver:
      return TDayMeasure::PWaitOver;
    case TDayStaffMeasure::PBlock:
      return TDayMeasure::PBlock;
    case TDayStaffMeasure::PAbandon:
      return TDayMeasure::PAbandon;
    case TDayStaffMeasure::Lq:
      break;
  }
  return TDayMeasure::Lq;
}

// Checks the settings first and throws std::invalid_argument on a bad one, before a value is
// computed. A cancelled run still returns what the theory found.
TDayStaffResult RunDayStaffing(const TDayStaffSettings& settings, const TStudyProgress& progress,
                               const std::atomic<bool>* cancel) {
  const TDayModel& base = settings.Study.Model;
  if (base.Periods.empty()) throw std::invalid_argument("a day needs at least one period");
  const std::size_t periods = base.Periods.size();
  if (settings.MaxServers < 1 || settings.MaxServers > kMostServers) {
    throw std::invalid_argument("the most booths tried must lie in 1 .. " + std::to_string(kMostServers));
  }
  const TDayStaffTarget& target = settings.Target;
  if (target.Measure == TDayStaffMeasure::Lq) {
    // Written as a negation so that NaN is refused along with negative and infinite limits.
    if (!(target.Limit >= 0.0 && std::isfinite(target.Limit))) {
      throw std::invalid_argument("the target's limit of Lq must be a number at least 0");
    }
  } else {
    for (const TDayTargetName& n : kDayTargets) {
      if (n.Measure == target.Measure)
        ThrowFirstProblem(SizingTargetProblems({n.Sizing, target.Limit, target.WaitMinutes}));
    }
  }
  // Capacity counts the vehicles in booths as well as the queue, so booths beyond it could not all
  // be busy: a capacity of 6 with MaxServers 100 gives 6.
  const std::int32_t most =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(base.Capacity.value_or(kMostServers), 1, settings.MaxServers));
  TDayStudySettings study = settings.Study;
  // The check sees the largest schedule of the search in place of the caller's own booths, which
  // play no part in the answer.
  study.Model = WithSchedule(base, TSchedule(periods, most));
  // The target's own T replaces the study's, since the measure held to the limit must be counted
  // at that wait.
  if (target.Measure == TDayStaffMeasure::PWaitOver) study.WaitOverMinutes = target.WaitMinutes;
  CheckDayStudy(study);

  const TDayMeasure measure = DayStaffMeasure(target);
  // A period without arrivals may close altogether; one with arrivals is never tried with no
  // booth.
  const auto lowest = [&](std::size_t i) { return base.Periods[i].Lambda > 0.0 ? 1 : 0; };
  // The offered load rounded up: 50 vehicles an hour at 4 minutes each is 3.33 busy booths, so 4.
  // The minimum is taken before the cast, as a huge load would not fit the integer.
  const auto guess = [&](std::size_t i) {
    return static_cast<std::int32_t>(
        std::min(std::ceil(base.Periods[i].Lambda * base.MeanServiceMinutes / 60.0), static_cast<double>(most)));
  };
  const auto hours = [&](const TSchedule& s) {
    double sum = 0.0;
    for (std::size_t i = 0; i < periods; ++i) sum += s[i] * base.Periods[i].Minutes() / 60.0;
    return sum;
  };

  TDayStaffResult result;
  result.Periods.resize(periods);
  for (std::size_t i = 0; i < periods; ++i) result.Periods[i].StartMinutes = base.Periods[i].StartMinutes;

  // The forward search of both: period i's fewest booths with the earlier
  // ones fixed and the later ones as i's, such that i meets the target and
  // the earlier ones still do (fewer booths later may keep their vehicles
  // longer).
  const auto search = [&](auto values, std::vector<std::optional<std::int32_t>> starts, bool& stopped) {
    std::vector<std::optional<std::int32_t>> answers(periods);
    TSchedule schedule(periods, most);
    for (std::size_t i = 0; i < periods && !stopped; ++i) {
      const auto meets = [&](std::int32_t c) {
        TSchedule s = schedule;
        // With answers 3 and 5 fixed, trying 4 in the third of four periods gives 3, 5, 4, 4. A
        // period with arrivals is raised to one booth even when c is 0.
        for (std::size_t j = i; j < periods; ++j) s[j] = std::max(c, lowest(j));
        const std::optional<TPeriodValues> v = values(s);
        if (!v) {
          stopped = true;
          return false;
        }
        // The period before was accepted with its own booths carried on to the end. Only a smaller
        // c leaves the earlier periods worse off than that, so only then are they looked at again.
        const bool recheck = i > 0 && c < schedule[i - 1];
        for (std::size_t j = recheck ? 0 : i; j <= i; ++j) {
          // A period that no number of booths could satisfy is passed over; otherwise it would
          // fail each later period that rechecks it.
          if (j < i && !answers[j]) continue;
          if (!Meets((*v)[j][measure], target.Limit, base.Periods[j].Lambda == 0.0, measure)) return false;
        }
        return true;
      };
      answers[i] = Fewest(lowest(i), most, starts[i].value_or(guess(i)), meets);
      // A stop can leave a number that was met but not shown to be the fewest, as when c met and
      // the try of c - 1 was cut short.
      if (stopped) answers[i].reset();
      // An unanswered period runs with the most booths, so that it hands on as short a queue as
      // the search can give.
      schedule[i] = answers[i].value_or(most);
    }
    return answers;
  };

  // Theory: exact values, or nothing for the whole day.
  const double curveStep = std::max(1.0, base.EndMinutes() - base.StartMinutes());
  const std::optional<double> waitOver = study.WaitOverMinutes;
  // Schedules come back: after 3 booths are accepted for one period, trying 3 for the next asks
  // for the same schedule again.
  std::map<TSchedule, TPeriodValues> theoryCache;
  bool noTheory = false;
  const auto theoryValues = [&](const TSchedule& s) -> std::optional<TPeriodValues> {
    if (noTheory) return std::nullopt;
    auto [it, fresh] = theoryCache.try_emplace(s);
    if (fresh) {
      const TDayTheory t = DayTheory(WithSchedule(base, s), curveStep, waitOver);
      it->second = t.Periods;
      for (std::size_t i = 0; i < periods; ++i) {
        // One inexact value in a period with arrivals rules out theory for good. The entry just
        // stored is not read afterwards, because the flag is tested first.
        if (t.Kind == TTheoryKind::None ||
            (base.Periods[i].Lambda > 0.0 && t.Kinds[i][measure] != TTheoryKind::Exact)) {
          noTheory = true;
        }
      }
    }
    if (noTheory) return std::nullopt;
    return it->second;
  };
  bool theoryStopped = false;
  std::vector<std::optional<std::int32_t>> theory(periods);
  if (DayTheory(study.Model, curveStep, waitOver).Kind != TTheoryKind::None) {
    theory = search(theoryValues, theory, theoryStopped);
    // Answers found before an inexact value turned up are dropped too.
    if (noTheory) theory.assign(periods, std::nullopt);
  }

  // Simulation: each schedule a study from the same seed, so that schedules
  // differ by their booths and not by luck.
  const std::int64_t perStudy = [&] {
    double sum = 0.0;
    for (const TDayPeriod& p : base.Periods) sum += p.Lambda * p.Minutes() / 60.0;
    return static_cast<std::int64_t>(std::llround(std::min(sum, 1e12))) * study.Replications;
  }();
  // An estimate of two studies a period and one for the final check, so 4 periods count as 9
  // studies. The search may need more or fewer.
  const std::int64_t total = perStudy * static_cast<std::int64_t>(2 * periods + 1);
  std::int64_t offset = 0;
  std::int64_t reported = 0;
  const TStudyProgress inner = [&](std::int64_t done, std::int64_t) {
    if (!progress) return;
    // Never goes back, and stops one short of the total, which is left for the end of the run.
    reported = std::max(reported, std::min(offset + done, total - 1));
    progress(reported, total);
  };
  std::map<TSchedule, std::vector<TByDayMeasure<TMeanInterval>>> studyCache;
  const auto simulated = [&](const TSchedule& s) -> const std::vector<TByDayMeasure<TMeanInterval>>* {
    auto it = studyCache.find(s);
    if (it != studyCache.end()) return &it->second;
    TDayStudySettings one = study;
    one.Model = WithSchedule(base, s);
    TDayStudyResult r = RunDayStudy(one, inner, cancel);
    // Moves on only for a study that was run; a schedule found in the cache costs no progress.
    offset += perStudy;
    if (r.Cancelled) return nullptr;
    return &studyCache.emplace(s, std::move(r.Periods)).first->second;
  };
  const auto simulatedValues = [&](const TSchedule& s) -> std::optional<TPeriodValues> {
    const auto* r = simulated(s);
    if (r == nullptr) return std::nullopt;
    TPeriodValues v(periods);
    for (std::size_t i = 0; i < periods; ++i) {
      // The upper bound is what must meet the limit: a mean Wq of 4.6 with an upper bound of 5.2
      // fails a limit of 5.
      const TMeanInterval& e = (*r)[i][measure];
      // With one day there is no interval: its value.
      v[i][measure] = std::isnan(e.HalfWidth) ? e.Mean : e.Upper;
    }
    return v;
  };
  bool cancelled = false;
  const auto simulation = search(simulatedValues, theory, cancelled);

  // Both with the theory's schedule (the simulation's without theory).
  const bool withTheory = std::all_of(theory.begin(), theory.end(), [](const auto& c) { return c.has_value(); });
  TSchedule chosen(periods);
  for (std::size_t i = 0; i < periods; ++i) chosen[i] = (withTheory ? theory[i] : simulation[i]).value_or(most);
  // Null stands for a cancelled run, whether the search was stopped or this last study was.
  const auto* check = cancelled ? nullptr : simulated(chosen);
  cancelled = cancelled || check == nullptr;
  const std::optional<TPeriodValues> theoryCheck = withTheory ? theoryValues(chosen) : std::optional<TPeriodValues>{};
  for (std::size_t i = 0; i < periods; ++i) {
    TDayStaffPeriod& p = result.Periods[i];
    p.ServersTheory = theory[i];
    p.ServersSimulation = simulation[i];
    p.TheoryValue = theoryCheck ? (*theoryCheck)[i][measure] : kNaN;
    p.SimulationValue = check != nullptr ? (*check)[i][measure] : TMeanInterval{kNaN, kNaN, kNaN, kNaN};
    // A single day has no half-width and so cannot disagree. With an interval of 3.8 to 4.4, a
    // theory value of 4.6 does.
    const bool outside = !std::isnan(p.TheoryValue) && !std::isnan(p.SimulationValue.HalfWidth) &&
                         (p.TheoryValue < p.SimulationValue.Lower || p.TheoryValue > p.SimulationValue.Upper);
    p.Disagree = withTheory && outside;
  }
  const auto sum = [&](const std::vector<std::optional<std::int32_t>>& answers) {
    TSchedule s(periods);
    for (std::size_t i = 0; i < periods; ++i) {
      if (!answers[i]) return kNaN;
      s[i] = *answers[i];
    }
    return hours(s);
  };
  result.ServerHoursTheory = sum(theory);
  result.ServerHoursSimulation = sum(simulation);
  result.Cancelled = cancelled;
  if (!cancelled && progress) progress(total, total);
  return result;
}
