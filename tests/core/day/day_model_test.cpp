// A day's model: its rules, the clock and the profile file.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/day/DayModel.h"

namespace {

// Holds a day's model to its rules: a valid two-period day must pass CheckDayModel, and the same
// day with something broken must be refused with a message naming the rule. Clock texts are turned
// into minutes and back, and tab-separated profiles go through ParseDayProfile into periods and
// out again through DayProfileText. Refusals are table-driven, and a row that is accepted is
// reported without stopping the rows after it. The valid day built here runs from 07:00 to 08:00
// with 3 booths and to 09:00 with 2. The last test joins the parts: a profile read from disk must
// give a model that passes.
TDayModel TwoPeriods() {
  TDayModel m;
  m.Periods = {{420.0, 480.0, 120.0, 3}, {480.0, 540.0, 60.0, 2}};
  m.MeanServiceMinutes = 1.0;
  return m;
}

struct TModelCase {
  const char* Name;
  // A plain function pointer: the lambdas in the table convert to it only while they capture
  // nothing.
  void (*Break)(TDayModel&);
  const char* Says;  // a part of the message
};

TEST(DayModel, EachRuleIsNamed) {
  const TModelCase cases[] = {
      {"no periods", [](TDayModel& m) { m.Periods.clear(); }, "at least one period"},
      {"gap", [](TDayModel& m) { m.Periods[1].StartMinutes = 490.0; }, "follow one another"},
      {"backwards", [](TDayModel& m) { m.Periods[0].EndMinutes = 400.0; }, "end must come after"},
      {"past midnight", [](TDayModel& m) { m.Periods[1].EndMinutes = 1500.0; }, "00:00 .. 24:00"},
      {"negative rate", [](TDayModel& m) { m.Periods[0].Lambda = -1.0; }, "λ must be 0 or lie in"},
      {"rate too small", [](TDayModel& m) { m.Periods[0].Lambda = 1e-9; }, "λ must be 0 or lie in"},
      {"no booth with arrivals", [](TDayModel& m) { m.Periods[1].Servers = 0; }, "needs at least 1 booth"},
      {"negative booths", [](TDayModel& m) { m.Periods[1].Servers = -1; }, "booths must lie in"},
      {"service", [](TDayModel& m) { m.MeanServiceMinutes = 0.0; }, "mean service time"},
      {"law",
       [](TDayModel& m) {
         m.Service = {TLawKind::Gamma, 20.0};
       },
       "service"},
      {"patience", [](TDayModel& m) { m.MeanPatienceMinutes = 0.0; }, "mean patience"},
      {"room zero", [](TDayModel& m) { m.Capacity = 0; }, "at least 1 vehicle"},
      {"room below booths", [](TDayModel& m) { m.Capacity = 2; }, "most booths open (3)"},
      {"initial negative", [](TDayModel& m) { m.InitialVehicles = -1; }, "at least 0"},
      {"initial beyond room",
       [](TDayModel& m) {
         // A room of 5 passes the rule on 3 open booths, so only the sixth vehicle can be refused.
         m.Capacity = 5;
         m.InitialVehicles = 6;
       },
       "fit in the room"},
      {"initial too many", [](TDayModel& m) { m.InitialVehicles = kMostInitialVehicles + 1; }, "at most"},
      {"nobody serves",
       [](TDayModel& m) {
         // A closed period without arrivals is allowed by itself; the two vehicles waiting with no
         // booth all day cause the refusal.
         m.Periods = {{0.0, 60.0, 0.0, 0}};
         m.InitialVehicles = 2;
       },
       "needs at least one period with a booth"},
  };
  // The unbroken day has to pass first, or a refusal below could come from something other than
  // the case's own change.
  EXPECT_NO_THROW(CheckDayModel(TwoPeriods()));
  for (const TModelCase& c : cases) {
    // A fresh copy each time, so one case's damage does not reach the next.
    TDayModel m = TwoPeriods();
    c.Break(m);
    try {
      CheckDayModel(m);
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Name << ": " << e.what();
    }
  }
  // What the rules allow: a closed period without arrivals, a room of one
  // with one booth, vehicles left waiting when the day just stops.
  TDayModel ok = TwoPeriods();
  ok.Periods.push_back({540.0, 600.0, 0.0, 0});
  // Both values sit on their limits: 3 places for the 3 booths of the first period, and 3 vehicles
  // that fill them.
  ok.Capacity = 3;
  ok.InitialVehicles = 3;
  EXPECT_NO_THROW(CheckDayModel(ok));
  ok.Periods = {{0.0, 60.0, 0.0, 0}};
  ok.InitialVehicles = 1;
  // This is what makes the day valid: the "nobody serves" case above has the same closed period
  // and is refused.
  ok.ServeAfterEnd = false;
  EXPECT_NO_THROW(CheckDayModel(ok));
}

TEST(DayModel, ClockReadsAndWrites) {
  // Minutes count from midnight, so 07:30 is 7 * 60 + 30 = 450. The hour may have one digit,
  // spaces around the text are ignored, and 24:00 is allowed as the end of a day.
  const std::pair<const char*, double> good[] = {
      {"00:00", 0.0}, {"07:30", 450.0}, {"7:05", 425.0}, {" 23:59 ", 1439.0}, {"24:00", 1440.0}};
  for (const auto& [text, minutes] : good) EXPECT_EQ(ParseClock(text), minutes) << text;
  // Minutes need two digits and stay below 60, nothing may follow them, and 24:00 is the last time
  // accepted.
  for (const char* bad : {"", "24:01", "25:00", "12:60", "12:5", "123:00", "ab:cd", "12.30", "-1:00", "12:00x"}) {
    EXPECT_THROW(ParseClock(bad), std::invalid_argument) << bad;
  }
  EXPECT_EQ(ClockText(0.0), "00:00");
  // Rounded to the nearest minute, not cut: 450.4 goes down to 450 and 449.6 goes up to it.
  EXPECT_EQ(ClockText(450.4), "07:30");
  EXPECT_EQ(ClockText(449.6), "07:30");
  EXPECT_EQ(ClockText(1440.0), "24:00");
}

TEST(DayProfile, ReadsPeriods) {
  const TFormatSettings dot;
  const TFormatSettings comma{U','};
  // CRLF, blank lines, a last line without its end; the last period as long
  // as the one before.
  const auto p =
      ParseDayProfile("inizio\tlambda\tserventi\r\n07:00\t120,5\t3\r\n\r\n07:30\t0\t0\r\n08:30\t60\t2", comma);
  // The file gives only starts, so each period ends where the next begins: 07:00 to 07:30 is 420
  // to 450. The last one, from 08:30, takes the 60 minutes of the one before and ends at 570.
  const std::vector<TDayPeriod> expected = {{420.0, 450.0, 120.5, 3}, {450.0, 510.0, 0.0, 0}, {510.0, 570.0, 60.0, 2}};
  EXPECT_EQ(p, expected);
  // One period lasts an hour; a day end replaces the default; none runs past midnight.
  EXPECT_EQ(ParseDayProfile("inizio\tlambda\tserventi\n10:00\t5\t1\n", dot),
            (std::vector<TDayPeriod>{{600.0, 660.0, 5.0, 1}}));
  // The third argument is the day's end in minutes: 615 is 10:15, which cuts the default hour to a
  // quarter.
  EXPECT_EQ(ParseDayProfile("inizio\tlambda\tserventi\n10:00\t5\t1\n", dot, 615.0),
            (std::vector<TDayPeriod>{{600.0, 615.0, 5.0, 1}}));
  // The period before lasts 90 minutes, so the last would run from 1410 to 1500; it is held at
  // 1440.
  EXPECT_EQ(ParseDayProfile("inizio\tlambda\tserventi\n22:00\t5\t1\n23:30\t5\t1\n", dot).back().EndMinutes, 1440.0);
  // Written and read back, in either locale.
  for (const TFormatSettings& fs : {dot, comma}) EXPECT_EQ(ParseDayProfile(DayProfileText(p, fs), fs, 570.0), p);
  // The written form is regular whatever was read: plain line feeds, no blank lines, and a last
  // line that is ended. End times are not in it.
  EXPECT_EQ(DayProfileText(p, comma), "inizio\tlambda\tserventi\n07:00\t120,5\t3\n07:30\t0\t0\n08:30\t60\t2\n");
}

struct TBadProfile {
  const char* Name;
  // A leading ~ stands for the correct header line and is replaced before parsing.
  const char* Text;
  std::int64_t Line;
  // The column's name as the header spells it, or empty when the refusal is not about one field.
  const char* Field;
  const char* Says;
};

TEST(DayProfile, RefusalsNameLineAndField) {
  const char* h = "inizio\tlambda\tserventi\n";
  const TBadProfile cases[] = {
      {"empty", "", 0, "", "empty"},
      {"blank only", "\n\r\n", 0, "", "empty"},
      {"header only", "inizio\tlambda\tserventi\n", 0, "", "no period"},
      {"wrong header", "start\tlambda\tservers\n07:00\t1\t1\n", 1, "", "header"},
      {"two fields", "~07:00\t1\n", 2, "", "found 2"},
      {"bad time", "~7h\t1\t1\n", 2, "inizio", "line 2, inizio: '7h'"},
      {"not after", "~08:00\t1\t1\n07:30\t1\t1\n", 3, "inizio", "line 3, inizio: 07:30 is not after 08:00"},
      {"equal times", "~08:00\t1\t1\n08:00\t1\t1\n", 3, "inizio", "not after"},
      {"start at midnight", "~24:00\t1\t1\n", 2, "inizio", "24:00"},
      {"bad rate", "~07:00\t1.5\t1\n", 2, "lambda", "line 2, lambda: '1.5' is not a number"},
      {"negative rate", "~07:00\t-3\t1\n", 2, "lambda", "negative"},
      {"fraction of booth", "~07:00\t1\t1,5\n", 2, "serventi", "whole number"},
      {"negative booths", "~07:00\t1\t-1\n", 2, "serventi", "fewer than 0"},
      {"closed with arrivals", "~07:00\t0\t0\n08:00\t5\t0\n", 3, "serventi", "needs a booth"},
  };
  // With the comma as decimal sign, "1.5" is a bad number while "1,5" is a number that fails only
  // as a count of booths.
  const TFormatSettings comma{U','};
  for (const TBadProfile& c : cases) {
    std::string text = c.Text;
    if (text.starts_with('~')) text = h + text.substr(1);
    try {
      ParseDayProfile(text, comma);
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const TDayProfileError& e) {
      EXPECT_EQ(e.Line, c.Line) << c.Name;
      EXPECT_EQ(e.Field, c.Field) << c.Name;
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << c.Name << ": " << e.what();
    }
  }
  // A day end not after the last start.
  try {
    // 420 is 07:00 itself, which would leave the only period without length.
    ParseDayProfile(std::string(h) + "07:00\t1\t1\n", comma, 420.0);
    ADD_FAILURE() << "day end accepted";
  } catch (const TDayProfileError& e) {
    // The day's end is an argument, not part of the text, so no line is named.
    EXPECT_EQ(e.Line, 0);
    EXPECT_NE(std::string(e.what()).find("07:00"), std::string::npos) << e.what();
  }
}

TEST(DayProfile, ExampleFileIsAWholeDay) {
  // Binary mode hands the parser the bytes as stored, line ends included.
  std::ifstream file(std::string(CODALBA_SOURCE_DIR) + "/data/casello-feriale.tsv", std::ios::binary);
  ASSERT_TRUE(file) << "data/casello-feriale.tsv";
  std::stringstream text;
  text << file.rdbuf();
  TDayModel m;
  m.Periods = ParseDayProfile(text.str(), TFormatSettings{});
  // A profile holds only starts, rates and booths; the service time has to be set apart, and
  // CheckDayModel refuses 0.
  m.MeanServiceMinutes = 1.0;
  // Fatal on a mismatch, so the start and end are not asked of a model with the wrong periods.
  ASSERT_EQ(m.Periods.size(), 24U);
  EXPECT_EQ(m.StartMinutes(), 0.0);
  EXPECT_EQ(m.EndMinutes(), 1440.0);
  EXPECT_NO_THROW(CheckDayModel(m));
}

}  // namespace
