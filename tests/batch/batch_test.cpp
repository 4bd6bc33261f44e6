// codalba-batch as a user runs it: arguments, exit status, messages, files.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "batch_support.h"
#include "file_test_support.h"
#include "generated_locales.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kUsageHint = "Try 'codalba-batch --help' for more information.\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class Batch : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_FALSE(BatchProgram().isEmpty()) << "CODALBA_BATCH names the program";
  }
  // Everything in the folder, hidden files included.
  std::set<std::string> Files() const { return TreeOf(m_dir); }
};

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;  // "{dir}" stands for the test's folder
  int exitCode;
  const char* err;       // exactly, "{dir}" as above; nullptr: not checked
  const char* outStart;  // what standard output starts with
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
  *os << c.name << " {";
  for (const std::string& a : c.arguments) *os << ' ' << a;
  *os << " }";
}

const std::vector<std::string> kRun = {"--lambda", "15", "--service-time", "2",          "--vehicles", "100",
                                       "--seed",   "1",  "--draws",        "thousandths"};

std::vector<std::string> RunWith(std::vector<std::string> more) {
  std::vector<std::string> all = kRun;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

class BatchCommandLine : public Batch, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(BatchCommandLine, ExitStatusAndMessage) {
  const ArgumentCase& c = GetParam();
  std::vector<std::string> arguments;
  for (const std::string& a : c.arguments) arguments.push_back(Replace(a, "{dir}", m_dir));
  const BatchOutcome outcome = RunBatch(arguments);
  EXPECT_FALSE(outcome.crashed);
  EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
  if (c.err != nullptr) {
    EXPECT_EQ(outcome.err, Replace(c.err, "{dir}", m_dir));
  }
  EXPECT_EQ(outcome.out.rfind(c.outStart, 0), 0U) << outcome.out;
  if (c.exitCode != 0) {
    EXPECT_EQ(Files(), std::set<std::string>{}) << "no file is left behind";
  }
}

#define USAGE(message)      \
  "codalba-batch: " message \
  "\n"                      \
  "Try 'codalba-batch --help' for more information.\n"

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchCommandLine,
    ::testing::Values(
        ArgumentCase{"Minimal", kRun, 0, "", "replication\tseed\tvehicles\tmean\tmean_after_warmup\n1\t1\t100\t"},
        ArgumentCase{"EveryOption",
                     RunWith({"--replications", "3", "--warmup", "10", "--confidence", "0.9", "--threads", "2",
                              "--format", "tsv", "--table", "{dir}/t.txt", "--summary", "{dir}/s.txt"}),
                     0, "", ""},
        ArgumentCase{"Json", RunWith({"--format", "json"}), 0, "", "{\n"},
        ArgumentCase{"HexadecimalSeed", RunWith({"--seed", "0x10"}), 0, "", "replication\tseed\tvehicles"},
        ArgumentCase{"Help", {"--help"}, 0, "", "Usage: "},
        ArgumentCase{"Version", {"--version"}, 0, "", "codalba-batch 1.0.0\n"},
        ArgumentCase{"UnknownOption", RunWith({"--bogus"}), 2, USAGE("Unknown option 'bogus'."), ""},
        ArgumentCase{"MissingValue",
                     {"--lambda", "15", "--service-time", "2", "--vehicles"},
                     2,
                     USAGE("Missing value after '--vehicles'."),
                     ""},
        ArgumentCase{
            "MissingLambda", {"--service-time", "2", "--vehicles", "10"}, 2, USAGE("--lambda is required."), ""},
        ArgumentCase{
            "MissingVehicles", {"--lambda", "15", "--service-time", "2"}, 2, USAGE("--vehicles is required."), ""},
        ArgumentCase{"UnexpectedArgument", RunWith({"extra"}), 2, USAGE("Unexpected argument 'extra'."), ""},
        ArgumentCase{"LambdaNotANumber",
                     {"--lambda", "abc", "--service-time", "2", "--vehicles", "10"},
                     2,
                     USAGE("--lambda: 'abc' is not a valid floating point value."),
                     ""},
        ArgumentCase{"CommaUnderPoint",
                     {"--lambda", "15", "--service-time", "1,5", "--vehicles", "10"},
                     2,
                     USAGE("--service-time: '1,5' is not a valid floating point value."),
                     ""},
        ArgumentCase{"VehiclesWithExponent",
                     {"--lambda", "15", "--service-time", "2", "--vehicles", "1e3"},
                     2,
                     USAGE("--vehicles: '1e3' is not a valid integer value."),
                     ""},
        ArgumentCase{"VehiclesTrailingSpace",
                     {"--lambda", "15", "--service-time", "2", "--vehicles", "10 "},
                     2,
                     USAGE("--vehicles: '10 ' is not a valid integer value."),
                     ""},
        ArgumentCase{"NegativeSeed", RunWith({"--seed", "-1"}), 2, USAGE("--seed: '-1' is not a valid integer value."),
                     ""},
        ArgumentCase{"NoVehicle",
                     {"--lambda", "15", "--service-time", "2", "--vehicles", "0"},
                     2,
                     USAGE("--vehicles must be at least 1."),
                     ""},
        ArgumentCase{"NoReplication", RunWith({"--replications", "0"}), 2, USAGE("--replications must be at least 1."),
                     ""},
        ArgumentCase{"WarmupAsLongAsTheRun", RunWith({"--warmup", "100"}), 2,
                     USAGE("--warmup must be less than --vehicles (100)."), ""},
        ArgumentCase{"NegativeWarmup", RunWith({"--warmup", "-1"}), 2, USAGE("--warmup must not be negative."), ""},
        ArgumentCase{"ConfidenceOne", RunWith({"--confidence", "1"}), 2,
                     USAGE("--confidence must lie between 0 and 1, both excluded."), ""},
        ArgumentCase{"ConfidenceZero", RunWith({"--confidence", "0"}), 2,
                     USAGE("--confidence must lie between 0 and 1, both excluded."), ""},
        ArgumentCase{"UnknownFormat", RunWith({"--format", "xml"}), 2,
                     USAGE("--format must be tsv or json, not 'xml'."), ""},
        ArgumentCase{"NoThread", RunWith({"--threads", "0"}), 2, USAGE("--threads must be at least 1."), ""},
        ArgumentCase{"TableInAMissingFolder", RunWith({"--table", "{dir}/missing/t.txt"}), 1,
                     "codalba-batch: Cannot create file \"{dir}/missing/t.txt\". No such file or directory.\n", ""},
        ArgumentCase{"SummaryInAMissingFolder", RunWith({"--summary", "{dir}/missing/s.txt"}), 1,
                     "codalba-batch: Cannot create file \"{dir}/missing/s.txt\". No such file or directory.\n", ""},
        ArgumentCase{"TableOverAFolder", RunWith({"--table", "{dir}"}), 1,
                     "codalba-batch: Cannot create file \"{dir}\". Is a directory.\n", ""}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

#undef USAGE

TEST_F(Batch, SameBytesWhateverTheThreadCount) {
  const std::string json1 = ExpectSameBytesWhateverTheThreads(
      [&](const std::string& threads) {
        return std::vector<std::string>{"--draws",        "thousandths",
                                        "--lambda",       "15",
                                        "--service-time", "2",
                                        "--vehicles",     "20000",
                                        "--seed",         "99",
                                        "--warmup",       "500",
                                        "--replications", "6",
                                        "--threads",      threads,
                                        "--table",        At("table" + threads),
                                        "--summary",      At("summary" + threads)};
      },
      At(""));
  EXPECT_NE(json1.find("\"replication\": 6"), std::string::npos) << json1;
  EXPECT_GT(ReadBytes(At("table1")).size(), 20000U * 40U);
}

// A summary file is written like a saved table; standard output gets plain lines.
TEST_F(Batch, SummaryFileIsTheStandardOutputInTheSaveFormat) {
  const BatchOutcome shown = RunBatch(RunWith({"--replications", "4", "--warmup", "20"}));
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  const BatchOutcome saved = RunBatch(RunWith({"--replications", "4", "--warmup", "20", "--summary", At("s.txt")}));
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_EQ(saved.out, "");
  EXPECT_EQ(ReadBytes(At("s.txt")), kBom + Replace(shown.out, "\n", "\r\n"));
  EXPECT_NE(shown.out.find("\n\nlambda\t15.000\nservice_time\t2.000\nvehicles\t100\nreplications\t4\nwarmup\t20\n"
                           "confidence\t.950\nseed\t1\nmean\t"),
            std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\nT\t4.000\nrho\t.500\nN\t1.000\nT_inside\t"), std::string::npos) << shown.out;
}

TEST_F(Batch, FreshSeedIsWrittenAndRepeatsTheRun) {
  const BatchOutcome fresh =
      RunBatch({"--lambda", "15", "--service-time", "2", "--vehicles", "300", "--draws", "thousandths"});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  std::smatch seed;
  ASSERT_TRUE(std::regex_search(fresh.out, seed, std::regex("\nseed\t([0-9]+)\n"))) << fresh.out;
  EXPECT_NE(fresh.out.find("\n1\t" + seed[1].str() + "\t300\t"), std::string::npos) << "replication 1's stream";
  const BatchOutcome again = RunBatch(
      {"--lambda", "15", "--service-time", "2", "--vehicles", "300", "--seed", seed[1], "--draws", "thousandths"});
  EXPECT_EQ(again.out, fresh.out);
}

TEST_F(Batch, NumbersReadAndWrittenWithTheLocalesSeparator) {
  std::vector<std::string> environment = {"LC_ALL=it_IT.UTF-8"};
  if (std::setlocale(LC_ALL, "it_IT.UTF-8") == nullptr) {
    const std::string folder = GeneratedLocales::Instance().FolderFor("it_IT.UTF-8");
    if (folder.empty()) GTEST_SKIP() << "it_IT.UTF-8 cannot be built here";
    environment.push_back("LOCPATH=" + folder);
  }
  const BatchOutcome comma = RunBatch({"--lambda", "7,5", "--service-time", "2", "--vehicles", "50", "--seed", "3",
                                       "--confidence", "0,9", "--draws", "thousandths"},
                                      environment);
  EXPECT_EQ(comma.exitCode, 0) << comma.err;
  EXPECT_NE(comma.out.find("\nlambda\t7,500\n"), std::string::npos) << comma.out;
  EXPECT_NE(comma.out.find("\nconfidence\t,900\n"), std::string::npos) << comma.out;
  const BatchOutcome point =
      RunBatch({"--lambda", "7.5", "--service-time", "2", "--vehicles", "50", "--seed", "3", "--draws", "thousandths"},
               environment);
  EXPECT_EQ(point.exitCode, 2);
  EXPECT_EQ(point.err, "codalba-batch: --lambda: '7.5' is not a valid floating point value.\n" + kUsageHint);
  // A law's CV as well; the summary writes a law as its saved form, with a point.
  const std::vector<std::string> station = {"--lambda", "7,5", "--service-time", "2", "--theory"};
  auto law = station;
  law.insert(law.end(), {"--service", "gamma:0,5"});
  const BatchOutcome cv = RunBatch(law, environment);
  EXPECT_EQ(cv.exitCode, 0) << cv.err;
  EXPECT_NE(cv.out.find("\nservice\tgamma:0.5\n"), std::string::npos) << cv.out;
  law.back() = "gamma:0.5";
  const BatchOutcome pointCv = RunBatch(law, environment);
  EXPECT_EQ(pointCv.exitCode, 2);
  EXPECT_EQ(pointCv.err, "codalba-batch: --service: not a number after gamma: '0.5'.\n" + kUsageHint);
}

// The write fails once the file passes a size limit: the run reports it and
// the old file stays byte for byte, with no temporary file beside it.
TEST_F(Batch, FailedTableWriteLeavesTheOldFileAlone) {
  std::string old;
  for (int i = 0; i < 1000; ++i) old += "earlier content " + std::to_string(i) + "\r\n";
  WriteBytes(At("table.txt"), old);
  const BatchOutcome outcome = RunBatch(RunWith({"--vehicles", "100000", "--table", At("table.txt")}), {}, [] {
    const rlimit limit{256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_FALSE(outcome.crashed) << "the file size signal must not end the program";
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "codalba-batch: Stream write error.\n");
  EXPECT_EQ(outcome.out, "") << "no summary after a failed run";
  EXPECT_EQ(ReadBytes(At("table.txt")), old);
  EXPECT_EQ(Files(), std::set<std::string>{"table.txt"});
}

// Ctrl-C during a long run drops the table being written.
TEST_F(Batch, InterruptLeavesTheOldFileAlone) {
  ExpectInterruptLeavesTheOldTable(RunWith({"--vehicles", "30000000", "--table", At("table.txt")}), m_dir);
}

}  // namespace
