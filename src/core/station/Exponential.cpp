#include "core/station/Exponential.h"

namespace {

// std::exp and std::log are not constexpr before C++26: the few the tables
// need, good to an ulp or two, which is all a table entry can hold anyway.
// ln 2 in two parts, the first with trailing zero bits so that k times it
// is exact for the small k met here.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

constexpr double Exp(double x) {
  const double n = x * 1.44269504088896340736;  // x / ln 2
  const int k = static_cast<int>(n < 0.0 ? n - 0.5 : n + 0.5);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= ln 2 / 2
  double sum = 1.0;
  for (int i = 22; i >= 1; --i) sum = 1.0 + sum * r / i;
  for (int i = 0; i < k; ++i) sum *= 2.0;
  for (int i = 0; i > k; --i) sum *= 0.5;
  return sum;
}

// a > 0: a = m 2^k with m in [1/sqrt 2, sqrt 2], and
// log m = 2 atanh s, s = (m - 1) / (m + 1), |s| < 0.172.
constexpr double Log(double a) {
  double m = a;
  int k = 0;
  while (m > 1.41421356237309504880) {
    m *= 0.5;
    ++k;
  }
  while (m < 0.70710678118654752440) {
    m *= 2.0;
    --k;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double sum = 0.0;
  for (int i = 31; i >= 1; i -= 2) sum = 1.0 / i + s2 * sum;
  return (k * kLn2Hi + 2.0 * s * sum) + k * kLn2Lo;
}

constexpr TExponentialZiggurat MakeZiggurat() {
  TExponentialZiggurat z;
  const double r = kExponentialTail;
  const double fr = Exp(-r);
  z.V = fr * (r + 1.0);
  z.X[0] = r + 1.0;
  z.X[1] = r;
  z.F[0] = 0.0;
  z.F[1] = fr;
  // Each layer's top is its bottom plus v / width; its width the x there.
  for (std::size_t i = 1; i + 1 < kExponentialLayers; ++i) {
    z.F[i + 1] = z.F[i] + z.V / z.X[i];
    z.X[i + 1] = -Log(z.F[i + 1]);
  }
  // The recurrence would give 0 here up to rounding (the tests measure how
  // close); the peak is exact.
  z.X[kExponentialLayers] = 0.0;
  z.F[kExponentialLayers] = 1.0;
  for (std::size_t i = 0; i < kExponentialLayers; ++i) {
    z.Width[i] = z.X[i] * 0x1.0p-53;
    z.Inner[i] = static_cast<std::uint64_t>(z.X[i + 1] / z.X[i] * 0x1.0p53);
  }
  return z;
}

}  // namespace

constinit const TExponentialZiggurat kExponentialZiggurat = MakeZiggurat();
