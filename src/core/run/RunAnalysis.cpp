#include "core/run/RunAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/memory/MemoryGuard.h"
#include "core/random/Random.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Vehicles between two looks at the cancel flag: well under a millisecond.
constexpr std::int32_t kCancelStride = 1 << 14;
// The histogram spans the times up to this share of the vehicles (per
// thousand), in about this many bins; the few beyond are counted apart.
constexpr std::int64_t kHistogramSpanPerMille = 995;
constexpr double kHistogramBins = 40.0;

bool PositiveFinite(double x) { return x > 0.0 && std::isfinite(x); }

// Index of the p-th percentile (p in per mille) among n sorted values: the
// smallest value with at least p/1000 of the values at or below it.
std::size_t PercentileIndex(std::int64_t n, std::int64_t perMille) {
  return static_cast<std::size_t>((n * perMille + 999) / 1000 - 1);
}

// 1, 2, 2.5 or 5 times a power of ten, the smallest at least x: bin edges
// that read well on an axis.
double NiceWidth(double x) {
  const double power = std::pow(10.0, std::floor(std::log10(x)));
  for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (step * power >= x) return step * power;
  }
  return 10.0 * power;
}

// The smallest n with P(N <= n) >= p for the geometric law of the number in
// system, P(N <= n) = 1 - ρ^(n+1).
double GeometricPercentile(double rho, double p) {
  if (rho <= 0.0) return 0.0;
  double n = std::max(0.0, std::ceil(std::log1p(-p) / std::log(rho) - 1.0));
  // The logarithms may land a hair off an integer: settle on the exact rule.
  while (n > 0.0 && 1.0 - std::pow(rho, n) >= p) n -= 1.0;
  while (1.0 - std::pow(rho, n + 1.0) < p) n += 1.0;
  return n;
}

TQueueStatistics TheoryOf(double lam, double mu, const TQueueFigures& f) {
  TQueueStatistics t;
  t.Rho = f.Rho;
  if (f.Rho >= 1.0) {
    t.L = t.Lq = t.W = t.Wq = t.P0 = t.W85 = t.W95 = t.N85 = t.N95 = kNaN;
    return t;
  }
  // Rates per minute for the exponential law of the time in system.
  const double rate = (mu - lam) / 60.0;
  t.L = f.N;
  t.Lq = f.Rho * f.N;
  t.W = f.T;
  t.Wq = f.Rho * f.T;
  t.P0 = 1.0 - f.Rho;
  t.W85 = -std::log1p(-0.85) / rate;
  t.W95 = -std::log1p(-0.95) / rate;
  t.N85 = GeometricPercentile(f.Rho, 0.85);
  t.N95 = GeometricPercentile(f.Rho, 0.95);
  return t;
}

}  // namespace

TRunAnalyser::TRunAnalyser(const TRunRecord& run, int columns) : m_columns(std::max(columns, 1)) {
  m_result.Run = run;
  m_result.Lambda = run.Lambda;
  m_result.Mu = 60.0 / run.MeanServiceMinutes;
  m_result.Figures = TQueueSimulator::SteadyStateFigures(m_result.Lambda, m_result.Mu);
  m_result.SteadyState = m_result.Figures.Rho < 1.0;
  if (run.Vehicles > 0) {
    MemoryGuard::Require(static_cast<std::size_t>(run.Vehicles) * sizeof(float));
    m_times.reserve(static_cast<std::size_t>(run.Vehicles));
  }
  m_levelTime.assign(1, 0.0);
  m_steps.resize(static_cast<std::size_t>(m_columns));
  // Start below the shortest the run can last (its arrivals, its services),
  // so the columns only ever merge and end up between half and all used.
  const double n = std::max(static_cast<double>(run.Vehicles), 1.0);
  const double shortest = std::max((n - 1.0) * 60.0 / run.Lambda, n * run.MeanServiceMinutes);
  m_stepWidth = 0.5 * shortest / static_cast<double>(m_columns);
  if (!PositiveFinite(m_stepWidth)) m_stepWidth = 1.0;
  m_stepScale = 1.0 / m_stepWidth;
}

void TRunAnalyser::Extend(TColumn& column, TChartPoint p) {
  if (!column.Used) {
    column = {p, p, p, p, true};
    return;
  }
  if (p.Y < column.Low.Y) column.Low = p;
  if (p.Y > column.High.Y) column.High = p;
  column.Last = p;
}

void TRunAnalyser::AppendColumn(const TColumn& column, std::vector<TChartPoint>& out) {
  if (!column.Used) return;
  TChartPoint points[] = {column.First, column.Low, column.High, column.Last};
  std::stable_sort(std::begin(points), std::end(points),
                   [](const TChartPoint& a, const TChartPoint& b) { return a.X < b.X; });
  for (const TChartPoint& p : points) {
    if (out.empty() || out.back().X != p.X || out.back().Y != p.Y) out.push_back(p);
  }
}

void TRunAnalyser::AdvanceClock(double time) {
  const double dt = time - m_clock;
  const auto level = static_cast<std::size_t>(m_level);
  if (level >= m_levelTime.size()) m_levelTime.resize(level + 1, 0.0);
  m_levelTime[level] += dt;
  m_area += static_cast<double>(m_level) * dt;
  if (m_level > 1) m_queueArea += static_cast<double>(m_level - 1) * dt;
  m_clock = time;
}

void TRunAnalyser::RecordLevel(double time) {
  const auto columns = static_cast<double>(m_columns);
  while (time >= columns * m_stepWidth) {
    // Doubling the width is exact, so an event's column stays consistent.
    const std::size_t half = (m_steps.size() + 1) / 2;
    for (std::size_t c = 0; c < half; ++c) {
      TColumn merged = m_steps[2 * c];
      const TColumn right = 2 * c + 1 < m_steps.size() ? m_steps[2 * c + 1] : TColumn{};
      if (right.Used) {
        if (!merged.Used) {
          merged = right;
        } else {
          if (right.Low.Y < merged.Low.Y) merged.Low = right.Low;
          if (right.High.Y > merged.High.Y) merged.High = right.High;
          merged.Last = right.Last;
        }
      }
      m_steps[c] = merged;
    }
    std::fill(m_steps.begin() + static_cast<std::ptrdiff_t>(half), m_steps.end(), TColumn{});
    m_stepWidth *= 2.0;
    m_stepScale *= 0.5;
  }
  const auto c = static_cast<std::size_t>(time * m_stepScale);
  Extend(m_steps[std::min(c, m_steps.size() - 1)], {time, static_cast<double>(m_level)});
}

void TRunAnalyser::Depart(double until) {
  while (m_nextDeparture < m_departures.size() && m_departures[m_nextDeparture] <= until) {
    const double time = m_departures[m_nextDeparture++];
    AdvanceClock(time);
    --m_level;
    RecordLevel(time);
  }
  // Drop what has left once it is most of the buffer.
  if (m_nextDeparture > 4096 && m_nextDeparture * 2 > m_departures.size()) {
    m_departures.erase(m_departures.begin(), m_departures.begin() + static_cast<std::ptrdiff_t>(m_nextDeparture));
    m_nextDeparture = 0;
  }
}

void TRunAnalyser::Add(const TVehicleRow& vehicle) {
  if (m_failed) return;
  if (!std::isfinite(vehicle.Arrival) || !std::isfinite(vehicle.Departure) || vehicle.Departure < vehicle.Arrival) {
    m_failed = true;
    return;
  }
  ++m_count;

  // Departures at the instant of an arrival leave first.
  Depart(vehicle.Arrival);
  AdvanceClock(vehicle.Arrival);
  ++m_level;
  RecordLevel(vehicle.Arrival);
  m_departures.push_back(vehicle.Departure);

  // Summed in vehicle order, like the run's own total, so the last running
  // mean is the window's mean to the bit.
  m_total = m_total + vehicle.TimeInSystem;
  m_waiting += vehicle.TimeInSystem - vehicle.Service;
  m_times.push_back(static_cast<float>(vehicle.TimeInSystem));

  // Vehicle i is in column (i - 1) * columns / n; the division is done once
  // a column.
  if (m_count >= m_nextMeanColumn) {
    AppendColumn(m_meanColumn, m_result.RunningMean);
    m_meanColumn = {};
    const std::int64_t n = std::max<std::int64_t>(m_result.Run.Vehicles, m_count);
    const std::int64_t column = (m_count - 1) * m_columns / n;
    m_nextMeanColumn = ((column + 1) * n + m_columns - 1) / m_columns + 1;
  }
  Extend(m_meanColumn, {static_cast<double>(m_count), m_total / static_cast<double>(m_count)});
}

TRunAnalysis TRunAnalyser::Problem(TAnalysisProblem problem) const {
  TRunAnalysis result;
  result.Run = m_result.Run;
  result.Lambda = m_result.Lambda;
  result.Mu = m_result.Mu;
  result.Figures = m_result.Figures;
  result.SteadyState = m_result.SteadyState;
  result.Problem = problem;
  return result;
}

TRunAnalysis TRunAnalyser::Finish() {
  if (m_result.Run.Vehicles < 1) return Problem(TAnalysisProblem::NoVehicles);
  if (!PositiveFinite(m_result.Lambda) || !PositiveFinite(m_result.Mu)) return Problem(TAnalysisProblem::BadRates);
  if (m_count == 0) return Problem(TAnalysisProblem::NoVehicles);
  Depart(std::numeric_limits<double>::infinity());
  const double duration = m_clock;
  if (m_failed || !PositiveFinite(duration)) return Problem(TAnalysisProblem::NotFinite);

  TRunAnalysis& r = m_result;
  AppendColumn(m_meanColumn, r.RunningMean);
  for (const TColumn& column : m_steps) {
    // A step chart: each new level starts where the previous one ends.
    std::vector<TChartPoint> points;
    AppendColumn(column, points);
    for (const TChartPoint& p : points) {
      if (!r.NumberInSystem.empty() && r.NumberInSystem.back().Y != p.Y) {
        r.NumberInSystem.push_back({p.X, r.NumberInSystem.back().Y});
      }
      if (r.NumberInSystem.empty() || r.NumberInSystem.back().X != p.X || r.NumberInSystem.back().Y != p.Y) {
        r.NumberInSystem.push_back(p);
      }
    }
  }

  r.Duration = duration;
  r.TimeShares.resize(m_levelTime.size());
  for (std::size_t k = 0; k < m_levelTime.size(); ++k) r.TimeShares[k] = m_levelTime[k] / duration;

  const auto n = static_cast<double>(m_count);
  TQueueStatistics& s = r.Simulated;
  s.P0 = m_levelTime[0] / duration;
  s.Rho = (duration - m_levelTime[0]) / duration;
  s.L = m_area / duration;
  s.Lq = m_queueArea / duration;
  s.W = m_total / n;
  s.Wq = m_waiting / n;
  // Percentiles of the number in system weigh each level by its time.
  const auto levelPercentile = [&](double p) {
    double below = 0.0;
    for (std::size_t k = 0; k < m_levelTime.size(); ++k) {
      below += m_levelTime[k];
      if (below >= p * duration) return static_cast<double>(k);
    }
    return static_cast<double>(m_levelTime.size() - 1);
  };
  s.N85 = levelPercentile(0.85);
  s.N95 = levelPercentile(0.95);

  // Successive selections, each in what the previous left above it.
  const std::size_t i85 = PercentileIndex(m_count, 850);
  const std::size_t i95 = PercentileIndex(m_count, 950);
  const std::size_t iSpan = PercentileIndex(m_count, kHistogramSpanPerMille);
  const auto at = [&](std::size_t i) { return m_times.begin() + static_cast<std::ptrdiff_t>(i); };
  std::nth_element(m_times.begin(), at(i85), m_times.end());
  s.W85 = m_times[i85];
  std::nth_element(at(i85 + 1), at(i95), m_times.end());
  s.W95 = m_times[i95];
  std::nth_element(at(i95 + 1), at(iSpan), m_times.end());
  const double span = m_times[iSpan];
  THistogram& h = r.TimeInSystem;
  h.BinWidth = span > 0.0 ? NiceWidth(span / kHistogramBins) : 1.0;
  const auto bins = static_cast<std::size_t>(std::max(1.0, std::ceil(span / h.BinWidth)));
  h.Counts.assign(bins, 0);
  for (const float t : m_times) {
    const double bin = std::floor(static_cast<double>(t) / h.BinWidth);
    if (bin < static_cast<double>(bins)) {
      ++h.Counts[static_cast<std::size_t>(bin)];
    } else {
      ++h.Beyond;
    }
  }
  std::vector<float>().swap(m_times);

  r.ObservedLambda = n / duration * 60.0;
  r.LittleLambdaW = n / duration * s.W;
  r.Theory = TheoryOf(r.Lambda, r.Mu, r.Figures);
  return std::move(m_result);
}

std::optional<TRunAnalysis> AnalyseRun(const TRunRecord& run, int columns, const std::atomic<bool>* cancel) {
  TRunAnalyser analyser(run, columns);
  if (run.Vehicles > 0 && PositiveFinite(run.Lambda) && PositiveFinite(run.MeanServiceMinutes)) {
    TRandom random(run.Seed);
    TRun repeat(run.Lambda, run.MeanServiceMinutes);
    repeat.Start(random);
    for (std::int32_t first = 1; first <= run.Vehicles;) {
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return std::nullopt;
      const std::int32_t last = first - 1 + std::min(kCancelStride, run.Vehicles - first + 1);
      for (std::int32_t i = first; i <= last; ++i) analyser.Add(repeat.NextVehicle());
      first = last + 1;
    }
  }
  return analyser.Finish();
}
