// The run session: which run counts as the last completed one, who hears of
// it, and the run's inputs read as the window reads them.
#include "core/run/RunSession.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors/Exceptions.h"
#include "core/text/NumberText.h"

namespace {

// Gives each test its own session and a comma as decimal separator. FormatSettings is shared by
// the whole program, so it is saved before the change and put back afterwards; otherwise tests run
// later in the same process would read numbers with the comma.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = FormatSettings;
    FormatSettings = TFormatSettings{U','};
  }
  void TearDown() override { FormatSettings = m_saved; }

  TRunSession session;

 private:
  TFormatSettings m_saved;
};

// Only the seed differs between records, so a seed found later tells which run was kept.
TRunRecord Record(std::uint64_t seed) { return {15.0, 2.0, 100, seed}; }

TEST_F(Session, OnlyARunWithNoneStartedAfterItIsRecordedAndTold) {
  std::vector<std::uint64_t> told;
  const auto subscription = session.Subscribe([&](const TRunRecord& run) { told.push_back(run.Seed); });
  EXPECT_FALSE(session.LastCompleted().has_value());

  const std::uint64_t outer = session.BeginRun();
  const std::uint64_t inner = session.BeginRun();  // a run inside the first one's event handling
  // The inner run was begun last, so it is the one recorded. The outer run ends later but has an
  // older number, so it neither replaces seed 2 nor reaches the subscriber.
  session.CompleteRun(inner, Record(2));
  session.CompleteRun(outer, Record(1));  // reseeded by the inner run: cannot be repeated
  ASSERT_TRUE(session.LastCompleted().has_value());
  EXPECT_EQ(session.LastCompleted()->Seed, 2U);
  EXPECT_EQ(told, (std::vector<std::uint64_t>{2}));

  session.CompleteRun(session.BeginRun(), Record(3));
  EXPECT_EQ(session.LastCompleted()->Seed, 3U);
  EXPECT_EQ(told, (std::vector<std::uint64_t>{2, 3}));
}

TEST_F(Session, SubscribersAreToldInOrderUntilTheyDropTheirSubscription) {
  std::vector<std::string> told;
  // Held in an optional so that reset() can end this subscription halfway through the test.
  std::optional<TRunSession::TSubscription> first(
      session.Subscribe([&](const TRunRecord&) { told.emplace_back("first"); }));
  TRunSession::TSubscription second = session.Subscribe([&](const TRunRecord&) { told.emplace_back("second"); });
  session.CompleteRun(session.BeginRun(), Record(1));
  EXPECT_EQ(told, (std::vector<std::string>{"first", "second"}));

  first.reset();
  // Moving hands the registration over without ending or doubling it: the next run adds exactly
  // one more "second".
  TRunSession::TSubscription moved = std::move(second);
  session.CompleteRun(session.BeginRun(), Record(2));
  EXPECT_EQ(told, (std::vector<std::string>{"first", "second", "second"}));
}

TEST(SessionLifetime, ASubscriptionMayOutliveItsSession) {
  int told = 0;
  // Declared outside the block so that it is destroyed after the session it came from.
  TRunSession::TSubscription subscription;
  {
    TRunSession session;
    subscription = session.Subscribe([&](const TRunRecord&) { ++told; });
    session.CompleteRun(session.BeginRun(), Record(1));
  }
  EXPECT_EQ(told, 1);
}  // dropped here, after the session: nothing to do, nothing to crash

TEST_F(Session, InputsAreReadAsTheWindowReadsThemAndTheFirstBadOneIsReported) {
  // With the comma set by the fixture "12,5" is 12.5, and "$10" is hexadecimal, hence 16.
  const TRunInputs inputs = TRunSession::ReadInputs({"12,5", "2", "$10"});
  EXPECT_EQ(inputs.Lambda, 12.5);
  EXPECT_EQ(inputs.MeanServiceMinutes, 2.0);
  EXPECT_EQ(inputs.Vehicles, 16);

  struct Case {
    TRunInputTexts texts;
    const char* message;
  };
  // Each case mends the field the one before it failed on, so the reported error moves from the
  // first field to the third. "1.5" is refused because the point is not the separator here.
  for (const Case& c : {Case{{"1.5", "due", "x"}, "'1.5' is not a valid floating point value"},
                        Case{{"15", "due", "x"}, "'due' is not a valid floating point value"},
                        Case{{"15", "2", "1,5"}, "'1,5' is not a valid integer value"}}) {
    try {
      TRunSession::ReadInputs(c.texts);
      ADD_FAILURE() << "accepted " << c.texts.Lambda << " " << c.texts.ServiceTime << " " << c.texts.Vehicles;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
