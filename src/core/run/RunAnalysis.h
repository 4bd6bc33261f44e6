#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/run/Run.h"
#include "engine/QueueSimulator.h"

// One run set against the steady-state formulas of the M/M/1 queue: what the
// "Analisi" window draws and tabulates. Computed in one pass over the
// vehicles, without their texts; the charts come reduced to a given number of
// columns (about one per pixel), each column keeping its first, lowest,
// highest and last value, so a line drawn through them looks like the full
// one. Times are in minutes, rates in vehicles per hour.

struct TChartPoint {
  double X = 0.0;
  double Y = 0.0;
};

// Equal-width bins from 0; times at or beyond the last bin's end count in
// Beyond, so the counts and Beyond add up to the vehicles.
struct THistogram {
  double BinWidth = 0.0;
  std::vector<std::int64_t> Counts;
  std::int64_t Beyond = 0;
};

// The figures table, simulated or theory. NaN where there is none (theory of
// a queue without a steady state).
struct TQueueStatistics {
  double Rho = 0.0;  // share of time the server is busy
  double L = 0.0;    // time-average number in system
  double Lq = 0.0;   // time-average number waiting
  double W = 0.0;    // mean time in system
  double Wq = 0.0;   // mean time waiting
  double P0 = 0.0;   // share of time with the system empty
  double W85 = 0.0;  // percentiles of the time in system
  double W95 = 0.0;
  double N85 = 0.0;  // percentiles of the number in system (over time)
  double N95 = 0.0;
};

enum class TAnalysisProblem {
  None,
  NoVehicles,  // fewer than one vehicle
  BadRates,    // λ or the mean service time not a positive finite number
  NotFinite,   // a time overflowed, or the run lasted no time at all
};

struct TRunAnalysis {
  TRunRecord Run;
  TAnalysisProblem Problem = TAnalysisProblem::None;
  double Lambda = 0.0;       // per hour
  double Mu = 0.0;           // per hour
  bool SteadyState = false;  // ρ < 1
  TQueueFigures Figures;     // ρ, N, T as the main window shows them

  // (vehicle, mean time in system of vehicles 1 .. that one); the last
  // point is the run's mean.
  std::vector<TChartPoint> RunningMean;
  THistogram TimeInSystem;
  // The number in system as a step function of time: a line through the
  // points in order, vertical where two share an X.
  std::vector<TChartPoint> NumberInSystem;
  // [n]: share of the run's duration with n vehicles in the system.
  std::vector<double> TimeShares;

  TQueueStatistics Simulated;
  TQueueStatistics Theory;
  double Duration = 0.0;        // from the first arrival to the last departure
  double ObservedLambda = 0.0;  // vehicles per hour over the duration
  // Little's law on the run: the observed λ times W, against Simulated.L.
  double LittleLambdaW = 0.0;
};

// Takes one run's vehicles in order. Memory: a float per vehicle (for the
// percentiles and the histogram) and the vehicles present at a time.
class TRunAnalyser {
 public:
  // `columns` >= 1: the resolution of the reduced charts.
  TRunAnalyser(const TRunRecord& run, int columns);

  void Add(const TVehicleRow& vehicle);
  // After the run's last vehicle; the analyser is spent.
  TRunAnalysis Finish();

 private:
  // Extremes of one column of a chart, first and last in order of X.
  struct TColumn {
    TChartPoint First, Low, High, Last;
    bool Used = false;
  };
  static void Extend(TColumn& column, TChartPoint p);
  static void AppendColumn(const TColumn& column, std::vector<TChartPoint>& out);

  void AdvanceClock(double time);
  void RecordLevel(double time);
  void Depart(double until);
  TRunAnalysis Problem(TAnalysisProblem problem) const;

  TRunAnalysis m_result;
  int m_columns;
  std::int64_t m_count = 0;
  bool m_failed = false;

  // Time in system: running total, waiting total, every vehicle's value.
  double m_total = 0.0;
  double m_waiting = 0.0;
  std::vector<float> m_times;
  TColumn m_meanColumn;
  std::int64_t m_nextMeanColumn = 1;  // the first vehicle of the next column

  // Number in system: departures still to come (FIFO, so in time order),
  // the clock, time spent at each level and areas under the levels.
  std::vector<double> m_departures;
  std::size_t m_nextDeparture = 0;
  double m_clock = 0.0;
  std::int64_t m_level = 0;
  std::vector<double> m_levelTime;
  double m_area = 0.0;
  double m_queueArea = 0.0;
  // Step chart columns of width m_stepWidth from time 0; halved in number
  // (pairs merged, width doubled) whenever time runs past the last.
  std::vector<TColumn> m_steps;
  double m_stepWidth = 0.0;
  double m_stepScale = 0.0;  // 1 / m_stepWidth
};

// Repeats the recorded run from its seed (the same vehicles as the window's
// run) and analyses it. Empty when `cancel` was set before the end.
std::optional<TRunAnalysis> AnalyseRun(const TRunRecord& run, int columns, const std::atomic<bool>* cancel = nullptr);
