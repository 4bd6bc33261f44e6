/*
 * Appends a day study, its theory and its staffing to a string list as tab-separated lines.
 * AddDaySummary writes the settings, a table with a row per period and one for the day, then the
 * closing values; AddDayStaffingSummary opens with an empty line so that it can follow. A table
 * cell starts in DayMeasureReport or DayStationary and is formatted by AddMeasureCells, with NaN
 * standing for a missing number on the way. Header and rows are built separately, so a column
 * changed in one must change in the other.
 */
#include "core/reports/DaySummary.h"

#include <cmath>
#include <limits>
#include <string>

#include "core/reports/StudySummary.h"
#include "core/reports/SummaryText.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads one measure of a period, or gives `none` when the period is past the list. The day's row
// relies on this: it passes the number of periods as its index and so gets no stationary value.
template <typename T>
T At(const std::vector<TByDayMeasure<T>>& values, std::size_t period, TDayMeasure m, T none) {
  return period < values.size() ? values[period][m] : none;
}

// Appends one measure's nine cells: seven from AppendMeasureCells, then the stationary value and
// its kind. The order is that of the column suffixes in HeaderLine.
void AddMeasureCells(std::string& line, const TMeasureReport& r, const TDayStationary& s, bool share,
                     const TFormatSettings& fs) {
  AppendMeasureCells(line, r, share, fs);
  line += '\t';
  line += SummaryValue(s.Value, share, fs);
  line += '\t';
  line += TheoryKindName(s.Kind);
}

// Five leading columns, then nine for each measure, named by joining measure and suffix with an
// underscore. A row must supply its own five leading cells before MeasureRow adds the rest.
std::string HeaderLine() {
  std::string line = "period\tstart\tend\tlambda\tservers";
  for (const std::string_view name : kDayMeasureNames) {
    for (const char* column :
         {"mean", "half_width", "lower", "upper", "theory", "theory_kind", "inside", "stationary", "stationary_kind"}) {
      line += '\t';
      line += name;
      line += '_';
      line += column;
    }
  }
  return line;
}

// One row: a period's, or the day's with `period` past the periods.
std::string MeasureRow(std::string line, const TByDayMeasure<TMeanInterval>& estimates,
                       const TByDayMeasure<double>& theory, const TByDayMeasure<TTheoryKind>& kinds,
                       const TDayTheory& dayTheory, std::size_t period, const TFormatSettings& fs) {
  for (std::size_t i = 0; i < kDayMeasureCount; ++i) {
    // The loop index becomes the measure, while HeaderLine walks kDayMeasureNames, so the names
    // must stand in the enum's order or the values land under the wrong headings.
    const auto m = static_cast<TDayMeasure>(i);
    AddMeasureCells(line, DayMeasureReport(estimates[m], theory[m], kinds[m], m), DayStationary(dayTheory, period, m),
                    IsDayShare(m), fs);
  }
  return line;
}

}  // namespace

TMeasureReport DayMeasureReport(const TMeanInterval& estimate, double theory, TTheoryKind kind, TDayMeasure measure) {
  TMeasureReport r;
  r.Estimate = estimate;
  r.Theory = theory;
  r.Kind = std::isnan(theory) ? TTheoryKind::None : kind;
  // Clamped before the test below, so that Inside is judged against the limits that get printed: a
  // share's interval of -0.02 to 0.05 is tested as 0 to 0.05.
  if (IsDayShare(measure)) ClampShareInterval(r.Estimate);
  // A comparison with NaN is false and would print "no"; leaving Inside unset prints "-" instead.
  if (!std::isnan(theory) && !std::isnan(r.Estimate.HalfWidth))
    r.Inside = r.Estimate.Lower <= theory && theory <= r.Estimate.Upper;
  return r;
}

// Value and kind come from two lists that are checked separately, and a NaN value drops the kind,
// so a row never names a kind beside an empty value.
TDayStationary DayStationary(const TDayTheory& theory, std::size_t period, TDayMeasure measure) {
  const double value = At(theory.Stationary, period, measure, kNaN);
  const TTheoryKind kind = At(theory.StationaryKinds, period, measure, TTheoryKind::None);
  return {value, std::isnan(value) ? TTheoryKind::None : kind};
}

// Zero means there is nothing to report, and AddDaySummary then leaves out the truncation line. A
// model with a capacity gives zero whatever the theory holds.
std::int64_t DayTruncation(const TDayModel& model, const TDayTheory& theory) {
  return theory.Kind == TTheoryKind::Exact && !model.Capacity ? theory.Truncation : 0;
}

void AddDaySummary(TStringList& lines, const TDayStudySettings& settings, const TDayStudyResult& result,
                   const TDayTheory& theory, const TFormatSettings& fs) {
  const TDayModel& model = settings.Model;
  AddSummaryLine(lines, "day_start", ClockText(model.StartMinutes()));
  AddSummaryLine(lines, "day_end", ClockText(model.EndMinutes()));
  AddSummaryLine(lines, "service_time", SummaryNumber(model.MeanServiceMinutes, fs));
  AddSummaryLine(lines, "service", LawText(model.Service));
  AddSummaryLine(lines, "capacity", model.Capacity ? std::to_string(*model.Capacity) : "-");
  AddSummaryLine(lines, "patience", model.MeanPatienceMinutes ? SummaryNumber(*model.MeanPatienceMinutes, fs) : "-");
  AddSummaryLine(lines, "initial", std::to_string(model.InitialVehicles));
  AddSummaryLine(lines, "replications", std::to_string(settings.Replications));
  AddSummaryLine(lines, "confidence", SummaryNumber(settings.Confidence, fs));
  AddSummaryLine(lines, "seed", std::to_string(settings.Seed));
  AddSummaryLine(lines, "method", theory.Method);
  lines.Add("");
  lines.Add(HeaderLine());
  const std::size_t n = model.Periods.size();
  // For periods that the theory's lists don't reach. The fill matters: the braces alone would
  // leave 0.0, which would print as a real value instead of "-".
  TByDayMeasure<double> none{};
  none.fill(kNaN);
  TByDayMeasure<TTheoryKind> noKinds{};
  noKinds.fill(TTheoryKind::None);
  // Each row needs both the model's period and its estimates, so the shorter list decides: 5
  // periods with estimates for 3 give 3 rows, numbered from 1.
  for (std::size_t p = 0; p < n && p < result.Periods.size(); ++p) {
    const TDayPeriod& period = model.Periods[p];
    const std::string head = std::to_string(p + 1) + '\t' + ClockText(period.StartMinutes) + '\t' +
                             ClockText(period.EndMinutes) + '\t' + SummaryNumber(period.Lambda, fs) + '\t' +
                             std::to_string(period.Servers);
    lines.Add(MeasureRow(head, result.Periods[p], p < theory.Periods.size() ? theory.Periods[p] : none,
                         p < theory.Kinds.size() ? theory.Kinds[p] : noKinds, theory, p, fs));
  }
  // The two dashes fill the lambda and servers columns, which keeps the measures under their
  // headings.
  const std::string dayHead =
      "day\t" + ClockText(model.StartMinutes()) + '\t' + ClockText(model.EndMinutes()) + "\t-\t-";
  lines.Add(MeasureRow(dayHead, result.Day, theory.Day, theory.DayKinds, theory, n, fs));
  lines.Add("");
  // WorstPeriod counts from 0 and is printed as that period's start: index 1 in a day of hourly
  // periods from 06:00 gives 07:00. An index outside the model's periods prints "-", as does an
  // empty one.
  AddSummaryLine(
      lines, "worst_period",
      result.WorstPeriod && *result.WorstPeriod < n ? ClockText(model.Periods[*result.WorstPeriod].StartMinutes) : "-");
  const TMeanInterval& clear = result.ClearMinutes;
  AddSummaryLine(lines, "clear_minutes", SummaryValue(clear.Mean, false, fs));
  AddSummaryLine(lines, "clear_minutes_half_width", SummaryValue(clear.HalfWidth, false, fs));
  AddSummaryLine(lines, "clear_minutes_lower", SummaryValue(clear.Lower, false, fs));
  AddSummaryLine(lines, "clear_minutes_upper", SummaryValue(clear.Upper, false, fs));
  AddSummaryLine(lines, "clear_minutes_theory", SummaryValue(theory.ClearMinutes, false, fs));
  if (const std::int64_t cut = DayTruncation(model, theory); cut > 0)
    AddSummaryLine(lines, "truncation", std::to_string(cut));
  if (result.Cancelled) AddSummaryLine(lines, "cancelled", "yes");
}

void AddDayStaffingSummary(TStringList& lines, const TDayStaffSettings& settings, const TDayStaffResult& result,
                           const TFormatSettings& fs) {
  const auto servers = [](const std::optional<std::int32_t>& c) { return c ? std::to_string(*c) : std::string("-"); };
  lines.Add("");
  AddSummaryLine(lines, "target", DayStaffTargetText(settings.Target, fs));
  AddSummaryLine(lines, "server_hours_theory", SummaryValue(result.ServerHoursTheory, false, fs));
  AddSummaryLine(lines, "server_hours_simulation", SummaryValue(result.ServerHoursSimulation, false, fs));
  AddSummaryLine(lines, "max_servers", std::to_string(settings.MaxServers));
  lines.Add("");
  lines.Add(
      "start\tservers_theory\tservers_simulation\ttheory_value\tsimulation_mean\tsimulation_lower\tsimulation_upper\t"
      "disagree");
  // The target's measure sets the format of the four value columns in every row, theory and
  // simulation alike.
  const bool share = IsDayShare(DayStaffMeasure(settings.Target));
  for (const TDayStaffPeriod& p : result.Periods) {
    std::string line =
        ClockText(p.StartMinutes) + '\t' + servers(p.ServersTheory) + '\t' + servers(p.ServersSimulation);
    // Same order as the headings above: theory value, then the simulation's mean, lower and upper.
    for (const double x : {p.TheoryValue, p.SimulationValue.Mean, p.SimulationValue.Lower, p.SimulationValue.Upper}) {
      line += '\t';
      line += SummaryValue(x, share, fs);
    }
    line += p.Disagree ? "\tyes" : "\tno";
    lines.Add(line);
  }
  if (result.Cancelled) {
    lines.Add("");
    AddSummaryLine(lines, "cancelled", "yes");
  }
}
