#pragma once

#include <span>

// A confidence interval for the mean of independent values: replications'
// means, or batch means.
struct TMeanInterval {
  double Mean = 0.0;
  double HalfWidth = 0.0;
  double Lower = 0.0;  // Mean - HalfWidth
  double Upper = 0.0;  // Mean + HalfWidth
};

// Student's t interval of the n values:
//   mean = (x1 + ... + xn) / n, summed in order
//   h    = t(n - 1, (1 + confidence) / 2) * s / sqrt(n),
//   s^2  = sum of (xi - mean)^2 / (n - 1)
// Squared deviations from the mean, not squared values, so that a large mean
// does not swallow a small spread. HalfWidth (and so Lower and Upper) is NaN
// for fewer than two values or a mean that is not finite; Mean is NaN for none.
// Example: {1, 2, 3} at 0.95 gives 2 ± 4.303 * 1 / sqrt(3) = 2 ± 2.484.
// `confidence` lies in (0, 1).
TMeanInterval StudentInterval(std::span<const double> values, double confidence);

// The t quantile a two-sided interval at `confidence` uses.
double StudentQuantile(double confidence, double degreesOfFreedom);
