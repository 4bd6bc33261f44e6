#include "engine/QueueSimulator.h"

#include <limits>

void TQueueSimulator::Start(double lam, double mu) {
  m_lam = lam;
  m_mu = mu;
  m_previousArrival = 0.0;
  m_previousDeparture = 0.0;
  m_total = 0.0;
  m_nextNumber = 1;
}

TQueueFigures TQueueSimulator::SteadyStateFigures(double lam, double mu) {
  TQueueFigures f;
  f.Rho = lam / mu;
  if (f.Rho >= 1.0) {
    f.N = std::numeric_limits<double>::infinity();
    f.T = std::numeric_limits<double>::infinity();
  } else {
    f.N = f.Rho / (1.0 - f.Rho);
    f.T = (f.Rho * 60.0) / ((1.0 - f.Rho) * lam);
  }
  return f;
}
