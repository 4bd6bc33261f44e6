#pragma once

#include "core/files/StringList.h"
#include "core/studies/Sizing.h"
#include "core/studies/Sweep.h"
#include "core/text/NumberText.h"

// A sweep as tab-separated lines, as codalba-batch writes it with
// --sweep-lambda and the curve's saved table:
//
//   lambda_from ... draws   one "name value" line per setting
//   (empty line)
//   point        1          then, per point: its λ, its offered ρ
//   lambda       12,000     (λ E[S] / 60c), steady_state yes or no,
//   rho          0,4000     the theory's method, an empty line, and the
//   steady_state yes        measure block of the station summary
//   method       ...        (measure, mean, half_width, lower, upper,
//   (empty line)            theory, theory_kind, inside)
//   measure ...
//
// A cancelled sweep gives its finished points, then "cancelled yes".
void AddSweepSummary(TStringList& lines, const TSweepSettings& settings, const TSweepResult& result,
                     const TFormatSettings& fs);

// A sizing in the same manner: the target, servers_theory and
// servers_simulation (SizingAnswerText: the servers, "none" for no exact
// theory, "never", ">N" for none up to N servers, "unverifiable" followed by
// a line vehicles_needed, "-" when no run can tell, or "cancelled"),
// max_servers, the settings, then
// per row: servers, steady_state, meets_theory, meets_simulation, an empty
// line and its measure block, with a last line "P_wait_over" for such a
// target.
void AddSizingSummary(TStringList& lines, const TSizingSettings& settings, const TSizingResult& result,
                      const TFormatSettings& fs);
