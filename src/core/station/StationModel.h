#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/NumberText.h"

// One queueing station for studies: Poisson or general arrivals, c identical
// servers, one first-come-first-served queue, an optional room limit and
// optionally impatient vehicles. Times in minutes, rates per hour, as in the
// window.

// A law given by its mean (set elsewhere) and a shape.
//   exp            exponential (CV 1)
//   det            always the mean (CV 0)
//   erlang:K       sum of K exponentials, K integer >= 1 (CV 1/sqrt(K))
//   gamma:CV       gamma with that coefficient of variation, CV > 0
//   lognormal:CV   lognormal with that CV, CV > 0
//   uniform:CV     uniform around the mean, 0 < CV <= 1/sqrt(3) (no negative times)
enum class TLawKind { Exponential, Deterministic, Erlang, Gamma, Lognormal, Uniform };

struct TLaw {
  TLawKind Kind = TLawKind::Exponential;
  double Shape = 1.0;  // K for erlang, CV for gamma, lognormal and uniform; unused otherwise

  // The squared coefficient of variation (variance over squared mean).
  double Cv2() const;
  bool IsExponential() const { return Kind == TLawKind::Exponential; }
  friend bool operator==(const TLaw&, const TLaw&) = default;
};

// Reads the text forms above, a CV with a point as saved summaries write it;
// throws std::invalid_argument with a message that names the law and the
// rule broken.
TLaw ParseLaw(std::string_view text);
// The same with the window's number reader and fs's separator, as a command
// line's other numbers are read ("gamma:0,2" in an Italian locale).
TLaw ParseLaw(std::string_view text, const TFormatSettings& fs);
// The text form, as ParseLaw reads it ("erlang:2", "gamma:0.5").
std::string LawText(const TLaw& law);

struct TStationModel {
  double Lambda = 15.0;                       // arrivals per hour; mean interarrival time 60/λ minutes
  double MeanServiceMinutes = 2.0;            // μ = 60 / this, per server
  std::int32_t Servers = 1;                   // c >= 1
  std::optional<std::int64_t> Capacity;       // K >= c, vehicles in queue and service; empty: unlimited
  TLaw Service;                               // exp by default
  TLaw Arrivals;                              // exp by default
  std::optional<double> MeanPatienceMinutes;  // exponential patience, > 0; empty: none

  // The window's M/M/1: one server, unlimited room, exponential laws, patient.
  bool IsWindowModel() const {
    return Servers == 1 && !Capacity && Service.IsExponential() && Arrivals.IsExponential() && !MeanPatienceMinutes;
  }
};

// The measures of a study, in the order they are written.
//   W, Wq       mean time in system and in queue of admitted vehicles [min]
//   L, Lq       time-average number in system and in queue
//   rho         busy share of one server
//   P_wait      share of admitted vehicles that found every server busy
//   P_block     share of arrivals turned away (room full)
//   P_abandon   share of arrivals that left unserved (impatience)
//   throughput  served vehicles per hour
enum class TMeasure { W, Wq, L, Lq, Rho, PWait, PBlock, PAbandon, Throughput };
inline constexpr int kMeasureCount = 9;
inline constexpr std::array<std::string_view, kMeasureCount> kMeasureNames = {
    "W", "Wq", "L", "Lq", "rho", "P_wait", "P_block", "P_abandon", "throughput"};
constexpr int MeasureIndex(TMeasure m) { return static_cast<int>(m); }
constexpr std::string_view MeasureName(TMeasure m) { return kMeasureNames[static_cast<std::size_t>(m)]; }

// One value per measure, indexed by TMeasure; a study's array is longer (its
// percentiles follow the model's measures) and is also indexed by position.
template <typename T, int N = kMeasureCount>
struct TByMeasure : std::array<T, static_cast<std::size_t>(N)> {
  using std::array<T, static_cast<std::size_t>(N)>::operator[];
  constexpr T& operator[](TMeasure m) { return (*this)[static_cast<std::size_t>(m)]; }
  constexpr const T& operator[](TMeasure m) const { return (*this)[static_cast<std::size_t>(m)]; }
};
// Shares (rho, P_...) are written with more digits than times and counts.
constexpr bool IsShare(TMeasure m) {
  return m == TMeasure::Rho || m == TMeasure::PWait || m == TMeasure::PBlock || m == TMeasure::PAbandon;
}

// The measures of a station study: the model's (TMeasure order), then
//   W_p90, W_p95  90th and 95th percentiles of admitted vehicles' time in system [min]
//   Lq_p95        95th percentile over time of the number waiting
//   Lq_max        the longest queue seen
inline constexpr int kStationMeasureCount = kMeasureCount + 4;
inline constexpr int kW90 = kMeasureCount;
inline constexpr int kW95 = kMeasureCount + 1;
inline constexpr int kLq95 = kMeasureCount + 2;
inline constexpr int kLqMax = kMeasureCount + 3;
inline constexpr std::array<std::string_view, kStationMeasureCount> kStationMeasureNames = {
    "W", "Wq", "L", "Lq", "rho", "P_wait", "P_block", "P_abandon", "throughput", "W_p90", "W_p95", "Lq_p95", "Lq_max"};
template <typename T>
using TByStationMeasure = TByMeasure<T, kStationMeasureCount>;
constexpr bool IsStationShare(int m) { return m < kMeasureCount && IsShare(static_cast<TMeasure>(m)); }

// Throws std::invalid_argument naming the first rule a model breaks (see
// StationModelProblems in ModelRules.h).
void CheckStationModel(const TStationModel& model);
