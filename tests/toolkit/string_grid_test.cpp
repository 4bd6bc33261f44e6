// The string grid: cells by position, what reaches the view, and what a user can do to it.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cell_text.h"
#include "core/errors/Exceptions.h"
#include "gui_support.h"
#include "toolkit/Application.h"
#include "toolkit/StringGrid.h"

namespace {

// TStringGrid

const QStringList kHeaders = {"H0", "H1", "H2", "H3", "H4", "H5", "H6", "H7"};

// A shown window holding a grid of eight columns.
class Grid : public ::testing::Test {
 protected:
  // Runs before each test. The columns get equal widths of 60, which the pixel positions in the
  // header tests rely on, and the grid starts without rows.
  void SetUp() override {
    window.resize(700, 400);
    // The window owns the grid, so the fixture has nothing to delete.
    grid = new TStringGrid(&window, 0, 8);
    for (const QString& header : kHeaders) grid->AddColumn(header, 60);
    grid->setGeometry(0, 0, 700, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  TGridModel* model() const { return grid->Model(); }
  QHeaderView* header() const { return grid->horizontalHeader(); }
  // What the view shows at (position, row).
  QString Shown(int position, int row) const {
    // Turns a position on screen into the model's own column first. With column 0 moved to
    // position 3, position 0 reads model column 1. It goes through the model and not through
    // Cells(), so it shows only what has been published.
    return model()->data(model()->index(row, header()->logicalIndex(position)), Qt::DisplayRole).toString();
  }
  bool WaitPublished() const {
    // The grid knows its row count at once, while the model may hear of new rows later. Tests that
    // read through the model or click on cells wait here first; false means that it took over 5
    // seconds.
    return QTest::qWaitFor([this] { return model()->rowCount() == grid->RowCount(); }, 5000);
  }
  // Each cell gets a text derived from its column and row, so a test can tell which stored cell it
  // is reading. The rows need not have reached the view when this returns.
  void Fill(std::int32_t rows) {
    grid->SetRowCount(rows);
    for (std::int32_t r = 0; r < rows; ++r)
      for (int c = 0; c < 8; ++c) grid->SetCells(c, r, CellText(c, r));
  }

  QWidget window;
  TStringGrid* grid = nullptr;
};

struct OutOfRangeCase {
  const char* name;
  int column;
  std::int32_t row;
  const char* message;
};

void PrintTo(const OutOfRangeCase& c, std::ostream* os) {
  *os << c.name << " {column " << c.column << ", row " << c.row << "}";
}

class GridOutOfRange : public Grid, public ::testing::WithParamInterface<OutOfRangeCase> {};

// The exceptions are caught by hand because the message matters as well as the type. Both calls
// must fail alike, and afterwards no row or cell may have changed.
TEST_P(GridOutOfRange, ReadAndWriteFailWithTheIndexInTheMessage) {
  const OutOfRangeCase& k = GetParam();
  Fill(3);
  try {
    (void)grid->Cells(k.column, k.row);
    ADD_FAILURE() << "Cells did not throw";
  } catch (const EArgumentOutOfRange& e) {
    EXPECT_STREQ(e.what(), k.message);
  }
  try {
    grid->SetCells(k.column, k.row, "x");
    ADD_FAILURE() << "SetCells did not throw";
  } catch (const EArgumentOutOfRange& e) {
    EXPECT_STREQ(e.what(), k.message);
  }
  EXPECT_EQ(grid->RowCount(), 3);
  for (std::int32_t r = 0; r < 3; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(grid->Cells(c, r), CellText(c, r));
}

// After Fill(3) columns 0 to 7 and rows 0 to 2 are valid, so 8 and 3 are the first values past
// each end. When both are wrong the message names the column, as for column 8 with row 99.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridOutOfRange,
    ::testing::Values(OutOfRangeCase{"ColumnPastEnd", 8, 0, "Column index, 8, out of bounds"},
                      OutOfRangeCase{"ColumnNegative", -1, 1, "Column index, -1, out of bounds"},
                      OutOfRangeCase{"ColumnTestedFirst", 8, 99, "Column index, 8, out of bounds"},
                      OutOfRangeCase{"BothNegative", -3, -7, "Column index, -3, out of bounds"},
                      OutOfRangeCase{"RowPastEnd", 0, 3, "Row index, 3, out of bounds"},
                      OutOfRangeCase{"RowNegative", 7, -1, "Row index, -1, out of bounds"},
                      OutOfRangeCase{"RowFarOut", 4, 2147483647, "Row index, 2147483647, out of bounds"}),
    [](const ::testing::TestParamInfo<OutOfRangeCase>& info) { return std::string(info.param.name); });

// Row 0 is not a special case: with no rows it is as far out of range as any other.
TEST_F(Grid, EmptyTableRejectsRowZero) {
  try {
    (void)grid->Cells(0, 0);
    ADD_FAILURE() << "Cells did not throw";
  } catch (const EArgumentOutOfRange& e) {
    EXPECT_STREQ(e.what(), "Row index, 0, out of bounds");
  }
}

TEST_F(Grid, CellsNeverWrittenReadEmpty) {
  grid->SetRowCount(4);
  grid->SetCells(2, 1, "only this");
  // Unwritten cells read as empty text and not as an error, and the one written cell does not
  // spill into its neighbours.
  for (std::int32_t r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(grid->Cells(c, r), (c == 2 && r == 1) ? "only this" : "") << c << "," << r;
  ASSERT_TRUE(WaitPublished());
  EXPECT_EQ(Shown(0, 0), "");
  EXPECT_EQ(Shown(2, 1), "only this");
}

TEST_F(Grid, MovedColumnsAreAddressedByPosition) {
  Fill(3);
  ASSERT_TRUE(WaitPublished());
  header()->moveSection(0, 3);
  // Moving column 0 to position 3 shifts columns 1, 2 and 3 one place to the left; from position 4
  // on nothing changes.
  const std::vector<int> storedAt = {1, 2, 3, 0, 4, 5, 6, 7};
  for (int position = 0; position < 8; ++position) {
    SCOPED_TRACE("position " + std::to_string(position));
    const int stored = storedAt[static_cast<std::size_t>(position)];
    EXPECT_EQ(grid->Cells(position, 1), CellText(stored, 1));
    EXPECT_EQ(model()->headerData(header()->logicalIndex(position), Qt::Horizontal, Qt::DisplayRole).toString(),
              kHeaders[stored]);
  }
  // Written by position, shown at that position, under that column's header.
  grid->SetCells(0, 2, "now first");
  grid->SetCells(3, 2, "now fourth");
  EXPECT_EQ(grid->Cells(0, 2), "now first");
  EXPECT_EQ(grid->Cells(3, 2), "now fourth");
  EXPECT_EQ(Shown(0, 2), "now first");
  EXPECT_EQ(Shown(3, 2), "now fourth");
  // Read by model column, past the translation of positions: what was written at position 0 lies
  // in column 1, and what was written at position 3 lies in column 0.
  EXPECT_EQ(model()->data(model()->index(2, 1), Qt::DisplayRole).toString(), "now first");
  EXPECT_EQ(model()->data(model()->index(2, 0), Qt::DisplayRole).toString(), "now fourth");
  // The pixel positions confirm that the header really draws the columns in the new order.
  EXPECT_LT(header()->sectionViewportPosition(1), header()->sectionViewportPosition(0));
  EXPECT_LT(header()->sectionViewportPosition(0), header()->sectionViewportPosition(4));
}

TEST_F(Grid, RewritingAShownCellTellsTheView) {
  Fill(3);
  ASSERT_TRUE(WaitPublished());
  // With the columns in another order, a signal that named the position in place of the stored
  // column would point at the wrong cell.
  header()->moveSection(0, 3);
  QSignalSpy changes(model(), &QAbstractItemModel::dataChanged);
  grid->SetCells(3, 2, "new");
  const QModelIndex stored = model()->index(2, 0);
  bool told = false;
  for (const QList<QVariant>& change : changes) {
    const auto from = change[0].value<QModelIndex>();
    const auto to = change[1].value<QModelIndex>();
    // A signal may cover a whole block, so the test asks whether row 2, column 0 lies within one
    // and does not demand an exact match.
    told = told || (from.row() <= 2 && 2 <= to.row() && from.column() <= 0 && 0 <= to.column());
  }
  EXPECT_TRUE(told) << changes.count() << " dataChanged signals, none covering the cell";
  EXPECT_EQ(Shown(3, 2), "new");
  EXPECT_EQ(model()->data(stored, Qt::DisplayRole).toString(), "new");
}

TEST_F(Grid, RowsAppendedWhileHiddenReachTheViewWhenShown) {
  Fill(2);
  ASSERT_TRUE(WaitPublished());
  grid->SetVisible(false);
  // The rows are added while the grid is hidden. The grid itself must answer for them at once, as
  // the next checks show; the view is only asked after it is shown again.
  grid->SetRowCount(1000);
  grid->SetCells(5, 999, "last");
  EXPECT_EQ(grid->RowCount(), 1000);
  EXPECT_EQ(grid->Cells(5, 999), "last");
  grid->SetVisible(true);
  // No wait here: showing the grid has to publish the outstanding rows before it returns.
  EXPECT_EQ(model()->rowCount(), 1000);
  EXPECT_EQ(grid->verticalHeader()->count(), 1000);
  EXPECT_EQ(Shown(5, 999), "last");
  EXPECT_EQ(Shown(1, 1), QString::fromStdString(CellText(1, 1)));
}

// Here each row is added and then written, with messages handled in between. This is the case
// where rows may be published in batches, and the last one must still arrive with its text.
TEST_F(Grid, RowsAppendedWhileShownArePublishedSoon) {
  for (std::int32_t r = 0; r < 300; ++r) {
    grid->SetRowCount(r + 1);
    grid->SetCells(0, r, CellText(0, r));
    Application->ProcessMessages();
  }
  ASSERT_TRUE(WaitPublished()) << model()->rowCount() << " of " << grid->RowCount() << " rows published";
  EXPECT_EQ(Shown(0, 299), QString::fromStdString(CellText(0, 299)));
}

TEST_F(Grid, ModelStaysConsistentThroughAppendsShowsShrinksAndRewrites) {
  QStringList complaints;
  {
    // The model tester reports through Qt's warnings in this mode, so they are collected from
    // before it is made until after it is gone.
    const TQtMessageCapture capture;
    {
      QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::Warning);
      // The view must hear of every change of the row count.
      auto viewAgrees = [this] { return grid->verticalHeader()->count() == model()->rowCount(); };
      Fill(3);
      EXPECT_TRUE(WaitPublished());
      grid->SetVisible(false);
      Fill(120);
      grid->SetVisible(true);
      // After showing and after shrinking, the agreement is tested without a wait. Only rows added
      // while the grid is visible may arrive later.
      EXPECT_TRUE(viewAgrees());
      grid->SetRowCount(50);
      EXPECT_TRUE(viewAgrees());
      grid->SetCells(1, 49, "rewritten");
      grid->SetCells(1, 0, "rewritten too");
      header()->moveSection(0, 2);
      grid->SetCells(0, 10, "by position");
      grid->SetRowCount(0);
      EXPECT_TRUE(viewAgrees());
      grid->SetRowCount(10);
      grid->SetRowCount(5);  // before the view has heard of the ten
      EXPECT_TRUE(WaitPublished());
      EXPECT_TRUE(viewAgrees());
      grid->SetRowCount(20);
      // The shrink goes below the 5 rows the view already shows while the growth to 20 may still
      // be pending, so rows must be taken away from the view that were never part of that growth.
      grid->SetRowCount(2);
      EXPECT_TRUE(viewAgrees());
      grid->SetCells(7, 1, "end");
      EXPECT_TRUE(WaitPublished());
      grid->SetVisible(false);
      // Emptied and refilled while hidden: the view last heard of 2 rows and must go to 7 with the
      // new contents.
      grid->SetRowCount(0);
      Fill(7);
      grid->SetVisible(true);
      EXPECT_TRUE(viewAgrees());
    }
    complaints = capture.Messages();
  }
  EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
  ASSERT_EQ(model()->rowCount(), 7);
  // Cell by cell, what the view reads must equal what the grid returns, with the moved column
  // still in its new place.
  for (std::int32_t r = 0; r < 7; ++r)
    for (int position = 0; position < 8; ++position)
      EXPECT_EQ(Shown(position, r), QString::fromStdString(grid->Cells(position, r)));
}

TEST_F(Grid, CellsCannotBeEdited) {
  Fill(3);
  ASSERT_TRUE(WaitPublished());
  // The keys are only a fair attempt at editing if the window is active and the grid can have the
  // focus.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const QModelIndex cell = model()->index(1, 2);
  EXPECT_FALSE(model()->flags(cell).testFlag(Qt::ItemIsEditable));

  grid->setFocus();
  grid->setCurrentIndex(cell);
  QTest::keyClick(grid, Qt::Key_F2);
  QTest::keyClicks(grid, "typed 1,5");
  QTest::keyClick(grid, Qt::Key_Return);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
  QTest::keyClicks(grid, "more");
  QTest::keyClick(grid, Qt::Key_Delete);
  QTest::keyClick(grid, Qt::Key_Backspace);
  Application->ProcessMessages();

  // Three traces an editor could leave: one open on the cell, one holding the focus, or one still
  // a child of the grid.
  EXPECT_FALSE(grid->isPersistentEditorOpen(cell));
  EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
  EXPECT_TRUE(grid->findChildren<QLineEdit*>().isEmpty());
  for (std::int32_t r = 0; r < 3; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(grid->Cells(c, r), CellText(c, r));
}

TEST_F(Grid, AClickSelectsOneCell) {
  Fill(4);
  ASSERT_TRUE(WaitPublished());
  struct Click {
    int row, column;
    Qt::KeyboardModifiers modifiers;
  };
  // In an ordinary table Ctrl would add a second cell and Shift would select the block from (3, 5)
  // back to (0, 0). The clicks follow one another without clearing, so each must also replace the
  // selection before it.
  for (const Click& click :
       {Click{1, 2, {}}, Click{3, 5, Qt::ControlModifier}, Click{0, 0, Qt::ShiftModifier}, Click{2, 7, {}}}) {
    SCOPED_TRACE("row " + std::to_string(click.row) + ", column " + std::to_string(click.column));
    const QModelIndex cell = model()->index(click.row, click.column);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, click.modifiers, grid->visualRect(cell).center());
    EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList{cell});
  }
}

TEST_F(Grid, RowsAreTwentyOnePixelsHigh) {
  Fill(30);
  ASSERT_TRUE(WaitPublished());
  for (int r : {0, 1, 29}) EXPECT_EQ(grid->rowHeight(r), 21) << "row " << r;
  // The distance between rows shows that nothing is added between them: 29 rows of 21 pixels are
  // 609.
  EXPECT_EQ(grid->rowViewportPosition(29) - grid->rowViewportPosition(0), 29 * 21);
}

TEST_F(Grid, DraggingAHeaderDividerStopsAtTen) {
  QWidget* strip = header()->viewport();
  const int y = header()->height() / 2;
  // The last pixel of column 2, within the header's grip: 120 + 60 - 1 = 179.
  const int divider = header()->sectionViewportPosition(2) + header()->sectionSize(2) - 1;
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(divider, y));
  QTest::mouseMove(strip, QPoint(divider - 20, y));
  // Dragging 55 pixels to the left would leave 60 - 55 = 5, so the lower limit of 10 has to step
  // in.
  QTest::mouseMove(strip, QPoint(divider - 55, y));  // asks for 5
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(divider - 55, y));
  EXPECT_EQ(header()->sectionSize(2), 10);
  // The width that was held back must not be taken from the neighbour.
  EXPECT_EQ(header()->sectionSize(1), 60);
  // Widening by the same divider still works.
  const int narrowDivider = header()->sectionViewportPosition(2) + header()->sectionSize(2) - 1;
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(narrowDivider, y));
  QTest::mouseMove(strip, QPoint(narrowDivider + 15, y));
  QTest::mouseMove(strip, QPoint(narrowDivider + 30, y));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(narrowDivider + 30, y));
  EXPECT_EQ(header()->sectionSize(2), 40);
}

// A header item dragged by more than three pixels and dropped anywhere on
// another item moves its column to that item's position; a shorter drag is a
// click. The items are 60 wide; a press within the style's grip of an item's
// edge would grab the divider instead.
struct HeaderDragCase {
  // One drag along the header. pressX and moves are pixels in the header, where item n covers 60n
  // to 60n + 59 before the drag.
  const char* name;
  int pressX;
  std::vector<int> moves;  // x of each move; the last is the release
  std::vector<int> order;  // the column shown at each position afterwards
  int clicked;             // the item clicked, or -1
};

void PrintTo(const HeaderDragCase& c, std::ostream* os) { *os << c.name; }

class HeaderDrag : public Grid, public ::testing::WithParamInterface<HeaderDragCase> {};

TEST_P(HeaderDrag, MovesTheColumnDroppedOnAnotherItem) {
  const HeaderDragCase& k = GetParam();
  ASSERT_GT(QApplication::startDragDistance(), 4) << "would not tell the header's distance from the application's";
  // The presses at 56 and 125 lie only a few pixels from an item's edge, so a wider grip would
  // turn those cases into resizing.
  ASSERT_LE(header()->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header()), 4);
  const int dragDistance = QApplication::startDragDistance();
  Fill(2);
  ASSERT_TRUE(WaitPublished());
  const QModelIndex selected = model()->index(1, 2);
  // A cell is selected first, so that a header press that changes the selection can be noticed
  // further down.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(selected).center());
  QSignalSpy pressed(header(), &QHeaderView::sectionPressed);
  QSignalSpy clicked(header(), &QHeaderView::sectionClicked);

  QWidget* strip = header()->viewport();
  const int y = header()->height() / 2;
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(k.pressX, y));
  ASSERT_EQ(pressed.count(), 1) << "pressed a divider, not an item";
  for (const int x : k.moves) QTest::mouseMove(strip, QPoint(x, y));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(k.moves.back(), y));

  // The order is checked in both directions, position to column and back, and also through the
  // cells, since those are addressed by position.
  for (int position = 0; position < 8; ++position) {
    SCOPED_TRACE("position " + std::to_string(position));
    const int shown = k.order[static_cast<std::size_t>(position)];
    EXPECT_EQ(header()->logicalIndex(position), shown);
    EXPECT_EQ(header()->visualIndex(shown), position);
    EXPECT_EQ(grid->Cells(position, 1), CellText(shown, 1));
  }
  // A drag must not count as a click as well. The test stops here on a wrong count because the
  // first entry is read next.
  ASSERT_EQ(clicked.count(), k.clicked == -1 ? 0 : 1);
  if (k.clicked != -1) {
    EXPECT_EQ(clicked[0][0].toInt(), k.clicked);
  }
  EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList{selected});
  // The application's own drag distance is shared by all widgets, so the header's shorter one must
  // not remain set there.
  EXPECT_EQ(QApplication::startDragDistance(), dragDistance);

  // The header goes on answering: a divider still resizes.
  const int divider = header()->sectionViewportPosition(header()->logicalIndex(0)) + 59;
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(divider, y));
  QTest::mouseMove(strip, QPoint(divider + 10, y));
  QTest::mouseMove(strip, QPoint(divider + 20, y));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(divider + 20, y));
  EXPECT_EQ(header()->sectionSize(header()->logicalIndex(0)), 80);
}

const std::vector<int> kUnmoved = {0, 1, 2, 3, 4, 5, 6, 7};

// From 56 to 60 is four pixels and lands on item 1, so the two change places. From 30 to 33 is
// three and stays a click. A drop at 185 is on item 3, which starts at 180, though its middle at
// 210 is not reached. The items end at 480, so a drop at 600 hits none: nothing moves, and the
// long drag is no click either.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderDrag,
    ::testing::Values(HeaderDragCase{"FourPixelsOntoTheNextItem", 56, {58, 60}, {1, 0, 2, 3, 4, 5, 6, 7}, -1},
                      HeaderDragCase{"TwoPixelsIsAClick", 56, {57, 58}, kUnmoved, 0},
                      HeaderDragCase{"ThreePixelsIsAClick", 30, {33}, kUnmoved, 0},
                      // Qt's own header wants the middle of an item passed.
                      HeaderDragCase{"ShortOfTheMiddleOfAFarItem", 30, {100, 185}, {1, 2, 3, 0, 4, 5, 6, 7}, -1},
                      HeaderDragCase{"LeftOntoThePreviousItem", 125, {121, 115}, {0, 2, 1, 3, 4, 5, 6, 7}, -1},
                      HeaderDragCase{"PastTheLastItem", 430, {500, 600}, kUnmoved, -1}),
    [](const ::testing::TestParamInfo<HeaderDragCase>& info) { return std::string(info.param.name); });

}  // namespace
