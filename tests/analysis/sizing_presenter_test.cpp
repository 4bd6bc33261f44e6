// The words and rows of "Dimensionamento" from results made by hand: no
// sizing runs and no widget is made.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/SizingPresenter.h"
#include "core/text/NumberText.h"
#include "presenter_fixture.h"

namespace {

// Checks the Italian wording of a sizing's table rows, headings, answer and fixed texts by
// comparing complete strings. Small builders fill rows and results by hand; others take a row or
// result by value, change some fields and return it, so they can be nested inside a case. Each
// parameterised suite reads one case, calls the presenter for it and compares the output exactly,
// so spaces, decimal commas and the order of sentences count. Verdicts are set directly and not
// worked out from the estimates, so a case has to be given flags, server counts and rows that
// agree with each other.
TStationEstimate Interval(double mean, double halfWidth) {
  // The order is mean, half-width, lower bound, upper bound: Interval(2.216, 0.031) ends at 2.247,
  // the figure expected in the upper-bound column. A NAN half-width makes both bounds NAN, which
  // is how the one-replication cases are built.
  return {mean, halfWidth, mean - halfWidth, mean + halfWidth};
}

// A row at c servers whose target measure has this interval; every shown
// measure has a mean of its own, so a shifted column shows.
TSizingRow Row(std::int32_t servers, double mean, double halfWidth, double theory = NAN,
               TTheoryKind kind = TTheoryKind::None) {
  // The flags not set here keep the defaults of TSizingRow. Cases that expect "no" without calling
  // Meeting count on both verdict flags starting out false.
  TSizingRow row;
  row.Servers = servers;
  // With the default arguments the theory is NAN and its kind None, which must give dashes in both
  // theory columns.
  row.Target = {Interval(mean, halfWidth), theory, kind, std::nullopt};
  // These stand in the order of the last eight columns, W to P_abandon. The 0.0 and the NAN are
  // there on purpose: a zero share must read ",0000", a missing mean must read "–".
  const double means[] = {6.25, 2.25, 1.5, 0.75, 0.8, 0.5541, 0.0, NAN};
  // The half-width of 0.01 must not appear in the table: the measure columns show the mean alone,
  // and only the target has "±".
  for (std::size_t m = 0; m < std::size(means); ++m) row.Measures[m].Estimate = Interval(means[m], 0.01);
  return row;
}

// Asks for each column from 0 up to kSizingColumns, so a column added to the presenter makes the
// list longer than the expected one and the comparison fails.
QStringList Cells(const TSizingRow& row, TSizingMeasure measure) {
  QStringList cells;
  for (int column = 0; column < kSizingColumns; ++column) cells << SizingCell(row, measure, column);
  return cells;
}

// ---------------------------------------------------------------------------
// The table's rows.

struct RowCase {
  // Also used as the test's name, so it must be unique within its suite and hold only letters,
  // digits and underscores, as GoogleTest requires.
  std::string name;
  TSizingMeasure measure;
  TSizingRow row;
  QStringList cells;  // the six of the target; the measures follow, the same in every row
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RowCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// A row carries no limit to compare with, so whether it meets the target can only be told by these
// two flags.
TSizingRow Meeting(TSizingRow row, bool theory, bool simulation) {
  row.MeetsTheory = theory;
  row.MeetsSimulation = simulation;
  return row;
}

// Leaves MeetsSimulation as it was: the last target cell must then read "non verificabile" in
// place of yes or no.
TSizingRow Unverified(TSizingRow row) {
  row.Unverifiable = true;
  return row;
}

// The simulated interval is still shown, 57.25 + 4.5 = 61.75 as upper bound, while the theory cell
// says there is no steady state and its verdict becomes a dash.
TSizingRow GrowingRow() {
  TSizingRow row = Row(3, 57.25, 4.5);
  row.Growing = true;
  return row;
}

// TEST_P needs a class that is both a GoogleTest fixture and a WithParamInterface. Presenter has
// to supply the first, since the interface adds only the parameter.
class SizingRows : public Presenter, public ::testing::WithParamInterface<RowCase> {};

TEST_P(SizingRows, WordEveryCell) {
  const RowCase& c = GetParam();
  // Times and queue lengths have three decimals (0.75 gives ",750"), shares four significant
  // digits (0.8 gives ",8000"), and no zero is written before the comma.
  const QStringList measures = {"6,250", "2,250", "1,500", ",750", ",8000", ",5541", ",0000", "–"};
  // The case must bring exactly six cells; one more or fewer would shift the eight measures
  // against their columns.
  EXPECT_EQ(Cells(c.row, c.measure), c.cells + measures);
}

// The six cells are servers, interval, upper bound, theory, enough by theory, enough by
// simulation. In ShareTarget 0.0125 + 0.0025 gives ",01500", with zeros kept to reach four
// significant digits; in RareShareTarget 0.00012 + 0.000035 gives ",0001550", while a theory of
// 5.5e-24 goes over to exponent form. In ApproximateTheory the theory value is shown but its
// verdict is a dash, even though the flag is set to false.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizingRows,
    ::testing::Values(
        // c = 5 of the widget test's M/M/c: Erlang C gives Wq = 2,216 min.
        RowCase{"ExactTheoryNotMet",
                TSizingMeasure::Wq,
                Row(5, 2.216, 0.031, 2.216, TTheoryKind::Exact),
                {"5", "2,216 ± ,031", "2,247", "2,216", "no", "no"}},
        RowCase{"ExactTheoryMet",
                TSizingMeasure::Wq,
                Meeting(Row(6, 0.57, 0.02, 0.5696, TTheoryKind::Exact), true, true),
                {"6", ",570 ± ,020", ",590", ",570", "sì", "sì"}},
        // An approximation does not decide a sizing: no yes or no.
        RowCase{"ApproximateTheory",
                TSizingMeasure::W,
                Meeting(Row(2, 4.5, 0.25, 4.125, TTheoryKind::Approximation), false, true),
                {"2", "4,500 ± ,250", "4,750", "4,125", "–", "sì"}},
        RowCase{"NoTheory", TSizingMeasure::W, Row(2, 4.5, 0.25), {"2", "4,500 ± ,250", "4,750", "–", "–", "no"}},
        // One replication: no interval, the bound is the mean.
        RowCase{"OneReplication",
                TSizingMeasure::Wq,
                Meeting(Row(4, 1.25, NAN, 1.5, TTheoryKind::Exact), false, true),
                {"4", "1,250", "1,250", "1,500", "no", "sì"}},
        RowCase{"NoSteadyState",
                TSizingMeasure::Wq,
                GrowingRow(),
                {"3", "57,250 ± 4,500", "61,750", "nessuno stato stazionario", "–", "no"}},
        // Shares have four significant digits, times three decimals.
        RowCase{"ShareTarget",
                TSizingMeasure::PBlock,
                Row(7, 0.0125, 0.0025, 0.0118, TTheoryKind::Exact),
                {"7", ",01250 ± ,002500", ",01500", ",01180", "no", "no"}},
        RowCase{"RareShareTarget",
                TSizingMeasure::PBlock,
                Row(9, 1.2e-4, 3.5e-5, 5.5e-24, TTheoryKind::Exact),
                {"9", ",0001200 ± ,00003500", ",0001550", "5,500E-24", "no", "no"}},
        RowCase{"UnverifiableTarget",
                TSizingMeasure::PBlock,
                Unverified(Row(6, 0.0, 0.0, 3.3e-4, TTheoryKind::Exact)),
                {"6", ",0000 ± ,0000", ",0000", ",0003300", "no", "non verificabile"}},
        RowCase{"NoSimulatedMean", TSizingMeasure::PAbandon, Row(1, NAN, NAN), {"1", "–", "–", "–", "–", "no"}}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

// The second heading is the one that changes with the target's measure; the other thirteen are the
// same in each case.
struct HeadingCase {
  std::string name;
  TSizingMeasure measure;
  QString simulated;
};
void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

// Runs without the Presenter fixture of the cell and answer suites; no heading holds a number
// taken from a result.
class SizingHeadings : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(SizingHeadings, NameTheTargetsMeasure) {
  const HeadingCase& c = GetParam();
  QStringList headings;
  for (int column = 0; column < kSizingColumns; ++column) headings << SizingHeading(c.measure, column);
  // This order has to match the columns of SizingCell, which the row cases spell out separately. A
  // column moved in one function must be moved in the other, and in both tests.
  EXPECT_EQ(headings,
            QStringList({"Serventi", c.simulated, "Estremo superiore (95 %)", "Teoria", "Basta (teoria)",
                         "Basta (simulazione)", "W", "Wq", "L", "Lq", "rho", "P_wait", "P_block", "P_abandon"}));
}

// SizingHeading gets the measure but not the target, so PWaitOver can only be headed with the
// letter t. The answer, which has the target, writes the actual wait, such as "2,5 min".
INSTANTIATE_TEST_SUITE_P(Targets, SizingHeadings,
                         ::testing::Values(HeadingCase{"Wq", TSizingMeasure::Wq, "Wq simulato"},
                                           HeadingCase{"W", TSizingMeasure::W, "W simulato"},
                                           HeadingCase{"PWaitOver", TSizingMeasure::PWaitOver,
                                                       "P(attesa > t) simulato"},
                                           HeadingCase{"PBlock", TSizingMeasure::PBlock, "P_block simulato"},
                                           HeadingCase{"PAbandon", TSizingMeasure::PAbandon, "P_abandon simulato"},
                                           HeadingCase{"Rho", TSizingMeasure::Rho, "rho simulato"},
                                           HeadingCase{"LqP95", TSizingMeasure::LqP95, "Lq_p95 simulato"}),
                         [](const ::testing::TestParamInfo<HeadingCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The answer.

struct AnswerCase {
  std::string name;
  // Filled in the order measure, limit, wait. The wait is 0.0 except for PWaitOver, where 2.5
  // appears in the text as "attesa > 2,5 min".
  TSizingTarget target;
  TSizingResult result;
  QString answer;
};
// Keeps failure messages to the case's name, as for the other case types.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// A result whose verdicts follow from the servers found, searched up to 20.
TSizingResult Result(std::optional<std::int32_t> theory, std::optional<std::int32_t> simulation,
                     std::vector<TSizingRow> rows, bool cancelled = false) {
  TSizingResult r;
  r.ServersTheory = theory;
  r.ServersSimulation = simulation;
  r.Rows = std::move(rows);
  r.Cancelled = cancelled;
  // A missing theory count is taken to mean that no exact theory exists. A case where theory
  // exists but finds no number has to go through WithVerdicts.
  r.TheoryVerdict = theory ? TSizingVerdict::Met : TSizingVerdict::NoTheory;
  // A count that was found wins over the cancellation: CancelledAfterTheAnswer gets Met with
  // Cancelled still true, so its text has the cancelled notice followed by the full answer.
  r.SimulationVerdict = simulation  ? TSizingVerdict::Met
                        : cancelled ? TSizingVerdict::Cancelled
                                    : TSizingVerdict::NotWithin;
  // Equal to the MaxServers of the settings in the test. The NoneUpToTheRoom case lowers only this
  // field to 15 and expects "fino a 15", so the text has to come from the result and not from the
  // settings.
  r.MostServers = 20;
  return r;
}

// Overwrites what Result derived but leaves the server counts alone, so pass it a result whose
// counts are empty when the verdicts say nothing was found. MostServers is also set again, to 20
// unless given.
TSizingResult WithVerdicts(TSizingResult r, TSizingVerdict theory, TSizingVerdict simulation, std::int32_t most = 20,
                           TSizingNever never = TSizingNever::No, std::optional<std::int64_t> needed = std::nullopt) {
  r.TheoryVerdict = theory;
  r.SimulationVerdict = simulation;
  r.MostServers = most;
  r.Never = never;
  // Left empty when no length of run would do: with a limit of 0 the answer then says so instead
  // of naming a number of vehicles.
  r.VehiclesNeeded = needed;
  return r;
}

const TSizingTarget kWqOne{TSizingMeasure::Wq, 1.0, 0.0};
// Starts with the colon because it follows straight after the interval and its unit.
const QString kMet = ": anche l'estremo superiore dell'intervallo al 95 % sta entro il limite.";
// Starts with its own space, unlike kNoExactTheory, before which each case has to add one if the
// preceding text does not end in a space.
const QString kAgree = " Teoria e simulazione concordano: la risposta è sicura.";
const QString kNoExactTheory =
    "Per questo modello la teoria non dà una risposta esatta: vale la simulazione, sicura quanto il suo intervallo "
    "(confidenza 95 %).";
// Ends with a space. A sentence that brings its own leading space then gives two, and the
// cancelled cases without an answer expect both.
const QString kCancelled = "Dimensionamento annullato: ciò che si è trovato finora. ";

class SizingAnswers : public Presenter, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SizingAnswers, SayWhatToBuildAndHowSure) {
  const AnswerCase& c = GetParam();
  TSizingSettings settings;
  settings.Target = c.target;
  settings.MaxServers = 20;
  // Quoted in WBelowTheServiceTime as "1,000 min": a limit of 0.5 min on W lies below the service
  // time, so no number of servers can meet it.
  settings.Study.Model.MeanServiceMinutes = 1.0;
  settings.Study.Replications = 10;
  settings.Study.Vehicles = 1000;
  // Warm-up is taken off each replication: 10 × (1000 − 100) = 9000 observed arrivals, the figure
  // in the unverifiable answers. Changing any of these three settings changes that text.
  settings.Study.Warmup = 100;
  EXPECT_EQ(SizingAnswer(settings, c.result), c.answer);
}

// TooRareForTheRun needs 3 / 0.000001 = 3,000,000 observed arrivals; over 10 replications that is
// 300,000 each, plus 100 of warm-up, hence 300100. The sentence about one server fewer does not
// need a row for it: WaitOverNamesItsWait has only the row for 3 and still says "Con 2". Times
// carry "min", queue lengths "veicoli", and rho and the probabilities no unit.
INSTANTIATE_TEST_SUITE_P(
    Results, SizingAnswers,
    ::testing::Values(
        // The widget test's M/M/c at a = 4 erlangs, Wq ≤ 1 min.
        AnswerCase{"TheoryAndSimulationAgree", kWqOne,
                   Result(6, 6, {Row(5, 2.216, 0.031), Row(6, 0.57, 0.02), Row(7, 0.19, 0.01)}),
                   "Servono 6 serventi perché sia Wq ≤ 1,000 min. Con 6 la simulazione dà Wq = ,570 ± ,020 min" + kMet +
                       " Con 5 l'obiettivo non è rispettato. La teoria esatta dice 6." + kAgree},
        AnswerCase{"SimulationAsksOneMore", kWqOne, Result(6, 7, {Row(6, 0.97, 0.05), Row(7, 0.5, 0.02)}),
                   "Servono 7 serventi perché sia Wq ≤ 1,000 min. Con 7 la simulazione dà Wq = ,500 ± ,020 min" + kMet +
                       " Con 6 l'obiettivo non è rispettato. La teoria esatta dice 6. La differenza viene "
                       "dall'incertezza della simulazione o da un margine stretto: più repliche o più veicoli per "
                       "replica la riducono; per costruire, vale la teoria."},
        // No "Con 0": one server has nothing below it.
        AnswerCase{"OneServerIsEnough",
                   {TSizingMeasure::Rho, 0.8, 0.0},
                   Result(1, 1, {Row(1, 0.5, 0.01), Row(2, 0.25, 0.01)}),
                   "Serve 1 servente perché sia rho ≤ ,8000. Con 1 la simulazione dà rho = ,5000 ± ,01000" + kMet +
                       " La teoria esatta dice 1." + kAgree},
        AnswerCase{"WaitOverNamesItsWait",
                   {TSizingMeasure::PWaitOver, 0.1, 2.5},
                   Result(std::nullopt, 3, {Row(3, 0.08, 0.01)}),
                   "Servono 3 serventi perché sia P(attesa > 2,5 min) ≤ ,1000. Con 3 la simulazione dà P(attesa > "
                   "2,5 min) = ,08000 ± ,01000" +
                       kMet + " Con 2 l'obiettivo non è rispettato. " + kNoExactTheory},
        // A queue's length counts vehicles, not minutes.
        AnswerCase{"QueueInVehicles",
                   {TSizingMeasure::LqP95, 3.0, 0.0},
                   Result(6, 6, {Row(5, 4.1, 0.1), Row(6, 1.0, 0.0), Row(7, 0.0, 0.0)}),
                   "Servono 6 serventi perché sia Lq_p95 ≤ 3,000 veicoli. Con 6 la simulazione dà Lq_p95 = 1,000 ± "
                   ",000 veicoli" +
                       kMet + " Con 5 l'obiettivo non è rispettato. La teoria esatta dice 6." + kAgree},
        AnswerCase{"OneReplicationIsUnsure",
                   {TSizingMeasure::W, 5.0, 0.0},
                   Result(2, 2, {Row(1, 9.0, NAN), Row(2, 4.0, NAN)}),
                   "Servono 2 serventi perché sia W ≤ 5,000 min. Con una sola replica non c'è intervallo: la "
                   "risposta si basa sulla sola media ed è poco sicura. Con 1 l'obiettivo non è rispettato. La "
                   "teoria esatta dice 2." +
                       kAgree},
        AnswerCase{"NoneWithinTheMaximum", kWqOne, Result(std::nullopt, std::nullopt, {Row(20, 3.5, 0.2)}),
                   "Nessun numero di serventi fino a 20 rispetta Wq ≤ 1,000 min nella simulazione (con l'estremo "
                   "superiore dell'intervallo al 95 %). " +
                       kNoExactTheory},
        AnswerCase{"OnlyTheoryWithinTheMaximum", kWqOne, Result(20, std::nullopt, {Row(20, 1.1, 0.2)}),
                   "Nessun numero di serventi fino a 20 rispetta Wq ≤ 1,000 min nella simulazione (con l'estremo "
                   "superiore dell'intervallo al 95 %). La teoria esatta dice 20."},
        // The room of 15 is the limit searched, for both.
        AnswerCase{"NoneUpToTheRoom", kWqOne,
                   WithVerdicts(Result(std::nullopt, std::nullopt, {Row(15, 1.5, 0.2)}), TSizingVerdict::NotWithin,
                                TSizingVerdict::NotWithin, 15),
                   "Nessun numero di serventi fino a 15 rispetta Wq ≤ 1,000 min nella simulazione (con l'estremo "
                   "superiore dell'intervallo al 95 %). Per la teoria esatta nessun numero di serventi fino a 15 "
                   "basta."},
        // W = Wq + E[S]: no number of servers, and the theory is not to blame.
        AnswerCase{"WBelowTheServiceTime",
                   {TSizingMeasure::W, 0.5, 0.0},
                   WithVerdicts(Result(std::nullopt, std::nullopt, {Row(1, 1.2, 0.05)}), TSizingVerdict::Never,
                                TSizingVerdict::Never, 20, TSizingNever::BelowService),
                   "Nessun numero di serventi basta perché sia W ≤ ,500 min: W non scende sotto il tempo di "
                   "servizio (1,000 min)."},
        AnswerCase{"NoWaitAtAll",
                   {TSizingMeasure::Wq, 0.0, 0.0},
                   WithVerdicts(Result(std::nullopt, std::nullopt, {}), TSizingVerdict::Never, TSizingVerdict::Never,
                                20, TSizingNever::Zero),
                   "Nessun numero di serventi basta perché sia Wq ≤ ,000 min: Wq resta sopra 0 con arrivi casuali (di "
                   "Poisson), con qualunque numero di serventi."},
        AnswerCase{"NoBusyServer",
                   {TSizingMeasure::Rho, 0.0, 0.0},
                   WithVerdicts(Result(std::nullopt, std::nullopt, {}), TSizingVerdict::Never, TSizingVerdict::Never,
                                20, TSizingNever::Zero),
                   "Nessun numero di serventi basta perché sia rho ≤ ,0000: rho resta sopra 0 finché arrivano "
                   "veicoli."},
        // 10 replications of 1 000 vehicles, 100 of warm-up: 9 000 arrivals
        // seen, and 3 / 1E-6 needed.
        AnswerCase{
            "TooRareForTheRun",
            {TSizingMeasure::PBlock, 1e-6, 0.0},
            WithVerdicts(Result(std::nullopt, std::nullopt, {Row(5, 0.002, 0.001), Unverified(Row(6, 0.0, 0.0))}),
                         TSizingVerdict::NotWithin, TSizingVerdict::Unverifiable, 15, TSizingNever::No, 300100),
            "Non verificabile con questa durata: con 6 serventi la simulazione dà P_block = ,0000 ± ,0000, "
            "entro il limite, ma su 9000 arrivi osservati a un limite di ,000001000 ci si aspettano meno di 3 "
            "casi: troppo pochi per dirlo. Servono almeno 300100 veicoli per replica (con 0 casi su n arrivi "
            "l'estremo superiore al 95 % è circa 3/n, quindi n deve essere almeno 3 diviso il limite). Per la "
            "teoria esatta nessun numero di serventi fino a 15 basta."},
        AnswerCase{"ZeroIsNeverVerified",
                   {TSizingMeasure::PBlock, 0.0, 0.0},
                   WithVerdicts(Result(std::nullopt, std::nullopt, {Unverified(Row(1, 0.0, 0.0))}),
                                TSizingVerdict::NoTheory, TSizingVerdict::Unverifiable),
                   "Non verificabile con questa durata: con 1 servente la simulazione dà P_block = ,0000 ± ,0000, "
                   "entro il limite, ma su 9000 arrivi osservati a un limite di ,0000 ci si aspettano meno di 3 casi: "
                   "troppo pochi per dirlo. Un limite di 0 non si verifica con nessuna durata. " +
                       kNoExactTheory},
        AnswerCase{"CancelledAfterTheAnswer", kWqOne, Result(6, 6, {Row(5, 2.216, 0.031), Row(6, 0.57, 0.02)}, true),
                   kCancelled +
                       "Servono 6 serventi perché sia Wq ≤ 1,000 min. Con 6 la simulazione dà Wq = ,570 ± "
                       ",020 min" +
                       kMet + " Con 5 l'obiettivo non è rispettato. La teoria esatta dice 6." + kAgree},
        // Two spaces, as the panel has always shown it.
        AnswerCase{"CancelledBeforeAnAnswer", kWqOne, Result(6, std::nullopt, {Row(1, 50.0, 9.0)}, true),
                   kCancelled + " La teoria esatta dice 6."},
        AnswerCase{"CancelledWithoutTheory", kWqOne, Result(std::nullopt, std::nullopt, {}, true),
                   kCancelled + " " + kNoExactTheory}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Both functions take no arguments, so a plain TEST is enough. The ellipsis is a single character,
// and three dots would not compare equal.
TEST(SizingWords, BeforeAndDuringASizing) {
  EXPECT_EQ(SizingIntroText(),
            "Il numero di serventi del modello non conta: si provano 1, 2, 3… serventi finché l'obiettivo è "
            "rispettato, con confidenza 95 %.");
  EXPECT_EQ(SizingRunningText(), "Dimensionamento in corso…");
}

}  // namespace
