// The words and rows of "Repliche" from results made by hand: no study runs
// and no widget is made. The sentences are those the panel's widget tests
// look for, whole.
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisText.h"
#include "analysis/ReplicationsPresenter.h"
#include "core/statistics/MeanInterval.h"
#include "core/studies/MeasureReport.h"
#include "core/text/NumberText.h"
#include "core/theory/QueueTheory.h"
#include "presenter_fixture.h"
#include "station_fixtures.h"

namespace {

// The 5 times in 100 are what a confidence of 95 % leaves out. The row at 90 % spells out its own
// sentence with 10.
const QString kChance95 = "Può anche capitare per caso: con confidenza 95 % succede circa 5 volte su 100.";

// ---------------------------------------------------------------------------
// Draws in thousandths: λ = 15, service 2 min, so T = 4 min.

struct WindowCase {
  // Rows are filled by position. The two flags about the chart come last and default to true, so
  // only the rows that lack an interval or a theory have to give them.
  std::string name;
  TStudyEstimate estimate;
  // Goes into the settings and from there into the words; the interval in the estimate is given by
  // hand and does not change with it.
  double confidence = 0.95;
  bool cancelled = false;
  QString estimateText;
  QString verdict;
  bool interval = true;  // the chart has the interval's levels
  bool theory = true;    // and the theory's
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// The bounds are derived from the mean, but whether they cover T is told by the caller and not
// computed. With ρ = 0.5 the second theory value is 0.5 / 0.5 = 1; with ρ = 1.5 it is negative and
// the flag for a steady state is false. A NaN half-width makes both bounds NaN.
TStudyEstimate Estimate(double mean, double halfWidth, double rho = 0.5, bool covers = false) {
  return {mean, halfWidth, mean - halfWidth, mean + halfWidth, {rho, rho / (1.0 - rho), 4.0}, rho < 1.0, covers};
}

class WindowStudy : public Presenter, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowStudy, SaysWhatTheIntervalMeans) {
  const WindowCase& c = GetParam();
  TStudySettings settings;
  // The study asks for 30 replications, but only 3 are added below. Only the cancelled row speaks
  // of this, as 3 out of 30.
  settings.Replications = 30;
  settings.Confidence = c.confidence;
  TStudyResult result;
  result.Estimate = c.estimate;
  result.Cancelled = c.cancelled;
  // The last two values differ by 0.1 in each replication, so the check of the charted means can
  // tell which of them was used.
  for (std::int64_t r = 1; r <= 3; ++r)
    result.Replications.push_back({r, 100U + static_cast<std::uint64_t>(r), 1000, 3.5 + r, 3.6 + r});

  const TReplicationsView view = PresentStudy(settings, result);
  EXPECT_EQ(view.Estimate, c.estimateText);
  EXPECT_EQ(view.Verdict, c.verdict);
  // The output analysis and the table of measures belong to the station study; a study of this
  // kind must leave both empty.
  EXPECT_TRUE(view.Output.isEmpty());
  EXPECT_FALSE(view.Measures.has_value());
  ASSERT_EQ(view.Rows.size(), 3U);
  EXPECT_EQ(view.Rows[2].Seed, 103U);
  // These are 3.6 + r for r = 1 to 3, so the chart takes the last value of each replication and
  // not the 3.5 + r before it.
  EXPECT_EQ(view.Means.Means, (std::vector<double>{4.6, 5.6, 6.6}));
  EXPECT_FALSE(view.Means.Batches);
  EXPECT_EQ(std::isfinite(view.Means.Lower), c.interval);
  EXPECT_EQ(std::isfinite(view.Means.Upper), c.interval);
  // A NaN never equals 4.0, so this comparison also holds for a chart that marks a missing theory
  // level with NaN.
  EXPECT_EQ(view.Means.Theory == 4.0, c.theory);
  // Compared only when there is an interval: NaN is not equal even to itself, and the check would
  // fail for a single replication.
  if (c.interval) {
    EXPECT_EQ(view.Means.Upper, c.estimate.Upper);
  }
}

// The verdict depends on how far the estimate lies from T = 4. A mean of 3.95 is 1.25 % below and
// gets the extra sentences about draws in thousandths; 3.0 is 25 % below and does not.
// OneReplication is recognized by its NaN half-width, since the result still holds three
// replications.
INSTANTIATE_TEST_SUITE_P(
    Results, WindowStudy,
    ::testing::Values(
        WindowCase{"TheoryInside", Estimate(3.98, 0.1, 0.5, true), 0.95, false,
                   "Tempo medio nel sistema dopo il riscaldamento: 3,980 ± ,100 min (intervallo al 95 %: da 3,880 a "
                   "4,080). T teorico = 4,000 min: dentro l'intervallo.",
                   "L'intervallo contiene T: la simulazione concorda con la teoria."},
        // Within 5 % of T: the shortfall of the draws in thousandths.
        WindowCase{"NarrowlyBelowT", Estimate(3.95, 0.02), 0.95, false,
                   "Tempo medio nel sistema dopo il riscaldamento: 3,950 ± ,020 min (intervallo al 95 %: da 3,930 a "
                   "3,970). T teorico = 4,000 min: fuori dall'intervallo.",
                   "L'intervallo sta sotto T. Ogni replica parte con la coda vuota, e le prime attese sono più brevi "
                   "di quelle a regime: un riscaldamento K più lungo o più veicoli per replica avvicinano la stima a "
                   "T. Resta però uno scarto piccolo che non si toglie: le estrazioni casuali in millesimi (da 0,000 "
                   "a 0,999) accorciano un po' i tempi, e anche con corse lunghissime la media sta circa l'1-2 % "
                   "sotto T. " +
                       kChance95},
        WindowCase{"FarBelowT", Estimate(3.0, 0.1), 0.95, false,
                   "Tempo medio nel sistema dopo il riscaldamento: 3,000 ± ,100 min (intervallo al 95 %: da 2,900 a "
                   "3,100). T teorico = 4,000 min: fuori dall'intervallo.",
                   "L'intervallo sta sotto T. Ogni replica parte con la coda vuota, e le prime attese sono più brevi "
                   "di quelle a regime: un riscaldamento K più lungo o più veicoli per replica avvicinano la stima a "
                   "T. " +
                       kChance95},
        WindowCase{"AboveTAt90", Estimate(4.5, 0.1), 0.9, false,
                   "Tempo medio nel sistema dopo il riscaldamento: 4,500 ± ,100 min (intervallo al 90 %: da 4,400 a "
                   "4,600). T teorico = 4,000 min: fuori dall'intervallo.",
                   "L'intervallo sta sopra T. Più repliche o più veicoli per replica lo stringono. Può anche capitare "
                   "per caso: con confidenza 90 % succede circa 10 volte su 100."},
        WindowCase{"Overloaded", Estimate(20.0, 3.0, 1.5), 0.95, false,
                   "Tempo medio nel sistema dopo il riscaldamento: 20,000 ± 3,000 min (intervallo al 95 %: da 17,000 "
                   "a 23,000).",
                   "ρ = 1,500 ≥ 1: la coda non ha uno stato stazionario. Le medie crescono con la durata della corsa, "
                   "quindi non si confrontano con T.",
                   true, false},
        WindowCase{"OneReplication", Estimate(3.98, NAN), 0.95, false,
                   "Tempo medio nel sistema dopo il riscaldamento: 3,980 min (una sola replica: nessun intervallo).",
                   "Con una sola replica non si misura quanto la media cambia da una corsa all'altra: servono almeno "
                   "2 repliche.",
                   false, true},
        // The estimate from the 3 that finished, said to be only that.
        WindowCase{"Cancelled", Estimate(3.98, 0.1, 0.5, true), 0.95, true,
                   "Studio annullato dopo 3 repliche di 30: la stima viene da queste. Tempo medio nel sistema dopo "
                   "il riscaldamento: 3,980 ± ,100 min (intervallo al 95 %: da 3,880 a 4,080). T teorico = 4,000 "
                   "min: dentro l'intervallo.",
                   "L'intervallo contiene T: la simulazione concorda con la teoria."}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Continuous draws: every measure of an M/M/1 at its theory, W moved.

TStationModel Mm1(double lambda) {
  // Everything else keeps the model's defaults. With λ = 15 the load is 15 · 2 / 60 = 0.5 and W is
  // 2 / (1 - 0.5) = 4 min; with λ = 45 the load is 1.5 and there is no steady state.
  TStationModel model;
  model.Lambda = lambda;
  model.MeanServiceMinutes = 2.0;
  return model;
}

// Builds a result in which every measure agrees with the theory except, when the caller wants it,
// W. The verdict then depends on W alone.
TStationStudyResult StationResult(const TStationModel& model, double wMean, double wHalfWidth, bool cancelled) {
  const TTheory theory = StationTheory(model);
  TStationStudyResult result;
  result.Cancelled = cancelled;
  for (int m = 0; m < kStationMeasureCount; ++m) {
    // A measure without a theoretical value is NaN in the theory. It gets 1.0 here, so that the
    // estimate is still an ordinary number.
    const double value =
        !std::isnan(theory.Values[static_cast<std::size_t>(m)]) ? theory.Values[static_cast<std::size_t>(m)] : 1.0;
    const double h = 0.01;
    result.Estimates[static_cast<std::size_t>(m)] = {value, h, value - h, value + h};
  }
  // Measure 0 is W. This has to follow the loop, which fills that place too. An estimate of 4.02 ±
  // 0.05 spans 3.97 to 4.07 and holds the exact 4; 4.2 ± 0.05 starts at 4.15 and misses it.
  result.Estimates[0] = {wMean, wHalfWidth, wMean - wHalfWidth, wMean + wHalfWidth};
  for (std::int64_t r = 1; r <= 2; ++r) {
    TStationReplication replication;
    replication.Replication = r;
    replication.Seed = 7U * static_cast<std::uint64_t>(r);
    replication.Vehicles = 500;
    // The mean over every vehicle and the one after the warm-up are kept 0.5 apart, so that a view
    // which swaps them is noticed.
    replication.MeanTimeInSystem = 3.0 + static_cast<double>(r);
    replication.Measures[0] = 3.5 + static_cast<double>(r);
    result.Replications.push_back(replication);
  }
  return result;
}

// Uses the same translation as the presenter, so the verdict rows hold whatever the method is
// called. The words themselves are checked in the TheoryMethod test.
QString MethodOf(const TStationModel& model) { return TheoryMethodText(StationTheory(model).Method); }

// The defaults describe a stable station with W inside its interval, though the rows, filled by
// position, write the numbers out.
struct StationCase {
  std::string name;
  double lambda = 15.0;
  double wMean = 4.02;
  double wHalfWidth = 0.05;
  bool cancelled = false;
  QString estimateText;
  QString verdict;  // "{method}" stands for the theory's method
};
void PrintTo(const StationCase& c, std::ostream* os) { *os << c.name; }

class StationStudyText : public Presenter, public ::testing::WithParamInterface<StationCase> {};

TEST_P(StationStudyText, SaysWhatTheIntervalsMean) {
  const StationCase& c = GetParam();
  // The confidence is left at its default, and the expected sentences rely on that being 95 %.
  TStationStudySettings used;
  used.Model = Mm1(c.lambda);
  used.Replications = 10;
  const TStationStudyResult result = StationResult(used.Model, c.wMean, c.wHalfWidth, c.cancelled);

  // Empty output settings and an empty report: no automatic warm-up, batches or precision were
  // asked for, so the view's Output must be empty.
  const TReplicationsView view = PresentStationStudy(used, {}, result, {});
  EXPECT_EQ(view.Estimate, c.estimateText);
  // replace() changes the string it is called on, and the row is constant, so it works on a copy.
  EXPECT_EQ(view.Verdict, QString(c.verdict).replace("{method}", MethodOf(used.Model)));
  EXPECT_TRUE(view.Output.isEmpty());
  // The table shows W after the warm-up beside the mean over every vehicle.
  ASSERT_EQ(view.Rows.size(), 2U);
  // The second replication has r = 2: seed 7 · 2 = 14, mean over every vehicle 3 + 2 = 5, mean
  // after the warm-up 3.5 + 2 = 5.5.
  EXPECT_EQ(view.Rows[1].Seed, 14U);
  EXPECT_EQ(view.Rows[1].MeanTimeInSystem, 5.0);
  EXPECT_EQ(view.Rows[1].MeanAfterWarmup, 5.5);
  // The chart follows the means after the warm-up, the ones the interval is about, and not the
  // means over every vehicle.
  EXPECT_EQ(view.Means.Means, (std::vector<double>{4.5, 5.5}));
  // A cancelled study has them too, from the replications it finished.
  EXPECT_TRUE(view.Measures.has_value());
  // The chart's lower level is missing exactly when the half-width is. Comparing the two flags
  // avoids comparing NaN with NaN.
  EXPECT_EQ(std::isnan(view.Means.Lower), std::isnan(c.wHalfWidth));
}

// WOutside counts 1 exact value out of 12, so the text changes if the theory gives more or fewer
// exact measures. OneReplication depends on the NaN half-width alone: the result still has two
// replications. The overloaded row names no method, because nothing is compared with the theory.
INSTANTIATE_TEST_SUITE_P(
    Results, StationStudyText,
    ::testing::Values(
        StationCase{"EveryExactValueInside", 15.0, 4.02, 0.05, false,
                    "Tempo medio nel sistema W dopo il riscaldamento: 4,020 ± ,050 min (intervallo al 95 %). W "
                    "teorico (esatto) = 4,000 min: dentro l'intervallo.",
                    "Metodo: {method}. Ogni valore esatto della teoria sta nel suo intervallo: la simulazione "
                    "concorda."},
        StationCase{"WOutside", 15.0, 4.2, 0.05, false,
                    "Tempo medio nel sistema W dopo il riscaldamento: 4,200 ± ,050 min (intervallo al 95 %). W "
                    "teorico (esatto) = 4,000 min: fuori dall'intervallo.",
                    "Metodo: {method}. 1 valore esatto su 12 sta fuori dal suo intervallo: un riscaldamento più "
                    "lungo, più veicoli o più repliche aiutano; con confidenza 95 % ogni misura resta fuori per caso "
                    "circa 5 volte su 100."},
        StationCase{"Overloaded", 45.0, 30.0, 2.0, false,
                    "Tempo medio nel sistema W dopo il riscaldamento: 30,000 ± 2,000 min (intervallo al 95 %).",
                    "ρ = 1,500 ≥ 1 con capacità illimitata e senza pazienza: la coda non ha uno stato stazionario. Le "
                    "medie crescono con la durata della corsa, quindi non si confrontano con la teoria."},
        StationCase{"OneReplication", 15.0, 4.02, NAN, false,
                    "Tempo medio nel sistema W dopo il riscaldamento: 4,020 min (una sola replica: nessun intervallo).",
                    "Con una sola replica non si misura quanto la media cambia da una corsa all'altra: servono almeno "
                    "2 repliche."},
        StationCase{"Cancelled", 15.0, 4.02, 0.05, true,
                    "Studio annullato dopo 2 repliche di 10: la stima viene da queste. Tempo medio nel sistema W dopo "
                    "il riscaldamento: 4,020 ± ,050 min (intervallo al 95 %). W teorico (esatto) = 4,000 min: dentro "
                    "l'intervallo.",
                    "Metodo: {method}. Ogni valore esatto della teoria sta nel suo intervallo: la simulazione "
                    "concorda."}),
    [](const ::testing::TestParamInfo<StationCase>& info) { return info.param.name; });

// Every method the theory names is said in Italian, for each kind of
// station it knows.
TEST(TheoryMethod, IsSaidInItalianForEveryKindOfStation) {
  const char* gamma = "gamma:0.5";
  // After the arrival rate and the service time come the servers, the capacity, the service law,
  // the patience and the arrival law. An empty pair of braces leaves a capacity or patience unset.
  const TStationModel models[] = {
      StationModelOf(15, 2, 0),                        // cannot run
      StationModelOf(45, 2),                           // no steady state
      StationModelOf(15, 2, 2, 5),                     // M/M/c/K
      StationModelOf(15, 2, 2, 5, "exp", 3.0),         // M/M/c/K+M
      StationModelOf(15, 2, 2, {}, "exp", 3.0),        // M/M/c+M
      StationModelOf(15, 2, 2, 2, gamma),              // M/G/c/c
      StationModelOf(15, 2, 2, 2, gamma, {}, gamma),   // G/G/c/c
      StationModelOf(15, 2, 1, {}, gamma, {}, gamma),  // G/G/1
      StationModelOf(15, 2, 2, {}, gamma, {}, gamma),  // G/G/c
      StationModelOf(15, 2, 1, 4, gamma),              // general laws, a room
      StationModelOf(15, 2, 1, 4, gamma, 3.0),         // and impatience
      StationModelOf(15, 2, 1, {}, gamma, 3.0),        // impatience only
  };
  for (const TStationModel& m : models) {
    const std::string english = StationTheory(m).Method;
    const QString italian = TheoryMethodText(english);
    // A name without a translation comes back unchanged, as the two checks at the end show. A new
    // English method that nobody translated is therefore caught here.
    EXPECT_NE(italian.toStdString(), english);
    // Catches names that are only partly translated: they differ from the English, but one of
    // these words is still in them.
    for (const char* word : {"none", "birth", "formula for", "approximation", "whatever", "steady", "only"}) {
      EXPECT_FALSE(italian.contains(QString::fromUtf8(word))) << italian.toStdString();
    }
  }
  // Names that need no words stay as they are.
  EXPECT_EQ(TheoryMethodText("M/M/c (Erlang C)"), "M/M/c (Erlang C)");
  EXPECT_EQ(TheoryMethodText("M/G/1 (Pollaczek–Khinchine)"), "M/G/1 (Pollaczek–Khinchine)");
}

// Cancelled before a replication ended: nothing to estimate from; with a
// precision the replications asked for are not known.
TEST_F(Presenter, CancelledStudiesSayHowManyReplicationsTheEstimateHas) {
  TStudySettings settings;
  settings.Replications = 20;
  // Holds no replications at all, and its mean is NaN as well as its half-width. The text must not
  // show either as a number.
  TStudyResult none;
  none.Cancelled = true;
  none.Estimate = Estimate(NAN, NAN);
  const TReplicationsView empty = PresentStudy(settings, none);
  EXPECT_EQ(empty.Estimate, "Studio annullato prima che una replica finisse: nessuna stima.");
  EXPECT_TRUE(empty.Verdict.isEmpty());

  TStationStudySettings used;
  used.Model = Mm1(15.0);
  used.Replications = 10;
  TStationStudyResult two = StationResult(used.Model, 4.02, 0.05, true);
  TStationOutputSettings precision;
  // With a precision the study may go on beyond the 10 replications first set, so the sentence
  // says only how many finished and leaves out "di 10".
  precision.Precision = 0.05;
  EXPECT_TRUE(PresentStationStudy(used, precision, two, {})
                  .Estimate.startsWith("Studio annullato dopo 2 repliche: la stima viene da queste. Tempo medio"));
  // One replication left tests the singular, "1 replica" and "questa", which the rows with two or
  // three never reach.
  two.Replications.resize(1);
  // A single replication has no spread to measure, hence the NaN half-width and bounds. Both
  // notices must then appear in one text: the cancelled study and the missing interval.
  two.Estimates[0] = {4.5, NAN, NAN, NAN};
  EXPECT_EQ(PresentStationStudy(used, {}, two, {}).Estimate,
            "Studio annullato dopo 1 replica di 10: la stima viene da questa. Tempo medio nel sistema W dopo il "
            "riscaldamento: 4,500 min (una sola replica: nessun intervallo).");
}

// Shares in the tables: four significant digits however small, with the
// window's separator, and the exponent form where decimals would not show
// them.
struct ShareCase {
  // The four numbers of an estimate are the mean, the half-width and the two bounds. The same
  // numbers come once with each separator, so the rows of a pair differ only in that character.
  std::string name;
  TMeanInterval estimate;
  char32_t separator;
  QString value;
  QString interval;
};
void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class ShareTexts : public ::testing::TestWithParam<ShareCase> {
 protected:
  // The separator is shared by the whole program, so the old one is saved before the row's own is
  // set.
  void SetUp() override {
    m_separator = FormatSettings.DecimalSeparator;
    FormatSettings.DecimalSeparator = GetParam().separator;
  }
  // GoogleTest runs this even when a check in the test has failed, so the tests that follow find
  // the separator they expect.
  void TearDown() override { FormatSettings.DecimalSeparator = m_separator; }

 private:
  char32_t m_separator = U'.';
};

TEST_P(ShareTexts, KeepFourSignificantDigits) {
  const ShareCase& c = GetParam();
  // The second argument asks for the form used for shares.
  EXPECT_EQ(EstimateText(c.estimate, true), c.value);
  EXPECT_EQ(IntervalText(c.estimate, true), c.interval);
}

// Zeros after the separator do not count as significant: 1e-3 becomes ,001000 and 8e-4 becomes
// ,0008000, each with four digits from the first that is not zero. At 1e-8 the decimals are still
// written out, while 5.5e-24 takes the exponent form.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ShareTexts,
    ::testing::Values(
        ShareCase{"ThousandthComma", {1e-3, 2e-4, 8e-4, 1.2e-3}, U',', ",001000 ± ,0002000", ",0008000 – ,001200"},
        ShareCase{"ThousandthPoint", {1e-3, 2e-4, 8e-4, 1.2e-3}, U'.', ".001000 ± .0002000", ".0008000 – .001200"},
        ShareCase{"HundredMillionthComma",
                  {1e-8, 3e-9, 7e-9, 1.3e-8},
                  U',',
                  ",00000001000 ± ,000000003000",
                  ",000000007000 – ,00000001300"},
        ShareCase{"HundredMillionthPoint",
                  {1e-8, 3e-9, 7e-9, 1.3e-8},
                  U'.',
                  ".00000001000 ± .000000003000",
                  ".000000007000 – .00000001300"},
        ShareCase{
            "TinyComma", {5.5e-24, 1e-24, 4.5e-24, 6.5e-24}, U',', "5,500E-24 ± 1,000E-24", "4,500E-24 – 6,500E-24"},
        ShareCase{
            "TinyPoint", {5.5e-24, 1e-24, 4.5e-24, 6.5e-24}, U'.', "5.500E-24 ± 1.000E-24", "4.500E-24 – 6.500E-24"}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return info.param.name; });

// The reports clamp a share's interval to [0, 1]; times keep theirs.
TEST(MeasureReports, ClampSharesToZeroAndOne) {
  TStationStudyResult result;
  // The interval 0.5 ± 0.75 goes past both ends, from -0.25 to 1.25, so one set of numbers tests
  // both limits for every measure.
  for (auto& e : result.Estimates) e = {0.5, 0.75, -0.25, 1.25};
  const auto reports = MeasureReports(&result, StationTheory(Mm1(15.0)));
  for (int m = 0; m < kStationMeasureCount; ++m) {
    const TStationEstimate& e = reports[static_cast<std::size_t>(m)].Estimate;
    const bool share = IsStationShare(m);
    EXPECT_EQ(e.Lower, share ? 0.0 : -0.25) << m;
    EXPECT_EQ(e.Upper, share ? 1.0 : 1.25) << m;
    // Clamping moves only the bounds. The half-width stays 0.75 for shares too, although the
    // interval shown is then narrower than the mean plus and minus it.
    EXPECT_EQ(e.HalfWidth, 0.75) << m;
  }
}

// ---------------------------------------------------------------------------
// What the output analysis found, in words.

TBatchMeans Batches(std::int64_t count, std::int64_t size, std::int64_t unused, double lag1) {
  // The means rise in steps of 0.01 from 4.00, so they are all different and a chart with the
  // wrong order or count is noticed. The lag-1 value is given by the caller and not computed from
  // them.
  TBatchMeans b;
  for (std::int64_t i = 0; i < count; ++i) b.Means.push_back(4.0 + 0.01 * static_cast<double>(i));
  b.BatchSize = size;
  b.Unused = unused;
  b.Lag1 = lag1;
  // Strictly above the limit: a correlation equal to it is not too high. With the limit of 0.2
  // that the texts state, 0.35 is too high and 0.05 is not.
  b.CorrelationTooHigh = lag1 > kBatchLag1Limit;
  return b;
}

struct OutputCase {
  std::string name;
  // Changes the settings and the report together from their defaults, because the words depend on
  // both: the method and the precision asked for come from the settings, what was found comes from
  // the report.
  std::function<void(TStationOutputSettings&, TStationOutputReport&)> make;
  QString text;
  // Last and false by default, so only the cancelled row gives it.
  bool cancelled = false;
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputAnalysis : public Presenter, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputAnalysis, IsToldInWords) {
  const OutputCase& c = GetParam();
  TStationStudySettings used;
  used.Model = Mm1(15.0);
  TStationOutputSettings output;
  TStationOutputReport report;
  c.make(output, report);
  // W is always 4.02 ± 0.05 here. This gives the relative half-width in the precision rows: 0.05 /
  // 4.02 = 1.24 %.
  const TReplicationsView view =
      PresentStationStudy(used, output, StationResult(used.Model, 4.02, 0.05, c.cancelled), report);
  EXPECT_EQ(view.Output, c.text);
  // Batch means chart the batches, not the one run.
  const bool batches = report.Batches.has_value() && !c.cancelled;
  EXPECT_EQ(view.Means.Batches, batches);
  // Also protects the access below, since the batches are optional and most rows have none.
  if (batches) {
    EXPECT_EQ(view.Means.Means, report.Batches->Means);
  }
}

// Fills in what an automatic warm-up leaves in a report. The series is flat and always 100 values
// long, whatever K is: the rows are about the words, which take K from WarmupUsed.
void AutoWarmup(TStationOutputReport& r, TWarmupVerdict verdict, std::int32_t k) {
  r.AutoWarmup = true;
  r.Series.Mean.assign(100, 4.0);
  r.Warmup.Verdict = verdict;
  r.WarmupUsed = k;
}

// Starts with a space because it is joined right after the number K, both for replications and for
// batch means.
const QString kWelchMarked = " veicoli. Il grafico «Riscaldamento (Welch)» mostra la media mobile con K segnato.";

// The warm-up sentence depends on the method: with replications it speaks of separate pilot
// replications, with batch means of the run itself. Several findings are joined with a space,
// warm-up first, as the row with both shows.
INSTANTIATE_TEST_SUITE_P(
    Reports, OutputAnalysis,
    ::testing::Values(
        OutputCase{"NothingAsked", [](TStationOutputSettings&, TStationOutputReport&) {}, ""},
        OutputCase{"WarmupFoundOverReplications",
                   [](TStationOutputSettings&, TStationOutputReport& r) { AutoWarmup(r, TWarmupVerdict::Found, 250); },
                   "Riscaldamento scelto dai dati (tre volte il punto di MSER-5 sulla media del tempo nel sistema di "
                   "ogni veicolo in repliche pilota a parte): K = 250" +
                       kWelchMarked},
        OutputCase{"RunTooShortForAWarmup",
                   [](TStationOutputSettings&, TStationOutputReport& r) { AutoWarmup(r, TWarmupVerdict::TooShort, 0); },
                   "Riscaldamento automatico: la corsa è troppo breve per dire dove finisce il transitorio, e nessun "
                   "veicolo è stato lasciato fuori. Più veicoli per replica aiutano."},
        OutputCase{"BatchesCorrelatedAfterAWarmupFound",
                   [](TStationOutputSettings& o, TStationOutputReport& r) {
                     o.Method = TStationMethod::BatchMeans;
                     AutoWarmup(r, TWarmupVerdict::Found, 120);
                     // 25 batches of 80 vehicles with 7 left over. The correlation of 0.35 is
                     // above the limit, so the text adds the warning about a narrow interval.
                     r.Batches = Batches(25, 80, 7, 0.35);
                   },
                   "Riscaldamento scelto dai dati (tre volte il punto di MSER-5 sul tempo nel sistema di ogni veicolo "
                   "della corsa): K = 120" +
                       kWelchMarked +
                       " Medie per lotti su una corsa lunga: 25 lotti da 80 veicoli (7 lasciati fuori all'inizio); "
                       "autocorrelazione delle medie dei lotti a passo 1: ,350, sopra 0,2: i lotti sono correlati e "
                       "l'intervallo può essere troppo stretto; una corsa più lunga dà lotti più lunghi."},
        OutputCase{"BatchesIndependent",
                   [](TStationOutputSettings& o, TStationOutputReport& r) {
                     o.Method = TStationMethod::BatchMeans;
                     // With no vehicles left over, the bracket about those left out disappears
                     // from the sentence.
                     r.Batches = Batches(20, 100, 0, 0.05);
                   },
                   "Medie per lotti su una corsa lunga: 20 lotti da 100 veicoli; autocorrelazione delle medie dei "
                   "lotti a passo 1: ,050, non sopra 0,2: i lotti si possono trattare come indipendenti."},
        OutputCase{"PrecisionReached",
                   [](TStationOutputSettings& o, TStationOutputReport& r) {
                     o.Precision = 0.04;
                     r.Precision = true;
                     // The verdict rests on this flag. It fits the numbers here: 1.24 % is within
                     // the 4 % asked for.
                     r.PrecisionReached = true;
                     r.ReplicationsUsed = 12;
                   },
                   "Precisione chiesta su W: ±4 % della media; raggiunta con 12 repliche (semiampiezza 1,24 % della "
                   "media)."},
        OutputCase{"PrecisionNotReached",
                   [](TStationOutputSettings& o, TStationOutputReport& r) {
                     o.Precision = 0.005;
                     // PrecisionReached stays false, which fits 1.24 % against the 0,5 % asked
                     // for. The 40 replications are then called the most allowed, and the text
                     // adds advice.
                     r.Precision = true;
                     r.ReplicationsUsed = 40;
                   },
                   "Precisione chiesta su W: ±0,5 % della media; non raggiunta con 40 repliche, il massimo dato "
                   "(semiampiezza 1,24 % della media). Più repliche al più, o più veicoli per replica, aiutano."},
        // A cancelled study reached no precision, and its batches are not drawn.
        OutputCase{"PrecisionOfACancelledStudy",
                   [](TStationOutputSettings& o, TStationOutputReport& r) {
                     // The same precision as in the row that reached it, but the study is
                     // cancelled, so the whole sentence must be missing and not say that it was
                     // not reached.
                     o.Precision = 0.04;
                     r.Precision = true;
                     r.ReplicationsUsed = 5;
                   },
                   "", true}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The study as set, above the buttons.

struct InputsCase {
  std::string name;
  // By position: arrivals per hour, service minutes, vehicles, replications, warm-up, confidence
  // and seed, as the expected sentences show.
  TStudySettings settings;
  // By position: automatic warm-up, method, precision and the most replications. Left empty, it
  // means a plain study with a fixed number of replications.
  TStationOutputSettings output;
  QString inputs;
  QString running;
};
void PrintTo(const InputsCase& c, std::ostream* os) { *os << c.name; }

class StudyInputs : public Presenter, public ::testing::WithParamInterface<InputsCase> {};

TEST_P(StudyInputs, AreRepeatedAboveTheResults) {
  const InputsCase& c = GetParam();
  EXPECT_EQ(StudyInputsText(c.settings, c.output), c.inputs);
  // Takes only the output settings, so the text shown while running cannot depend on the numbers
  // of the study.
  EXPECT_EQ(StudyRunningText(c.output), c.running);
}

// Some settings give way to others in the words. With batch means the 1 replication is not
// mentioned, and with an automatic warm-up the 0 is replaced by "scelto dai dati". A precision
// adds the upper limit of 40 to the 3 replications but leaves the running text as it was.
INSTANTIATE_TEST_SUITE_P(
    Settings, StudyInputs,
    ::testing::Values(
        InputsCase{"Replications",
                   {15.0, 2.5, 2000, 12, 200, 0.9, 987654321U},
                   {},
                   "Studio: λ = 15 veicoli l'ora, tempo di servizio 2,5 min, 2000 veicoli per replica, 12 repliche, "
                   "riscaldamento 200 veicoli, confidenza 90 %, seme 987654321.",
                   "Repliche in corso…"},
        InputsCase{"Precision",
                   {40.0, 2.5, 2000, 3, 50, 0.95, 4242U},
                   {false, TStationMethod::Replications, 0.04, 40},
                   "Studio: λ = 40 veicoli l'ora, tempo di servizio 2,5 min, 2000 veicoli per replica, 3 repliche (e "
                   "altre fino a 40 per una precisione di W del 4 %), riscaldamento 50 veicoli, confidenza 95 %, seme "
                   "4242.",
                   "Repliche in corso…"},
        InputsCase{"BatchMeansWithAutomaticWarmup",
                   {40.0, 2.5, 2000, 1, 0, 0.95, 4242U},
                   {true, TStationMethod::BatchMeans, 0.0, 0},
                   "Studio: λ = 40 veicoli l'ora, tempo di servizio 2,5 min, 2000 veicoli in una corsa lunga, medie "
                   "per lotti, riscaldamento scelto dai dati, confidenza 95 %, seme 4242.",
                   "Riscaldamento dai dati, poi repliche…"}),
    [](const ::testing::TestParamInfo<InputsCase>& info) { return info.param.name; });

}  // namespace
