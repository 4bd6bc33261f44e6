#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/day/DayModel.h"
#include "core/statistics/MeanInterval.h"
#include "core/studies/StudyProgress.h"

// The measures of a period (or of the whole day), in the order written:
//   arrivals    vehicles that arrived in it
//   W, Wq       mean time in system and in queue of the admitted vehicles
//               that arrived in it [min] (an abandoning one counts its wait)
//   P_wait      share of its admitted arrivals that found every open booth busy
//   P_block     share of its arrivals turned away (room full)
//   P_abandon   share of its arrivals that left unserved
//   L, Lq       time-average number in system and waiting over it
//   Lq_max      the longest queue in it
//   P_wait_over share of its admitted arrivals that waited longer than the
//               study's WaitOverMinutes (NaN when not asked for)
enum class TDayMeasure { Arrivals, W, Wq, PWait, PBlock, PAbandon, L, Lq, LqMax, PWaitOver };
inline constexpr int kDayMeasureCount = 10;
inline constexpr std::array<std::string_view, kDayMeasureCount> kDayMeasureNames = {
    "arrivals", "W", "Wq", "P_wait", "P_block", "P_abandon", "L", "Lq", "Lq_max", "P_wait_over"};
constexpr std::string_view DayMeasureName(TDayMeasure m) { return kDayMeasureNames[static_cast<std::size_t>(m)]; }
constexpr bool IsDayShare(TDayMeasure m) {
  return m == TDayMeasure::PWait || m == TDayMeasure::PBlock || m == TDayMeasure::PAbandon ||
         m == TDayMeasure::PWaitOver;
}

template <typename T>
struct TByDayMeasure : std::array<T, kDayMeasureCount> {
  using std::array<T, kDayMeasureCount>::operator[];
  constexpr T& operator[](TDayMeasure m) { return (*this)[static_cast<std::size_t>(m)]; }
  constexpr const T& operator[](TDayMeasure m) const { return (*this)[static_cast<std::size_t>(m)]; }
};

// The minutes of the slots in which Lq is also followed, for the chart
// against the time of day (the day's start at a slot's start).
inline constexpr double kDaySlotMinutes = 5.0;

struct TDayStudySettings {
  TDayModel Model;
  std::int64_t Replications = 100;  // days
  double Confidence = 0.95;
  std::uint64_t Seed = 0;
  int Threads = 0;                        // 0: all cores; the results do not depend on it
  std::optional<double> WaitOverMinutes;  // for P_wait_over
};

// The vehicles a period's (or the day's) per-vehicle measures are taken
// over: arrivals for P_block and P_abandon, the admitted for P_wait, those
// whose wait is known (served or gone; not those left when the day stops)
// for W, Wq and P_wait_over.
struct TDayCounts {
  std::int64_t Arrivals = 0;
  std::int64_t Admitted = 0;
  std::int64_t Known = 0;
};
// The count a measure is a mean over; empty for arrivals, L, Lq and Lq_max,
// which are one value a day.
std::optional<std::int64_t> DayMeasureCount(const TDayCounts& counts, TDayMeasure m);

// One day. A measure with nothing to average (W of a period without
// admitted arrivals) is NaN. "Day" is the whole day: its arrivals, their
// W, Wq and shares, L and Lq over the periods, the longest queue.
struct TDayReplication {
  std::int64_t Replication = 0;  // from 1
  std::uint64_t Seed = 0;        // TRandom::ReplicationSeed(seed, r)
  std::vector<TByDayMeasure<double>> Periods;
  TByDayMeasure<double> Day{};
  std::vector<TDayCounts> Counts;  // per period
  TDayCounts DayCounts;
  double ClearMinutes = 0.0;    // from the last period's end to the last departure; 0 when empty then, or not served
  std::vector<double> LqSlots;  // time-average Lq per kDaySlotMinutes slot of the day (the last may be shorter)
};

// Over the days, W, Wq and the shares are per vehicle: all the days'
// vehicles pooled (RatioInterval, weighted by DayMeasureCount), which is
// what a vehicle of the period sees and what the theory gives. A plain mean
// of each day's own average would weigh a quiet day's few vehicles as much
// as a busy day's many, and come out lower when queues grow with demand.
// The one-value-a-day measures are Student's t over the days.
struct TDayStudyResult {
  std::vector<TDayReplication> Replications;  // in replication order; those completed when cancelled
  std::vector<TByDayMeasure<TMeanInterval>> Periods;
  TByDayMeasure<TMeanInterval> Day{};
  TMeanInterval ClearMinutes;
  std::vector<TMeanInterval> LqSlots;
  // The period with the largest mean Wq (the first on ties); empty when no
  // period has one.
  std::optional<std::size_t> WorstPeriod;
  bool Cancelled = false;
};

// Throws std::invalid_argument naming the first setting out of range (the
// model's rules first).
void CheckDayStudy(const TDayStudySettings& settings);

// Throws std::invalid_argument when a setting is out of range. Replication r
// draws from TRandom::ReplicationSeed(seed, r) whatever the threads;
// progress counts expected arrivals (the day's mean, summed over days) and
// cancel stops within a fraction of a second, as the station study's.
TDayStudyResult RunDayStudy(const TDayStudySettings& settings, const TStudyProgress& progress = {},
                            const std::atomic<bool>* cancel = nullptr);

// One day, as RunDayStudy runs replication r (for tests and the sizing).
TDayReplication RunDay(const TDayModel& model, std::uint64_t streamSeed, std::optional<double> waitOverMinutes = {});
