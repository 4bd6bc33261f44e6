#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  // Upper confidence bound (with one replication: the mean) <= the limit,
  // and the run long enough to tell (see SizingVehiclesNeeded).
  bool MeetsSimulation = false;
  // Within the limit, but too few events expected at it to tell.
  bool Unverifiable = false;
};

// What a search for the fewest servers found.
enum class TSizingVerdict : std::uint8_t {
  Met,           // the fewest servers are known
  NoTheory,      // theory only: no exact theory of the target's measure for this model
  Never,         // no number of servers meets the target (TSizingNever says why)
  NotWithin,     // none up to the most servers tried
  Unverifiable,  // simulation only: met within the interval, by a run too short to tell
  Cancelled,     // simulation only: stopped before an answer
};

// Why no number of servers can meet a target, known before any study.
enum class TSizingNever : std::uint8_t {
  No,
  BelowService,  // W <= X below the mean service time, without patience: W = Wq + E[S] > E[S]
  Zero,          // a limit of 0 on what Poisson arrivals always make positive (Wq, P_...), or on ρ
};

struct TSizingResult {
  // The fewest servers the exact theory says meet the target; empty when
  // TheoryVerdict is not Met.
  std::optional<std::int32_t> ServersTheory;
  // The fewest servers whose upper confidence bound meets the target; empty
  // when SimulationVerdict is not Met.
  std::optional<std::int32_t> ServersSimulation;
  // The rows for c - 1, c and c + 1 around ServersSimulation (or the c that
  // could not be verified, or ServersTheory, or the first c with a steady
  // state for a target never met, or the most servers tried), c - 1 only
  // when it is at least 1, c + 1 only up to K, in server order; fewer when
  // cancelled.
  std::vector<TSizingRow> Rows;
  bool Cancelled = false;
  TSizingVerdict TheoryVerdict = TSizingVerdict::NoTheory;
  TSizingVerdict SimulationVerdict = TSizingVerdict::Cancelled;
  TSizingNever Never = TSizingNever::No;
  // The most servers a search tries: MaxServers, or the room K when lower.
  std::int32_t MostServers = 0;
  // Unverifiable only: the vehicles per replication a run needs to tell;
  // empty when no run can.
  std::optional<std::int64_t> VehiclesNeeded;
};

// The fewest servers by theory alone (the search of RunSizing's theory half).
std::optional<std::int32_t> SizeServersByTheory(const TStationModel& model, const TSizingTarget& target,
                                                std::int32_t maxServers);
// The same with its verdict: Met, NoTheory, Never or NotWithin.
std::pair<TSizingVerdict, std::optional<std::int32_t>> SizingTheorySearch(const TStationModel& model,
                                                                          const TSizingTarget& target,
                                                                          std::int32_t maxServers);

// Why no c meets the target, whatever the limit; No when some c might.
TSizingNever SizingNeverMet(const TStationModel& model, const TSizingTarget& target);

// The vehicles per replication a simulation needs before it may say that a
// target on a rare event (P_block, P_abandon, P(wait > T)) is met. With no
// event in n trials the 95 % upper bound of its probability is about 3 / n
// (the rule of three), so the arrivals observed over the replications,
// R (V - K), must be at least 3 / P: at least 3 events expected at the limit
// P. E.g. P_block <= 1E-6 with 10 replications and no warm-up needs 300 000
// vehicles each. 0 when the target needs no such count (a time, ρ, a queue,
// or an event the model cannot have: P_block without a room limit,
// P_abandon without patience); empty when no run can tell (P = 0, or more
// than a replication may hold).
std::optional<std::int64_t> SizingVehiclesNeeded(const TStationStudySettings& study, const TSizingTarget& target);

// The word a summary gives a search's answer: the servers when Met, else
// "none" (no exact theory), "never", ">N" (none up to N), "unverifiable" or
// "cancelled".
std::string SizingAnswerText(TSizingVerdict verdict, const std::optional<std::int32_t>& servers,
                             std::int32_t mostServers);

// Throws std::invalid_argument naming what is wrong.
void CheckSizing(const TSizingSettings& settings);

// `progress` counts the vehicles done over the studies run so far, against
// a bound of the total (studies are run on demand, so the run usually ends
// before the total).
// Tries c upwards from the first with a steady state (from 1 when the room
// is limited or vehicles abandon) to MostServers, each c a station study with
// the same seed, and stops at the first that meets the target, or at the
// first within the limit that the run is too short to verify (no larger c
// would be any better verified); the rows reuse the studies run. A c without
// a steady state never meets a target, by theory or simulation: its
// simulated means only tell how long the run was. A target never met runs
// the rows only. A cancel keeps what was found and the rows already run.
TSizingResult RunSizing(const TSizingSettings& settings, const TStudyProgress& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

// One row: a study of `model` at `servers` servers, with the target's
// measure; `longEnough`: the run can verify the target (SizingVehiclesNeeded).
TSizingRow MakeSizingRow(const TStationModel& model, const TSizingTarget& target, const TStationStudyResult& study,
                         bool longEnough = true);
