// The settings rules as data: the field and rule each bad setting breaks,
// and the English the core's exceptions keep giving for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bad_settings_core.h"
#include "core/station/ModelRules.h"
#include "core/studies/StudyRules.h"

namespace {

class BadStationSetting : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadStationSetting, IsTheFirstProblemAndTheRunThrowsItsEnglish) {
  const BadStudy s = ApplyBadSetting(GetParam().options);
  const TSettingsProblems problems = StationOutputProblems(s.study, s.output);
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems.front().Field, GetParam().field);
  try {
    RunStationOutput(s.study, s.output);
    ADD_FAILURE() << "ran";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(e.what(), SettingsProblemText(problems.front()));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, BadStationSetting, ::testing::ValuesIn(BadSettings()),
                         [](const auto& info) { return std::string(info.param.name); });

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
  sizing.Target = {TSizingMeasure::PWaitOver, 0.1, 5.0};
  EXPECT_TRUE(SizingProblems(sizing).empty());
}

// The rule and its bounds, which the front ends word.
TEST(SettingsRules, ProblemsCarryTheirBounds) {
  using F = TSettingsField;
  using R = TSettingsRule;
  BadStudy s = ApplyBadSetting({{"--capacity", "1"}});
  EXPECT_EQ(StationModelProblems(s.study.Model).front(),
            (TSettingsProblem{F::Capacity, R::AtLeast, 2.0, 0.0, F::Servers}));
  s = ApplyBadSetting({{"--warmup", "100"}});
  EXPECT_EQ(StationStudyProblems(s.study).front(), (TSettingsProblem{F::Warmup, R::InRange, 0.0, 99.0, F::Vehicles}));
  s = ApplyBadSetting({{"--max-replications", "5"}, {"--precision", "0.1"}, {"--replications", "8"}});
  EXPECT_EQ(StationOutputProblems(s.study, s.output).front(),
            (TSettingsProblem{F::MaxReplications, R::AtLeast, 8.0, 0.0, F::Replications}));
  // With an automatic warm-up only the run knows K: the vehicles alone count.
  s = ApplyBadSetting({{"--warmup", "90"}, {"--method", "batch-means"}});
  s.output.AutoWarmup = true;
  EXPECT_TRUE(StationOutputProblems(s.study, s.output).empty());
}

// Every problem of several, in the order the forms show the fields.
TEST(SettingsRules, AllProblemsInTheFormsOrder) {
  using F = TSettingsField;
  BadStudy s = ApplyBadSetting({{"--servers", "0"}, {"--patience", "-1"}, {"--vehicles", "0"}, {"--confidence", "2"}});
  std::vector<F> fields;
  for (const TSettingsProblem& p : StationStudyProblems(s.study)) fields.push_back(p.Field);
  EXPECT_EQ(fields, (std::vector<F>{F::Servers, F::MeanPatienceMinutes, F::Vehicles, F::Warmup, F::Confidence}));
}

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
  for (const TSettingsProblem& p : SizingProblems(sizing)) problems.push_back(p);
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_EQ(problems.front().Field, c.field);
  try {
    CheckSweep(sweep);
    CheckSizing(sizing);
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), c.english);
  }
}

const TSizingTarget kTarget{TSizingMeasure::Wq, 1.0, 0.0};

INSTANTIATE_TEST_SUITE_P(
    Rows, BadRange,
    ::testing::Values(RangeCase{"FromZero", 0.0, 5.0, 3, 10, kTarget, TSettingsField::SweepFrom,
                                "the arrival rates of the range must be positive"},
                      RangeCase{"ToNotFinite", 1.0, INFINITY, 3, 10, kTarget, TSettingsField::SweepTo,
                                "the arrival rates of the range must be positive"},
                      RangeCase{"NoPoints", 1.0, 5.0, 0, 10, kTarget, TSettingsField::SweepPoints,
                                "the range needs at least 1 point"},
                      RangeCase{"NoServersToTry", 1.0, 5.0, 3, 0, kTarget, TSettingsField::MaxServers,
                                "the most servers to try must be at least 1"},
                      RangeCase{"NegativeLimit",
                                1.0,
                                5.0,
                                3,
                                10,
                                {TSizingMeasure::W, -1.0, 0.0},
                                TSettingsField::TargetLimit,
                                "the target's limit must not be negative"},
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
                                "the target's time must not be negative"}),
    [](const auto& info) { return std::string(info.param.name); });

// The laws' texts keep their own messages, the law named as written.
TEST(SettingsRules, ParseLawWordsTheLawsProblems) {
  const std::pair<const char*, const char*> cases[] = {
      {"erlang:1.5", "erlang:K needs a whole K from 1 to 1000000"},
      {"lognormal:-1", "the CV of lognormal must be positive"},
      {"uniform:0.6", "the CV of uniform must be at most 1/sqrt(3) (0.57735)"}};
  for (const auto& [text, message] : cases) {
    try {
      ParseLaw(text);
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  EXPECT_FALSE(LawProblem(ParseLaw("uniform:0.5"), TSettingsField::ServiceShape));
}

}  // namespace
