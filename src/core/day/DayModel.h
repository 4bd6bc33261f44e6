#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/station/StationModel.h"
#include "core/text/NumberText.h"

// A day of traffic: demand that changes by period and booths opened by
// schedule. Times of day in minutes after midnight; rates per hour.
//
// Arrivals are Poisson with the period's rate, drawn exactly across period
// boundaries (inversion of the cumulative rate). Booths:
// - When a period opens fewer booths, idle booths close first; then those
//   serving the longest, whose vehicle finishes first and then the booth
//   closes; no waiting vehicle starts there.
// - When a period opens more, the new booths take waiting vehicles at once
//   (a booth still finishing its last vehicle before closing stays closing).
// - At one instant the period changes first, then vehicles leave (a booth
//   freed takes the next waiting vehicle), then the impatient give up (a
//   wait equal to the patience is served), then a vehicle arrives.
// - After the last period, by default, the vehicles still there are served
//   by the last period's booths (the last period with any open, if it has
//   none), with no more arrivals, until the station is empty.
// A replication is one day from its own stream, with no warm-up.

struct TDayPeriod {
  double StartMinutes = 0.0;  // from midnight
  double EndMinutes = 60.0;   // the next period's start, or the day's end
  double Lambda = 0.0;        // arrivals per hour, >= 0
  std::int32_t Servers = 1;   // open booths, >= 0; 0 only with λ = 0

  double Minutes() const { return EndMinutes - StartMinutes; }
  friend bool operator==(const TDayPeriod&, const TDayPeriod&) = default;
};

struct TDayModel {
  std::vector<TDayPeriod> Periods;  // at least one, contiguous, in time order
  double MeanServiceMinutes = 2.0;
  TLaw Service;                               // exp by default; the transient theory needs exp
  std::optional<std::int64_t> Capacity;       // K: vehicles in queue and service, closing booths included
  std::optional<double> MeanPatienceMinutes;  // exponential patience of waiting vehicles
  std::int64_t InitialVehicles = 0;           // present at the day's start, served or waiting in order
  // false: the day stops at the last period's end; the vehicles still there
  // count in L, Lq and the shares of their arrivals, but not in W, Wq and
  // P_wait_over, which take only those that left by then.
  bool ServeAfterEnd = true;

  double StartMinutes() const { return Periods.front().StartMinutes; }
  double EndMinutes() const { return Periods.back().EndMinutes; }
  // The booths that serve what is left after the day.
  std::int32_t ServersAfterEnd() const;
  // The station of one period, for the stationary approximation.
  TStationModel PeriodStation(std::size_t period) const;
};

inline constexpr std::int64_t kMostInitialVehicles = 10'000'000;

// Throws std::invalid_argument naming the first rule the model breaks.
void CheckDayModel(const TDayModel& model);

// "HH:MM", 00:00 to 24:00 (a day may end at midnight); throws
// std::invalid_argument otherwise.
double ParseClock(std::string_view text);
// Minutes after midnight as "HH:MM", rounded to the minute.
std::string ClockText(double minutes);

// A profile file's refusal: the line (from 1, 0 for the file as a whole) and
// the field ("inizio", "lambda", "serventi") it is about.
class TDayProfileError : public std::invalid_argument {
 public:
  TDayProfileError(std::int64_t line, std::string field, const std::string& what)
      : std::invalid_argument(what), Line(line), Field(std::move(field)) {}
  std::int64_t Line;
  std::string Field;
};

// Reads a profile: a header line "inizio\tlambda\tserventi", then one line a
// period (times HH:MM, λ with fs's separator, a whole number of booths);
// blank lines, CRLF line ends and a final line end are allowed. Each period
// lasts until the next one starts; the last until dayEnd, or by default as
// long as the one before it (an hour when it is the only one), but not past
// 24:00. Throws TDayProfileError for an
// empty file, a wrong header, a field that cannot be read, times not strictly
// increasing, a day end not after the last start, λ < 0, servers < 0, or 0
// servers with arrivals.
std::vector<TDayPeriod> ParseDayProfile(std::string_view text, const TFormatSettings& fs,
                                        std::optional<double> dayEndMinutes = std::nullopt);
// The file form ParseDayProfile reads back (the day's end is not in it).
std::string DayProfileText(const std::vector<TDayPeriod>& periods, const TFormatSettings& fs);
