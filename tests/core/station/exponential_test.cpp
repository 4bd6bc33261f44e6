#include "core/station/Exponential.h"

#include "core/station/StationRandom.h"
#include "ks_test.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/binomial.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const TExponentialZiggurat& Z = kExponentialZiggurat;
constexpr double kR = kExponentialTail;
constexpr std::size_t kTop = kExponentialLayers - 1;

// ---------------------------------------------------------------------------
// The tables against the ziggurat's definition, with std::exp and std::log.

// Where 256 layers of area v(r) = e^-r (r + 1), stacked from r upwards,
// overshoot (> 0) or fall short of (< 0) the density's peak at 1.
double Overshoot(double r) {
  const double v = std::exp(-r) * (r + 1.0);
  double x = r;
  for (std::size_t i = 1; i < kTop; ++i) {
    const double top = std::exp(-x) + v / x;
    if (top >= 1.0) return 1.0;  // the layers ran out early
    x = -std::log(top);
  }
  return std::exp(-x) + v / x - 1.0;
}

TEST(ExponentialTables, TailStartIsTheRootOfTheLayerEquation) {
  double low = 7.0, high = 8.0;
  ASSERT_GT(Overshoot(low), 0.0);
  ASSERT_LT(Overshoot(high), 0.0);
  for (int i = 0; i < 60; ++i) {
    const double middle = (low + high) / 2.0;
    if (Overshoot(middle) > 0.0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  // The overshoot moves by about 20 per unit of r and is computed to about
  // 1e-14: r is pinned to some 1e-15.
  EXPECT_NEAR(low, kR, 1e-13);
  EXPECT_NEAR(Z.V, std::exp(-kR) * (kR + 1.0), 1e-17);
  // Marsaglia and Tsang's published v, to its digits.
  EXPECT_NEAR(Z.V, 3.949659822581572e-3, 1e-16);
}

TEST(ExponentialTables, LayersHaveEqualAreasAndEndAtThePeak) {
  // The base: the rectangle up to r and the tail beyond it.
  EXPECT_NEAR(kR * Z.F[1] + std::exp(-kR), Z.V, 1e-15 * Z.V);
  EXPECT_DOUBLE_EQ(Z.X[0] * Z.F[1], Z.V) << "the base drawn as one rectangle of width r + 1";
  // Heights near 1 keep some 15 digits, their differences (v / x) fewer.
  for (std::size_t i = 1; i <= kTop; ++i) {
    EXPECT_NEAR(Z.X[i] * (Z.F[i + 1] - Z.F[i]), Z.V, 1e-12 * Z.V) << "layer " << i;
  }
  // One more step of the recurrence from the top layer's bottom lands on 0,
  // up to r's rounding to a double (20 times its ulp, some 2e-14).
  EXPECT_NEAR(-std::log(Z.F[kTop] + Z.V / Z.X[kTop]), 0.0, 1e-13);
  EXPECT_EQ(Z.X[kExponentialLayers], 0.0);
  EXPECT_EQ(Z.F[kExponentialLayers], 1.0);
}

TEST(ExponentialTables, AbscissasFallAndHeightsAreTheDensity) {
  EXPECT_EQ(Z.X[0], kR + 1.0);
  EXPECT_EQ(Z.X[1], kR);
  EXPECT_EQ(Z.F[0], 0.0);
  for (std::size_t i = 1; i <= kExponentialLayers; ++i) {
    EXPECT_LT(Z.X[i], Z.X[i - 1]) << i;
    EXPECT_GT(Z.F[i], Z.F[i - 1]) << i;
    // A few units in the last place: the tables' own logarithm is not the
    // library's.
    EXPECT_NEAR(Z.F[i], std::exp(-Z.X[i]), 1e-15 * Z.F[i]) << i;
  }
}

// ---------------------------------------------------------------------------
// Every path of a draw, on numbers chosen by hand.

// Hands out the given 64-bit numbers; one more is a fault.
struct TScripted {
  std::vector<std::uint64_t> Numbers;
  std::size_t Used = 0;
  std::uint64_t operator()() { return Numbers.at(Used++); }
};

std::uint64_t Number(std::uint64_t abscissa, std::size_t layer) { return abscissa << 11U | layer; }
// The number whose 53 high bits give the uniform u (rounded down).
std::uint64_t UniformNumber(double u) { return static_cast<std::uint64_t>(u * 0x1.0p53) << 11U; }
constexpr std::uint64_t kLast53 = (std::uint64_t{1} << 53U) - 1;

double Draw(TScripted& s) {
  const double x = StandardExponential(s);
  EXPECT_EQ(s.Used, s.Numbers.size()) << "numbers left over";
  return x;
}

TEST(ExponentialPaths, InnerRectangleIsOneNumberAndNoFurther) {
  for (std::size_t layer = 0; layer < kTop; ++layer) {
    SCOPED_TRACE("layer " + std::to_string(layer));
    const std::uint64_t inner = Z.Inner[layer];
    ASSERT_GT(inner, 1U);
    TScripted last{{Number(inner - 1, layer)}};
    const double x = Draw(last);
    // Below it before the product's rounding, which may land on it.
    EXPECT_LE(x, Z.X[layer + 1]);
    EXPECT_GT(x, Z.X[layer + 1] * (1.0 - 1e-15));
    // The next abscissa is outside it: a wedge test (accepted, at the
    // layer's floor) or, in the base, the tail (at its very start).
    TScripted beyond{{Number(inner, layer), UniformNumber(0.0)}};
    const double y = Draw(beyond);
    EXPECT_EQ(y, layer == 0 ? kR : static_cast<double>(inner) * Z.Width[layer]);
  }
  EXPECT_EQ(Z.Inner[kTop], 0U) << "the top layer lies wholly beside the density";
}

TEST(ExponentialPaths, FiftyThreeBitsInEveryLayer) {
  for (std::size_t layer = 0; layer < kExponentialLayers; ++layer) {
    SCOPED_TRACE("layer " + std::to_string(layer));
    // The top layer's draws all pass a wedge test; a uniform of 0 accepts.
    const bool top = layer == kTop;
    const auto script = [&](std::uint64_t j) {
      TScripted s{{Number(j, layer)}};
      if (top) s.Numbers.push_back(UniformNumber(0.0));
      return s;
    };
    TScripted zero = script(0), one = script(1), two = script(2);
    EXPECT_EQ(Draw(zero), 0.0);
    EXPECT_EQ(Draw(one), Z.X[layer] * 0x1.0p-53);
    EXPECT_EQ(Draw(two), Z.X[layer] * 0x1.0p-52);
  }
  // Neighbouring abscissas stay apart near the base's right end, where the
  // doubles are coarsest.
  TScripted a{{Number(Z.Inner[0] - 1, 0)}}, b{{Number(Z.Inner[0] - 2, 0)}};
  EXPECT_GT(Draw(a), Draw(b));
}

struct TailCase {
  const char* name;
  std::uint64_t abscissa;  // in the base, beyond r
  double u;
  double expected;
};

TEST(ExponentialPaths, TailIsTheStartPlusAnExponentialByInversion) {
  const std::uint64_t first = Z.Inner[0];
  const TailCase cases[] = {
      {"AtTheStart", first, 0.0, kR},
      {"Median", first, 0.5, kR + std::log(2.0)},
      {"LastAbscissa", kLast53, 0.75, kR + std::log(4.0)},
      // The largest uniform: 1 - U = 2^-53, still a finite draw.
      {"LargestUniform", first, 1.0 - 0x1.0p-53, kR + 53.0 * std::log(2.0)},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScripted s{{Number(c.abscissa, 0), UniformNumber(c.u)}};
    EXPECT_DOUBLE_EQ(Draw(s), c.expected);
  }
}

// In a layer's wedge, a point just under the density is kept and one just
// over it sends the draw to a fresh number.
TEST(ExponentialPaths, WedgeKeepsPointsUnderTheDensity) {
  for (const std::size_t layer : {std::size_t{1}, std::size_t{2}, std::size_t{100}, std::size_t{254}, kTop}) {
    for (const double side : {-1e-6, 1e-6}) {
      SCOPED_TRACE("layer " + std::to_string(layer) + (side < 0 ? " under" : " over"));
      const std::uint64_t j = (Z.Inner[layer] + kLast53) / 2;
      const double x = static_cast<double>(j) * Z.Width[layer];
      ASSERT_GT(x, Z.X[layer + 1]);
      ASSERT_LT(x, Z.X[layer]);
      const double u = (std::exp(-x) - Z.F[layer]) / (Z.F[layer + 1] - Z.F[layer]);
      ASSERT_GT(u, 1e-3);
      ASSERT_LT(u, 1.0 - 1e-3);
      TScripted s{{Number(j, layer), UniformNumber(u * (1.0 + side))}};
      // Kept: x. Refused: the fresh number, here the base's tail.
      if (side > 0) s.Numbers.insert(s.Numbers.end(), {Number(kLast53, 0), UniformNumber(0.5)});
      EXPECT_DOUBLE_EQ(Draw(s), side < 0 ? x : kR + std::log(2.0));
    }
  }
}

// ---------------------------------------------------------------------------
// A million draws of the station's generator against the law 1 - e^-x. The
// bounds hold with chance 99.9 % each for a correct draw; the seed is the
// first one tried.

class ExponentialSample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TStationRandom random(20240601);
    sample_.resize(kDraws);
    for (double& x : sample_) x = StandardExponential(random);
  }
  static constexpr std::size_t kDraws = 1'000'000;
  static constexpr double kZ = 3.2905;  // two-sided 0.1 % of the normal law
  static std::vector<double> sample_;
};
std::vector<double> ExponentialSample::sample_;

TEST_F(ExponentialSample, NoDrawNegativeOrNotFinite) {
  for (const double x : sample_) {
    ASSERT_TRUE(std::isfinite(x)) << x;
    ASSERT_GE(x, 0.0);
  }
}

TEST_F(ExponentialSample, KolmogorovSmirnovDistance) {
  // The limiting Kolmogorov law's 0.1 % point is 1.9495.
  EXPECT_LT(KsTestExponential(sample_, 1.0).Distance, 1.95 / std::sqrt(static_cast<double>(kDraws)));
}

TEST_F(ExponentialSample, MeanAndVariance) {
  const auto n = static_cast<double>(kDraws);
  double sum = 0.0;
  for (const double x : sample_) sum += x;
  const double mean = sum / n;
  double squares = 0.0;
  for (const double x : sample_) squares += (x - mean) * (x - mean);
  const double variance = squares / (n - 1.0);
  // Exp(1): the mean's standard error 1 / sqrt(n); the sample variance's
  // sqrt((mu4 - sigma^4) / n) = sqrt(8 / n), the fourth central moment being 9.
  EXPECT_NEAR(mean, 1.0, kZ / std::sqrt(n));
  EXPECT_NEAR(variance, 1.0, kZ * std::sqrt(8.0 / n));
}

TEST_F(ExponentialSample, TailBeyondTheLastLayer) {
  std::vector<double> excess;
  for (const double x : sample_) {
    if (x >= kR) excess.push_back(x - kR);
  }
  // The count beyond r: Binomial(n, e^-r), some 454, in its central 99.9 %.
  const boost::math::binomial count(static_cast<double>(kDraws), std::exp(-kR));
  EXPECT_GE(static_cast<double>(excess.size()), boost::math::quantile(count, 0.0005));
  EXPECT_LE(static_cast<double>(excess.size()), boost::math::quantile(boost::math::complement(count, 0.0005)));
  // Beyond r, the excess is Exp(1) again: the 0.1 % point for a sample of
  // some 450, in Stephens' finite-sample form of the Kolmogorov bound.
  ASSERT_FALSE(excess.empty());
  const double root = std::sqrt(static_cast<double>(excess.size()));
  EXPECT_LT(KsTestExponential(excess, 1.0).Distance * (root + 0.12 + 0.11 / root), 1.9495);
}

}  // namespace
