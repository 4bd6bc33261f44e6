// The settings rules as data: the field and rule each bad setting breaks,
// and the English the core's exceptions keep giving for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <tuple>

#include "bad_settings_core.h"
#include "core/station/ModelRules.h"
#include "core/studies/StudyRules.h"

namespace {

// Its rows come from the shared list BadSettings(), each with a name, the options to apply and the
// field to blame.
class BadStationSetting : public ::testing::TestWithParam<BadSetting> {};

// Ties the two ways of reporting together: the list of problems names the expected field first,
// and running the same settings throws exactly the text of that first problem.
TEST_P(BadStationSetting, IsTheFirstProblemAndTheRunThrowsItsEnglish) {
  const BadStudy s = ApplyBadSetting(GetParam().options);
  const TSettingsProblems problems = StationOutputProblems(s.study, s.output);
  // front() on an empty list is undefined, so the test has to stop here if nothing was found.
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems.front().Field, GetParam().field);
  try {
    RunStationOutput(s.study, s.output);
    // Reached only if the run accepted the settings. An exception of another type is not caught
    // below and fails the test as well.
    ADD_FAILURE() << "ran";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(e.what(), SettingsProblemText(problems.front()));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, BadStationSetting, ::testing::ValuesIn(BadSettings()),
                         [](const auto& info) { return std::string(info.param.name); });

// The baseline for the other tests: with no options applied there is no problem, so whatever they
// find comes from what they changed.
TEST(SettingsRules, AGoodStudyHasNoProblem) {
  const BadStudy s = ApplyBadSetting({});
  EXPECT_TRUE(StationOutputProblems(s.study, s.output).empty());
  TSweepSettings sweep;
  sweep.Study = s.study;
  sweep.From = 3.0;
  sweep.To = 30.0;
  sweep.Points = 4;
  EXPECT_TRUE(SweepProblems(sweep).empty());
  TSizingSettings sizing;
  sizing.Study = s.study;
  // The limit is 0.1 and the time 5 minutes. The time matters for PWaitOver; the targets for other
  // measures in this file leave it at 0.
  sizing.Target = {TSizingMeasure::PWaitOver, 0.1, 5.0};
  EXPECT_TRUE(SizingProblems(sizing).empty());
}

// The rule and its bounds, which the front ends word.
TEST(SettingsRules, ProblemsCarryTheirBounds) {
  using F = TSettingsField;
  using R = TSettingsRule;
  // A problem holds the field, the rule, its lower and upper bound, and the other field the bound
  // comes from. AtLeast has no upper bound, which stays 0.
  BadStudy s = ApplyBadSetting({{"--capacity", "1"}});
  EXPECT_EQ(StationModelProblems(s.study.Model).front(),
            (TSettingsProblem{F::Capacity, R::AtLeast, 2.0, 0.0, F::Servers}));
  s = ApplyBadSetting({{"--warmup", "100"}});
  // The baseline has 100 vehicles, so the longest warm-up is 99, one less than the run.
  EXPECT_EQ(StationStudyProblems(s.study).front(), (TSettingsProblem{F::Warmup, R::InRange, 0.0, 99.0, F::Vehicles}));
  s = ApplyBadSetting({{"--max-replications", "5"}, {"--precision", "0.1"}, {"--replications", "8"}});
  // The limit on replications may not be below the 8 already asked for, so the bound is that
  // number and the related field is Replications.
  EXPECT_EQ(StationOutputProblems(s.study, s.output).front(),
            (TSettingsProblem{F::MaxReplications, R::AtLeast, 8.0, 0.0, F::Replications}));
  // With an automatic warm-up only the run knows K: the vehicles alone count.
  s = ApplyBadSetting({{"--warmup", "90"}, {"--method", "batch-means"}});
  // Taken as fixed, a warm-up of 90 would leave 10 of the 100 vehicles for the batches. With the
  // automatic one the 90 is not subtracted.
  s.output.AutoWarmup = true;
  EXPECT_TRUE(StationOutputProblems(s.study, s.output).empty());
}

// A run may last at most kMostSpan of its shortest mean time: the least λ
// grows with the vehicles and shrinks with the service time or patience,
// and the bound stated is the one applied.
TEST(SettingsRules, TheRunsSpanBoundsTheArrivalRate) {
  using F = TSettingsField;
  struct Case {
    const char* name;
    double service;
    double patience;  // 0: none
    std::int32_t vehicles;
    double least;  // n 60 / (1e12 shortest), two digits up
  };
  // The first row gives 1e6 * 60 / 1e12 = 6e-5. In the second the patience of 0.5 is shorter than
  // the service of 10 and doubles that to 1.2e-4. The third gives 8.571e-6, rounded up to 8.6e-6,
  // and the last about 1.288e5, rounded up to 1.3e5.
  const Case cases[] = {{"MillionVehiclesOfAMinute", 1.0, 0.0, 1'000'000, 6e-5},
                        {"ShortPatienceCounts", 10.0, 0.5, 1'000'000, 1.2e-4},
                        {"RoundedUp", 7.0, 0.0, 1'000'000, 8.6e-6},
                        {"MostVehiclesOfTheShortestService", 1e-6, 0.0, 2'147'483'647, 1.3e5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BadStudy s = ApplyBadSetting({});
    s.study.Model.MeanServiceMinutes = c.service;
    // A 0 in the table means that the model's patience is left as it is, not that it is set to 0.
    if (c.patience > 0.0) s.study.Model.MeanPatienceMinutes = c.patience;
    s.study.Vehicles = c.vehicles;
    s.study.Warmup = 0;
    const double least = LeastLambdaForSpan(s.study.Model, c.vehicles);
    // The tolerance is relative because the expected rates run from about 1e-5 to 1e5.
    EXPECT_NEAR(least, c.least, c.least * 1e-12);
    // The bound itself is allowed. The largest double below it is refused, so there is no gap
    // between the value stated and the one applied.
    s.study.Model.Lambda = least;
    EXPECT_TRUE(StationStudyProblems(s.study).empty());
    s.study.Model.Lambda = std::nextafter(least, 0.0);
    const TSettingsProblems problems = StationStudyProblems(s.study);
    ASSERT_FALSE(problems.empty());
    // The bound is compared exactly: a front end that shows it must be able to offer it as a valid
    // input.
    EXPECT_EQ(problems.front(), (TSettingsProblem{F::Lambda, TSettingsRule::AtLeast, least, 0.0, F::Vehicles}));
  }
}

// The sweep's slower end makes the longer runs: the span's rule names it.
TEST(SettingsRules, TheSweepsSlowerEndBearsTheSpansRule) {
  BadStudy s = ApplyBadSetting({});
  s.study.Vehicles = 1'000'000;
  // The rate 5e-5 lies below the least of 6e-5, while 30 is far above it. Swapping the ends checks
  // that the lower rate is blamed, whether it comes first or last.
  for (const auto& [from, to, field] :
       {std::tuple{5e-5, 30.0, TSettingsField::SweepFrom}, std::tuple{30.0, 5e-5, TSettingsField::SweepTo}}) {
    const TSettingsProblems problems = SweepProblems({s.study, from, to, 3});
    // Exactly one problem also shows that a range running downwards is accepted.
    ASSERT_EQ(problems.size(), 1U);
    const double least = LeastLambdaForSpan(s.study.Model, s.study.Vehicles);
    EXPECT_NEAR(least, 6e-5, 1e-17);
    EXPECT_EQ(problems.front(),
              (TSettingsProblem{field, TSettingsRule::AtLeast, least, 0.0, TSettingsField::Vehicles}));
  }
}

// Every problem of several, in the order the forms show the fields.
TEST(SettingsRules, AllProblemsInTheFormsOrder) {
  using F = TSettingsField;
  BadStudy s = ApplyBadSetting({{"--servers", "0"}, {"--patience", "-1"}, {"--vehicles", "0"}, {"--confidence", "2"}});
  std::vector<F> fields;
  for (const TSettingsProblem& p : StationStudyProblems(s.study)) fields.push_back(p.Field);
  // Four bad options give five fields: with 0 vehicles no warm-up is short enough, so Warmup is
  // reported although it was not set.
  EXPECT_EQ(fields, (std::vector<F>{F::Servers, F::MeanPatienceMinutes, F::Vehicles, F::Warmup, F::Confidence}));
}

// One row fills both a sweep and a sizing, and spoils one value in one of them. The field tells
// which, and the text is the message expected from the Check functions.
struct RangeCase {
  const char* name;
  double from, to;
  std::int32_t points, maxServers;
  TSizingTarget target;
  TSettingsField field;
  const char* english;
};

class BadRange : public ::testing::TestWithParam<RangeCase> {};

// The sweep's and the sizing's own settings, through their Check functions.
TEST_P(BadRange, IsRefusedNamingItsField) {
  const RangeCase& c = GetParam();
  const BadStudy s = ApplyBadSetting({});
  TSweepSettings sweep{s.study, c.from, c.to, c.points};
  TSizingSettings sizing{s.study, c.target, c.maxServers};
  TSettingsProblems problems = SweepProblems(sweep);
  // Joining both lists lets the size check below prove that the half which was not spoiled has no
  // problem.
  for (const TSettingsProblem& p : SizingProblems(sizing)) problems.push_back(p);
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_EQ(problems.front().Field, c.field);
  try {
    // A bad sweep throws here and the sizing is not reached; with a good sweep the exception has
    // to come from CheckSizing.
    CheckSweep(sweep);
    CheckSizing(sizing);
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), c.english);
  }
}

// A valid target for the rows that spoil something else.
const TSizingTarget kTarget{TSizingMeasure::Wq, 1.0, 0.0};

// The limit's range depends on the measure: up to 1e9 for a time, 2.147e9 for a queue length and 1
// for a share, so 1.5 is refused for PBlock though it would pass for W. 1e-300 is positive and
// 1e308 finite, which shows that the arrival rates have real bounds and not just a test for sign
// or infinity. 1'000'001 servers is one above the most allowed.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadRange,
    ::testing::Values(RangeCase{"FromZero", 0.0, 5.0, 3, 10, kTarget, TSettingsField::SweepFrom,
                                "the arrival rates of the range must lie in 1e-6 .. 1e9 an hour"},
                      RangeCase{"FromTooRare", 1e-300, 5.0, 3, 10, kTarget, TSettingsField::SweepFrom,
                                "the arrival rates of the range must lie in 1e-6 .. 1e9 an hour"},
                      RangeCase{"ToTooDense", 6.0, 1e308, 4, 10, kTarget, TSettingsField::SweepTo,
                                "the arrival rates of the range must lie in 1e-6 .. 1e9 an hour"},
                      RangeCase{"ToNotFinite", 1.0, INFINITY, 3, 10, kTarget, TSettingsField::SweepTo,
                                "the arrival rates of the range must lie in 1e-6 .. 1e9 an hour"},
                      RangeCase{"NoPoints", 1.0, 5.0, 0, 10, kTarget, TSettingsField::SweepPoints,
                                "the range needs at least 1 point"},
                      RangeCase{"NoServersToTry", 1.0, 5.0, 3, 0, kTarget, TSettingsField::MaxServers,
                                "the most servers to try must be at least 1"},
                      RangeCase{"TooManyServersToTry", 1.0, 5.0, 3, 1'000'001, kTarget, TSettingsField::MaxServers,
                                "the most servers to try must be at most 1000000"},
                      RangeCase{"TimeLimitTooLong",
                                1.0,
                                5.0,
                                3,
                                10,
                                {TSizingMeasure::W, 1e308, 0.0},
                                TSettingsField::TargetLimit,
                                "the target's limit must lie in 0 .. 1e9"},
                      RangeCase{"QueueLimitTooLong",
                                1.0,
                                5.0,
                                3,
                                10,
                                {TSizingMeasure::LqP95, 1e10, 0.0},
                                TSettingsField::TargetLimit,
                                "the target's limit must lie in 0 .. 2.147e9"},
                      RangeCase{"WaitTooLong",
                                1.0,
                                5.0,
                                3,
                                10,
                                {TSizingMeasure::PWaitOver, 0.1, 1e308},
                                TSettingsField::TargetWaitMinutes,
                                "the target's time must lie in 0 .. 1e9 minutes"},
                      RangeCase{"NegativeLimit",
                                1.0,
                                5.0,
                                3,
                                10,
                                {TSizingMeasure::W, -1.0, 0.0},
                                TSettingsField::TargetLimit,
                                "the target's limit must lie in 0 .. 1e9"},
                      RangeCase{"ShareAboveOne",
                                1.0,
                                5.0,
                                3,
                                10,
                                {TSizingMeasure::PBlock, 1.5, 0.0},
                                TSettingsField::TargetLimit,
                                "the target's limit must lie in 0 .. 1"},
                      RangeCase{"NegativeWait",
                                1.0,
                                5.0,
                                3,
                                10,
                                {TSizingMeasure::PWaitOver, 0.1, -2.0},
                                TSettingsField::TargetWaitMinutes,
                                "the target's time must lie in 0 .. 1e9 minutes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The laws' texts keep their own messages, the law named as written.
TEST(SettingsRules, ParseLawWordsTheLawsProblems) {
  // A uniform law starting at 0 has a CV of 1/sqrt(3), about 0.577; a larger one would need
  // negative times. Hence 0.6 is refused here and 0.5 accepted at the end.
  const std::pair<const char*, const char*> cases[] = {
      {"erlang:1.5", "erlang:K needs a whole K from 1 to 1000000"},
      {"lognormal:-1", "the CV of lognormal must be positive"},
      {"uniform:0.6", "the CV of uniform must be at most 1/sqrt(3) (0.57735)"},
      {"gamma:10.5", "the CV of gamma must be at most 10"}};
  for (const auto& [text, message] : cases) {
    try {
      ParseLaw(text);
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  // A law that parses must also pass the rule check on its own, so the two agree on what is valid.
  EXPECT_FALSE(LawProblem(ParseLaw("uniform:0.5"), TSettingsField::ServiceShape));
}

// A command line's law reads its CV like its other numbers, with the
// locale's separator; a saved summary's form keeps the point.
TEST(SettingsRules, ParseLawTakesTheSeparatorItIsGiven) {
  const TFormatSettings comma{U','};
  const TFormatSettings point{U'.'};
  EXPECT_EQ(ParseLaw("gamma:0,2", comma), (TLaw{TLawKind::Gamma, 0.2}));
  EXPECT_EQ(ParseLaw("gamma:0.2", point), (TLaw{TLawKind::Gamma, 0.2}));
  // Without a format the point is the separator, whatever the locale.
  EXPECT_EQ(ParseLaw("gamma:0.2"), (TLaw{TLawKind::Gamma, 0.2}));
  // K is a whole number, so the choice of separator does not affect it.
  EXPECT_EQ(ParseLaw("erlang:3", comma), (TLaw{TLawKind::Erlang, 3.0}));
  // The wrong separator must be refused, not skipped or taken as the end of the number, which
  // would turn 0.2 into 0 or 2. The last two rows have no number at all after the colon.
  const std::pair<const char*, const TFormatSettings*> refused[] = {
      {"gamma:0.2", &comma}, {"gamma:0,2", &point}, {"lognormal:x", &comma}, {"gamma:", &comma}};
  for (const auto& [text, fs] : refused) {
    try {
      ParseLaw(text, *fs);
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      // Only this part of the message is checked, so the words around it may change.
      EXPECT_NE(std::string(e.what()).find("not a number after"), std::string::npos) << e.what();
    }
  }
  // The form without a format must refuse the comma as well. The type of the exception is enough
  // here; its text is not compared.
  try {
    ParseLaw("gamma:0,2");
    ADD_FAILURE() << "a summary's law with a comma";
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace
