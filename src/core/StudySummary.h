#pragma once

#include "core/NumberText.h"
#include "core/Replications.h"
#include "core/StringList.h"

// A replication study as tab-separated lines:
//
//   replication  seed  vehicles  mean   mean_after_warmup
//   1            42    1000      3,912  3,880
//   ...
//   (empty line)
//   lambda       15,000
//   ...          one "name value" line per setting, then the estimate:
//   mean, half_width, lower, upper, T, rho, N, T_inside (yes, no, or "-"
//   without a steady state or without an interval)
//
// Numbers are the window's number text with three decimals; counts and seeds
// are decimal digits. A cancelled study gives its complete replications and
// "cancelled yes" in place of the estimate. Saved with SaveToFile, the lines
// are the file codalba-batch writes with --summary.
void AddStudySummary(TStringList& lines, const TStudySettings& settings, const TStudyResult& result,
                     const TFormatSettings& fs);
