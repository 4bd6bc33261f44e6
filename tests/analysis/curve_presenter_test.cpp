// The words and rows of "Curva" from points made by hand: no sweep runs and
// no widget is made.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisText.h"
#include "analysis/CurvePresenter.h"
#include "core/text/NumberText.h"
#include "presenter_fixture.h"
#include "station_fixtures.h"

namespace {

TMeasureReport Report(double mean, double halfWidth, double theory, TTheoryKind kind, std::optional<bool> inside) {
  return {{mean, halfWidth, mean - halfWidth, mean + halfWidth}, theory, kind, inside};
}

// A point of an M/M/1 with service 2 min whose `measure` has `report`; every
// other measure has values of its own, so a row that reads the wrong one
// shows.
TSweepPoint Point(double lambda, TMeasure measure, const TMeasureReport& report, bool growing = false) {
  TSweepPoint point;
  point.Lambda = lambda;
  // Arrivals an hour times 2 minutes over 60: 15 gives 0.5, 24 gives 0.8 and 36 gives 1.2.
  point.Rho = lambda * 2.0 / 60.0;
  // Comes from the caller and not from Rho, so a test can mark a point as growing at whatever λ it
  // uses.
  point.Growing = growing;
  // The fill has to come before the assignment below; the other way round it would overwrite the
  // report under test.
  point.Measures.fill(Report(99.0, 9.0, 98.0, TTheoryKind::Exact, false));
  point.Measures[measure] = report;
  return point;
}

// ---------------------------------------------------------------------------
// The table's rows.

struct RowCase {
  // Becomes the last part of the test's name in GoogleTest, so it must be unique within the suite
  // and free of spaces and punctuation.
  std::string name;
  TMeasure measure;
  TSweepPoint point;
  // One entry a column, from left to right. Whole lists are compared, so a missing entry fails
  // just as a wrong one does.
  QStringList cells;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// its type; without it a failure would print the case as raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// Presenter is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second ::testing::Test base.
class CurveRows : public Presenter, public ::testing::WithParamInterface<RowCase> {};

TEST_P(CurveRows, WordEveryCell) {
  const RowCase& c = GetParam();
  QStringList cells;
  // The row is gathered whole before it is compared, so one failure shows all its cells and a
  // value that slipped into the next column is easy to spot.
  for (int column = 0; column < kCurveColumns; ++column) cells << CurveCell(c.point, c.measure, column);
  EXPECT_EQ(cells, c.cells);
}

// Cells have a decimal comma and drop the zero before it: λ = 12.5 gives ρ = 0.41667, shown as
// ",4167". For a share, 0.81 and 0.0125 give the ends ",7975" and ",8225". NoTheory and
// NoSteadyState both pass NaN, None and nullopt, yet the first expects a dash for the theory and
// the second words, because its point is growing. A theory of 0.0 is a value and shows as ",0000";
// only NaN becomes a dash.
INSTANTIATE_TEST_SUITE_P(
    Points, CurveRows,
    ::testing::Values(RowCase{"TheoryInside",
                              TMeasure::W,
                              Point(15.0, TMeasure::W, Report(3.98, 0.12, 4.0, TTheoryKind::Exact, true)),
                              {"15,000", ",5000", "3,980 ± ,120", "3,860 – 4,100", "4,000", "esatta", "sì"}},
                      RowCase{"TheoryOutside",
                              TMeasure::Wq,
                              Point(6.0, TMeasure::Wq, Report(0.31, 0.02, 0.25, TTheoryKind::Exact, false)),
                              {"6,000", ",2000", ",310 ± ,020", ",290 – ,330", ",250", "esatta", "no"}},
                      // Shares have four significant digits, times and counts three decimals.
                      RowCase{"Share",
                              TMeasure::PWait,
                              Point(24.0, TMeasure::PWait, Report(0.81, 0.0125, 0.8, TTheoryKind::Exact, true)),
                              {"24,000", ",8000", ",8100 ± ,01250", ",7975 – ,8225", ",8000", "esatta", "sì"}},
                      RowCase{"ApproximateTheory",
                              TMeasure::L,
                              Point(12.5, TMeasure::L, Report(0.75, 0.05, 0.7, TTheoryKind::Approximation, true)),
                              {"12,500", ",4167", ",750 ± ,050", ",700 – ,800", ",700", "approssimazione", "sì"}},
                      RowCase{"NoTheory",
                              TMeasure::Lq,
                              Point(12.0, TMeasure::Lq, Report(0.2, 0.01, NAN, TTheoryKind::None, std::nullopt)),
                              {"12,000", ",4000", ",200 ± ,010", ",190 – ,210", "–", "nessuna", "–"}},
                      // Beyond ρ = 1 the means only tell how long the run was.
                      RowCase{"NoSteadyState",
                              TMeasure::W,
                              Point(36.0, TMeasure::W, Report(57.25, 4.5, NAN, TTheoryKind::None, std::nullopt), true),
                              {"36,000", "1,2000", "57,250 ± 4,500", "52,750 – 61,750", "nessuno stato stazionario",
                               "nessuna", "–"}},
                      // One replication: a mean without an interval, the theory still shown.
                      RowCase{"NaNHalfWidth",
                              TMeasure::W,
                              Point(15.0, TMeasure::W, Report(3.98, NAN, 4.0, TTheoryKind::Exact, std::nullopt)),
                              {"15,000", ",5000", "3,980", "–", "4,000", "esatta", "–"}},
                      RowCase{"NoSimulatedValue",
                              TMeasure::PAbandon,
                              Point(15.0, TMeasure::PAbandon, Report(NAN, NAN, 0.0, TTheoryKind::Exact, std::nullopt)),
                              {"15,000", ",5000", "–", "–", ",0000", "esatta", "–"}}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

struct HeadingCase {
  std::string name;
  TMeasure measure;
  // The only heading that changes with the measure; the test expects the same text in the other
  // six columns for every case.
  QString simulated;
};
void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

class CurveHeadings : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(CurveHeadings, NameTheMeasureOnShow) {
  const HeadingCase& c = GetParam();
  QStringList headings;
  for (int column = 0; column < kCurveColumns; ++column) headings << CurveHeading(c.measure, column);
  EXPECT_EQ(headings, QStringList({"λ [l'ora]", "ρ", c.simulated, "Intervallo al 95 %", "Teoria", "Tipo di teoria",
                                   "Teoria dentro"}));
}

// W and Wq appear in the heading just as their enumerators are spelled, but PBlock appears as
// "P_block", so the enumerator's name can't be reused as the label.
INSTANTIATE_TEST_SUITE_P(Measures, CurveHeadings,
                         ::testing::Values(HeadingCase{"W", TMeasure::W, "W simulato"},
                                           HeadingCase{"Wq", TMeasure::Wq, "Wq simulato"},
                                           HeadingCase{"PBlock", TMeasure::PBlock, "P_block simulato"}),
                         [](const ::testing::TestParamInfo<HeadingCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The status line.

TSweepSettings Sweep(double from, double to, std::int32_t points, std::uint64_t seed) {
  // Fields not set here keep their defaults. Nothing orders `from` and `to`, so a descending sweep
  // can be built as well.
  TSweepSettings s;
  s.From = from;
  s.To = to;
  s.Points = points;
  s.Study.Seed = seed;
  return s;
}

class CurveWords : public Presenter {};

TEST_F(CurveWords, BeforeAndWhileASweepRuns) {
  EXPECT_EQ(CurveIntroText(),
            "Ogni punto usa lo stesso seme (numeri casuali comuni) ed estrazioni continue, con confidenza 95 %.");
  // Whole numbers are worded without decimals here, unlike the three decimals that the table gives
  // to λ.
  EXPECT_EQ(CurveRunningText(Sweep(6.0, 36.0, 6, 77)), "Curva in corso: 6 punti da λ = 6 a λ = 36, seme 77…");
  // The seed is above 9223372036854775807, the largest signed 64-bit value, so it comes out right
  // only if it stays unsigned all the way to the text. The bounds are worded in the order given,
  // even when descending, and 0.75 keeps its leading zero ("0,75"), which a table cell would drop.
  // One point still reads "1 punti".
  EXPECT_EQ(CurveRunningText(Sweep(2.5, 0.75, 1, 12345678901234567890ULL)),
            "Curva in corso: 1 punti da λ = 2,5 a λ = 0,75, seme 12345678901234567890…");
}

struct StatusCase {
  std::string name;
  std::vector<bool> growing;  // one a finished point
  bool cancelled;
  QString status;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// Both sentences start with a space because the cases append them to a sentence that ends in a
// full stop.
const QString kBand = " Estrazioni continue; le barre sono gli intervalli di confidenza al 95 %.";
const QString kGrowing =
    " Dove ρ ≥ 1 con capacità illimitata e senza pazienza non c'è stato stazionario: quei punti crescono con la "
    "durata della corsa e non hanno teoria.";

class CurveStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CurveStatus, SaysHowTheSweepEnded) {
  const StatusCase& c = GetParam();
  TSweepResult result;
  result.Cancelled = c.cancelled;
  // Each point has λ = 6, so ρ = 0.2 even where it is marked as growing. The sentence about ρ ≥ 1
  // therefore has to follow the Growing flag and not the point's Rho.
  for (const bool growing : c.growing) result.Points.push_back(Point(6.0, TMeasure::W, {}, growing));
  // The number of points asked for, as opposed to those finished: two finished points still give
  // 6, hence "2 punti completati su 6", while thirty give 30. The template argument is spelled out
  // so that both operands of max have one type.
  const auto points = std::max<std::int32_t>(6, static_cast<std::int32_t>(c.growing.size()));
  EXPECT_EQ(CurveFinishedText(Sweep(6.0, 36.0, points, 77), result), c.status);
}

// One growing point among those finished is enough to add kGrowing. The cancelled form gives
// finished and requested counts and leaves out the seed. Six points are described as bars and
// thirty as a band, so the last case writes its sentence out instead of using kBand.
INSTANTIATE_TEST_SUITE_P(
    Ends, CurveStatus,
    ::testing::Values(
        StatusCase{"AllSteady",
                   {false, false, false, false, false, false},
                   false,
                   "Curva completata: 6 punti, seme 77." + kBand},
        StatusCase{"CrossesRhoOne",
                   {false, false, false, false, true, true},
                   false,
                   "Curva completata: 6 punti, seme 77." + kBand + kGrowing},
        StatusCase{"CancelledEarly", {false, false}, true, "Curva annullata: 2 punti completati su 6." + kBand},
        StatusCase{
            "CancelledPastRhoOne", {false, true}, true, "Curva annullata: 2 punti completati su 6." + kBand + kGrowing},
        StatusCase{"CancelledBeforeAPoint", {}, true, "Curva annullata: 0 punti completati su 6." + kBand},
        StatusCase{"DensePointsMakeABand", std::vector<bool>(30, false), false,
                   "Curva completata: 30 punti, seme 77. Estrazioni continue; la fascia è l'intervallo di "
                   "confidenza al 95 %."}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The station as the chart's title names it.

struct StationCase {
  const char* name;
  TStationModel model;
  const char* text;
};

void PrintTo(const StationCase& c, std::ostream* os) { *os << c.name; }

class StationTitle : public Presenter, public ::testing::WithParamInterface<StationCase> {};

// Compared as UTF-8 std::string against the literal, which GoogleTest prints as readable text when
// they differ.
TEST_P(StationTitle, TellsTwoChartsApart) { EXPECT_EQ(StationText(GetParam().model).toStdString(), GetParam().text); }

// The first argument, 15, shows up in none of the titles. "det" gives D and "erlang:4" gives E4,
// while the gamma and lognormal laws both become G and are told apart by the name and CV after the
// service time. Capacity is added as a fourth field only when it is given (3 and 10 make "/3/10"),
// and patience adds "+M" along with its minutes.
INSTANTIATE_TEST_SUITE_P(
    Models, StationTitle,
    ::testing::Values(StationCase{"MM1", StationModelOf(15, 2.5), "M/M/1, servizio 2,5 min"},
                      StationCase{"MD1", StationModelOf(15, 2.5, 1, {}, "det"), "M/D/1, servizio 2,5 min"},
                      StationCase{"ErlangWithRoom", StationModelOf(15, 2.5, 3, 10, "erlang:4"),
                                  "M/E4/3/10, servizio 2,5 min"},
                      StationCase{"GeneralLaws", StationModelOf(15, 2.5, 2, {}, "gamma:0.5", {}, "uniform:0.25"),
                                  "G/G/2, servizio 2,5 min gamma CV 0,5, arrivi uniforme CV 0,25"},
                      StationCase{"Impatient", StationModelOf(15, 2.5, 1, 20, "lognormal:1.5", 5.0),
                                  "M/G/1/20+M, servizio 2,5 min lognormale CV 1,5, pazienza 5 min"}),
    [](const ::testing::TestParamInfo<StationCase>& info) { return info.param.name; });

}  // namespace
