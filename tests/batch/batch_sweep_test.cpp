// codalba-batch --sweep-lambda and --size-servers.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <clocale>
#include <ostream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "file_test_support.h"
#include "generated_locales.h"

namespace {

// Checks the two studies built on the station engine: a sweep of arrival rates and a search for
// the fewest servers that meet a target. The sweep's points are held against single runs with the
// same seed, the sizing against Erlang C values, and the reasons for having no number against
// exact words. With() adds options to the shared kSweep, kSizing and kBase. Block and
// MeasuresAfter cut the part of one point or one server count out of a text summary, while Json
// opens the other format for lookups by key.
const std::string kUsageHint = "Try 'codalba-batch --help' for more information.\n";

// base is taken by value, so the shared constants stay as they are. An added option may repeat one
// from the base: kSizing with a second --size-servers is meant to run for the second target, so
// the last one has to win.
std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}
// 10:40:4 is 10, 20, 30 and 40 an hour, both ends included. The single runs below repeat the other
// options by hand, so a change here has to be made there too.
const std::vector<std::string> kSweep = {"--sweep-lambda", "10:40:4", "--service-time", "1", "--vehicles", "2000",
                                         "--replications", "4",       "--seed",         "5", "--servers",  "2"};
// 100 / 60 * 2 = 3.33 servers' worth of work, so three servers have no steady state and four are
// the fewest that do.
const std::vector<std::string> kSizing = {"--lambda",       "100", "--service-time", "2", "--vehicles",     "5000",
                                          "--replications", "5",   "--seed",         "8", "--size-servers", "Wq<=1"};

// Text that does not parse gives an empty object, so the failure shows in the values looked up
// afterwards.
QJsonObject Json(const std::string& out) { return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object(); }

// The text between "\n<first line>\n" and the next empty line.
std::string Block(const std::string& out, const std::string& first) {
  // The newlines on both sides make it a whole line: "point\t1" does not match "point\t10". A
  // block that opens the output is not found, as no newline comes before it.
  const std::size_t at = out.find("\n" + first + "\n");
  if (at == std::string::npos) return {};
  const std::size_t end = out.find("\n\n", at + 1);
  // Taking end - at characters from at + 1 includes the newline of the block's last line, so the
  // tests can search for whole lines with their "\n".
  return out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

// The measure block after `from`.
std::string MeasuresAfter(const std::string& out, std::size_t from) {
  const std::string heading = "measure\tmean\thalf_width\tlower\tupper\ttheory\ttheory_kind\tinside\n";
  const std::size_t at = out.find(heading, from);
  if (at == std::string::npos) return {};
  const std::size_t end = out.find("\n\n", at);
  // Before an empty line this cut leaves out the last row's newline; at the end of the output it
  // keeps it. The next step drops it there, so that a block from the middle of a sweep can equal
  // the one that ends a single run.
  std::string block = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!block.empty() && block.back() == '\n') block.pop_back();  // the last block ends the output
  return block;
}

class BatchSweep : public TempFolderTest {
 protected:
  void SetUp() override {
    // The base fixture makes the test's folder ready and is hidden by this override, so it is
    // called by name.
    TempFolderTest::SetUp();
    ASSERT_FALSE(BatchProgram().isEmpty()) << "CODALBA_BATCH names the program";
  }
};

TEST_F(BatchSweep, EachPointIsTheSummaryOfItsLambda) {
  const BatchOutcome sweep = RunBatch(kSweep);
  ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
  const char* lambdas[] = {"10.000", "20.000", "30.000", "40.000"};
  // rho = lambda / 60 * 1 / 2 in four significant digits: 10 / 120 gives .08333 with five
  // decimals, 20 / 120 gives .1667 with four.
  const char* rhos[] = {".08333", ".1667", ".2500", ".3333"};
  for (int i = 0; i < 4; ++i) {
    const std::string head = "point\t" + std::to_string(i + 1);
    // The position is needed besides the block: MeasuresAfter starts from it, and from 0 it would
    // find the first point's measures each time.
    const std::size_t at = sweep.out.find("\n" + head + "\n");
    ASSERT_NE(at, std::string::npos) << sweep.out;
    EXPECT_NE(Block(sweep.out, head).find(std::string("lambda\t") + lambdas[i] + "\nrho\t" + rhos[i] + "\n"),
              std::string::npos)
        << Block(sweep.out, head);
    // The single study at that λ with the same seed writes the same measures.
    const BatchOutcome single = RunBatch({"--lambda", std::to_string(10 * (i + 1)), "--service-time", "1", "--vehicles",
                                          "2000", "--replications", "4", "--seed", "5", "--servers", "2"});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    // Equal text means that the point ran with the seed as given; a seed changed from point to
    // point would give other means.
    EXPECT_EQ(MeasuresAfter(sweep.out, at), MeasuresAfter(single.out, 0)) << "point " << i + 1;
  }
  EXPECT_EQ(sweep.out.find("\npoint\t5\n"), std::string::npos);
}

TEST_F(BatchSweep, JsonSweepHasLambdaRhoAndTheStationMeasures) {
  const BatchOutcome sweep = RunBatch(With(kSweep, {"--format", "json"}));
  ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
  const QJsonArray points = Json(sweep.out)[QLatin1String("sweep")].toArray();
  ASSERT_EQ(points.size(), 4);
  const BatchOutcome single = RunBatch({"--lambda", "30", "--service-time", "1", "--vehicles", "2000", "--replications",
                                        "4", "--seed", "5", "--servers", "2", "--format", "json"});
  // Index 2 is 10 + 2 * 10 = 30 an hour, the rate of the single run, and its rho is 30 / 60 / 2 =
  // 0.25, which a double holds exactly.
  const QJsonObject third = points[2].toObject();
  EXPECT_EQ(third[QLatin1String("lambda")].toDouble(), 30.0);
  EXPECT_EQ(third[QLatin1String("rho")].toDouble(), 0.25);
  EXPECT_TRUE(third[QLatin1String("steady_state")].toBool());
  EXPECT_EQ(third[QLatin1String("measures")].toObject(), Json(single.out)[QLatin1String("measures")].toObject());
  // The comparison above would hold for two empty objects as well; the count rules that out.
  EXPECT_EQ(third[QLatin1String("measures")].toObject().size(), 13);
}

TEST_F(BatchSweep, PastSaturationThePointsSayThereIsNoSteadyState) {
  // 30, 60 and 90 an hour at 1 minute each, on the one server used without --servers, give rho
  // 0.5, 1 and 1.5.
  const BatchOutcome sweep = RunBatch(
      {"--sweep-lambda", "30:90:3", "--service-time", "1", "--vehicles", "500", "--seed", "1", "--format", "json"});
  ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
  const QJsonArray points = Json(sweep.out)[QLatin1String("sweep")].toArray();
  ASSERT_EQ(points.size(), 3);
  EXPECT_TRUE(points[0].toObject()[QLatin1String("steady_state")].toBool());
  // The limit itself already counts as having no steady state.
  EXPECT_FALSE(points[1].toObject()[QLatin1String("steady_state")].toBool());  // ρ = 1
  const QJsonObject wq = points[2].toObject()[QLatin1String("measures")].toObject()[QLatin1String("Wq")].toObject();
  // Past saturation the simulation still gives a mean; what is missing is the theory to hold it
  // against.
  EXPECT_TRUE(wq[QLatin1String("theory")].isNull());
  EXPECT_TRUE(wq[QLatin1String("mean")].isDouble());
}

TEST_F(BatchSweep, SizingTextAndJson) {
  const BatchOutcome text = RunBatch(kSizing);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // Erlang C: Wq = 1.973 min with 4 servers, 0.392 with 5.
  EXPECT_EQ(text.out.rfind("target\tWq<=1\nservers_theory\t5\nservers_simulation\t5\nmax_servers\t100\n", 0), 0U)
      << text.out;
  // The rows go from 4, the fewest servers with a steady state, to 6, one past the answer.
  for (const char* c : {"4", "5", "6"})
    EXPECT_NE(text.out.find(std::string("\nservers\t") + c + "\n"), std::string::npos);
  EXPECT_EQ(text.out.find("\nservers\t7\n"), std::string::npos);
  // Four servers miss the limit of 1 minute with 1.973 and five meet it with 0.392; theory and
  // simulation each give a verdict of their own.
  EXPECT_NE(Block(text.out, "servers\t4").find("meets_theory\tno\nmeets_simulation\tno\n"), std::string::npos);
  EXPECT_NE(Block(text.out, "servers\t5").find("meets_theory\tyes\nmeets_simulation\tyes\n"), std::string::npos);

  const BatchOutcome json = RunBatch(With(kSizing, {"--format", "json"}));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const QJsonObject sizing = Json(json.out)[QLatin1String("sizing")].toObject();
  EXPECT_EQ(sizing[QLatin1String("servers_theory")].toInt(), 5);
  EXPECT_EQ(sizing[QLatin1String("servers_simulation")].toInt(), 5);
  const QJsonArray rows = sizing[QLatin1String("rows")].toArray();
  // The same rows as in the text, 4, 5 and 6, so index 1 is the answer.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].toObject()[QLatin1String("servers")].toInt(), 4);
  EXPECT_EQ(rows[2].toObject()[QLatin1String("measures")].toObject().size(), 13);
  // A row has P_wait_over when the target asks for it, as in the next test; this target is on Wq.
  EXPECT_FALSE(rows[1].toObject().contains(QLatin1String("P_wait_over")));
}

TEST_F(BatchSweep, SizingWithoutExactTheorySaysNone) {
  // M/D/c has no exact theory: only the simulation answers.
  const BatchOutcome text = RunBatch(With(kSizing, {"--service", "det"}));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("\nservers_theory\tnone\n"), std::string::npos) << text.out;
  // The lack of a formula must not silence the simulation, so its line may not say "none".
  EXPECT_EQ(text.out.find("\nservers_simulation\tnone\n"), std::string::npos) << text.out;
  const BatchOutcome json = RunBatch(With(kSizing, {"--service", "det", "--format", "json"}));
  EXPECT_TRUE(Json(json.out)[QLatin1String("sizing")].toObject()[QLatin1String("servers_theory")].isNull());
  // Wait-over target: its own row in the table.
  const BatchOutcome over = RunBatch({"--lambda", "100", "--service-time", "2", "--vehicles", "5000", "--replications",
                                      "5", "--seed", "8", "--size-servers", "P_wait_over:1<=0.2", "--format", "json"});
  ASSERT_EQ(over.exitCode, 0) << over.err;
  // Index 1 is the row after 4 servers. Five are the fewest that keep the share of waits over 1
  // minute within 0.2: for four the theory gives about 0.47.
  const QJsonObject row = Json(over.out)[QLatin1String("sizing")].toObject()[QLatin1String("rows")][1].toObject();
  EXPECT_EQ(row[QLatin1String("servers")].toInt(), 5);
  // P(wait > 1) = C * exp(-(5 - 3.333) / 2 * 1), where C is the Erlang C chance of waiting: with 5
  // servers 0.32667 * 0.43460 = 0.14197.
  EXPECT_NEAR(row[QLatin1String("P_wait_over")].toObject()[QLatin1String("theory")].toDouble(), 0.14197, 1e-5);
}

// servers_theory and servers_simulation tell why there is no number (no
// exact theory: SizingWithoutExactTheorySaysNone): no c at all, none up to the limit searched (the room of 15,
// not --max-servers), or a run too short to verify a rare event (3 / 1E-6
// arrivals over 2 replications).
struct SizingWordsCase {
  // Becomes the suffix of the test's name, so letters and digits, and unique.
  std::string name;
  std::vector<std::string> arguments;
  // Compared as one string, so a line too many or too few in that stretch fails, such as a
  // vehicles_needed where the run was long enough.
  std::string words;  // from servers_theory to max_servers
};
void PrintTo(const SizingWordsCase& c, std::ostream* os) { *os << c.name; }
class BatchSizingWords : public BatchSweep, public ::testing::WithParamInterface<SizingWordsCase> {};

TEST_P(BatchSizingWords, TellNoTheoryFromNoServers) {
  const SizingWordsCase& c = GetParam();
  const BatchOutcome text = RunBatch(c.arguments);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::size_t from = text.out.find("servers_theory\t");
  ASSERT_NE(from, std::string::npos) << text.out;
  // The + 1 takes in the newline that ends the max_servers line; the lambda line after it stays
  // out.
  EXPECT_EQ(text.out.substr(from, text.out.find("\nlambda\t") - from + 1), c.words);
}

// BelowTheServiceTime: W includes the 2 minutes of service, so no number of servers brings it to
// 1. NoneUpToTheMaximum: 4 servers give Wq = 1.973 and the search may not go on to 5.
// TooRareForTheRun: with room for 15 the least blocking comes with 15 servers, where Erlang's loss
// formula gives about 1.9e-6, still above 1e-6; verifying such a share takes 3 / 1e-6 = 3,000,000
// arrivals, or 1,500,000 vehicles in each of 2 replications, against the 300 given.
INSTANTIATE_TEST_SUITE_P(
    Targets, BatchSizingWords,
    ::testing::Values(SizingWordsCase{"Found", kSizing, "servers_theory\t5\nservers_simulation\t5\nmax_servers\t100\n"},
                      SizingWordsCase{"BelowTheServiceTime", With(kSizing, {"--size-servers", "W<=1"}),
                                      "servers_theory\tnever\nservers_simulation\tnever\nmax_servers\t100\n"},
                      SizingWordsCase{"NoneUpToTheMaximum", With(kSizing, {"--max-servers", "4"}),
                                      "servers_theory\t>4\nservers_simulation\t>4\nmax_servers\t4\n"},
                      SizingWordsCase{
                          "TooRareForTheRun",
                          {"--lambda", "100", "--service-time", "2", "--capacity", "15", "--vehicles", "300",
                           "--replications", "2", "--seed", "4", "--size-servers", "P_block<=1e-6"},
                          "servers_theory\t>15\nservers_simulation\tunverifiable\nvehicles_needed\t1500000\n"
                          "max_servers\t100\n"}),
    [](const ::testing::TestParamInfo<SizingWordsCase>& info) { return info.param.name; });

TEST_F(BatchSweep, SizingVerdictsInJson) {
  const BatchOutcome json = RunBatch(With(kSizing, {"--size-servers", "W<=1", "--format", "json"}));
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const QJsonObject sizing = Json(json.out)[QLatin1String("sizing")].toObject();
  EXPECT_TRUE(sizing[QLatin1String("servers_theory")].isNull());
  // The number and the reason have separate keys: the number is null and the verdict holds the
  // same word as the text summary.
  EXPECT_EQ(sizing[QLatin1String("theory_verdict")].toString(), "never");
  EXPECT_EQ(sizing[QLatin1String("simulation_verdict")].toString(), "never");
  const BatchOutcome found = RunBatch(With(kSizing, {"--format", "json"}));
  // When a number is found the verdict key is left out, not set to null or to an empty string.
  EXPECT_FALSE(Json(found.out)[QLatin1String("sizing")].toObject().contains(QLatin1String("theory_verdict")));
}

TEST_F(BatchSweep, OptionValuesUseTheLocalesSeparator) {
  std::vector<std::string> environment = {"LC_ALL=it_IT.UTF-8"};
  // Asks whether the system has the locale; where it does not, a built one is named to the program
  // through LOCPATH.
  if (std::setlocale(LC_ALL, "it_IT.UTF-8") == nullptr) {
    const std::string folder = GeneratedLocales::Instance().FolderFor("it_IT.UTF-8");
    if (folder.empty()) GTEST_SKIP() << "it_IT.UTF-8 cannot be built here";
    environment.push_back("LOCPATH=" + folder);
  }
  // The colons part the fields and the commas are decimal: 7.5 to 12.5 in two points, so the
  // second is 12.5, written below as 12,500.
  const BatchOutcome sweep = RunBatch(
      {"--sweep-lambda", "7,5:12,5:2", "--service-time", "2", "--vehicles", "100", "--seed", "3"}, environment);
  ASSERT_EQ(sweep.exitCode, 0) << sweep.err;
  EXPECT_NE(sweep.out.find("\nlambda\t12,500\n"), std::string::npos) << sweep.out;
  const BatchOutcome sizing = RunBatch(With(kSizing, {"--size-servers", "P_wait_over:0,5<=0,25"}), environment);
  ASSERT_EQ(sizing.exitCode, 0) << sizing.err;
  // The target is echoed as it was typed, commas included.
  EXPECT_EQ(sizing.out.rfind("target\tP_wait_over:0,5<=0,25\n", 0), 0U) << sizing.out;
  // With a comma as the separator a decimal point is refused outright, not read as a thousands
  // mark or cut off after the 0.
  const BatchOutcome point = RunBatch(With(kSizing, {"--size-servers", "Wq<=0.5"}), environment);
  EXPECT_EQ(point.exitCode, 2);
  EXPECT_EQ(point.err, "codalba-batch: --size-servers: the target's limit '0.5' is not a number.\n" + kUsageHint);
}

struct UsageCase {
  const char* name;
  // The case's whole command line, unlike in batch_station_test.cpp, where the options are added
  // to a baseline by the test.
  std::vector<std::string> arguments;
  // Without the program's prefix and the usage hint, which the test puts round it.
  const char* message;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BatchSweepUsage : public BatchSweep, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BatchSweepUsage, ExitTwoWithTheOptionNamed) {
  const BatchOutcome outcome = RunBatch(GetParam().arguments);
  EXPECT_FALSE(outcome.crashed);
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err, "codalba-batch: " + std::string(GetParam().message) + "\n" + kUsageHint);
  // A refused study leaves standard output empty, so a script that reads it gets no partial
  // summary.
  EXPECT_EQ(outcome.out, "");
}

// There is no --lambda here: a sweep sets the rates itself and refuses the option, while the
// sizing cases add --lambda 5 so that the mistake under test is the one reported.
const std::vector<std::string> kBase = {"--service-time", "1", "--vehicles", "100"};

// 1e308 and 1e-300 are valid doubles, so they parse and are stopped by the range checks, while "x"
// and "many" stop at the parser. SweepTooLongAtItsSlowerEnd runs downwards, from 30 to 0.00005:
// the run length is judged at the lower rate, which is TO here, and 5e-5 is below the 6e-5 an hour
// that 1000000 vehicles need. SweepOnePointTwoRates is refused because a single point cannot be
// both 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchSweepUsage,
    ::testing::Values(
        UsageCase{"SweepTwoParts", With(kBase, {"--sweep-lambda", "1:2"}),
                  "--sweep-lambda takes FROM:TO:POINTS, not '1:2'."},
        UsageCase{"SweepNotANumber", With(kBase, {"--sweep-lambda", "1:x:3"}),
                  "--sweep-lambda: 'x' is not a valid floating point value."},
        UsageCase{"SweepPointsNotWhole", With(kBase, {"--sweep-lambda", "1:2:2.5"}),
                  "--sweep-lambda: '2.5' is not a valid integer value."},
        UsageCase{"SweepZeroRate", With(kBase, {"--sweep-lambda", "0:2:3"}),
                  "--sweep-lambda: the arrival rates must lie in 1e-6 .. 1e9 an hour."},
        UsageCase{"SweepToTooDense", With(kBase, {"--sweep-lambda", "6:1e308:4"}),
                  "--sweep-lambda: the arrival rates must lie in 1e-6 .. 1e9 an hour."},
        UsageCase{"SweepFromTooRare", With(kBase, {"--sweep-lambda", "1e-300:6:4"}),
                  "--sweep-lambda: the arrival rates must lie in 1e-6 .. 1e9 an hour."},
        UsageCase{"SweepTooLongAtItsSlowerEnd",
                  {"--service-time", "1", "--vehicles", "1000000", "--sweep-lambda", "30:0.00005:4"},
                  "--sweep-lambda: the arrival rates must be at least 6e-5 an hour with --vehicles 1000000: a "
                  "longer run loses its times' digits."},
        UsageCase{"SweepNoPoints", With(kBase, {"--sweep-lambda", "1:2:0"}),
                  "--sweep-lambda: POINTS must be at least 1."},
        UsageCase{"SweepOnePointTwoRates", With(kBase, {"--sweep-lambda", "1:2:1"}),
                  "--sweep-lambda: one point needs FROM equal to TO."},
        UsageCase{"SweepWithLambda", With(kBase, {"--sweep-lambda", "1:2:3", "--lambda", "2"}),
                  "--sweep-lambda sets the arrival rates: not with --lambda."},
        UsageCase{"SweepWithTheory", With(kBase, {"--sweep-lambda", "1:2:3", "--theory"}),
                  "--sweep-lambda: not with --theory."},
        UsageCase{"SweepWithTable", With(kBase, {"--sweep-lambda", "1:2:3", "--table", "t.txt"}),
                  "--sweep-lambda: not with --table."},
        UsageCase{"SweepThousandths", With(kBase, {"--sweep-lambda", "1:2:3", "--draws", "thousandths"}),
                  "--sweep-lambda runs the station engine: not with --draws thousandths."},
        UsageCase{"BothStudies", With(kBase, {"--sweep-lambda", "1:2:3", "--size-servers", "Wq<=1"}),
                  "--sweep-lambda and --size-servers are separate studies: one at a time."},
        UsageCase{"SizeNoOperator", With(kBase, {"--lambda", "5", "--size-servers", "Wq"}),
                  "--size-servers: the target 'Wq' has no \"<=\" (e.g. Wq<=5)."},
        UsageCase{"SizeUnknownMeasure", With(kBase, {"--lambda", "5", "--size-servers", "L<=2"}),
                  "--size-servers: the target's measure 'L' is none of Wq, W, P_wait_over:T, P_block, P_abandon, "
                  "rho, Lq_p95."},
        UsageCase{"SizeShareAboveOne", With(kBase, {"--lambda", "5", "--size-servers", "P_block<=2"}),
                  "--size-servers: the target's limit of P_block must lie in 0 .. 1."},
        UsageCase{"SizeWaitWithoutTime", With(kBase, {"--lambda", "5", "--size-servers", "P_wait_over<=0.1"}),
                  "--size-servers: P_wait_over needs its time in minutes: P_wait_over:T<=P."},
        UsageCase{"SizeWithServers", With(kBase, {"--lambda", "5", "--size-servers", "Wq<=1", "--servers", "2"}),
                  "--size-servers chooses the servers: not with --servers."},
        UsageCase{"MaxServersAlone", With(kBase, {"--lambda", "5", "--max-servers", "3"}),
                  "--max-servers goes with --size-servers."},
        UsageCase{"MaxServersZero", With(kBase, {"--lambda", "5", "--size-servers", "Wq<=1", "--max-servers", "0"}),
                  "--max-servers must be at least 1."},
        UsageCase{"MaxServersAboveAMillion",
                  With(kBase, {"--lambda", "5", "--size-servers", "Wq<=1", "--max-servers", "1000001"}),
                  "--max-servers must be at most 1000000."},
        UsageCase{"SizeTimeTooLong", With(kBase, {"--lambda", "5", "--size-servers", "W<=1e308"}),
                  "--size-servers: the target's limit of W must lie in 0 .. 1e9."},
        UsageCase{"SizeWaitTooLong", With(kBase, {"--lambda", "5", "--size-servers", "P_wait_over:1e10<=0.1"}),
                  "--size-servers: the target's time must lie in 0 .. 1e9 minutes."},
        UsageCase{"MaxServersNotANumber",
                  With(kBase, {"--lambda", "5", "--size-servers", "Wq<=1", "--max-servers", "many"}),
                  "--max-servers: 'many' is not a valid integer value."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
