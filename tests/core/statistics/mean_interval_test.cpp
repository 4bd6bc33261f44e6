// Intervals of a mean from replications: pooled per vehicle, and leaning
// with the values' skewness.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/statistics/MeanInterval.h"

namespace {

TEST(MeanInterval, WithoutSkewTheCorrectedOnesAreStudents) {
  const std::vector<double> symmetric = {1.0, 2.0, 3.0, 4.0, 5.0};
  const std::vector<double> equal(symmetric.size(), 7.0);
  const TMeanInterval student = StudentInterval(symmetric, 0.95);
  for (const TMeanInterval& e : {SkewCorrectedInterval(symmetric, 0.95), RatioInterval(symmetric, equal, 0.95),
                                 SkewCorrectedRatioInterval(symmetric, equal, 0.95)}) {
    EXPECT_DOUBLE_EQ(e.Mean, 3.0);
    EXPECT_NEAR(e.Lower, student.Lower, 1e-12);
    EXPECT_NEAR(e.Upper, student.Upper, 1e-12);
  }
}

// Two days: 10 vehicles waiting 1 min on average, 30 waiting 3: a vehicle
// waits 2.5 on average, where the days' plain mean says 2. A day without
// vehicles counts in n and adds nothing.
TEST(MeanInterval, RatioPoolsTheVehicles) {
  const double nan = std::nan("");
  const std::vector<double> waits = {1.0, 3.0, nan};
  const std::vector<double> vehicles = {10.0, 30.0, 0.0};
  const TMeanInterval e = RatioInterval(waits, vehicles, 0.95);
  EXPECT_DOUBLE_EQ(e.Mean, 2.5);
  // Residuals 10 (1 - 2.5) and 30 (3 - 2.5): squares 225 + 225, n = 3, mean weight 40/3.
  const double se = std::sqrt(450.0 / 6.0) / (40.0 / 3.0);
  EXPECT_NEAR(e.HalfWidth, StudentQuantile(0.95, 2.0) * se, 1e-12);
  EXPECT_TRUE(std::isnan(RatioInterval(std::vector<double>{nan, nan}, std::vector<double>{0.0, 0.0}, 0.95).Mean));
}

// Most days short, one long: the interval leans up, where the mean can
// hide, and still contains the estimate.
TEST(MeanInterval, SkewLeansTheIntervalTowardsTheLongTail) {
  const std::vector<double> days = {0.5, 0.6, 0.4, 0.7, 0.5, 0.6, 0.4, 0.5, 0.6, 6.0};
  const TMeanInterval student = StudentInterval(days, 0.95);
  const TMeanInterval johnson = SkewCorrectedInterval(days, 0.95);
  EXPECT_DOUBLE_EQ(johnson.Mean, student.Mean);
  EXPECT_GT(johnson.Upper - johnson.Mean, johnson.Mean - johnson.Lower);
  EXPECT_GT(johnson.Lower, student.Lower);
  EXPECT_GT(johnson.Upper, student.Upper);
  EXPECT_DOUBLE_EQ(johnson.HalfWidth, (johnson.Upper - johnson.Lower) / 2.0);
}

}  // namespace
