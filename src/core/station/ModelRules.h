#pragma once

#include <optional>

#include "core/errors/SettingsProblem.h"
#include "core/station/StationModel.h"

// The station model's rules, as problems in the order the fields are shown:
// rate, service time, servers, room, the two laws, patience.

// A law's parameter: Erlang's K whole from 1 to 1000000, a CV positive, and
// uniform's at most 1/sqrt(3) (beyond, the interval would reach below zero).
// `field` says which law it is.
std::optional<TSettingsProblem> LawProblem(const TLaw& law, TSettingsField field);

TSettingsProblems StationModelProblems(const TStationModel& model);
