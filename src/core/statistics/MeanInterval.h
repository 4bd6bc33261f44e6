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

// The ratio estimator R = sum(wi xi) / sum(wi) of a per-vehicle mean over
// replications of unequal size (xi a replication's own mean over its wi
// vehicles), with the delta method's interval:
//   h = t(n - 1, (1 + confidence) / 2) * sqrt(sum((wi (xi - R))^2) / (n (n - 1))) / mean(w)
// A replication with wi = 0 counts in n and adds nothing (its xi, NaN, is
// not read). Mean is NaN when every wi is 0; HalfWidth as StudentInterval's.
// `weights` is as long as `values`.
TMeanInterval RatioInterval(std::span<const double> values, std::span<const double> weights, double confidence);

// The same intervals corrected for skewness by Johnson's modified t (1978)
// in Hall's monotone form (1992): the means m where
//   |((1 + g q / 3)^3 - 1) / g + g / (6 n)| <= t(n - 1) / sqrt(n),  q = (estimate - m) / s,
// s and g the standard deviation and skewness of the n values (for the
// ratio, of the residuals wi (xi - R) / mean(w)). For a right-skewed measure
// (a queue's length over days: most days short, a few long) Student's
// interval sits too low and holds the mean far less often than it says;
// this one leans the other way. Lower and Upper are no longer Mean ±
// HalfWidth: HalfWidth is half the interval's width. Without skewness it
// is Student's.
TMeanInterval SkewCorrectedInterval(std::span<const double> values, double confidence);
TMeanInterval SkewCorrectedRatioInterval(std::span<const double> values, std::span<const double> weights,
                                         double confidence);

// The t quantile a two-sided interval at `confidence` uses.
double StudentQuantile(double confidence, double degreesOfFreedom);
