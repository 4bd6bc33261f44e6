#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Kolmogorov–Smirnov test of a sample against the exponential law of `rate`:
// the largest distance between the sample's distribution and the law, and
// the chance of one at least as large for an independent sample of that
// size (the limiting Kolmogorov distribution). Sample of at least one value.
struct TKsTest {
  double Distance = 0.0;
  double PValue = 0.0;
};

// P(K > x) of the limiting Kolmogorov distribution: 2 Σ (−1)^(k−1) e^(−2k²x²).
// The alternating series converges fast for x above about 0.2; below that
// the chance is 1 to double precision.
inline double KolmogorovComplement(double x) {
  if (x < 0.2) return 1.0;
  double sum = 0.0;
  for (int k = 1; k <= 100; ++k) {
    const double term = std::exp(-2.0 * k * k * x * x);
    sum += (k % 2 == 1 ? term : -term);
    if (term < 1e-17) break;
  }
  return std::clamp(2.0 * sum, 0.0, 1.0);
}

inline TKsTest KsTestExponential(std::vector<double> sample, double rate) {
  std::sort(sample.begin(), sample.end());
  const auto n = static_cast<double>(sample.size());
  double distance = 0.0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    const double f = sample[i] > 0.0 ? -std::expm1(-rate * sample[i]) : 0.0;
    distance = std::max({distance, static_cast<double>(i + 1) / n - f, f - static_cast<double>(i) / n});
  }
  return {distance, KolmogorovComplement(std::sqrt(n) * distance)};
}
