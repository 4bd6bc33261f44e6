// The words and rows of "Giornata" from results made by hand: no day is
// simulated and no widget is made.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/DayPresenter.h"
#include "presenter_fixture.h"

namespace {

using M = TDayMeasure;

// Works out both ends from the mean and half-width, so 1.5 and 0.2 give 1.3 and 1.7. A half-width
// of 0 makes an interval of a single point, still worded as ",0000 ± ,0000" for a share.
TMeanInterval Interval(double mean, double halfWidth) { return {mean, halfWidth, mean - halfWidth, mean + halfWidth}; }

// Two periods, 07:00-09:00 at 60 an hour on 2 booths and 09:00-10:00 at 20
// on 1, simulated over 10 days, with the exact theory; the second period
// has no stationary value, so "–" must show there and nowhere else.
TDayOutcome SmallDay() {
  TDayOutcome o;
  // Times are minutes from midnight: 420 is 07:00, 540 is 09:00 and 600 is 10:00. The rate is per
  // hour, so the first period expects 60 × 2 = 120 arrivals, close to the simulated 120.4.
  o.Settings.Model.Periods = {{420.0, 540.0, 60.0, 2}, {540.0, 600.0, 20.0, 1}};
  // The days asked for. The days finished are the size of Study.Replications, set further down; a
  // cancelled study shows both numbers, so tests change the second and leave this one alone.
  o.Settings.Replications = 10;
  TByDayMeasure<TMeanInterval> first{};
  first[M::Arrivals] = Interval(120.4, 3.1);
  first[M::W] = Interval(3.5, 0.25);
  first[M::Wq] = Interval(1.5, 0.2);
  first[M::Lq] = Interval(0.8, 0.1);
  first[M::LqMax] = Interval(4.25, 0.5);
  first[M::PWait] = Interval(0.3, 0.02);
  first[M::PBlock] = Interval(0.0, 0.0);
  first[M::PAbandon] = Interval(0.0, 0.0);
  // Starts as a copy, so LqMax and the three shares are the same in both periods. A test that
  // looks at those columns in the second row can't tell which period they came from.
  TByDayMeasure<TMeanInterval> second = first;
  second[M::Arrivals] = Interval(19.9, 1.5);
  second[M::W] = Interval(2.75, 0.5);
  second[M::Wq] = Interval(0.75, 0.125);
  second[M::Lq] = Interval(0.25, 0.05);
  o.Study.Periods = {first, second};
  // W and Wq are then given values that neither period has, so a whole-day sentence that read a
  // period by mistake would show it. The other measures stay equal to the first period's.
  o.Study.Day = first;
  o.Study.Day[M::W] = Interval(3.25, 0.25);
  o.Study.Day[M::Wq] = Interval(1.25, 0.125);
  o.Study.ClearMinutes = Interval(4.5, 1.0);
  // An index into Periods, counted from 0, so the worst period is the one from 07:00 to 09:00.
  o.Study.WorstPeriod = 0;
  o.Study.Replications.resize(10);
  o.Theory.Kind = TTheoryKind::Exact;
  // English text, as the theory gives it. The whole-day sentence is expected to carry it in
  // Italian with the number 198 kept.
  o.Theory.Method = "M/M/c(t) transient (uniformization), truncated at n = 198";
  TByDayMeasure<double> exact{};
  exact[M::W] = 3.45;
  exact[M::Lq] = 0.78;
  TByDayMeasure<TTheoryKind> exactKinds{};
  exactKinds.fill(TTheoryKind::Exact);
  o.Theory.Periods = {exact, exact};
  o.Theory.Kinds = {exactKinds, exactKinds};
  // For the whole day only W gets a theoretical value and a kind, so the sentence shows "(teoria
  // 3,200)" after W and nothing of the sort after Wq.
  o.Theory.Day[M::W] = 3.2;
  o.Theory.DayKinds[M::W] = TTheoryKind::Exact;
  o.Theory.ClearMinutes = 4.25;
  TByDayMeasure<double> stationary{};
  stationary[M::W] = 3.0;
  stationary[M::Lq] = 0.5;
  TByDayMeasure<TTheoryKind> approx{};
  approx.fill(TTheoryKind::Approximation);
  TByDayMeasure<TTheoryKind> none{};
  none.fill(TTheoryKind::None);
  // Both periods hold the numbers 3.0 and 0.5, and only the kinds differ. The dash in the second
  // row therefore has to come from the kind None, not from a missing or NaN value.
  o.Theory.Stationary = {stationary, stationary};
  o.Theory.StationaryKinds = {approx, none};
  return o;
}

// Collects the cells of one period in column order, so tests can compare the whole row or cut out
// a stretch of it with mid().
QStringList Row(const TDayOutcome& o, std::size_t period) {
  QStringList cells;
  for (int c = 0; c < kDayPeriodColumns; ++c) cells << DayPeriodCell(o, period, c);
  return cells;
}

class DayPresenter : public Presenter {};

TEST_F(DayPresenter, PeriodRowsShowEachMeasureInItsColumn) {
  const TDayOutcome o = SmallDay();
  // Columns 12 to 15 alternate exact and stationary theory: W exact, W stationary, Lq exact, Lq
  // stationary. LqMax shows its mean alone, "4,25", although the outcome has a half-width of 0.5
  // for it.
  EXPECT_EQ(Row(o, 0), (QStringList{"07:00", "09:00", "60", "2", "120,400 ± 3,100", "3,500 ± ,250", "1,500 ± ,200",
                                    ",800 ± ,100", "4,25", ",3000 ± ,02000", ",0000 ± ,0000", ",0000 ± ,0000", "3,450",
                                    "3,000", ",780", ",500"}));
  const QStringList second = Row(o, 1);
  // Compared in two parts, columns 0 to 7 here and 12 onwards below. The four between hold values
  // copied from the first period, which the row above has already checked.
  EXPECT_EQ(second.mid(0, 8),
            (QStringList{"09:00", "10:00", "20", "1", "19,900 ± 1,500", "2,750 ± ,500", ",750 ± ,125", ",250 ± ,050"}));
  // No stationary value there: none is shown, the exact one is.
  EXPECT_EQ(second.mid(12), (QStringList{"3,450", "–", ",780", "–"}));
  for (int c = 0; c < kDayPeriodColumns; ++c) {
    EXPECT_FALSE(DayPeriodHeading(c).isEmpty()) << c;
    // A lower bound on length only: a new column without a proper tip fails here, while rewording
    // a tip doesn't. The streamed index tells which column it was.
    EXPECT_GE(DayPeriodTip(c).size(), 20) << c;
  }
}

TEST_F(DayPresenter, WithoutTheoryTheTheoryColumnsAreEmpty) {
  TDayOutcome o = SmallDay();
  // Clears values, kinds and method together, so the row is asked for period 0 of a theory that
  // has no periods. The four cells must come out as dashes all the same.
  o.Theory = {};
  EXPECT_EQ(Row(o, 0).mid(12), (QStringList{"–", "–", "–", "–"}));
}

TEST_F(DayPresenter, TheWholeDayLineNamesClearingTheWorstPeriodAndTheTheory) {
  // Each figure has its own source: the day's W and Wq, the clearing time after the last period
  // ends at 10:00, and the Wq of the worst period, 1.5 as against 1.25 for the day.
  EXPECT_EQ(DayWholeText(SmallDay()),
            "Tutta la giornata: W = 3,250 ± ,250 min (teoria 3,200), Wq = 1,250 ± ,125 min. Dopo le 10:00 la "
            "stazione si svuota in 4,500 ± 1,000 min (teoria 4,250). Il periodo peggiore è dalle 07:00 alle 09:00: "
            "Wq = 1,500 ± ,200 min. Teoria: esatta (M/M/c(t) transitoria (uniformizzazione), troncata a n = 198).");
  TDayOutcome cancelled = SmallDay();
  cancelled.Cancelled = true;
  // One finished day out of ten checks the singular "1 giorno". Only the start is compared, since
  // the means that follow are the same as before.
  cancelled.Study.Replications.resize(1);
  EXPECT_TRUE(DayWholeText(cancelled).startsWith("Studio annullato dopo 1 giorno di 10. Tutta la giornata"));
  // With no day finished the means must not be worded, even though Study.Day still holds its
  // numbers here; the sentence has to look at the replications first.
  cancelled.Study.Replications.clear();
  EXPECT_EQ(DayWholeText(cancelled), "Studio annullato dopo 0 giorni di 10. Nessun giorno completato.");
}

// The staffing of SmallDay for Wq <= 3 with these answers per period.
TDayOutcome Staffed(std::vector<std::optional<std::int32_t>> theory, std::vector<std::optional<std::int32_t>> sim,
                    bool disagree = false) {
  TDayOutcome o = SmallDay();
  // The fields are the measure, its limit and a waiting time in minutes. The last one matters only
  // to PWaitOver, so it is 0 for Wq.
  o.Target = TDayStaffTarget{TDayStaffMeasure::Wq, 3.0, 0.0};
  TDayStaffResult r;
  double hoursTheory = 0.0;
  double hoursSim = 0.0;
  // `theory` and `sim` need the same length, and no more entries than SmallDay has periods,
  // because one index reads all three without a check.
  for (std::size_t i = 0; i < theory.size(); ++i) {
    const TDayPeriod& p = o.Settings.Model.Periods[i];
    // At most the first period is marked as a disagreement, so the answer that counts the marked
    // ones says "In 1 periodo".
    r.Periods.push_back({p.StartMinutes, theory[i], sim[i], 1.25, Interval(1.5, 0.25), disagree && i == 0});
    // Servers times the period's hours: 3 over two hours and 2 over one make 8. A period without
    // an answer adds NaN, which turns the whole sum into NaN, so no total can pass for that of a
    // complete schedule.
    hoursTheory += theory[i] ? *theory[i] * p.Minutes() / 60.0 : NAN;
    hoursSim += sim[i] ? *sim[i] * p.Minutes() / 60.0 : NAN;
  }
  r.ServerHoursTheory = hoursTheory;
  r.ServerHoursSimulation = hoursSim;
  o.Staff = r;
  return o;
}

struct AnswerCase {
  std::string name;
  TDayOutcome outcome;
  QString answer;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
class DayStaffAnswers : public DayPresenter, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DayStaffAnswers, SayWhatToOpenAndHowSureItIs) {
  EXPECT_EQ(DayStaffAnswer(GetParam().outcome), GetParam().answer);
}

// Neighbouring periods with equal servers are joined, so {2, 2} reads as one stretch from 07:00 to
// 10:00 and 2 × 3 = 6 booth-hours. Equal answers from both sides are worded as a confirmation;
// otherwise the simulation gets its own schedule and total, 8 against 7 in the third case. Where
// no number of booths is enough, only the failing period is named and no total is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayStaffAnswers,
    ::testing::Values(
        AnswerCase{"BothAgree", Staffed({3, 2}, {3, 2}),
                   "Secondo la teoria esatta bastano 3 serventi dalle 07:00 alle 09:00 e 2 dalle 09:00 alle 10:00 "
                   "perché sia Wq ≤ 3 min in ogni periodo: 8 ore-servente. La simulazione conferma: con l'estremo "
                   "superiore dell'intervallo entro il limite trova gli stessi serventi."},
        AnswerCase{"OneStretchOfTheSameBooths", Staffed({2, 2}, {2, 2}),
                   "Secondo la teoria esatta bastano 2 serventi dalle 07:00 alle 10:00 perché sia Wq ≤ 3 min in ogni "
                   "periodo: 6 ore-servente. La simulazione conferma: con l'estremo "
                   "superiore dell'intervallo entro il limite trova gli stessi serventi."},
        AnswerCase{"TheSimulationAsksForMore", Staffed({3, 1}, {3, 2}, true),
                   "Secondo la teoria esatta bastano 3 serventi dalle 07:00 alle 09:00 e 1 dalle 09:00 alle 10:00 "
                   "perché sia Wq ≤ 3 min in ogni periodo: 7 ore-servente. Secondo la simulazione (estremo "
                   "superiore dell'intervallo entro il limite) servono 3 serventi dalle 07:00 alle 09:00 e 2 dalle "
                   "09:00 alle 10:00: 8 ore-servente. In 1 periodo teoria e simulazione non concordano (colonna "
                   "«Disaccordo»)."},
        AnswerCase{"NoneEnoughAtNine", Staffed({3, std::nullopt}, {3, std::nullopt}),
                   "Per la teoria esatta nessun numero di serventi fino al più grande provato basta dalle 09:00 "
                   "alle 10:00. Con la simulazione nessun numero di serventi fino al più grande provato basta dalle "
                   "09:00 alle 10:00."}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(DayPresenter, WithoutExactTheoryOnlyTheSimulationAnswers) {
  TDayOutcome o = Staffed({std::nullopt, std::nullopt}, {4, 1});
  // The missing numbers alone would read as "no number of booths is enough", as in
  // NoneEnoughAtNine, where the kind stays Exact. Setting None here makes the answer say that
  // there is no exact theory for the model. The simulation's total is 4 × 2 + 1 = 9.
  o.Theory.Kind = TTheoryKind::None;
  EXPECT_EQ(DayStaffAnswer(o),
            "La teoria esatta non c'è per questo modello (vuole il servizio esponenziale). Secondo la simulazione "
            "(estremo superiore dell'intervallo entro il limite) servono 4 serventi dalle 07:00 alle 09:00 e 1 "
            "dalle 09:00 alle 10:00: 9 ore-servente.");
  o.Staff->Cancelled = true;
  EXPECT_TRUE(DayStaffAnswer(o).endsWith("La verifica con la simulazione è stata annullata."));
  // Without a target there is no question to answer, so the text is empty even though Staff is
  // still filled in.
  o.Target.reset();
  EXPECT_TRUE(DayStaffAnswer(o).isEmpty());
}

// Five stretches of booths: the sentence gives the booth-hours and leaves
// the schedule to the table.
TEST_F(DayPresenter, ALongScheduleIsLeftToTheTable) {
  TDayOutcome o = SmallDay();
  o.Settings.Model.Periods.clear();
  o.Target = TDayStaffTarget{TDayStaffMeasure::Wq, 2.0, 0.0};
  TDayStaffResult r;
  for (int h = 0; h < 5; ++h) {
    o.Settings.Model.Periods.push_back({(7 + h) * 60.0, (8 + h) * 60.0, 30.0, 1});
    // The booths alternate 1, 2, 1, 2, 1, so no two neighbours can be joined and five stretches
    // remain. Each lasts an hour, which makes the 7 booth-hours set below.
    r.Periods.push_back({(7 + h) * 60.0, 1 + h % 2, 1 + h % 2, 1.0, Interval(1.0, 0.1), false});
  }
  r.ServerHoursTheory = r.ServerHoursSimulation = 7.0;
  o.Staff = r;
  EXPECT_EQ(DayStaffAnswer(o),
            "Secondo la teoria esatta bastano 7 ore-servente perché sia Wq ≤ 2 min in ogni periodo (i serventi di "
            "ogni periodo sono nella tabella). La simulazione conferma: con l'estremo superiore dell'intervallo "
            "entro il limite trova gli stessi serventi.");
  // The last period goes from 1 booth to 3, so the sum is 1 + 2 + 1 + 2 + 3 = 9. The total is a
  // stored value and has to be changed along with the count. No period is marked as a
  // disagreement, so the booth-hours sentence must come last.
  o.Staff->Periods[4].ServersSimulation = 3;
  o.Staff->ServerHoursSimulation = 9.0;
  EXPECT_TRUE(
      DayStaffAnswer(o).endsWith("Secondo la simulazione (estremo superiore dell'intervallo entro il "
                                 "limite) servono 9 ore-servente."))
      << DayStaffAnswer(o).toStdString();
}

TEST_F(DayPresenter, StaffRowsAndTargets) {
  const TDayOutcome o = Staffed({3, 1}, {3, 2}, true);
  QStringList first;
  for (int c = 0; c < kDayStaffColumns; ++c) {
    first << DayStaffCell(o, 0, c);
    EXPECT_GE(DayStaffTip(c).size(), 20) << c;
  }
  // The last cell is "sì" although both counts are 3, so it follows the period's disagreement flag
  // and isn't worked out from the numbers beside it.
  EXPECT_EQ(first, (QStringList{"07:00", "3", "3", "1,250", "1,500 ± ,250", "sì"}));
  // The heading takes the measure's name from the target, so the same column is titled differently
  // for another target.
  EXPECT_EQ(DayStaffHeading(*o.Target, 3), "Wq teoria");
  // Here the third field is used: 2.0 is the wait in the event and 0.1 the limit on its
  // probability. The Lq target below gets a unit, "veicoli", in place of minutes.
  EXPECT_EQ(DayTargetText({TDayStaffMeasure::PWaitOver, 0.1, 2.0}), "P(attesa > 2 min) ≤ 0,1");
  EXPECT_EQ(DayTargetText({TDayStaffMeasure::Lq, 4.0, 0.0}), "Lq ≤ 4 veicoli");
}

struct RefusalCase {
  std::string name;
  // Line, field and kind of error. Lines count from 1 with the header as the first, and 0 stands
  // for no line at all, as for an empty file.
  TDayProfileError error;
  std::string text;
  // Subtracted from the error's line, so that a table without a visible header can number its rows
  // from 1.
  int headerLines;
  QString message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class DayProfileRefusals : public DayPresenter, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DayProfileRefusals, NameTheLineAndTheField) {
  const RefusalCase& c = GetParam();
  // The message has no final full stop, and its opening words are passed in, so the caller decides
  // what the source is called and how the sentence ends.
  EXPECT_EQ(DayProfileRefusal(QStringLiteral("Profilo «a.tsv»"), c.error, c.text, c.headerLines), c.message);
}

const std::string kHeader = "inizio\tlambda\tserventi\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DayProfileRefusals,
    ::testing::Values(
        RefusalCase{"BadTime",
                    {3, "inizio", "bad"},
                    kHeader + "07:00\t60\t2\n7h30\t40\t1\n",
                    0,
                    "Profilo «a.tsv», riga 3, «Inizio»: «7h30» non è un'ora tra 00:00 e 24:00 scritta HH:MM"},
        RefusalCase{"Unsorted",
                    {3, "inizio", "order"},
                    kHeader + "09:00\t60\t2\n08:00\t40\t1\n",
                    0,
                    "Profilo «a.tsv», riga 3, «Inizio»: ogni inizio viene dopo quello della riga prima"},
        RefusalCase{"TableRowsCountWithoutTheHeader",
                    {2, "lambda", "bad"},
                    kHeader + "07:00\tmolti\t2\n",
                    1,
                    "Profilo «a.tsv», riga 1, «λ»: «molti» non è un numero"},
        RefusalCase{"NegativeRate",
                    {2, "lambda", "neg"},
                    kHeader + "07:00\t-3\t2\n",
                    0,
                    "Profilo «a.tsv», riga 2, «λ»: non può essere negativo"},
        RefusalCase{"HalfABooth",
                    {2, "serventi", "bad"},
                    kHeader + "07:00\t3\t1,5\r\n",
                    0,
                    "Profilo «a.tsv», riga 2, «Serventi»: «1,5» non è un numero intero"},
        RefusalCase{"NoBoothsForArrivals",
                    {2, "serventi", "zero"},
                    kHeader + "07:00\t3\t0\n",
                    0,
                    "Profilo «a.tsv», riga 2, «Serventi»: con arrivi ci vuole almeno 1 servente"},
        RefusalCase{"MissingField",
                    {2, "serventi", "missing"},
                    kHeader + "07:00\t3\n",
                    0,
                    "Profilo «a.tsv», riga 2, «Serventi»: manca il valore"},
        RefusalCase{"StartsAtMidnightsEnd",
                    {2, "inizio", "end"},
                    kHeader + "24:00\t3\t1\n",
                    0,
                    "Profilo «a.tsv», riga 2, «Inizio»: un periodo non può cominciare alle 24:00"},
        RefusalCase{"RateOutOfRange",
                    {2, "lambda", "range"},
                    kHeader + "07:00\t1e12\t1\n",
                    0,
                    "Profilo «a.tsv», riga 2, «λ»: va 0, o da 1E-6 a 1E9 veicoli l'ora"},
        RefusalCase{"TooManyBooths",
                    {2, "serventi", "range"},
                    kHeader + "07:00\t3\t2000000\n",
                    0,
                    "Profilo «a.tsv», riga 2, «Serventi»: al più 1000000"},
        RefusalCase{"FourFields",
                    {2, "", "fields"},
                    kHeader + "07:00\t3\t1\t9\n",
                    0,
                    "Profilo «a.tsv», riga 2: servono 3 campi separati da tabulazioni (inizio, λ, serventi)"},
        RefusalCase{"WrongHeader",
                    {1, "", "header"},
                    "start\tlambda\tservers\n07:00\t3\t1\n",
                    0,
                    "Profilo «a.tsv», riga 1: la prima riga deve essere «inizio», «lambda», «serventi» separati da "
                    "tabulazioni"},
        RefusalCase{"Empty",
                    {0, "", "empty"},
                    "",
                    0,
                    "Profilo «a.tsv»: non ci sono periodi (serve una riga di intestazione e poi un periodo a riga)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
