// codalba-batch's output analysis: the warm-up found from the data, batch
// means, precision on demand, and a study run in parts and merged.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <ostream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "file_test_support.h"

namespace {

// Checks the options of codalba-batch that decide how long to simulate and how to judge the
// result, by running the program and reading its JSON or TSV summary. One station and seed serve
// as the base command, to which the tests append options or new values. Refused combinations are
// listed in a table and must end with exit 2 and one exact message. The remaining tests lean on
// equality: a warm-up given by hand, another number of threads or a study merged from parts must
// print the same text as the run it stands for.
const std::string kUsageHint = "Try 'codalba-batch --help' for more information.\n";

// Extra options come last and may repeat a base one: tests pass --lambda, --vehicles or --seed
// again and expect the later value to count. The base load is 45 / 60 * 1 = 0.75 for one booth.
std::vector<std::string> Station(std::vector<std::string> more) {
  std::vector<std::string> all = {"--lambda", "45", "--service-time", "1", "--vehicles", "3000", "--seed", "8"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Unparsable text gives an empty object, so the failure shows in the checks on its values.
QJsonObject Json(const std::string& out) { return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object(); }

// The value of a "name value" line of a TSV summary, or "" when there is none.
std::string Line(const std::string& out, const std::string& name) {
  // The newline and the tab enclose the name, so "warmup" does not match the line "warmup_chosen".
  // It also means that the very first line of the output cannot be found.
  const std::string key = "\n" + name + "\t";
  const std::size_t at = out.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  // Without a closing newline find returns npos; the length is then huge and substr stops at the
  // end of the text.
  return out.substr(from, out.find('\n', from) - from);
}

class BatchOutput : public TempFolderTest {
 protected:
  // Failing here skips the test body, so no test goes on without a program to run.
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_FALSE(BatchProgram().isEmpty()) << "CODALBA_BATCH names the program";
  }

  // For runs that must succeed. It uses EXPECT because GoogleTest's ASSERT macros cannot be used
  // in a function that returns a value; after a failure the test therefore goes on with whatever
  // was printed.
  BatchOutcome Ok(const std::vector<std::string>& arguments) {
    BatchOutcome outcome = RunBatch(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    return outcome;
  }
};

// ---------------------------------------------------------------------------

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  // Holds the text between the program's prefix and the newline before the usage hint; the test
  // puts the two around it.
  const char* message;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BatchOutputUsage : public BatchOutput, public ::testing::WithParamInterface<UsageCase> {};

// The whole error text must match, so just one complaint is allowed even where a command line
// could earn several.
TEST_P(BatchOutputUsage, ExitTwoWithTheOptionNamed) {
  const BatchOutcome outcome = RunBatch(GetParam().arguments);
  EXPECT_FALSE(outcome.crashed);
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err, "codalba-batch: " + std::string(GetParam().message) + "\n" + kUsageHint);
  EXPECT_EQ(outcome.out, "");
}

// An out-of-range precision is quoted as typed, sign included ('100.5%'), whereas one that is not
// a number is quoted without its percent sign ('x' for "x%"). Changing how the option is parsed
// can therefore break a message here.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchOutputUsage,
    ::testing::Values(
        UsageCase{"WarmupWord", Station({"--warmup", "automatic"}),
                  "--warmup: 'automatic' is not a valid integer value."},
        UsageCase{"AutoWithThousandths", Station({"--warmup", "auto", "--draws", "thousandths"}),
                  "--warmup auto needs the station engine's simulation: not with --draws thousandths."},
        UsageCase{"AutoWithTheory",
                  {"--lambda", "45", "--service-time", "1", "--theory", "--warmup", "auto"},
                  "--warmup auto needs the station engine's simulation: not with --theory."},
        UsageCase{"UnknownMethod", Station({"--method", "jackknife"}),
                  "--method must be replications or batch-means, not 'jackknife'."},
        UsageCase{"MethodWithThousandths", Station({"--method", "batch-means", "--draws", "thousandths"}),
                  "--method needs the station engine's simulation: not with --draws thousandths."},
        UsageCase{"BatchMeansWithReplications", Station({"--method", "batch-means", "--replications", "3"}),
                  "--method batch-means uses one long run: not with --replications."},
        UsageCase{"BatchMeansWithPrecision", Station({"--method", "batch-means", "--precision", "0.1"}),
                  "--precision adds replications: not with batch-means."},
        UsageCase{"BatchMeansWithFirst", Station({"--method", "batch-means", "--first-replication", "3"}),
                  "--first-replication spreads replications: not with batch-means."},
        UsageCase{"PrecisionZero", Station({"--precision", "0"}),
                  "--precision must lie above 0 and at most 100 %: a share (0.05) or a percentage (5% or 5), not "
                  "'0'."},
        UsageCase{"PrecisionAboveAHundred", Station({"--precision", "150"}),
                  "--precision must lie above 0 and at most 100 %: a share (0.05) or a percentage (5% or 5), not "
                  "'150'."},
        UsageCase{"PrecisionPercentAboveAHundred", Station({"--precision", "100.5%"}),
                  "--precision must lie above 0 and at most 100 %: a share (0.05) or a percentage (5% or 5), not "
                  "'100.5%'."},
        UsageCase{"PrecisionNegativePercent", Station({"--precision", "-5%"}),
                  "--precision must lie above 0 and at most 100 %: a share (0.05) or a percentage (5% or 5), not "
                  "'-5%'."},
        UsageCase{"PrecisionPercentWord", Station({"--precision", "x%"}),
                  "--precision: 'x' is not a valid floating point value."},
        UsageCase{"PrecisionWord", Station({"--precision", "tight"}),
                  "--precision: 'tight' is not a valid floating point value."},
        UsageCase{"MaxWithoutPrecision", Station({"--max-replications", "50"}),
                  "--max-replications goes with --precision."},
        UsageCase{"MaxBelowFirstRound",
                  Station({"--precision", "0.1", "--max-replications", "5", "--replications", "8"}),
                  "--max-replications must be at least --replications (8)."},
        UsageCase{"PrecisionWithOneReplication", Station({"--precision", "0.1", "--replications", "1"}),
                  "--replications must be at least 2 with --precision."},
        UsageCase{"PrecisionWithFirst", Station({"--precision", "0.1", "--first-replication", "3"}),
                  "--first-replication runs a fixed part: not with --precision."},
        UsageCase{"FirstZero", Station({"--first-replication", "0"}), "--first-replication must be at least 1."},
        UsageCase{"FirstWithAutoWarmup", Station({"--first-replication", "2", "--warmup", "auto"}),
                  "--warmup auto needs every replication's vehicles: not with --first-replication."},
        UsageCase{"MergeWithoutParts", {"--merge"}, "--merge needs the parts' JSON summaries."},
        UsageCase{"MergeWithSeed",
                  {"--merge", "a.json", "--seed", "3"},
                  "--merge takes the study from its parts: not with --seed."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST_F(BatchOutput, AutomaticWarmupIsReportedInBothFormatsAndUsed) {
  // The second --lambda raises the load to 54 / 60 = 0.9, where the queue takes long to build up
  // from empty and the search has something to find.
  const auto arguments = Station({"--lambda", "54", "--replications", "10", "--warmup", "auto"});
  const std::string tsv = Ok(arguments).out;
  auto json = arguments;
  json.insert(json.end(), {"--format", "json"});
  const QJsonObject d = Json(Ok(json).out);
  // A missing value becomes -1 and fails the next check instead of passing as a warm-up of 0.
  const int chosen = d.value(QLatin1String("warmup_chosen")).toInt(-1);
  EXPECT_GT(chosen, 0) << "from empty at rho 0.9 there is a transient to cut";
  EXPECT_EQ(d.value(QLatin1String("warmup_verdict")).toString(), QLatin1String("found"));
  // The settings must show the number that was used, not the word auto, so that the summary alone
  // is enough to repeat the study.
  EXPECT_EQ(d.value(QLatin1String("settings")).toObject().value(QLatin1String("warmup")).toInt(), chosen);
  EXPECT_EQ(Line(tsv, "warmup_chosen"), std::to_string(chosen));
  EXPECT_EQ(Line(tsv, "warmup"), std::to_string(chosen));
  EXPECT_EQ(Line(tsv, "warmup_verdict"), "found");
  // The same study with that K given by hand has the same measures.
  const std::string byHand =
      Ok(Station({"--lambda", "54", "--replications", "10", "--warmup", std::to_string(chosen)})).out;
  // Compares all that comes before the warm-up's own lines. The cut at the blank line drops the
  // newline that ends the last shared line, so the run by hand loses its final character too.
  EXPECT_EQ(tsv.substr(0, tsv.find("\n\nwarmup_chosen")), byHand.substr(0, byHand.size() - 1));
}

TEST_F(BatchOutput, TooShortToTellUsesNoWarmup) {
  // The later --vehicles wins: 40 vehicles in each of 3 replications. Finding no warm-up is a
  // warning on standard error and not a failure, so the run still ends with exit 0.
  const BatchOutcome outcome = Ok(Station({"--vehicles", "40", "--replications", "3", "--warmup", "auto"}));
  const std::string& tsv = outcome.out;
  EXPECT_EQ(outcome.err,
            "codalba-batch: warning: the run is too short to tell the warm-up; no vehicle was left out.\n");
  EXPECT_EQ(Line(tsv, "warmup_verdict"), "too short to tell");
  EXPECT_EQ(Line(tsv, "warmup_chosen"), "0");
  EXPECT_EQ(Line(tsv, "warmup"), "0");
}

TEST_F(BatchOutput, BatchMeansReportBatchesAndLagOne) {
  const QJsonObject d =
      Json(Ok(Station({"--vehicles", "60000", "--method", "batch-means", "--warmup", "200", "--format", "json"})).out);
  EXPECT_EQ(d.value(QLatin1String("method")).toString(), QLatin1String("batch-means"));
  const qint64 batches = d.value(QLatin1String("batches")).toInteger();
  EXPECT_GE(batches, 20);
  EXPECT_LE(batches, 30);
  // Each vehicle after the warm-up is either in a batch or counted as unused. With 30 batches, for
  // instance, 59800 vehicles would make batches of 1993 and leave 10 over.
  EXPECT_EQ(batches * d.value(QLatin1String("batch_size")).toInteger() + d.value(QLatin1String("unused")).toInteger(),
            60000 - 200)
      << "no vehicle is turned away here";
  // The fallback 2.0 is no possible correlation, so a missing value fails the check that follows.
  const double lag1 = d.value(QLatin1String("lag1")).toDouble(2.0);
  EXPECT_LT(std::abs(lag1), 1.0);
  // The limit is one-sided: a strongly negative correlation raises no warning.
  EXPECT_EQ(d.value(QLatin1String("lag1_warning")).toBool(), lag1 > 0.2);
  const QJsonObject measures = d.value(QLatin1String("measures")).toObject();
  EXPECT_TRUE(measures.value(QLatin1String("W")).toObject().value(QLatin1String("half_width")).isDouble());
  // Batch means give an interval for W but none for L, which must be null rather than 0, since 0
  // would read as perfect precision.
  EXPECT_TRUE(measures.value(QLatin1String("L")).toObject().value(QLatin1String("half_width")).isNull());

  // Batches far too short for a heavy queue: the warning is raised.
  const BatchOutcome heavy =
      Ok({"--lambda", "58", "--service-time", "1", "--vehicles", "2000", "--seed", "8", "--method", "batch-means"});
  EXPECT_EQ(Line(heavy.out, "lag1_warning"), "yes");
  EXPECT_NE(heavy.err.find("codalba-batch: warning: the batch means are correlated (lag-1 autocorrelation " +
                           Line(heavy.out, "lag1").insert(0, "0")),
            std::string::npos)
      << heavy.err;
}

// The number of replications is decided while the study runs, so it must not depend on which
// thread finishes first.
TEST_F(BatchOutput, PrecisionSameBytesWhateverTheThreads) {
  const auto arguments = Station({"--precision", "0.04", "--max-replications", "300", "--format", "json"});
  auto one = arguments;
  one.insert(one.end(), {"--threads", "1"});
  auto two = arguments;
  two.insert(two.end(), {"--threads", "2"});
  const std::string a = Ok(one).out;
  EXPECT_EQ(a, Ok(two).out);
  const QJsonObject d = Json(a);
  const qint64 used = d.value(QLatin1String("replications_used")).toInteger();
  // The settings report the replications really run and not those of the first round.
  EXPECT_EQ(d.value(QLatin1String("settings")).toObject().value(QLatin1String("replications")).toInteger(), used);
  const QJsonObject w = d.value(QLatin1String("measures")).toObject().value(QLatin1String("W")).toObject();
  // Works out the stopping rule from the printed figures: the half-width of W against 4 % of its
  // mean. With a mean of 3 min it would have to be 0.12 or less.
  const bool reached =
      w.value(QLatin1String("half_width")).toDouble() <= 0.04 * w.value(QLatin1String("mean")).toDouble();
  EXPECT_EQ(d.value(QLatin1String("precision_reached")).toBool(), reached);
  // The study may stop for two reasons only: the precision is met, or the 300 replications allowed
  // are used up.
  EXPECT_TRUE(reached || used == 300);
}

// A share, a percentage with its sign and a bare number from 1 up are the
// same precision: "5" is 5 %, not 500 % met by the first round.
TEST_F(BatchOutput, PrecisionAsAShareOrAPercentage) {
  const auto run = [&](const std::string& precision) {
    return Ok({"--lambda", "30", "--service-time", "1", "--vehicles", "500", "--seed", "8", "--precision", precision,
               "--max-replications", "40", "--format", "json"})
        .out;
  };
  const std::string share = run("0.05");
  // The summary holds the precision as a share, whichever way it was written.
  EXPECT_EQ(Json(share).value(QLatin1String("precision")).toDouble(), 0.05);
  // The complete outputs are compared, so the text as typed must not appear in the JSON. The last
  // form also allows spaces around the number and before the sign.
  for (const char* same : {"5%", "5", " 5 %"}) EXPECT_EQ(run(same), share) << same;
  // The boundary between the two readings: a bare 1 is 1 %, not the share 1.0, which has to be
  // written as 100%.
  const std::string one = run("1");
  EXPECT_EQ(Json(one).value(QLatin1String("precision")).toDouble(), 0.01);
  EXPECT_EQ(Json(run("100%")).value(QLatin1String("precision")).toDouble(), 1.0);
}

TEST_F(BatchOutput, MergedPartsAreTheBytesOfOneRun) {
  // Runs replications first to first + count - 1, has the summary written to a file and returns
  // its path for --merge.
  const auto part = [&](const std::string& name, const std::string& first, const std::string& count) {
    Ok(Station({"--replications", count, "--first-replication", first, "--format", "json", "--summary", At(name)}));
    return At(name);
  };
  // The three parts cover replications 1 to 3, 4 to 5 and 6 to 9, with no gap or overlap, which
  // makes the nine of the single run.
  const std::string a = part("a.json", "1", "3");
  const std::string b = part("b.json", "4", "2");
  const std::string c = part("c.json", "6", "4");
  for (const char* format : {"json", "tsv"}) {
    const std::string single = Ok(Station({"--replications", "9", "--format", format})).out;
    // The parts are given out of order on purpose: they must be put in order by their
    // replications, not by their place on the command line. They are JSON even when the merged
    // summary is TSV.
    EXPECT_EQ(Ok({"--merge", c, a, b, "--format", format}).out, single) << format;
  }
  // Two later parts make the summary of a part from replication 4.
  const std::string later = Ok(Station({"--replications", "6", "--first-replication", "4"})).out;
  EXPECT_EQ(Ok({"--merge", b, c}).out, later);
}

TEST_F(BatchOutput, MergeRefusesPartsThatDoNotBelongTogether) {
  // Appends the format and file to the case's options and returns the path, which the expected
  // messages then quote.
  const auto part = [&](const std::string& name, std::vector<std::string> more) {
    more.insert(more.end(), {"--format", "json", "--summary", At(name)});
    Ok(Station(more));
    return At(name);
  };
  const std::string a = part("a.json", {"--replications", "3"});
  // Covers replications 3 and 4, while the first part covers 1 to 3, so they share number 3.
  const std::string overlap = part("overlap.json", {"--replications", "2", "--first-replication", "3"});
  // This part and the next two start at 4, right after the first one, and differ from it in one
  // thing each, so that the difference is the only ground for refusal.
  const std::string seed = part("seed.json", {"--replications", "2", "--first-replication", "4", "--seed", "9"});
  const std::string vehicles =
      part("vehicles.json", {"--replications", "2", "--first-replication", "4", "--vehicles", "2999"});
  const std::string model = part("model.json", {"--replications", "2", "--first-replication", "4", "--servers", "2"});
  // An automatic warm-up cannot go with --first-replication, so this part starts at 1 and overlaps
  // the first as well. The expected message shows that the automatic warm-up has to be noticed
  // before the overlap.
  const std::string automatic = part("auto.json", {"--replications", "2", "--warmup", "auto"});
  WriteBytes(At("broken.json"), "{ not json");
  struct Refusal {
    std::string other;
    // What follows "cannot merge: "; the paths are written in the order in which the parts are
    // given.
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {overlap, a + " and " + overlap + " overlap"},
      {seed, a + " and " + seed + " disagree on the seed"},
      {vehicles, a + " and " + vehicles + " disagree on the vehicles"},
      {model, a + " and " + model + " disagree on the model"},
      {automatic, automatic + ": a study with warmup_chosen cannot be merged"},
      {At("broken.json"), At("broken.json") + ": not a JSON summary"},
      {At("missing.json"), At("missing.json") + ": cannot be read"},
  };
  for (const Refusal& r : refusals) {
    const BatchOutcome outcome = RunBatch({"--merge", a, r.other, "--summary", At("merged.json")});
    EXPECT_EQ(outcome.exitCode, 2) << r.other;
    EXPECT_NE(outcome.err.find("codalba-batch: cannot merge: " + r.message), std::string::npos) << outcome.err;
    // A refused merge must leave no summary behind, not even an empty one. The path is the same in
    // each round, so a file left by one case fails the later ones too.
    EXPECT_FALSE(std::filesystem::exists(At("merged.json"))) << r.other;
  }
}

}  // namespace
