#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/studies/MeasureReport.h"
#include "core/studies/StationStudy.h"
#include "core/studies/StudyProgress.h"
#include "core/text/NumberText.h"
#include "core/theory/QueueTheory.h"

// How many servers are enough: the fewest c for which a station meets a
// target, by theory where the theory is exact and by simulation.

enum class TSizingMeasure {
  Wq,         // "Wq<=X", minutes
  W,          // "W<=X", minutes
  PWaitOver,  // "P_wait_over:T<=P", P(wait > T minutes) of admitted vehicles
  PBlock,     // "P_block<=P"
  PAbandon,   // "P_abandon<=P"
  Rho,        // "rho<=U"
  LqP95       // "Lq_p95<=N": the approach holds the queue 95 % of the time
};

// A target on a share (a probability, or rho), limited to 0 .. 1 and written
// with four decimals; the others are times in minutes, or a queue's length.
constexpr bool IsShareTarget(TSizingMeasure m) {
  return m != TSizingMeasure::Wq && m != TSizingMeasure::W && m != TSizingMeasure::LqP95;
}

struct TSizingTarget {
  TSizingMeasure Measure = TSizingMeasure::Wq;
  double Limit = 0.0;        // X, P or U: the measure must be <= it
  double WaitMinutes = 0.0;  // T, for PWaitOver only
};

// Reads the text form (spaces allowed around the parts), numbers with the
// window's reader and fs's separator. Throws std::invalid_argument with a
// message naming the part that is wrong: an unknown measure, a missing
// "<=", a number that is not one, a share outside [0, 1], a negative time.
TSizingTarget ParseSizingTarget(std::string_view text, const TFormatSettings& fs);
// The text form, as ParseSizingTarget reads it with the same fs.
std::string SizingTargetText(const TSizingTarget& target, const TFormatSettings& fs);

// The value the target limits for a model by theory; NaN where no exact
// theory gives it (kind not Exact, or no steady state).
double SizingTheoryValue(const TStationModel& model, const TSizingTarget& target);

struct TSizingSettings {
  TStationStudySettings Study;  // the model (its Servers is replaced), vehicles, replications, seed, threads
  TSizingTarget Target;
  // No c above it is tried (MaxServers + 1 may still be a row), nor above a
  // room limit K.
  std::int32_t MaxServers = 100;
};

// One row of the table: a station with c servers, simulated and by theory.
struct TSizingRow {
  std::int32_t Servers = 0;
  bool Growing = false;                          // no steady state at this c (unlimited room, patient, ρ >= 1)
  TByStationMeasure<TMeasureReport> Measures{};  // kStationMeasureNames' order
  TMeasureReport WaitOver;                       // P(wait > T), PWaitOver targets only (theory for M/M/c and M/M/c/K)
  TMeasureReport Target;                         // the measure the target limits (one of the above)
  bool MeetsTheory = false;                      // theory value exact and <= the limit
  bool MeetsSimulation = false;                  // upper confidence bound <= the limit (with one replication: the mean)
};

struct TSizingResult {
  // The fewest servers the exact theory says meet the target; empty when the
  // theory is not exact for the model or no c up to MaxServers meets it.
  std::optional<std::int32_t> ServersTheory;
  // The fewest servers whose upper confidence bound meets the target; empty
  // when none up to MaxServers does (or cancelled before one did).
  std::optional<std::int32_t> ServersSimulation;
  // The rows for c - 1, c and c + 1 around ServersSimulation (or around
  // ServersTheory without it, or the most servers tried with neither), c - 1
  // only when it is at least 1, c + 1 only up to K, in server order; fewer
  // when cancelled.
  std::vector<TSizingRow> Rows;
  bool Cancelled = false;
};

// The fewest servers by theory alone (the search of RunSizing's theory half).
std::optional<std::int32_t> SizeServersByTheory(const TStationModel& model, const TSizingTarget& target,
                                                std::int32_t maxServers);

// Throws std::invalid_argument naming what is wrong.
void CheckSizing(const TSizingSettings& settings);

// `progress` counts the vehicles done over the studies run so far, against
// a bound of the total (studies are run on demand, so the run usually ends
// before the total).
// Tries c upwards from the first with a steady state (from 1 when the room
// is limited or vehicles abandon) to MaxServers, each c a station study with
// the same seed, and stops at the first that meets the target; the rows
// reuse the studies run. A c without a steady state never meets a target,
// by theory or simulation: its simulated means only tell how long the run
// was. A cancel keeps what was found and the rows already run.
TSizingResult RunSizing(const TSizingSettings& settings, const TStudyProgress& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

// One row: a study of `model` at `servers` servers, with the target's measure.
TSizingRow MakeSizingRow(const TStationModel& model, const TSizingTarget& target, const TStationStudyResult& study);
