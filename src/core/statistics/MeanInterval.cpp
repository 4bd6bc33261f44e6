#include "core/statistics/MeanInterval.h"

#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>

double StudentQuantile(double confidence, double degreesOfFreedom) {
  const boost::math::students_t t(degreesOfFreedom);
  return boost::math::quantile(t, (1.0 + confidence) / 2.0);
}

TMeanInterval StudentInterval(std::span<const double> values, double confidence) {
  TMeanInterval e;
  const auto count = static_cast<double>(values.size());
  double sum = 0.0;
  for (const double x : values) sum = sum + x;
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
    e.HalfWidth = StudentQuantile(confidence, count - 1.0) * deviation / std::sqrt(count);
  }
  e.Lower = e.Mean - e.HalfWidth;
  e.Upper = e.Mean + e.HalfWidth;
  return e;
}
