#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

// One simulated vehicle, in the order of the table's columns. Times in minutes.
struct TVehicleRow {
  std::int32_t Number = 0;
  double X = 0.0;             // arrival draw, reported 0 for vehicle 1
  double InterArrival = 0.0;  // reported 0 for vehicle 1
  double Arrival = 0.0;
  double Y = 0.0;  // service draw
  double Service = 0.0;
  double Departure = 0.0;
  double TimeInSystem = 0.0;
};

// Steady-state M/M/1 figures: utilisation, mean number in system, mean time
// in system (minutes, by Little's law).
struct TQueueFigures {
  double Rho = 0.0;
  double N = 0.0;
  double T = 0.0;
};

// A draw: an integer uniformly distributed over 0 .. 999.
template <typename F>
concept RandomDraw = std::invocable<F&> && std::convertible_to<std::invoke_result_t<F&>, std::int32_t>;

// The state of one M/M/1 run: Poisson arrivals at rate lam, exponential
// service at rate mu (both per hour), one server, first come first served.
//
// Every operation is carried out in a fixed IEEE double order, so the same
// draws give the same results bit for bit; do not reassociate or fold
// constants (e.g. x * -1.0 / lam is not -x / lam when lam is a signed zero).
class TQueueSimulator {
 public:
  void Start(double lam, double mu);

  // Takes exactly two draws, X first, then Y.
  template <RandomDraw Draw>
  TVehicleRow NextVehicle(Draw&& draw);

  double MeanTimeInSystem(std::int32_t divisor) const { return m_total / static_cast<double>(divisor); }

  // Gives N = T = +infinity for rho >= 1: an overloaded queue has no steady state.
  static TQueueFigures SteadyStateFigures(double lam, double mu);

 private:
  double m_lam = 0.0;
  double m_mu = 0.0;
  double m_previousArrival = 0.0;
  double m_previousDeparture = 0.0;
  double m_total = 0.0;
  std::int32_t m_nextNumber = 1;
};

template <RandomDraw Draw>
TVehicleRow TQueueSimulator::NextVehicle(Draw&& draw) {
  TVehicleRow row;
  row.Number = m_nextNumber;
  // Division by 1000.0, not multiplication by 0.001: they differ in the last bit.
  row.X = static_cast<double>(static_cast<std::int32_t>(draw())) / 1000.0;
  row.Y = static_cast<double>(static_cast<std::int32_t>(draw())) / 1000.0;
  row.InterArrival = ((std::log(1.0 - row.X) * -1.0) / m_lam) * 60.0;
  row.Service = ((std::log(1.0 - row.Y) * -1.0) / m_mu) * 60.0;
  if (row.Number == 1) {
    row.X = 0.0;
    row.InterArrival = 0.0;
    row.Arrival = 0.0;
  } else {
    row.Arrival = m_previousArrival + row.InterArrival;
  }
  // Later of own arrival and previous departure, plus service; ties and NaN take q.
  const double p = row.Service + row.Arrival;
  const double q = row.Service + m_previousDeparture;
  row.Departure = p > q ? p : q;
  m_previousArrival = row.Arrival;
  m_previousDeparture = row.Departure;
  row.TimeInSystem = row.Departure - row.Arrival;
  m_total = m_total + row.TimeInSystem;
  m_nextNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(row.Number) + 1U);
  return row;
}
