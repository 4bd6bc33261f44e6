// codalba-batch with the station engine: its options, its measures, its table.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch_support.h"
#include "file_test_support.h"
#include "generated_locales.h"

namespace {

// Runs codalba-batch with the station engine and judges it from outside: exit code, error text,
// summary on standard output and the files it leaves in the test's folder. Station() puts a short
// seeded run in front and a test appends its own options. Text summaries are read through
// MeasureBlock and JSON ones through Json, and the names they hold are checked against kMeasures.
// The usage cases compare the whole error text, and the last tests check that a failed or
// interrupted run keeps the old table.
const std::string kUsageHint = "Try 'codalba-batch --help' for more information.\n";
// The tests look measures up by name, so the order here is free, but the number of names must
// equal the number the program writes. batch_sweep_test.cpp checks the same count as a plain 13,
// so a new measure changes both files.
const std::vector<std::string> kMeasures = {"W",         "Wq",         "L",     "Lq",    "rho",    "P_wait", "P_block",
                                            "P_abandon", "throughput", "W_p90", "W_p95", "Lq_p95", "Lq_max"};

// The baseline loads one server to 30 / 60 * 1 = 0.5. The extra options go after it, and tests
// that repeat one, such as --lambda 90 or --vehicles 30000000, rely on the later value replacing
// the earlier.
std::vector<std::string> Station(std::vector<std::string> more) {
  std::vector<std::string> all = {"--lambda", "30", "--service-time", "1", "--vehicles", "2000", "--seed", "5"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Keeps empty parts: n separators give n + 1 parts, so "a\t\tb" gives "a", "", "b", and a text
// that ends in the separator gives a last empty part. The table test counts on both. The separator
// must not be empty, because the scan moves on by its length.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  parts.push_back(text.substr(from));
  return parts;
}

// The measure block of a TSV summary: name -> its fields after the name.
std::map<std::string, std::vector<std::string>> MeasureBlock(const std::string& out) {
  std::map<std::string, std::vector<std::string>> block;
  // With the name taken off, the fields are 0 mean, 1 half_width, 2 lower, 3 upper, 4 theory, 5
  // theory_kind and 6 inside; the tests use these positions.
  const std::string heading = "measure\tmean\thalf_width\tlower\tupper\ttheory\ttheory_kind\tinside\n";
  const std::size_t at = out.find(heading);
  // Without the exact heading the map is empty, so at() in a test throws and a size check reports
  // it.
  if (at == std::string::npos) return block;
  // Everything after the heading is taken for measures, so the block has to be the last one in the
  // summary; a line of another kind would add an entry and upset the size checks.
  for (const std::string& line : Split(out.substr(at + heading.size()), "\n")) {
    if (line.empty()) continue;
    std::vector<std::string> fields = Split(line, "\t");
    const std::string name = fields.front();
    fields.erase(fields.begin());
    block[name] = fields;
  }
  return block;
}

// Text that is not a JSON object gives an empty object rather than an error, so a broken document
// shows up as missing values in the checks that follow.
QJsonObject Json(const std::string& out) { return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object(); }

class BatchStation : public TempFolderTest {
 protected:
  void SetUp() override {
    // This override hides the base's SetUp, which has to run first for the folder behind At() and
    // m_dir.
    TempFolderTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing program gives this
    // message and not a string of failed checks.
    ASSERT_FALSE(BatchProgram().isEmpty()) << "CODALBA_BATCH names the program";
  }
};

// ---------------------------------------------------------------------------

struct UsageCase {
  // Also the suffix of the test's name, so letters and digits, and unique within the table.
  const char* name;
  std::vector<std::string> more;
  // The exact text between "codalba-batch: " and the end of the line; the test adds the hint.
  const char* message;
};
// GoogleTest finds this overload by the argument's type and prints the case's name where it would
// otherwise dump the object's bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// BatchStation is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class BatchStationUsage : public BatchStation, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BatchStationUsage, ExitTwoWithTheOptionNamed) {
  const BatchOutcome outcome = RunBatch(Station(GetParam().more));
  EXPECT_FALSE(outcome.crashed);
  EXPECT_EQ(outcome.exitCode, 2);
  // The whole of standard error is compared, so a second message or a missing hint fails as well
  // as a wrong wording.
  EXPECT_EQ(outcome.err, "codalba-batch: " + std::string(GetParam().message) + "\n" + kUsageHint);
  EXPECT_EQ(outcome.out, "");
}

// Several cases sit just past a limit. A uniform law on mean * (1 ± a) has CV a / sqrt(3), and a
// above 1 would allow negative times, hence 0.57735 as the largest and 0.6 refused. In
// RunTooLongForItsArrivals the rate 1e-5 passes the plain range from 1e-6; it is the length that
// is refused, since at the limit of 6e-5 an hour a million vehicles already take 1e6 * 60 / 6e-5 =
// 1e12 minutes. CapacityBelowOneServer shows the default of one server in its message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchStationUsage,
    ::testing::Values(
        UsageCase{"NoServer", {"--servers", "0"}, "--servers must be at least 1."},
        UsageCase{"ServersNotANumber", {"--servers", "two"}, "--servers: 'two' is not a valid integer value."},
        UsageCase{"CapacityBelowServers",
                  {"--servers", "3", "--capacity", "2"},
                  "--capacity must be at least --servers (3)."},
        UsageCase{"CapacityBelowOneServer", {"--capacity", "0"}, "--capacity must be at least --servers (1)."},
        UsageCase{"UniformTooWide",
                  {"--service", "uniform:0.6"},
                  "--service: the CV of uniform must be at most 1/sqrt(3) (0.57735)."},
        UsageCase{"GammaWithoutSpread", {"--arrivals", "gamma:0"}, "--arrivals: the CV of gamma must be positive."},
        UsageCase{"GammaTooWide", {"--arrivals", "gamma:1e308"}, "--arrivals: the CV of gamma must be at most 10."},
        UsageCase{
            "LognormalNegative", {"--service", "lognormal:-1"}, "--service: the CV of lognormal must be positive."},
        UsageCase{
            "ErlangNotWhole", {"--service", "erlang:1.5"}, "--service: erlang:K needs a whole K from 1 to 1000000."},
        UsageCase{"UnknownLaw",
                  {"--arrivals", "weibull:2"},
                  "--arrivals: unknown law 'weibull:2' (exp, det, erlang:K, gamma:CV, lognormal:CV, uniform:CV)."},
        UsageCase{"GammaWithoutShape", {"--service", "gamma"}, "--service: gamma needs a parameter after ':'."},
        UsageCase{"PatienceZero", {"--patience", "0"}, "--patience must lie in 1e-6 .. 1e9 minutes."},
        UsageCase{"PatienceNegative", {"--patience", "-2"}, "--patience must lie in 1e-6 .. 1e9 minutes."},
        UsageCase{"UnknownDraws", {"--draws", "halves"}, "--draws must be continuous or thousandths, not 'halves'."},
        UsageCase{"ThousandthsWithServers",
                  {"--draws", "thousandths", "--servers", "1"},
                  "--draws thousandths is the window's engine, for its M/M/1 only: not with --servers."},
        UsageCase{"ThousandthsWithCapacity",
                  {"--draws", "thousandths", "--capacity", "9"},
                  "--draws thousandths is the window's engine, for its M/M/1 only: not with --capacity."},
        UsageCase{"ThousandthsWithService",
                  {"--draws", "thousandths", "--service", "exp"},
                  "--draws thousandths is the window's engine, for its M/M/1 only: not with --service."},
        UsageCase{"ThousandthsWithArrivals",
                  {"--draws", "thousandths", "--arrivals", "det"},
                  "--draws thousandths is the window's engine, for its M/M/1 only: not with --arrivals."},
        UsageCase{"ThousandthsWithPatience",
                  {"--draws", "thousandths", "--patience", "3"},
                  "--draws thousandths is the window's engine, for its M/M/1 only: not with --patience."},
        UsageCase{
            "TheoryWithTable", {"--theory", "--table", "t.txt"}, "--table needs a simulation: not with --theory."},
        UsageCase{"NoArrivals", {"--lambda", "0"}, "--lambda must lie in 1e-6 .. 1e9 an hour."},
        UsageCase{"NoService", {"--service-time", "0"}, "--service-time must lie in 1e-6 .. 1e9 minutes."},
        UsageCase{"ArrivalsTooDense", {"--lambda", "1e308"}, "--lambda must lie in 1e-6 .. 1e9 an hour."},
        UsageCase{"RunTooLongForItsArrivals",
                  {"--lambda", "0.00001", "--vehicles", "1000000"},
                  "--lambda must be at least 6e-5 an hour with --vehicles 1000000: a longer run loses its times' "
                  "digits."},
        UsageCase{"TooManyServers", {"--servers", "1000001"}, "--servers must be at most 1000000."},
        // The window's engine loses its times' digits the same way.
        UsageCase{"ThousandthsArrivalsTooRare",
                  {"--draws", "thousandths", "--lambda", "1e-300"},
                  "--lambda must lie in 1e-6 .. 1e9 an hour."},
        UsageCase{"ThousandthsServiceTooLong",
                  {"--draws", "thousandths", "--service-time", "1e308"},
                  "--service-time must lie in 1e-6 .. 1e9 minutes."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST_F(BatchStation, JsonHasEveryMeasureAndTheStationSettings) {
  const BatchOutcome outcome = RunBatch(Station(
      {"--servers", "2", "--service", "gamma:0.5", "--replications", "5", "--warmup", "100", "--format", "json"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const QJsonObject document = Json(outcome.out);
  const QJsonObject settings = document["settings"].toObject();
  EXPECT_EQ(settings["servers"].toInt(), 2);
  // A const object gives Undefined for a missing key, and isNull() is false for that, so the key
  // must be there with an explicit null.
  EXPECT_TRUE(settings["capacity"].isNull());
  EXPECT_EQ(settings["service"].toString(), "gamma:0.5");
  EXPECT_EQ(settings["arrivals"].toString(), "exp");
  EXPECT_TRUE(settings["patience"].isNull());
  EXPECT_EQ(settings["draws"].toString(), "continuous");
  // toString() gives an empty string for a number, so the seed has to be written as a JSON string.
  EXPECT_EQ(settings["seed"].toString(), "5");
  EXPECT_EQ(document["replications"].toArray().size(), 5);
  const QJsonObject measures = document["measures"].toObject();
  EXPECT_EQ(measures.size(), static_cast<qsizetype>(kMeasures.size()));
  for (const std::string& name : kMeasures) {
    SCOPED_TRACE(name);
    const QJsonObject m = measures[QString::fromStdString(name)].toObject();
    ASSERT_FALSE(m.isEmpty());
    // keys() comes back sorted, so this list is alphabetical, whatever order the program writes.
    EXPECT_EQ(m.keys(), (QStringList{"half_width", "inside", "lower", "mean", "theory", "theory_kind", "upper"}));
    for (const char* field : {"mean", "half_width", "lower", "upper"}) EXPECT_TRUE(m[field].isDouble()) << field;
    // The interval is centred on the mean: lower + upper = (mean - h) + (mean + h).
    EXPECT_NEAR(m["lower"].toDouble() + m["upper"].toDouble(), 2.0 * m["mean"].toDouble(), 1e-9);
    const QString kind = m["theory_kind"].toString();
    EXPECT_TRUE(kind == "exact" || kind == "approximation" || kind == "none") << kind.toStdString();
    // These two tie the nulls together: kind "none" goes with a null theory, and without a theory
    // there is nothing for "inside" to compare.
    EXPECT_EQ(m["theory"].isNull(), kind == "none");
    EXPECT_EQ(m["inside"].isNull(), m["theory"].isNull());
  }
  // The estimate is still W's; M/G/2 has an approximation of it.
  const QJsonObject w = measures["W"].toObject();
  const QJsonObject estimate = document["estimate"].toObject();
  EXPECT_EQ(estimate["mean"].toDouble(), w["mean"].toDouble());
  EXPECT_EQ(estimate["T"].toDouble(), w["theory"].toDouble());
  EXPECT_EQ(w["theory_kind"].toString(), "approximation");
}

TEST_F(BatchStation, TsvHasAMeasureBlockWithSharesInFourSignificantDigits) {
  // M/M/1/8 at ρ = 0.5: blocking (1 − ρ)ρ^8 / (1 − ρ^9) = 0.001957.
  const BatchOutcome outcome = RunBatch(Station({"--capacity", "8", "--replications", "4"}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // The leading newline makes "servers" start a line, and the closing "mean\t" pins that the
  // statistics follow the settings directly. Unset patience is written as "-".
  EXPECT_NE(outcome.out.find("\nservers\t1\ncapacity\t8\nservice\texp\narrivals\texp\npatience\t-\ndraws\tcontinuous\n"
                             "mean\t"),
            std::string::npos)
      << outcome.out;
  const auto block = MeasureBlock(outcome.out);
  ASSERT_EQ(block.size(), kMeasures.size()) << outcome.out;
  for (const std::string& name : kMeasures) {
    ASSERT_EQ(block.count(name), 1U) << name;
    EXPECT_EQ(block.at(name).size(), 7U) << name;
  }
  // Field 4 is the theory. Four significant digits give .001957, where four decimals would leave
  // .0020; the zero before the point is dropped.
  EXPECT_EQ(block.at("P_block")[4], ".001957");
  EXPECT_EQ(block.at("P_block")[5], "exact");
  EXPECT_EQ(block.at("rho")[4].size(), 5U) << "four decimals: " << block.at("rho")[4];
  // W is near 1 / (1 - 0.5) = 2 minutes, so five characters are one digit, the point and three
  // decimals.
  EXPECT_EQ(block.at("W")[0].size(), 5U) << "three decimals: " << block.at("W")[0];
  EXPECT_EQ(block.at("W_p90")[5], "exact");
  EXPECT_EQ(block.at("Lq_max")[5], "none");
  EXPECT_EQ(block.at("Lq_max")[6], "-");
}

// A million servers at ρ = 0.99: P_wait = 5.5E-24, written with its four
// digits in the exponent form, as StrToFloat reads it, in either locale.
TEST_F(BatchStation, TinySharesKeepFourDigitsInTheExponentForm) {
  // 29,700,000 an hour is 495,000 a minute; times 2 minutes, that keeps 990,000 of the 1,000,000
  // servers busy.
  const std::vector<std::string> theory = {"--servers",      "1000000", "--lambda", "29700000",
                                           "--service-time", "2",       "--theory"};
  const BatchOutcome point = RunBatch(theory);
  ASSERT_EQ(point.exitCode, 0) << point.err;
  const std::string wait = MeasureBlock(point.out).at("P_wait")[4];
  // Nine characters: one digit, the point, three digits and "E-24".
  EXPECT_TRUE(wait.ends_with("E-24") && wait.size() == 9 && wait[1] == '.') << wait;
  EXPECT_NEAR(std::stod(wait), 5.5e-24, 0.05e-24);

  std::vector<std::string> environment = {"LC_ALL=it_IT.UTF-8"};
  // Here setlocale probes whether the system has the locale. If not, one is built in a folder and
  // LOCPATH points the program at it.
  if (std::setlocale(LC_ALL, "it_IT.UTF-8") == nullptr) {
    const std::string folder = GeneratedLocales::Instance().FolderFor("it_IT.UTF-8");
    if (folder.empty()) GTEST_SKIP() << "it_IT.UTF-8 cannot be built here";
    environment.push_back("LOCPATH=" + folder);
  }
  // A successful probe has changed the locale of the whole test process; it goes back to "C", or
  // std::stod in a later test would expect a decimal comma.
  std::setlocale(LC_ALL, "C");
  const BatchOutcome comma = RunBatch(theory, environment);
  ASSERT_EQ(comma.exitCode, 0) << comma.err;
  std::string expected = wait;
  expected[1] = ',';
  EXPECT_EQ(MeasureBlock(comma.out).at("P_wait")[4], expected) << comma.out;
}

TEST_F(BatchStation, TheoryAloneIsACalculator) {
  // The load is 15 / 60 * 2 = 0.5, so W = 2 / (1 - 0.5) = 4 minutes. Without a simulation the
  // mean, interval and inside fields are "-".
  const BatchOutcome text = RunBatch({"--lambda", "15", "--service-time", "2", "--theory"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out.rfind("lambda\t15.000\nservice_time\t2.000\nservers\t1\n", 0), 0U) << text.out;
  const auto block = MeasureBlock(text.out);
  ASSERT_EQ(block.size(), kMeasures.size()) << text.out;
  EXPECT_EQ(block.at("W"), (std::vector<std::string>{"-", "-", "-", "-", "4.000", "exact", "-"}));
  EXPECT_EQ(block.at("rho"), (std::vector<std::string>{"-", "-", "-", "-", ".5000", "exact", "-"}));

  const BatchOutcome json = RunBatch({"--lambda", "15", "--service-time", "2", "--theory", "--format", "json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const QJsonObject document = Json(json.out);
  EXPECT_FALSE(document.contains("replications"));
  const QJsonObject w = document["measures"].toObject()["W"].toObject();
  EXPECT_TRUE(w["mean"].isNull());
  EXPECT_TRUE(w["half_width"].isNull());
  EXPECT_EQ(w["theory"].toDouble(), 4.0);
  EXPECT_TRUE(w["inside"].isNull());

  // No room limit and ρ >= 1: no steady state and no numbers.
  const BatchOutcome over = RunBatch({"--lambda", "40", "--service-time", "2", "--theory"});
  ASSERT_EQ(over.exitCode, 0) << over.err;
  EXPECT_NE(over.out.find("\nsteady_state\tno\n"), std::string::npos) << over.out;
  EXPECT_EQ(MeasureBlock(over.out).at("W")[4], "-");
}

TEST_F(BatchStation, SameBytesWhateverTheThreadCount) {
  // Each thread count gets its own table and summary file, so that one run does not write over
  // another's.
  const std::string json1 = ExpectSameBytesWhateverTheThreads(
      [&](const std::string& threads) {
        return Station({"--servers", "2", "--capacity", "6", "--patience", "2", "--arrivals", "erlang:2",
                        "--replications", "6", "--warmup", "200", "--threads", threads, "--table",
                        At("table" + threads), "--summary", At("summary" + threads)});
      },
      At(""));
  // Equal outputs could also be equal and empty; the sixth replication shows that the study
  // reached its end in the text.
  EXPECT_NE(json1.find("\"replication\": 6"), std::string::npos) << json1;
}

TEST_F(BatchStation, TableHasTheStationColumnsAndOutcomes) {
  // 90 an hour for 1 minute is 1.5 servers' worth of work on two servers, with room for two more
  // to wait and a patience of 1 minute: enough for the three outcomes checked at the end.
  const BatchOutcome outcome = RunBatch(
      Station({"--lambda", "90", "--servers", "2", "--capacity", "4", "--patience", "1", "--table", At("t.txt")}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::string bytes = ReadBytes(At("t.txt"));
  ASSERT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0U) << "the save format's byte-order mark";
  // Skips the mark's three bytes. The file ends in a line end, so Split gives one empty part more,
  // which is checked and dropped to leave the header and 2000 rows.
  std::vector<std::string> lines = Split(bytes.substr(3), "\r\n");
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size(), 2001U);
  EXPECT_EQ(lines[0],
            "Veicolo\tArrivo [min]\tInizio servizio [min]\tServente\tUscita [min]\tAttesa [min]\tTempo nel "
            "sistema [min]\tEsito");
  std::map<std::string, int> outcomes;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Columns: 0 vehicle, 1 arrival, 2 service start, 3 server, 4 exit, 5 wait, 6 time in system,
    // 7 outcome. A field without a value stays empty, so a refused vehicle's row still has eight.
    const std::vector<std::string> f = Split(lines[i], "\t");
    ASSERT_EQ(f.size(), 8U) << lines[i];
    EXPECT_EQ(f[0], std::to_string(i));
    EXPECT_FALSE(f[1].empty());
    ++outcomes[f[7]];
    if (f[7] == "servito") {
      EXPECT_TRUE(f[3] == "1" || f[3] == "2") << lines[i];
      for (int c : {2, 4, 5, 6}) EXPECT_FALSE(f[c].empty()) << lines[i];
    } else if (f[7] == "abbandona") {
      EXPECT_TRUE(f[2].empty() && f[3].empty()) << lines[i];
      for (int c : {4, 5, 6}) EXPECT_FALSE(f[c].empty()) << lines[i];
      EXPECT_EQ(f[5], f[6]) << "an abandoning vehicle is in the system while it waits";
    } else {
      EXPECT_EQ(f[7], "respinto");
      for (int c : {2, 3, 4, 5, 6}) EXPECT_TRUE(f[c].empty()) << lines[i];
    }
  }
  // operator[] adds a zero for a missing word, so these checks find it; the size of 3 then leaves
  // no room for a fourth word.
  EXPECT_GT(outcomes["servito"], 0);
  EXPECT_GT(outcomes["abbandona"], 0);
  EXPECT_GT(outcomes["respinto"], 0);
  EXPECT_EQ(outcomes.size(), 3U);
}

// The write fails once the file passes a size limit, or Ctrl-C comes: the old
// file stays byte for byte, with no temporary file beside it.
TEST_F(BatchStation, FailedTableWriteLeavesTheOldFileAlone) {
  const std::string old = "earlier content\r\n";
  WriteBytes(At("table.txt"), old);
  const BatchOutcome outcome =
      RunBatch(Station({"--servers", "2", "--vehicles", "100000", "--table", At("table.txt")}), {}, [] {
        // 256 KiB is well short of the table: a row has at least seven tabs and a two-byte line
        // end, so 100000 rows take 900000 bytes or more.
        const rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
  // Passing the limit raises SIGXFSZ, which kills a process by default; the program has to outlive
  // it and report the failed write.
  EXPECT_FALSE(outcome.crashed);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "codalba-batch: Stream write error.\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(ReadBytes(At("table.txt")), old);
  EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"table.txt"});
}

TEST_F(BatchStation, InterruptLeavesTheOldFileAlone) {
  // Thirty million vehicles in place of 2000 make a long run, so that the interrupt can come while
  // it is under way.
  ExpectInterruptLeavesTheOldTable(Station({"--vehicles", "30000000", "--table", At("table.txt")}), m_dir);
}

}  // namespace
