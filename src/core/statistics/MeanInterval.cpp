/*
 * Puts confidence intervals around a plain mean or a weighted ratio, either symmetric from
 * Student's t or corrected for skewness. The corrected versions take their estimate from the
 * symmetric ones, turn the values into residuals around it and pass those to one shared routine.
 * With fewer than two values, or an estimate that is not finite, the half width and both bounds
 * are NaN.
 */
#include "core/statistics/MeanInterval.h"

#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <vector>

double StudentQuantile(double confidence, double degreesOfFreedom) {
  const boost::math::students_t t(degreesOfFreedom);
  // Two-sided: a confidence of 0.95 leaves 0.025 in each tail, hence the 0.975 quantile.
  return boost::math::quantile(t, (1.0 + confidence) / 2.0);
}

TMeanInterval StudentInterval(std::span<const double> values, double confidence) {
  TMeanInterval e;
  const auto count = static_cast<double>(values.size());
  double sum = 0.0;
  for (const double x : values) sum = sum + x;
  // No values give 0/0, a NaN that the next test catches.
  e.Mean = sum / count;
  if (values.size() < 2 || !std::isfinite(e.Mean)) {
    e.HalfWidth = std::numeric_limits<double>::quiet_NaN();
  } else {
    double squares = 0.0;
    for (const double x : values) {
      const double d = x - e.Mean;
      squares = squares + d * d;
    }
    const double deviation = std::sqrt(squares / (count - 1.0));
    // For 1, 2, 3 at 0.95: deviation 1, t 4.303 with 2 degrees of freedom, half width 4.303 /
    // sqrt(3) = 2.48.
    e.HalfWidth = StudentQuantile(confidence, count - 1.0) * deviation / std::sqrt(count);
  }
  e.Lower = e.Mean - e.HalfWidth;
  e.Upper = e.Mean + e.HalfWidth;
  return e;
}

TMeanInterval RatioInterval(std::span<const double> values, std::span<const double> weights, double confidence) {
  TMeanInterval e;
  const auto count = static_cast<double>(values.size());
  double top = 0.0;
  double bottom = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A value of weight zero may be NaN, and 0 x NaN would spoil the sums. It still counts in
    // `count`.
    if (weights[i] == 0.0) continue;
    top = top + weights[i] * values[i];
    bottom = bottom + weights[i];
  }
  e.Mean = bottom > 0.0 ? top / bottom : std::numeric_limits<double>::quiet_NaN();
  if (values.size() < 2 || !std::isfinite(e.Mean)) {
    e.HalfWidth = std::numeric_limits<double>::quiet_NaN();
  } else {
    double squares = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (weights[i] == 0.0) continue;
      const double d = weights[i] * (values[i] - e.Mean);
      squares = squares + d * d;
    }
    const double meanWeight = bottom / count;
    // The ratio's linearised error. Values 2, 4 with weights 1, 3 give mean 3.5, deviations -1.5
    // and 1.5 and mean weight 2, so t multiplies 1.5 / 2 = 0.75. Equal weights give
    // StudentInterval's result.
    e.HalfWidth = StudentQuantile(confidence, count - 1.0) * std::sqrt(squares / (count * (count - 1.0))) / meanWeight;
  }
  e.Lower = e.Mean - e.HalfWidth;
  e.Upper = e.Mean + e.HalfWidth;
  return e;
}

namespace {

// Johnson's interval around `estimate` from residuals r (mean zero, the
// estimate's deviations in the values' scale) of n replications.
TMeanInterval JohnsonInterval(double estimate, std::span<const double> residuals, double confidence) {
  TMeanInterval e;
  e.Mean = estimate;
  const auto n = static_cast<double>(residuals.size());
  if (residuals.size() < 2 || !std::isfinite(estimate)) {
    e.HalfWidth = e.Lower = e.Upper = std::numeric_limits<double>::quiet_NaN();
    return e;
  }
  double squares = 0.0;
  double cubes = 0.0;
  for (const double r : residuals) {
    squares = squares + r * r;
    cubes = cubes + r * r * r;
  }
  const double s = std::sqrt(squares / (n - 1.0));
  const double t = StudentQuantile(confidence, n - 1.0);
  // Equal values have no spread; zero skewness then avoids 0/0 and the interval shrinks to the
  // estimate.
  const double g = s > 0.0 ? (cubes / n) / (s * s * s) : 0.0;
  // Hall's form of Johnson's statistic, monotone in the mean:
  //   T = sqrt(n) (((1 + g q / 3)^3 - 1) / g + g / (6 n)),  q = (estimate - m) / s,
  // solved for q at T = -t and +t.
  const auto q = [&](double target) {
    const double y = target / std::sqrt(n) - g / (6.0 * n);
    // The formula below tends to y as g goes to 0, but would divide by zero there and lose digits
    // close to it.
    if (std::abs(g) < 1e-9) return y;
    // cbrt takes a negative argument, where pow with 1/3 would give NaN.
    return 3.0 / g * (std::cbrt(1.0 + g * y) - 1.0);
  };
  // q grows with its target, so +t gives the lower bound. With g = 1, n = 25 and t = 2.064 the
  // interval reaches 0.36 s below the estimate and 0.50 s above.
  e.Lower = estimate - s * q(t);
  e.Upper = estimate - s * q(-t);
  e.HalfWidth = (e.Upper - e.Lower) / 2.0;
  return e;
}

}  // namespace

TMeanInterval SkewCorrectedInterval(std::span<const double> values, double confidence) {
  const TMeanInterval plain = StudentInterval(values, confidence);
  std::vector<double> residuals(values.begin(), values.end());
  for (double& r : residuals) r -= plain.Mean;
  return JohnsonInterval(plain.Mean, residuals, confidence);
}

TMeanInterval SkewCorrectedRatioInterval(std::span<const double> values, std::span<const double> weights,
                                         double confidence) {
  const TMeanInterval plain = RatioInterval(values, weights, confidence);
  double total = 0.0;
  for (const double w : weights) total = total + w;
  const double meanWeight = total / static_cast<double>(weights.size());
  std::vector<double> residuals(values.size(), 0.0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Scaled so that their plain mean is zero and their spread is the ratio's. A skipped entry
    // stays 0, which keeps n the same as in RatioInterval.
    if (weights[i] != 0.0) residuals[i] = weights[i] * (values[i] - plain.Mean) / meanWeight;
  }
  return JohnsonInterval(plain.Mean, residuals, confidence);
}
