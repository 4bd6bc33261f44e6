// codalba-batch refuses each bad setting of the shared table as a usage
// error that names the option of the field the core finds wrong.
#include <gtest/gtest.h>

#include <string>

#include "bad_settings.h"
#include "batch_support.h"

namespace {

// Runs codalba-batch once for each row of BadSettings() and checks that it refuses the row with
// exit code 2, nothing on standard output and an error that opens with the right option. OptionOf
// turns the row's field into that option; a field without a case gives "?", which fails the prefix
// check, so a new field needs its case here.
const char* OptionOf(TSettingsField field) {
  using F = TSettingsField;
  switch (field) {
    case F::Lambda:
      return "--lambda";
    case F::MeanServiceMinutes:
      return "--service-time";
    case F::Servers:
      return "--servers";
    case F::Capacity:
      return "--capacity";
    case F::ServiceShape:
      return "--service";
    case F::ArrivalShape:
      return "--arrivals";
    case F::MeanPatienceMinutes:
      return "--patience";
    case F::Vehicles:
      return "--vehicles";
    case F::Replications:
      return "--replications";
    case F::Warmup:
      return "--warmup";
    case F::Confidence:
      return "--confidence";
    case F::FirstReplication:
      return "--first-replication";
    case F::MaxReplications:
      return "--max-replications";
    case F::Precision:
      return "--precision";
    default:
      return "?";
  }
}

class BatchBadSetting : public ::testing::TestWithParam<BadSetting> {
 protected:
  void SetUp() override { ASSERT_FALSE(BatchProgram().isEmpty()) << "CODALBA_BATCH names the program"; }
};

TEST_P(BatchBadSetting, IsAUsageErrorNamingTheField) {
  const BatchOutcome outcome = RunBatch(BadStationArguments(GetParam()));
  EXPECT_FALSE(outcome.crashed);
  EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
  const std::string start = std::string("codalba-batch: ") + OptionOf(GetParam().field);
  EXPECT_EQ(outcome.err.rfind(start, 0), 0U) << outcome.err;
  // The option itself, not one that starts the same ("--replications" in "--max-replications").
  const char after = outcome.err.size() > start.size() ? outcome.err[start.size()] : '\0';
  // A '-' here would mean a longer option: for ServiceShape the prefix ends in "--service", and a
  // message about "--service-time" would pass the check above. A message that stops right after
  // the option gives '\0' and fails too.
  EXPECT_TRUE(after == ' ' || after == ':') << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, BatchBadSetting, ::testing::ValuesIn(BadSettings()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
