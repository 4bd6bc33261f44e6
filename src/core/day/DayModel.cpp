#include "core/day/DayModel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/errors/Exceptions.h"
#include "core/errors/SettingsProblem.h"
#include "core/station/ModelRules.h"

namespace {

constexpr double kDayMinutes = 24.0 * 60.0;

std::string Bound(double x) { return BoundText(x); }

std::string PeriodName(std::size_t i, const TDayPeriod& p) {
  return "period " + std::to_string(i + 1) + " (" + ClockText(p.StartMinutes) + ")";
}

bool Within(double x, double low, double high) { return x >= low && x <= high; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The rate rule, shared by the model and the file: none, or within the
// station's range.
std::optional<std::string> LambdaProblem(double lambda) {
  if (lambda == 0.0 || Within(lambda, kLeastRate, kMostRate)) return std::nullopt;
  return "λ must be 0 or lie in " + Bound(kLeastRate) + " .. " + Bound(kMostRate) + " vehicles an hour";
}

}  // namespace

std::int32_t TDayModel::ServersAfterEnd() const {
  const auto open = std::find_if(Periods.rbegin(), Periods.rend(), [](const TDayPeriod& p) { return p.Servers > 0; });
  return open != Periods.rend() ? open->Servers : 0;
}

TStationModel TDayModel::PeriodStation(std::size_t period) const {
  TStationModel s;
  s.Lambda = Periods[period].Lambda;
  s.MeanServiceMinutes = MeanServiceMinutes;
  s.Servers = Periods[period].Servers;
  s.Capacity = Capacity;
  s.Service = Service;
  s.MeanPatienceMinutes = MeanPatienceMinutes;
  return s;
}

void CheckDayModel(const TDayModel& model) {
  const auto fail = [](const std::string& what) { throw std::invalid_argument(what); };
  if (model.Periods.empty()) fail("a day needs at least one period");
  std::int32_t mostServers = 0;
  bool anyServers = false;
  bool anyArrivals = false;
  for (std::size_t i = 0; i < model.Periods.size(); ++i) {
    const TDayPeriod& p = model.Periods[i];
    if (!Within(p.StartMinutes, 0.0, kDayMinutes) || !Within(p.EndMinutes, 0.0, kDayMinutes)) {
      fail(PeriodName(i, p) + ": a day lies within 00:00 .. 24:00");
    }
    if (!(p.EndMinutes > p.StartMinutes)) fail(PeriodName(i, p) + ": its end must come after its start");
    if (i > 0 && p.StartMinutes != model.Periods[i - 1].EndMinutes) {
      fail(PeriodName(i, p) + ": periods must follow one another, each starting where the one before ends");
    }
    if (const auto problem = LambdaProblem(p.Lambda)) fail(PeriodName(i, p) + ": " + *problem);
    if (p.Servers < 0 || p.Servers > kMostServers) {
      fail(PeriodName(i, p) + ": booths must lie in 0 .. " + std::to_string(kMostServers));
    }
    if (p.Servers == 0 && p.Lambda > 0.0) fail(PeriodName(i, p) + ": a period with arrivals needs at least 1 booth");
    mostServers = std::max(mostServers, p.Servers);
    anyServers = anyServers || p.Servers > 0;
    anyArrivals = anyArrivals || p.Lambda > 0.0;
  }
  if (!Within(model.MeanServiceMinutes, kLeastMinutes, kMostMinutes)) {
    fail("the mean service time must lie in " + Bound(kLeastMinutes) + " .. " + Bound(kMostMinutes) + " minutes");
  }
  if (const auto problem = LawProblem(model.Service, TSettingsField::ServiceShape)) {
    fail(SettingsProblemText(*problem));
  }
  if (model.MeanPatienceMinutes && !Within(*model.MeanPatienceMinutes, kLeastMinutes, kMostMinutes)) {
    fail("the mean patience must lie in " + Bound(kLeastMinutes) + " .. " + Bound(kMostMinutes) + " minutes");
  }
  if (model.Capacity) {
    if (*model.Capacity < 1) fail("the room must hold at least 1 vehicle");
    if (*model.Capacity < mostServers) {
      fail("the room (" + std::to_string(*model.Capacity) + ") must hold at least the most booths open (" +
           std::to_string(mostServers) + ")");
    }
  }
  if (model.InitialVehicles < 0) fail("the vehicles at the day's start must be at least 0");
  // Each one waiting takes a place in memory before the first arrival.
  if (model.InitialVehicles > kMostInitialVehicles) {
    fail("the vehicles at the day's start must be at most " + std::to_string(kMostInitialVehicles));
  }
  if (model.Capacity && model.InitialVehicles > *model.Capacity) {
    fail("the vehicles at the day's start (" + std::to_string(model.InitialVehicles) + ") must fit in the room (" +
         std::to_string(*model.Capacity) + ")");
  }
  if (model.ServeAfterEnd && !anyServers && (anyArrivals || model.InitialVehicles > 0)) {
    fail("a day that serves every vehicle needs at least one period with a booth open");
  }
}

double ParseClock(std::string_view text) {
  const std::string_view t = Trim(text);
  const auto bad = [&]() -> double {
    throw std::invalid_argument("'" + std::string(t) + "' is not a time of day HH:MM from 00:00 to 24:00");
  };
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || t.size() != colon + 3) return bad();
  const auto digits = [&](std::string_view d) {
    int n = 0;
    for (const char c : d) {
      if (c < '0' || c > '9') bad();
      n = 10 * n + (c - '0');
    }
    return n;
  };
  const int hours = digits(t.substr(0, colon));
  const int minutes = digits(t.substr(colon + 1));
  if (minutes > 59 || hours * 60 + minutes > 24 * 60) return bad();
  return static_cast<double>(hours * 60 + minutes);
}

std::string ClockText(double minutes) {
  const auto whole = static_cast<long long>(std::llround(std::clamp(minutes, 0.0, kDayMinutes)));
  char text[8];
  text[0] = static_cast<char>('0' + whole / 600);
  text[1] = static_cast<char>('0' + whole / 60 % 10);
  text[2] = ':';
  text[3] = static_cast<char>('0' + whole % 60 / 10);
  text[4] = static_cast<char>('0' + whole % 10);
  return {text, 5};
}

std::vector<TDayPeriod> ParseDayProfile(std::string_view text, const TFormatSettings& fs,
                                        std::optional<double> dayEndMinutes) {
  constexpr std::string_view kHeader = "inizio\tlambda\tserventi";
  std::vector<TDayPeriod> periods;
  std::int64_t lineNumber = 0;
  bool header = false;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber);
    if (!header) {
      if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      if (line != kHeader) {
        throw TDayProfileError(lineNumber, "",
                               where + ": the first line must be the header \"inizio<TAB>lambda<TAB>serventi\"");
      }
      header = true;
      continue;
    }
    std::string_view fields[3];
    std::size_t count = 0;
    for (std::string_view rest = line;; ++count) {
      const std::size_t tab = rest.find('\t');
      if (count < 3) fields[count] = rest.substr(0, tab);
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    if (++count != 3) {
      throw TDayProfileError(lineNumber, "",
                             where + ": expected 3 fields separated by tabs, found " + std::to_string(count));
    }
    TDayPeriod p;
    try {
      p.StartMinutes = ParseClock(fields[0]);
    } catch (const std::invalid_argument& e) {
      throw TDayProfileError(lineNumber, "inizio", where + ", inizio: " + e.what());
    }
    if (p.StartMinutes >= kDayMinutes) {
      throw TDayProfileError(lineNumber, "inizio", where + ", inizio: a period cannot start at 24:00");
    }
    if (!periods.empty() && p.StartMinutes <= periods.back().StartMinutes) {
      throw TDayProfileError(
          lineNumber, "inizio",
          where + ", inizio: " + ClockText(p.StartMinutes) + " is not after " + ClockText(periods.back().StartMinutes));
    }
    const std::string_view lambda = Trim(fields[1]);
    try {
      if (lambda.empty()) throw EConvertError("");
      p.Lambda = StrToFloat(lambda, fs);
    } catch (const EConvertError&) {
      throw TDayProfileError(lineNumber, "lambda", where + ", lambda: '" + std::string(lambda) + "' is not a number");
    }
    if (p.Lambda < 0.0) {
      throw TDayProfileError(lineNumber, "lambda", where + ", lambda: the rate cannot be negative");
    }
    if (const auto problem = LambdaProblem(p.Lambda)) {
      throw TDayProfileError(lineNumber, "lambda", where + ", lambda: " + *problem);
    }
    const std::string_view servers = Trim(fields[2]);
    const bool digitsOnly = !servers.empty() && servers.size() <= 9 &&
                            std::all_of(servers.begin(), servers.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly) {
      const bool negative = !servers.empty() && servers.front() == '-';
      throw TDayProfileError(lineNumber, "serventi",
                             where + ", serventi: " +
                                 (negative ? std::string("the booths cannot be fewer than 0")
                                           : "'" + std::string(servers) + "' is not a whole number of booths"));
    }
    p.Servers = StrToInt(servers);
    if (p.Servers > kMostServers) {
      throw TDayProfileError(lineNumber, "serventi",
                             where + ", serventi: at most " + std::to_string(kMostServers) + " booths");
    }
    if (p.Servers == 0 && p.Lambda > 0.0) {
      throw TDayProfileError(lineNumber, "serventi", where + ", serventi: a period with arrivals needs a booth open");
    }
    if (!periods.empty()) periods.back().EndMinutes = p.StartMinutes;
    periods.push_back(p);
  }
  if (!header) throw TDayProfileError(0, "", "the profile is empty: it needs the header and at least one period");
  if (periods.empty()) throw TDayProfileError(0, "", "the profile has no period after its header");
  TDayPeriod& last = periods.back();
  if (dayEndMinutes) {
    if (!(*dayEndMinutes > last.StartMinutes) || *dayEndMinutes > kDayMinutes) {
      throw TDayProfileError(0, "",
                             "the day's end " + ClockText(*dayEndMinutes) + " must come after the last start " +
                                 ClockText(last.StartMinutes) + " and by 24:00");
    }
    last.EndMinutes = *dayEndMinutes;
  } else {
    const double length = periods.size() > 1 ? periods[periods.size() - 2].Minutes() : 60.0;
    last.EndMinutes = std::min(last.StartMinutes + length, kDayMinutes);
  }
  return periods;
}

std::string DayProfileText(const std::vector<TDayPeriod>& periods, const TFormatSettings& fs) {
  std::string text = "inizio\tlambda\tserventi\n";
  for (const TDayPeriod& p : periods) {
    text += ClockText(p.StartMinutes) + "\t" + ShortestText(p.Lambda, fs) + "\t" + std::to_string(p.Servers) + "\n";
  }
  return text;
}
