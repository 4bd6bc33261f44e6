// codalba-batch --profile: a day of traffic, its summaries and --staff.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "file_test_support.h"
#include "generated_locales.h"

namespace {

// Runs codalba-batch on a small day profile and checks its exit code, its error text and the JSON
// or TSV it prints. A shared fixture writes the profile into a temporary folder and builds the
// common command line; the tests add options to it, run it and read the result. Two parameterised
// suites go through refused options and bad profiles, where exit 2 and an empty output are
// expected. The other tests hold the figures against queueing theory, or one run against another,
// and count on the seed and number of days fixed in the common command line.
const std::string kUsageHint = "Try 'codalba-batch --help' for more information.\n";
const char* const kMeasures[] = {"arrivals",  "W", "Wq", "P_wait", "P_block",
                                 "P_abandon", "L", "Lq", "Lq_max", "P_wait_over"};
// The JSON must carry these nine for each of the ten measures, and the TSV must have one column
// for each pair, so a name added to either list also changes the 5 + 10 * 9 = 95 columns expected
// below.
const char* const kMeasureFields[] = {"mean",        "half_width", "lower",      "upper",          "theory",
                                      "theory_kind", "inside",     "stationary", "stationary_kind"};

// Three hours: calm with two booths (ρ = 0.5), a rush beyond three
// booths (ρ = 1.11, no steady state) and a quiet end.
const std::string kProfile = "inizio\tlambda\tserventi\n06:00\t30\t2\n07:00\t100\t3\n08:00\t20\t3\n";
// Passed as --replications and also the divisor in the arrivals' standard errors, so the
// tolerances follow when it changes.
constexpr int kDays = 20;

// Takes base by value and appends to that copy, so a shared constant such as kStation can be
// extended again and again.
std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Text that does not parse gives an empty object rather than an error: later lookups then yield
// missing members and default values, and the checks on them fail.
QJsonObject Json(const std::string& out) { return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object(); }

// Keeps empty parts, because blank lines and empty cells count here. getline yields nothing after
// a final separator, so the last empty part is added by hand: "a\tb\t" gives "a", "b" and "". An
// empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  if (!text.empty() && text.back() == by) parts.emplace_back();
  return parts;
}

// Base of the suites here: it owns the good profile day.tsv and the command that runs it. A suite
// that needs another file writes it next to this one.
class BatchDay : public TempFolderTest {
 protected:
  // The base's set-up has to come before the profile is written under At(). A failed ASSERT here
  // makes GoogleTest skip the test body, so no test tries to run a program that was not named.
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_FALSE(BatchProgram().isEmpty()) << "CODALBA_BATCH names the program";
    WriteBytes(At("day.tsv"), kProfile);
  }
  // The extra options go after the fixed ones. --day-end closes the last period at 09:00, which
  // makes all three periods one hour long; later checks use that to treat a rate per hour as a
  // count and a number of booths as booth-hours.
  std::vector<std::string> Day(const std::vector<std::string>& more = {}) const {
    return With({"--profile", At("day.tsv"), "--day-end", "09:00", "--service-time", "2", "--replications",
                 std::to_string(kDays), "--seed", "11", "--threads", "2"},
                more);
  }
};

// Refusals that need no profile read: what a day cannot be given, the day's
// options without a day, and a file that is not there.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;  // after --profile day.tsv --service-time 2, unless Alone
  // The message's full text without the "codalba-batch: " in front and the newline after it, which
  // the test adds.
  const char* message;
  // When true, arguments is the whole command line, for cases that must run without the good
  // profile or name another one.
  bool alone = false;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the object's raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
class BatchDayUsage : public BatchDay, public ::testing::WithParamInterface<UsageCase> {};

// Compares the whole of standard error, so an extra warning or a second complaint fails the case
// as surely as a wrong message would.
TEST_P(BatchDayUsage, ExitTwoWithTheOptionNamed) {
  const UsageCase& c = GetParam();
  const std::vector<std::string> arguments =
      c.alone ? c.arguments : With({"--profile", At("day.tsv"), "--service-time", "2"}, c.arguments);
  const BatchOutcome outcome = RunBatch(arguments);
  // Checked apart from the exit code, so that a crash is reported as one and not just as a wrong
  // number.
  EXPECT_FALSE(outcome.crashed);
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err, "codalba-batch: " + std::string(c.message) + "\n" + kUsageHint);
  EXPECT_EQ(outcome.out, "");
}

// Complete without a profile, so that in the cases built on it the day's option is the one thing
// left to refuse.
const std::vector<std::string> kStation = {"--lambda", "5", "--service-time", "2", "--vehicles", "100"};

// The first ten cases add one unsuitable option to a good day; the last five set alone and give
// their own command line. GoogleTest wants the names the lambda returns to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchDayUsage,
    ::testing::Values(
        UsageCase{
            "WithLambda", {"--lambda", "5"}, "--profile sets the arrival rates and the booths: not with --lambda."},
        UsageCase{
            "WithServers", {"--servers", "2"}, "--profile sets the arrival rates and the booths: not with --servers."},
        UsageCase{"WithVehicles",
                  {"--vehicles", "100"},
                  "--profile: a day decides its own vehicles, from its start: not with --vehicles."},
        UsageCase{"WithWarmup",
                  {"--warmup", "10"},
                  "--profile: a day decides its own vehicles, from its start: not with --warmup."},
        UsageCase{"WithSweep", {"--sweep-lambda", "1:2:3"}, "--profile: not with --sweep-lambda."},
        UsageCase{"WithSizing", {"--size-servers", "Wq<=1"}, "--profile: not with --size-servers."},
        UsageCase{"WithPrecision", {"--precision", "5%"}, "--profile: not with --precision."},
        UsageCase{"WithBatchMeans", {"--method", "batch-means"}, "--profile: not with --method."},
        UsageCase{"WithArrivalsLaw", {"--arrivals", "det"}, "--profile: not with --arrivals."},
        UsageCase{"WithThousandths",
                  {"--draws", "thousandths"},
                  "--profile runs the station engine: not with --draws thousandths."},
        UsageCase{"StaffWithoutProfile", With(kStation, {"--staff", "Wq<=1"}), "--staff goes with --profile.", true},
        UsageCase{"DayEndWithoutProfile", With(kStation, {"--day-end", "10:00"}), "--day-end goes with --profile.",
                  true},
        UsageCase{"InitialWithoutProfile", With(kStation, {"--initial", "3"}), "--initial goes with --profile.", true},
        UsageCase{"MergeWithProfile",
                  {"--merge", "--profile", "day.tsv", "part.json"},
                  "--merge takes the study from its parts: not with --profile.",
                  true},
        UsageCase{"UnreadableProfile",
                  {"--profile", "/nonexistent/day.tsv", "--service-time", "2"},
                  "--profile: /nonexistent/day.tsv cannot be read.",
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad profile, --day-end or --staff: exit 2, and a message that names the
// file with the line and field at fault (the reader's own words after).
struct BadDayCase {
  const char* name;
  // Written to bad.tsv byte for byte, header included, so a case can spoil the header as well as a
  // row.
  std::string profile;
  // Added after --service-time and --seed, for cases where the fault lies in an option and the
  // profile itself is good.
  std::vector<std::string> more;
  std::string where;  // what the message starts with after "codalba-batch: "; FILE is the profile's path
};
void PrintTo(const BadDayCase& c, std::ostream* os) { *os << c.name; }
class BatchBadDay : public BatchDay, public ::testing::WithParamInterface<BadDayCase> {};

// Writes the case's profile, runs it and compares just the start of the message, since the
// explanation that follows the field's name is the reader's own. Cases whose expected text ends in
// a newline pin the whole first line.
TEST_P(BatchBadDay, ExitTwoNamingLineAndField) {
  const BadDayCase& c = GetParam();
  WriteBytes(At("bad.tsv"), c.profile);
  const BatchOutcome outcome =
      RunBatch(With({"--profile", At("bad.tsv"), "--service-time", "2", "--seed", "1"}, c.more));
  EXPECT_FALSE(outcome.crashed);
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.out, "");
  std::string where = c.where;
  if (const std::size_t at = where.find("FILE"); at != std::string::npos) where.replace(at, 4, At("bad.tsv"));
  // rfind with position 0 can match only at the very start, which makes this a "starts with" test.
  EXPECT_EQ(outcome.err.rfind("codalba-batch: " + where, 0), 0U) << outcome.err;
  EXPECT_NE(outcome.err.find(kUsageHint), std::string::npos);
  // The line is named once, whoever words it.
  const std::regex lineNumber("line [0-9]");
  EXPECT_LE(
      std::distance(std::sregex_iterator(outcome.err.begin(), outcome.err.end(), lineNumber), std::sregex_iterator()),
      1)
      << outcome.err;
}

const std::string kHeader = "inizio\tlambda\tserventi\n";

INSTANTIATE_TEST_SUITE_P(
    Profiles, BatchBadDay,
    ::testing::Values(
        BadDayCase{"Empty", "", {}, "--profile: FILE: "},
        BadDayCase{"WrongHeader", "start\tlambda\tserventi\n06:00\t30\t2\n", {}, "--profile: FILE: line 1"},
        BadDayCase{
            "TimesNotIncreasing", kHeader + "07:00\t30\t2\n06:00\t40\t2\n", {}, "--profile: FILE: line 3, inizio: "},
        BadDayCase{"SameStartTwice", kHeader + "07:00\t30\t2\n07:00\t40\t2\n", {}, "--profile: FILE: line 3, inizio: "},
        BadDayCase{"NotATime", kHeader + "06:00\t30\t2\n7h00\t40\t2\n", {}, "--profile: FILE: line 3, inizio: "},
        BadDayCase{"NegativeLambda", kHeader + "06:00\t-1\t2\n", {}, "--profile: FILE: line 2, lambda: "},
        BadDayCase{
            "LambdaNotANumber", kHeader + "06:00\t30\t2\n07:00\tmany\t2\n", {}, "--profile: FILE: line 3, lambda: "},
        BadDayCase{"NoBoothsWithArrivals",
                   kHeader + "06:00\t30\t2\n07:00\t10\t0\n",
                   {},
                   "--profile: FILE: line 3, serventi: "},
        BadDayCase{"BoothsNotWhole", kHeader + "06:00\t30\t1.5\n", {}, "--profile: FILE: line 2, serventi: "},
        BadDayCase{"DayEndNotATime", kHeader + "06:00\t30\t2\n", {"--day-end", "25:00"}, "--day-end: "},
        BadDayCase{"DayEndWithoutMinutes", kHeader + "06:00\t30\t2\n", {"--day-end", "9"}, "--day-end: "},
        BadDayCase{"DayEndBeforeLastStart",
                   kHeader + "06:00\t30\t2\n08:00\t30\t2\n",
                   {"--day-end", "07:30"},
                   "--profile: FILE"},
        BadDayCase{"StaffWithoutLimit", kHeader + "06:00\t30\t2\n", {"--staff", "Wq"}, "--staff: "},
        BadDayCase{"StaffStationOnly", kHeader + "06:00\t30\t2\n", {"--staff", "rho<=0.8"}, "--staff: "},
        BadDayCase{"StaffUnknown", kHeader + "06:00\t30\t2\n", {"--staff", "Lq_max<=3"}, "--staff: "},
        BadDayCase{"MaxServersWithoutStaff",
                   kHeader + "06:00\t30\t2\n",
                   {"--max-servers", "5"},
                   "--max-servers goes with --staff.\n"},
        BadDayCase{
            "NegativeInitial", kHeader + "06:00\t30\t2\n", {"--initial", "-1"}, "--initial must not be negative.\n"},
        BadDayCase{"InitialBeyondRoom",
                   kHeader + "06:00\t30\t2\n",
                   {"--initial", "5", "--capacity", "4"},
                   "--initial must be at most --capacity (4).\n"},
        BadDayCase{"CapacityBelowBooths",
                   kHeader + "06:00\t30\t2\n07:00\t30\t4\n",
                   {"--capacity", "3"},
                   "--capacity must be at least the profile's most booths (4).\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The JSON's shape, and what a day's values must then be: a period's
// arrivals are Poisson with mean λ·hours, so the mean over the days lies
// within four standard errors of it; the calm hour's stationary Wq is
// Erlang C's for M/M/2 at a = 1, 2/3 min.
TEST_F(BatchDay, JsonHasEveryPeriodWithItsMeasuresAndTheDay) {
  const BatchOutcome outcome = RunBatch(Day({"--format", "json"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const QJsonObject document = Json(outcome.out);
  EXPECT_EQ(document[QLatin1String("settings")].toObject()[QLatin1String("profile")].toString().toStdString(),
            At("day.tsv"));
  EXPECT_FALSE(document[QLatin1String("theory_method")].toString().isEmpty());
  const QJsonArray periods = document[QLatin1String("periods")].toArray();
  ASSERT_EQ(periods.size(), 3);
  // One more entry than there are periods: entry p is the start of period p and entry p + 1 its
  // end, so the periods must join without gaps.
  const char* starts[] = {"06:00", "07:00", "08:00", "09:00"};
  const double lambdas[] = {30, 100, 20};
  const std::set<QString> kinds = {QStringLiteral("exact"), QStringLiteral("approximation"), QStringLiteral("none")};
  // Below any possible mean wait, so the first period takes its place even if nobody waited there.
  double worstWq = -1.0;
  QString worstStart;
  for (int p = 0; p < 3; ++p) {
    const QJsonObject period = periods[p].toObject();
    EXPECT_EQ(period[QLatin1String("start")].toString(), QLatin1String(starts[p]));
    EXPECT_EQ(period[QLatin1String("end")].toString(), QLatin1String(starts[p + 1]));
    EXPECT_EQ(period[QLatin1String("lambda")].toDouble(), lambdas[p]);
    const QJsonObject measures = period[QLatin1String("measures")].toObject();
    // Together with the loop over the ten names this leaves no room for a measure that is not in
    // the list.
    EXPECT_EQ(measures.size(), 10);
    for (const char* name : kMeasures) {
      const QJsonObject m = measures[QLatin1String(name)].toObject();
      // contains() is also true for a null value: a field with nothing to report has to be present
      // as null, not left out.
      for (const char* field : kMeasureFields) EXPECT_TRUE(m.contains(QLatin1String(field))) << name << " " << field;
      EXPECT_TRUE(kinds.count(m[QLatin1String("theory_kind")].toString())) << name;
      EXPECT_TRUE(kinds.count(m[QLatin1String("stationary_kind")].toString())) << name;
    }
    const QJsonObject arrivals = measures[QLatin1String("arrivals")].toObject();
    // A Poisson count has variance λ, and the mean of kDays of them λ / kDays. For the rush that
    // is sqrt(100 / 20) = 2.24, so its mean may lie about 8.9 either side of 100.
    const double standardError = std::sqrt(lambdas[p] / kDays);
    EXPECT_NEAR(arrivals[QLatin1String("mean")].toDouble(), lambdas[p], 4 * standardError) << starts[p];
    EXPECT_NEAR(arrivals[QLatin1String("theory")].toDouble(), lambdas[p], 1e-6);
    // Exponential service: the transient theory is exact.
    const QJsonObject wq = measures[QLatin1String("Wq")].toObject();
    EXPECT_EQ(wq[QLatin1String("theory_kind")].toString(), QLatin1String("exact")) << starts[p];
    EXPECT_EQ(measures[QLatin1String("Lq_max")].toObject()[QLatin1String("theory_kind")].toString(),
              QLatin1String("none"));
    // Finds the period with the longest mean wait, to be compared with the program's worst_period.
    // The strict comparison keeps the earlier period on a tie.
    if (wq[QLatin1String("mean")].toDouble() > worstWq) {
      worstWq = wq[QLatin1String("mean")].toDouble();
      worstStart = period[QLatin1String("start")].toString();
    }
  }
  const QJsonObject calmWq =
      periods[0].toObject()[QLatin1String("measures")].toObject()[QLatin1String("Wq")].toObject();
  // Marked as an approximation even with exponential service, where the transient theory beside it
  // is exact.
  EXPECT_EQ(calmWq[QLatin1String("stationary_kind")].toString(), QLatin1String("approximation"));
  // With a = 30 / 60 * 2 = 1 and two booths, Erlang C gives a probability of waiting of 1/3; the
  // mean wait is then 1/3 * 2 / (2 - 1) = 2/3 min.
  EXPECT_NEAR(calmWq[QLatin1String("stationary")].toDouble(), 2.0 / 3.0, 1e-9);
  const QJsonObject rushWq =
      periods[1].toObject()[QLatin1String("measures")].toObject()[QLatin1String("Wq")].toObject();
  // The rush offers 100 / 60 * 2 = 3.33 booths of work to three booths, so the queue has no steady
  // state and the value must be null rather than some large number.
  EXPECT_TRUE(rushWq[QLatin1String("stationary")].isNull());
  EXPECT_EQ(rushWq[QLatin1String("stationary_kind")].toString(), QLatin1String("none"));

  const QJsonObject day = document[QLatin1String("day")].toObject();
  EXPECT_EQ(day[QLatin1String("measures")].toObject().size(), 10);
  // The periods' rates add up to 30 + 100 + 20 = 150 vehicles over the three one-hour periods;
  // four standard errors are about 11.
  EXPECT_NEAR(
      day[QLatin1String("measures")].toObject()[QLatin1String("arrivals")].toObject()[QLatin1String("mean")].toDouble(),
      150.0, 4 * std::sqrt(150.0 / kDays));
  for (const char* field : {"mean", "half_width", "lower", "upper", "theory"})
    EXPECT_TRUE(day[QLatin1String("clear_minutes")].toObject().contains(QLatin1String(field))) << field;
  EXPECT_EQ(day[QLatin1String("worst_period")].toString(), worstStart);
  EXPECT_FALSE(document.contains(QLatin1String("staffing")));

  // Three hours: the curve every 5 minutes, ends included, and 36 slots.
  const QJsonArray curve = document[QLatin1String("theory_curve")].toArray();
  ASSERT_EQ(curve.size(), 37);
  EXPECT_EQ(curve[0].toObject()[QLatin1String("time")].toString(), QLatin1String("06:00"));
  EXPECT_EQ(curve[36].toObject()[QLatin1String("time")].toString(), QLatin1String("09:00"));
  EXPECT_EQ(curve[0].toObject()[QLatin1String("L")].toDouble(), 0.0);  // the day starts empty
  for (const QJsonValue& point : curve) {
    const QJsonObject o = point.toObject();
    EXPECT_GE(o[QLatin1String("P_all_busy")].toDouble(), 0.0);
    EXPECT_LE(o[QLatin1String("P_all_busy")].toDouble(), 1.0);
    // The vehicles waiting are part of those in the system, so Lq can never exceed L.
    EXPECT_LE(o[QLatin1String("Lq")].toDouble(), o[QLatin1String("L")].toDouble());
  }
  const QJsonArray lqSlots = document[QLatin1String("lq_slots")].toArray();
  ASSERT_EQ(lqSlots.size(), 36);
  // Slots are named by their start: the last begins 35 * 5 = 175 minutes after 06:00, whereas the
  // curve's last point is the day's end itself.
  EXPECT_EQ(lqSlots[35].toObject()[QLatin1String("start")].toString(), QLatin1String("08:55"));
}

// Runs without --format, so this also pins TSV as the default. The table is found by its header,
// then its rows are read at fixed distances from it.
TEST_F(BatchDay, TsvHasARowPerPeriodAndTheDay) {
  const BatchOutcome outcome = RunBatch(Day());
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<std::string> lines = Split(outcome.out, '\n');
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "profile\t" + At("day.tsv"));
  std::size_t header = 0;
  while (header < lines.size() && lines[header].rfind("period\t", 0) != 0) ++header;
  // Keeps the loop over the four rows, which reads as far as header + 4, within the output.
  ASSERT_LT(header + 4, lines.size()) << outcome.out;
  const std::vector<std::string> columns = Split(lines[header], '\t');
  // Five columns that describe the period, then nine fields for each of ten measures.
  ASSERT_EQ(columns.size(), 5U + 10U * 9U);
  EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.begin() + 7),
            (std::vector<std::string>{"period", "start", "end", "lambda", "servers", "arrivals_mean",
                                      "arrivals_half_width"}));
  EXPECT_EQ(columns.back(), "P_wait_over_stationary_kind");
  // Each ends in a tab so that the last value must match in full. The day's row has "-" for the
  // rate and the booths, which differ between periods.
  const char* heads[] = {"1\t06:00\t07:00\t30.000\t2\t", "2\t07:00\t08:00\t100.000\t3\t",
                         "3\t08:00\t09:00\t20.000\t3\t", "day\t06:00\t09:00\t-\t-\t"};
  for (int r = 0; r < 4; ++r) {
    const std::string& row = lines[header + 1 + r];
    EXPECT_EQ(row.rfind(heads[r], 0), 0U) << row;
    EXPECT_EQ(Split(row, '\t').size(), columns.size()) << row;
  }
  // Split keeps blank lines, so the one that parts the table from the name and value lines can be
  // checked by its position.
  EXPECT_EQ(lines[header + 5], "");
  EXPECT_EQ(lines[header + 6].rfind("worst_period\t", 0), 0U);
  // The newline in front ties the name to the start of a line, so a longer name that ends the same
  // way does not match.
  EXPECT_NE(outcome.out.find("\nclear_minutes\t"), std::string::npos);
  EXPECT_NE(outcome.out.find("\nseed\t11\n"), std::string::npos);
  EXPECT_EQ(outcome.out.find("\ntarget\t"), std::string::npos);
}

// The days are drawn from their own streams: the threads change nothing.
// Without exponential service there is no exact theory, only the
// stationary approximation.
TEST_F(BatchDay, SameBytesWhateverTheThreadsAndNoExactTheoryForRegularService) {
  std::vector<std::string> one = Day({"--format", "json"});
  // Replaces the value after --threads instead of giving the option twice. It relies on Day()
  // passing that option: without it the search would stop at the end and the index would fall
  // outside the vector.
  one[std::find(one.begin(), one.end(), "--threads") - one.begin() + 1] = "1";
  const BatchOutcome single = RunBatch(one);
  const BatchOutcome two = RunBatch(Day({"--format", "json"}));
  ASSERT_EQ(single.exitCode, 0) << single.err;
  // Compares the whole text, so the JSON must not mention the number of threads either.
  EXPECT_EQ(single.out, two.out);

  const BatchOutcome det = RunBatch(Day({"--service", "det", "--format", "json"}));
  ASSERT_EQ(det.exitCode, 0) << det.err;
  const QJsonObject wq = Json(det.out)[QLatin1String("periods")][0]
                             .toObject()[QLatin1String("measures")]
                             .toObject()[QLatin1String("Wq")]
                             .toObject();
  EXPECT_EQ(wq[QLatin1String("theory_kind")].toString(), QLatin1String("none"));
  EXPECT_TRUE(wq[QLatin1String("theory")].isNull());
  EXPECT_EQ(wq[QLatin1String("stationary_kind")].toString(), QLatin1String("approximation"));
}

// --staff adds per period the fewest booths both ways; the booth-hours are
// their sum over the hours when every period has an answer.
TEST_F(BatchDay, StaffAddsTheBoothsOfEachPeriod) {
  const BatchOutcome json = RunBatch(Day({"--staff", "Wq<=1", "--format", "json"}));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const QJsonObject staffing = Json(json.out)[QLatin1String("staffing")].toObject();
  EXPECT_EQ(staffing[QLatin1String("target")].toString(), QLatin1String("Wq<=1"));
  // No --max-servers is given here, so this is the default limit of the search.
  EXPECT_EQ(staffing[QLatin1String("max_servers")].toInt(), 100);
  const QJsonArray periods = staffing[QLatin1String("periods")].toArray();
  ASSERT_EQ(periods.size(), 3);
  double hours = 0.0;
  bool everyAnswer = true;
  for (int p = 0; p < 3; ++p) {
    const QJsonObject period = periods[p].toObject();
    EXPECT_EQ(period[QLatin1String("start")].toString(), QString::asprintf("%02d:00", 6 + p));
    for (const char* field : {"servers_theory", "servers_simulation", "theory_value", "simulation", "disagree"})
      EXPECT_TRUE(period.contains(QLatin1String(field))) << field;
    const QJsonValue c = period[QLatin1String("servers_theory")];
    everyAnswer = everyAnswer && c.isDouble();
    // Each period lasts one hour, so the plain sum of the booths is already the booth-hours.
    hours += c.toDouble();
    const QJsonObject simulated = period[QLatin1String("simulation")].toObject();
    EXPECT_LE(simulated[QLatin1String("lower")].toDouble(), simulated[QLatin1String("upper")].toDouble());
  }
  // Must hold before the total is compared, since a total is expected only when each period has an
  // answer.
  ASSERT_TRUE(everyAnswer);
  EXPECT_NEAR(staffing[QLatin1String("server_hours_theory")].toDouble(), hours, 1e-9);

  const BatchOutcome text = RunBatch(Day({"--staff", "Wq<=1"}));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("\n\ntarget\tWq<=1\nserver_hours_theory\t"), std::string::npos) << text.out;
  // The JSON's simulation object becomes three columns here: mean, lower and upper.
  const std::string table =
      "\n\nstart\tservers_theory\tservers_simulation\ttheory_value\tsimulation_mean\tsimulation_lower\t"
      "simulation_upper\tdisagree\n06:00\t";
  EXPECT_NE(text.out.find(table), std::string::npos) << text.out;
}

// Gives the program an Italian locale through its environment and expects a decimal comma to be
// understood in the profile and used in the output.
TEST_F(BatchDay, ProfileNumbersUseTheLocalesSeparator) {
  std::vector<std::string> environment = {"LC_ALL=it_IT.UTF-8"};
  // setlocale returns null when the system lacks the locale. One is then generated, and LOCPATH
  // tells the program's C library where to find it; if that fails too, the test is skipped rather
  // than failed.
  if (std::setlocale(LC_ALL, "it_IT.UTF-8") == nullptr) {
    const std::string folder = GeneratedLocales::Instance().FolderFor("it_IT.UTF-8");
    if (folder.empty()) GTEST_SKIP() << "it_IT.UTF-8 cannot be built here";
    environment.push_back("LOCPATH=" + folder);
  }
  WriteBytes(At("it.tsv"), kHeader + "06:00\t7,5\t1\n");
  const BatchOutcome outcome =
      RunBatch({"--profile", At("it.tsv"), "--service-time", "2", "--seed", "3", "--replications", "2"}, environment);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // 7,5 must come back as 7,500. With no --day-end, the single period that starts at 06:00 is
  // expected to end at 07:00.
  EXPECT_NE(outcome.out.find("\n1\t06:00\t07:00\t7,500\t1\t"), std::string::npos) << outcome.out;
}

}  // namespace
