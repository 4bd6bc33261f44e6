#pragma once

#include "core/errors/SettingsProblem.h"
#include "core/studies/Replications.h"
#include "core/studies/Sizing.h"
#include "core/studies/StationOutput.h"
#include "core/studies/StationStudy.h"
#include "core/studies/Sweep.h"

// The rules of each study's settings, as problems: the model's first (see
// ModelRules.h), then the study's, in the order the forms show them. The
// Check and Run functions throw the first one, in English.

// The window engine's replications (its λ and service time are the window's
// to check).
TSettingsProblems StudyProblems(const TStudySettings& settings);

TSettingsProblems StationStudyProblems(const TStationStudySettings& settings);

// The station study's, then the output analysis's: batch means make one run
// of at least kMinimumBatches vehicles after a given warm-up and add no
// replications; a precision needs a first round of 2 up to MaxReplications.
TSettingsProblems StationOutputProblems(const TStationStudySettings& settings, const TStationOutputSettings& output);

// The range and its points, then the study's at the first λ.
TSettingsProblems SweepProblems(const TSweepSettings& settings);

// A limit not negative (at most 1 for a share), a wait time not negative.
TSettingsProblems SizingTargetProblems(const TSizingTarget& target);

// The most servers, the target, then the study's with one server.
TSettingsProblems SizingProblems(const TSizingSettings& settings);
