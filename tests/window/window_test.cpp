/*
 * Drives the simulation window as a user would, by filling its three inputs and clicking its
 * buttons, and compares the table, result fields, progress bar and message boxes with expected
 * values. A click runs the whole simulation before it returns, so checks can follow it directly.
 * The run handles events as it goes, and tests that interfere with it use zero-interval timers
 * whose callbacks look at the handler depth to tell whether a run is under way. Dialogs are modal,
 * so a watcher has to exist before the click that may raise one.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "core/memory/MemoryGuard.h"
#include "core/text/NumberText.h"
#include "main_window_fixture.h"

namespace {

// Texts of table row 0, which is data like the rows below it. They differ from the view's column
// headers: row 0 says "T (lambda) [min]" where the header says "T (lambda)".
const char* const kHeadingRow[] = {"Veicolo",   "Casuale X",    "T (lambda) [min]",   "Tempo Arrivo [min]",
                                   "Casuale Y", "T (mu) [min]", "Tempo Uscita [min]", "Tempo Servizio [min]"};

// Shorthand over the form that the base fixture creates. Row counts include the heading row, so a
// run of n vehicles gives n + 1 rows and vehicle r stands in row r.
class Window : public MainWindowTest {
 protected:
  void SetInputs(const QString& lam, const QString& meanService, const QString& vehicles) {
    form->lambda_TXT->setText(lam);
    form->temposervizio_TXT->setText(meanService);
    form->veicoli_TXT->setText(vehicles);
  }
  // Clicks "Simula" as a user would; returns when the run has ended.
  void ClickSimula() { QTest::mouseClick(form->Simula_BTN, Qt::LeftButton); }

  std::string Cell(int column, std::int32_t row) const { return form->Tabella_TXT->Cells(column, row); }
  std::int32_t Rows() const { return form->Tabella_TXT->RowCount(); }
  // The order is mu, mean time, ro, N, T. Expected lists and the fields of DegenerateCase follow
  // it, so a change here has to be made there too.
  QStringList Results() const {
    return {form->mu_TXT->Text(), form->Tempo_Servizio_Medio_TXT->Text(), form->ro_TXT->Text(), form->N_TXT->Text(),
            form->T_TXT->Text()};
  }
  void ExpectHeadingRow() const {
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Cell(c, 0), kHeadingRow[c]) << "column " << c;
  }
};

// Reads a text as the window writes it, with a decimal comma and no leading zero: ",500" is 0.5.
double ReadNumber(const std::string& text) { return StrToFloat(text, FormatSettings); }

TEST_F(Window, StartsWithDefaultsAndEmptyResults) {
  EXPECT_EQ(form->windowTitle(), "Codalba - ing. Velandro");
  EXPECT_EQ(form->size(), QSize(718, 480));
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor::fromRgba(0xFF3C3C3C));
  EXPECT_EQ(form->lambda_TXT->Text(), "15");
  EXPECT_EQ(form->temposervizio_TXT->Text(), "2");
  EXPECT_EQ(form->veicoli_TXT->Text(), "1000");
  EXPECT_EQ(Results(), QStringList({"", "", "", "", ""}));
  EXPECT_EQ(Rows(), 0);
  EXPECT_EQ(form->Tabella_TXT->ColumnCount(), 8);
  // Value() and Max() are the bar's floating-point figures, value() the integer position it draws.
  // Both are checked, since a right figure could still be drawn wrongly.
  EXPECT_FLOAT_EQ(form->barra->Value(), 0.0F);
  EXPECT_FLOAT_EQ(form->barra->Max(), 100.0F);
  EXPECT_EQ(form->barra->value(), 0);
  EXPECT_TRUE(form->Simula_BTN->isEnabled());
}

TEST_F(Window, ControlsSitWhereTheLayoutPutsThem) {
  struct Placed {
    QWidget* control;
    QRect bounds;
  };
  // Rectangles are x, y, width and height within the parent, so those of the buttons, fields and
  // labels count from their band's corner. The vertical stack adds up to the form's 480: the upper
  // band ends at 61, the table runs from 66 to 363, the lower band from 368 to 460, and the bar
  // takes the last 20.
  const Placed placed[] = {
      {form->Tabella_TXT, {5, 66, 708, 297}},
      {form->barra, {0, 460, 718, 20}},
      {form->Layout_Superiore, {0, 0, 718, 61}},
      {form->Layout_Sotto, {0, 368, 718, 92}},
      {form->Simula_BTN, {468, 8, 110, 45}},
      {form->lambda_TXT, {8, 32, 120, 22}},
      {form->temposervizio_TXT, {136, 32, 140, 22}},
      {form->veicoli_TXT, {284, 32, 170, 22}},
      {form->Salva_Tabella_BTN, {592, 8, 110, 45}},
      {form->mu_TXT, {176, 34, 80, 22}},
      {form->N_TXT, {400, 34, 80, 22}},
      {form->ro_TXT, {400, 6, 80, 22}},
      {form->T_TXT, {400, 62, 80, 22}},
      {form->Tempo_Servizio_Medio_TXT, {176, 6, 80, 22}},
      {form->lambda_LAB, {8, 9, 120, 17}},
      {form->temposervizio_LAB, {136, 9, 140, 17}},
      {form->veicoli_LAB, {284, 9, 170, 17}},
      {form->mu_LAB, {112, 35, 60, 17}},
      {form->N_LAB, {272, 35, 124, 17}},
      {form->ro_LAB, {264, 7, 132, 17}},
      {form->T_LAB, {212, 63, 185, 17}},
      {form->Tempo_Servizio_Medio_LAB, {8, 7, 164, 17}},
  };
  for (const Placed& p : placed) EXPECT_EQ(p.control->geometry(), p.bounds) << p.control->metaObject()->className();

  // The geometry above is relative to the parent, so it proves a place on the form only together
  // with the parent checked here.
  for (QWidget* band :
       std::initializer_list<QWidget*>{form->Simula_BTN, form->lambda_TXT, form->veicoli_TXT, form->Salva_Tabella_BTN})
    EXPECT_EQ(band->parentWidget(), form->Layout_Superiore);
  for (TEdit* result : {form->mu_TXT, form->N_TXT, form->ro_TXT, form->T_TXT, form->Tempo_Servizio_Medio_TXT}) {
    EXPECT_EQ(result->parentWidget(), form->Layout_Sotto);
    EXPECT_TRUE(result->isReadOnly());
    EXPECT_EQ(result->alignment(), Qt::AlignCenter);
  }
  for (TEdit* input : {form->lambda_TXT, form->temposervizio_TXT, form->veicoli_TXT}) EXPECT_FALSE(input->isReadOnly());

  const std::pair<TLabel*, const char*> labels[] = {
      {form->lambda_LAB, "Arrivi l'ora (lambda)"},
      {form->temposervizio_LAB, "Teampo di servizio [min]"},
      {form->veicoli_LAB, "Numero di veicoli da simulare"},
      {form->mu_LAB, "mu [v/h]"},
      {form->N_LAB, "Utenti nel sistema [v]"},
      {form->ro_LAB, "ro (Grado saturazione)"},
      {form->T_LAB, "Tempo Servizio Medio - Little[m]"},
      {form->Tempo_Servizio_Medio_LAB, "Tempo Servizio Medio [min]"},
  };
  for (const auto& [label, text] : labels) {
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
  }

  const QHeaderView* header = form->Tabella_TXT->horizontalHeader();
  const std::pair<const char*, int> columns[] = {
      {"Veicolo", 60},   {"Casuale X", 70}, {"T (lambda)", 80},   {"Tempo Arrivi", 80},
      {"Casuale Y", 70}, {"T (mu)", 80},    {"Tempo Uscite", 80}, {"Tempo Servizio [min]", 130}};
  // Each section must start where the one before it ends: 0, 60, 130, 210 and so on, which shows
  // that no column is hidden or out of order.
  int left = 0;
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(form->Tabella_TXT->model()->headerData(c, Qt::Horizontal).toString(), columns[c].first);
    EXPECT_EQ(header->sectionSize(c), columns[c].second);
    EXPECT_EQ(header->sectionPosition(c), left);
    left += columns[c].second;
  }
  EXPECT_EQ(form->Tabella_TXT->verticalHeader()->defaultSectionSize(), 21);
}

TEST_F(Window, TabOrderFollowsTheBandsAndTheirRanks) {
  const std::vector<QWidget*> expected = TabChain();
  // Compares neighbours, with i + 1 on the left so that an empty chain does not wrap the unsigned
  // size. The step from the last control back to the first is not checked.
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
    // Qt's focus chain also holds widgets that Tab passes over, such as labels, so those without a
    // focus policy or hidden are skipped before comparing.
    QWidget* next = expected[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus || !next->isVisibleTo(form.get())) next = next->nextInFocusChain();
    EXPECT_EQ(next, expected[i + 1]) << "after " << i;
  }
  EXPECT_EQ(form->barra->focusPolicy(), Qt::NoFocus);
}

// The expected numbers follow from the margins: the bar starts at 700 - 20 = 680 and the lower
// band at 680 - 92 = 588. The table keeps 5 pixels on each side, giving 1000 - 10 = 990 wide and
// 588 - 5 - 66 = 517 high.
TEST_F(Window, OnlyTheTableGrowsWhenTheWindowDoes) {
  form->resize(1000, 700);
  EXPECT_EQ(form->barra->geometry(), QRect(0, 680, 1000, 20));
  EXPECT_EQ(form->Layout_Superiore->geometry(), QRect(0, 0, 1000, 61));
  EXPECT_EQ(form->Layout_Sotto->geometry(), QRect(0, 588, 1000, 92));
  EXPECT_EQ(form->Tabella_TXT->geometry(), QRect(5, 66, 990, 517));
  EXPECT_EQ(form->Simula_BTN->geometry(), QRect(468, 8, 110, 45));
  EXPECT_EQ(form->T_TXT->geometry(), QRect(400, 62, 80, 22));
  EXPECT_EQ(form->T_LAB->geometry(), QRect(212, 63, 185, 17));
}

TEST_F(Window, DefaultRunFillsTableAndResults) {
  ClickSimula();

  // With 15 arrivals an hour and 2 minutes of service, mu is 60 / 2 = 30, ro 15 / 30 = 0.5, N 0.5
  // / (1 - 0.5) = 1 and T 1 / 15 hour = 4 minutes. The simulated mean varies with the draws, so it
  // is compared with itself here and checked against the rows at the end.
  EXPECT_EQ(Results(), QStringList({"30,000", form->Tempo_Servizio_Medio_TXT->Text(), ",500", "1,00", "4,000"}));
  ASSERT_EQ(Rows(), 1001);
  ExpectHeadingRow();
  EXPECT_TRUE(form->Tabella_TXT->isVisible());
  EXPECT_EQ(form->Tabella_TXT->model()->rowCount(), 1001) << "every row reaches the view";
  EXPECT_TRUE(form->Simula_BTN->isEnabled());
  EXPECT_FLOAT_EQ(form->barra->Max(), 1000.0F);
  EXPECT_FLOAT_EQ(form->barra->Value(), 1000.0F);
  EXPECT_EQ(form->barra->value(), form->barra->maximum()) << "bar drawn full";

  // Vehicle 1 arrives at 0 and leaves after its own service time.
  EXPECT_EQ(Cell(0, 1), "1");
  EXPECT_EQ(Cell(1, 1), ",000");
  EXPECT_EQ(Cell(2, 1), ",000");
  EXPECT_EQ(Cell(3, 1), ",000");
  EXPECT_EQ(Cell(6, 1), Cell(5, 1));
  EXPECT_EQ(Cell(7, 1), Cell(5, 1));

  // A draw has no digit before the comma, so it shows as less than 1. A time may have some, but
  // neither pattern lets a minus sign, INF or NAN through.
  const std::regex draw(R"(,\d{3})");
  const std::regex time(R"(\d*,\d{3})");
  double total = 0.0;
  for (std::int32_t r = 1; r <= 1000; ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(Cell(0, r), std::to_string(r));
    ASSERT_TRUE(std::regex_match(Cell(1, r), draw)) << Cell(1, r);
    ASSERT_TRUE(std::regex_match(Cell(4, r), draw)) << Cell(4, r);
    for (int c : {2, 3, 5, 6, 7}) ASSERT_TRUE(std::regex_match(Cell(c, r), time)) << Cell(c, r);
    ASSERT_GE(ReadNumber(Cell(6, r)), ReadNumber(Cell(3, r)));
    // Each shown time is off by at most 0.0005, and so is their average; the shown mean adds
    // another 0.0005 of its own. The tolerance of 0.0011 is that sum with a little room for
    // floating-point error.
    total += ReadNumber(Cell(7, r));
  }
  // The shown mean is the mean of the shown times in system, to their rounding.
  EXPECT_NEAR(ReadNumber(form->Tempo_Servizio_Medio_TXT->Text().toStdString()), total / 1000.0, 0.0011);
}

// The second run is the shorter one, so rows left over from the first 50 vehicles would show in
// the count.
TEST_F(Window, SecondRunReplacesTheWholeTable) {
  SetInputs("15", "2", "50");
  ClickSimula();
  SetInputs("15", "2", "3");
  ClickSimula();
  ASSERT_EQ(Rows(), 4);
  ExpectHeadingRow();
  EXPECT_EQ(Cell(0, 3), "3");
  EXPECT_EQ(form->Tabella_TXT->model()->rowCount(), 4);
}

// One row of inputs as typed, the five result texts in the order of Results(), and the row count
// with the heading included. The mean is left unchecked where it depends on the draws.
struct DegenerateCase {
  const char* name;
  const char *lam, *meanService, *vehicles;
  const char *mu, *mean, *rho, *n, *t;  // nullptr: not checked
  std::int32_t rows;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; otherwise it
// would print the struct's raw bytes, here mostly pointers.
void PrintTo(const DegenerateCase& c, std::ostream* os) {
  *os << c.name << " {lambda " << ::testing::PrintToString(c.lam) << ", mean service "
      << ::testing::PrintToString(c.meanService) << ", vehicles " << ::testing::PrintToString(c.vehicles) << "}";
}

// Takes the parameter through WithParamInterface because Window already derives from the test base
// class, which TestWithParam would bring in a second time.
class DegenerateInputs : public Window, public ::testing::WithParamInterface<DegenerateCase> {};

TEST_P(DegenerateInputs, GiveTheirDocumentedTexts) {
  const DegenerateCase& c = GetParam();
  SetInputs(c.lam, c.meanService, c.vehicles);
  DialogWatcher watcher;
  ClickSimula();
  EXPECT_TRUE(watcher.boxes.empty()) << "no input here is an error";
  const QStringList results = Results();
  const char* expected[] = {c.mu, c.mean, c.rho, c.n, c.t};
  for (int i = 0; i < 5; ++i) {
    if (expected[i] != nullptr) {
      EXPECT_EQ(results[i], expected[i]) << "result " << i;
    }
  }
  EXPECT_EQ(Rows(), c.rows);
  EXPECT_TRUE(form->Tabella_TXT->isVisible());
  ExpectHeadingRow();
}

// The limits follow the queue formulas. Zero service time makes mu 60 / 0, shown as INF, and ro 0;
// a zero arrival rate leaves T as 0 / 0, shown as NAN. At ro 1 the term 1 - ro is zero and N is
// INF. At ro 2 the formula would give 2 / -1 = -2, but INF is expected, as the queue grows without
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateInputs,
    ::testing::Values(DegenerateCase{"NoVehicles", "15", "2", "0", "30,000", "NAN", ",500", "1,00", "4,000", 1},
                      DegenerateCase{"NegativeVehicles", "15", "2", "-5", "30,000", ",000", ",500", "1,00", "4,000", 1},
                      DegenerateCase{"ZeroServiceTime", "15", "0", "20", "INF", ",000", ",000", ",00", ",000", 21},
                      DegenerateCase{"ZeroArrivalRate", "0", "2", "20", "30,000", "NAN", ",000", ",00", "NAN", 21},
                      DegenerateCase{"FullyLoaded", "30", "2", "10", "30,000", nullptr, "1,000", "INF", "INF", 11},
                      DegenerateCase{"OverloadedHasNoSteadyState", "20", "6", "10", "10,000", nullptr, "2,000", "INF",
                                     "INF", 11}),
    [](const ::testing::TestParamInfo<DegenerateCase>& info) { return std::string(info.param.name); });

TEST_F(Window, EmptyRunsLeaveTheProgressBarEmpty) {
  for (const char* vehicles : {"0", "-5"}) {
    SetInputs("15", "2", vehicles);
    ClickSimula();
    EXPECT_FLOAT_EQ(form->barra->Value(), 0.0F) << vehicles;
    EXPECT_EQ(form->barra->value(), 0) << vehicles;
  }
}

// With no service time nobody waits, so departure equals arrival whatever the draws are, and the
// texts can be compared exactly.
TEST_F(Window, ZeroServiceTimeLeavesAtArrival) {
  SetInputs("15", "0", "20");
  ClickSimula();
  for (std::int32_t r = 1; r <= 20; ++r) {
    EXPECT_EQ(Cell(5, r), ",000");
    EXPECT_EQ(Cell(6, r), Cell(3, r));
    EXPECT_EQ(Cell(7, r), ",000");
  }
}

TEST_F(Window, ZeroArrivalRateShowsInfinityAndNaNFromRowTwo) {
  SetInputs("0", "2", "20");
  ClickSimula();
  EXPECT_EQ(Cell(2, 1), ",000");
  EXPECT_EQ(Cell(3, 1), ",000");
  bool nanSeen = false;
  for (std::int32_t r = 2; r <= 20; ++r) {
    SCOPED_TRACE(r);
    // A zero arrival rate makes the interval a division by zero: NAN for a zero draw, INF for
    // another. Row 1 is left out because the first vehicle arrives at 0.
    const bool xZero = Cell(1, r) == ",000";
    EXPECT_EQ(Cell(2, r), xZero ? "NAN" : "INF");
    // Arrival times are running sums, so one NAN interval makes that row and the later ones NAN.
    // Intervals INF, INF, NAN, INF give arrivals INF, INF, NAN, NAN. The time in system is NAN
    // even before that, being INF - INF.
    nanSeen = nanSeen || xZero;
    EXPECT_EQ(Cell(3, r), nanSeen ? "NAN" : "INF");
    EXPECT_EQ(Cell(7, r), "NAN");
  }
}

struct RefusedCase {
  const char* name;
  const char *lam, *meanService, *vehicles;
  const char* message;
  // Decides the bar position expected after the refusal: 0 when true, the previous run's full bar
  // when false. The result texts, mu included, are expected unchanged in both cases.
  bool muChanges;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name << " {lambda " << ::testing::PrintToString(c.lam) << ", mean service "
      << ::testing::PrintToString(c.meanService) << ", vehicles " << ::testing::PrintToString(c.vehicles) << "}";
}

class RefusedInputs : public Window, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInputs, AreReportedAndLeaveTheWindowAsFarAsTheRunGot) {
  const RefusedCase& c = GetParam();
  // A valid run first, with inputs unlike the defaults, so that "unchanged" is tested against
  // filled results and a full bar. Its seven vehicle rows must be gone after the refused run.
  SetInputs("30", "3", "7");
  ClickSimula();
  const QStringList before = Results();
  const float maxBefore = form->barra->Max();

  SetInputs(c.lam, c.meanService, c.vehicles);
  DialogWatcher watcher;
  ClickSimula();

  // An ASSERT, since front() on an empty list is undefined.
  ASSERT_EQ(watcher.boxes.size(), 1U);
  const SeenMessageBox& box = watcher.boxes.front();
  EXPECT_EQ(box.title, "Error");
  EXPECT_EQ(box.text, c.message);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(box.parent, form.get());

  EXPECT_EQ(Rows(), 1) << "only the heading row";
  ExpectHeadingRow();
  EXPECT_TRUE(form->Tabella_TXT->isVisible());
  EXPECT_EQ(Results(), before);
  EXPECT_FLOAT_EQ(form->barra->Max(), maxBefore);
  EXPECT_TRUE(form->Simula_BTN->isEnabled());
  // The earlier run ended with the bar full, so its maximum is also the position it stood at.
  EXPECT_FLOAT_EQ(form->barra->Value(), c.muChanges ? 0.0F : maxBefore);
}

// The decimal sign is the comma, so "1.5" is refused as a number, while "1,5" is refused for the
// vehicles because they need an integer. The last two cases fail at the vehicle count, after the
// bar has gone back to 0; the first three fail before that.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInputs,
    ::testing::Values(
        RefusedCase{"FullStopInArrivalRate", "1.5", "2", "10", "'1.5' is not a valid floating point value.", false},
        RefusedCase{"WordAsServiceTime", "15", "due", "10", "'due' is not a valid floating point value.", false},
        RefusedCase{"EmptyServiceTime", "15", "", "10", "'' is not a valid floating point value.", false},
        RefusedCase{"SpaceAfterVehicles", "15", "2", "1000 ", "'1000 ' is not a valid integer value.", true},
        RefusedCase{"DecimalVehicles", "15", "2", "1,5", "'1,5' is not a valid integer value.", true}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(Window, MovedColumnGetsTheVehicleNumbers) {
  // Dragging the first header onto the fourth.
  form->Tabella_TXT->horizontalHeader()->moveSection(0, 3);
  SetInputs("15", "2", "3");
  ClickSimula();
  EXPECT_EQ(Cell(0, 0), "Veicolo");
  EXPECT_EQ(Cell(0, 2), "2");
  // What the user sees: the vehicle numbers under the header now first.
  const QAbstractItemModel* model = form->Tabella_TXT->model();
  // After the move the header shows logical columns 1, 2, 3, 0, so the first position holds
  // logical column 1. It keeps its header text "Casuale X", yet its cells show the data addressed
  // as column 0.
  const int shownFirst = form->Tabella_TXT->horizontalHeader()->logicalIndex(0);
  EXPECT_EQ(model->headerData(shownFirst, Qt::Horizontal).toString(), "Casuale X");
  EXPECT_EQ(model->data(model->index(2, shownFirst)).toString(), "2");
  EXPECT_EQ(model->data(model->index(0, shownFirst)).toString(), "Veicolo");
}

TEST_F(Window, SimulaIsIgnoredDuringARun) {
  SetInputs("15", "2", "3000");
  // A due timer is handled after every vehicle: it clicks at the first one
  // and every 500 rows after, whatever the machine's speed.
  std::vector<std::int32_t> rowsAtClicks;
  bool disabledAtEveryClick = true;
  QTimer poke;
  poke.setInterval(0);
  QObject::connect(&poke, &QTimer::timeout, [&] {
    // Depth 0 means no handler is running, so a click now would start a run instead of disturbing
    // one.
    if (app->HandlerDepth() == 0) return;
    if (!rowsAtClicks.empty() && Rows() < rowsAtClicks.back() + 500) return;
    rowsAtClicks.push_back(Rows());
    // Gathers the state over all the clicks, as one enabled moment is enough to fail. It starts as
    // true, which is why the test also asserts that at least one click took place.
    disabledAtEveryClick = disabledAtEveryClick && !form->Simula_BTN->isEnabled();
    QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
  });
  poke.start();
  ClickSimula();
  poke.stop();

  ASSERT_FALSE(rowsAtClicks.empty()) << "no click during the run";
  EXPECT_LT(rowsAtClicks.front(), 3001) << "the first click came after the last vehicle";
  EXPECT_TRUE(disabledAtEveryClick);
  ASSERT_EQ(Rows(), 3001);
  // A nested run would have started the table afresh, so the numbering is checked row by row as
  // well as the count.
  for (std::int32_t r = 1; r <= 3000; ++r) ASSERT_EQ(Cell(0, r), std::to_string(r));
  EXPECT_TRUE(form->Simula_BTN->isEnabled());
}

TEST_F(Window, VehicleCountIsReadOnceEvenIfEditedDuringTheRun) {
  SetInputs("15", "0", "2000");
  std::int32_t rowsAtEdit = -1;
  // The timer cannot fire before events are handled, which first happens inside the run. If it
  // fired outside a handler, rowsAtEdit would stay -1 and fail the check below. The new text is no
  // integer, so reading the field again would raise a message box.
  QTimer::singleShot(0, [&] {
    if (app->HandlerDepth() > 0) rowsAtEdit = Rows();
    form->veicoli_TXT->setText("not a number");
  });
  DialogWatcher watcher;
  ClickSimula();
  EXPECT_GT(rowsAtEdit, 1) << "the edit came before the run or outside it";
  EXPECT_LT(rowsAtEdit, 2001) << "the edit came after the last vehicle";
  EXPECT_TRUE(watcher.boxes.empty());
  EXPECT_EQ(Rows(), 2001);
  EXPECT_FLOAT_EQ(form->barra->Max(), 2000.0F);
  EXPECT_EQ(form->Tempo_Servizio_Medio_TXT->Text(), ",000");
}

TEST_F(Window, RunThatOutgrowsMemoryStopsWithAnErrorAndKeepsItsRows) {
  SetInputs("15", "2", "3");
  ClickSimula();
  const QStringList before = Results();

  // The system reports 12 MiB beyond the reserve, less what the table holds.
  const TRowStore& store = form->Tabella_TXT->Model()->Store();
  constexpr std::uint64_t kBudget = std::uint64_t{12} << 20;
  // The min() keeps the unsigned difference from wrapping: with 5 MiB in the table the guard sees
  // the reserve plus 7 MiB, and from 12 MiB on exactly the reserve.
  MemoryGuard::SetAvailableSourceForTesting(
      [&] { return MemoryGuard::kReserveBytes + kBudget - std::min<std::uint64_t>(kBudget, store.AllocatedBytes()); });
  SetInputs("15", "2", "2147483647");
  DialogWatcher watcher;
  ClickSimula();
  // Cleared before the first ASSERT, because the source refers to locals of this test and a failed
  // assertion would return with it still installed.
  MemoryGuard::SetAvailableSourceForTesting({});

  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].text, "Out of memory.");
  const std::int32_t rows = Rows();
  EXPECT_GT(rows, 10000);
  ExpectHeadingRow();
  EXPECT_EQ(Cell(0, rows - 1), std::to_string(rows - 1)) << "the rows written so far stay";
  EXPECT_EQ(Results(), before);
  EXPECT_TRUE(form->Tabella_TXT->isVisible());
  EXPECT_EQ(form->Tabella_TXT->model()->rowCount(), rows);
  EXPECT_TRUE(form->Simula_BTN->isEnabled());

  SetInputs("15", "2", "5");
  ClickSimula();
  EXPECT_EQ(Rows(), 6) << "the window keeps working";
}

TEST_F(Window, CloseDuringARunWaitsForTheResultsThenEndsWithZero) {
  SetInputs("15", "2", "20000");
  // A due timer is handled after every vehicle: the close request lands at a
  // known row of the run, however fast the run is.
  std::int32_t rowsAtClose = -1;
  bool shownAfterClose = false;
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    // Acts once, inside the run and after at least 999 vehicles, so that the close request meets a
    // run with much of its work still ahead.
    if (rowsAtClose >= 0 || app->HandlerDepth() == 0 || Rows() < 1000) return;
    rowsAtClose = Rows();
    form->close();
    shownAfterClose = form->isVisible();
    form->close();  // a second request changes nothing
  });
  // Ends the event loop with 99 after two minutes, so that a close request that gets lost fails
  // the test instead of hanging it.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  // The run starts from within exec(), because the postponed close has to end that loop and its
  // exit code is what the test checks.
  QTimer::singleShot(0, [&] {
    closer.start();
    ClickSimula();
  });
  giveUp.start(120000);
  const int exitCode = QApplication::exec();
  giveUp.stop();
  closer.stop();

  EXPECT_EQ(exitCode, 0);
  ASSERT_GE(rowsAtClose, 1000) << "no close request during the run";
  EXPECT_LT(rowsAtClose, 20001) << "the close request came after the last vehicle";
  EXPECT_TRUE(shownAfterClose);
  EXPECT_TRUE(app->Terminated());
  // The heading and all 20000 vehicles: the close request did not cut the run short, and the T
  // text below shows that the results were written too.
  EXPECT_EQ(Rows(), 20001);
  EXPECT_EQ(form->T_TXT->Text(), "4,000");
}

TEST_F(Window, CloseWhenIdleEndsAtOnce) {
  // Queued beforehand, since exec() blocks until the close ends it.
  QTimer::singleShot(0, [&] { form->close(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(app->Terminated());
}

}  // namespace
