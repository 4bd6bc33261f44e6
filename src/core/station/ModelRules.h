#pragma once

#include <cstdint>
#include <optional>

#include "core/errors/SettingsProblem.h"
#include "core/station/StationModel.h"

// The station model's rules, as problems in the order the fields are shown:
// rate, service time, servers, room, the two laws, patience.

// The ranges every front end takes, chosen so that every measure stays
// finite and means what it says.
//
// Times share one clock from 0, exact to 2^-52 of its value: a replication
// of n vehicles lasts about n x 60/λ minutes, and a time is known to
// 2.2e-16 of that. Within kMostSpan of its shortest time (the mean service
// or patience), each vehicle's times hold to 2.2e-4 of it, below the
// three decimals shown for a time of about 1; λ = 1e-300 with a 2-minute
// service would leave every time in system 0. Beyond kMostRate, or below
// kLeastRate, the offered load λ·E[S]/60 reaches where the theory's terms
// and the simulated sums lose their digits; within the ranges it lies in
// 1.7e-14 .. 1.7e16, times in system stay below 2^31 x 1e9 minutes and
// every mean, sum of squares and formula is a finite double. The ranges
// also leave room for any plausible study: one vehicle a century to a
// quarter of a million a second; a service of 60 microseconds to 1 900 years.
inline constexpr double kLeastRate = 1e-6;     // vehicles an hour
inline constexpr double kMostRate = 1e9;       // vehicles an hour
inline constexpr double kLeastMinutes = 1e-6;  // a mean service or patience
inline constexpr double kMostMinutes = 1e9;
inline constexpr double kMostSpan = 1e12;  // a run's length in its shortest mean times
// A CV above 10 makes gamma's shape 1/CV^2 so small that most draws
// underflow to 0, and no run of a plausible length settles its mean.
inline constexpr double kMostCv = 10.0;
// The station keeps each server's next free time, and the theory sums over
// them: a million servers is 16 MB and a moment.
inline constexpr std::int32_t kMostServers = 1'000'000;

// A law's parameter: Erlang's K whole from 1 to 1000000, a CV in (0, 10],
// and uniform's at most 1/sqrt(3) (beyond, the interval would reach below
// zero). `field` says which law it is.
std::optional<TSettingsProblem> LawProblem(const TLaw& law, TSettingsField field);

TSettingsProblems StationModelProblems(const TStationModel& model);

// The least λ with which `vehicles` vehicles last at most kMostSpan of the
// model's shortest mean time (service or patience), rounded up to two
// significant digits: the bound the rule states.
double LeastLambdaForSpan(const TStationModel& model, std::int64_t vehicles);

// The run's own rule on λ (Field Lambda, Rule AtLeast, Because Vehicles),
// when the model's λ and times lie in their ranges and the run is too long
// for them.
std::optional<TSettingsProblem> SpanProblem(const TStationModel& model, std::int64_t vehicles);
