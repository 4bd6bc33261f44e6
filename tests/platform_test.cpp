// Widget tests of the toolkit layer: row store, string grid, progress bar,
// event dispatch with error reporting, closing, form alignment, tab order.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gui_support.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Dialogs.h"
#include "core/Exceptions.h"
#include "core/MemoryGuard.h"
#include "core/RowStore.h"
#include "toolkit/StringGrid.h"

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Spins the caller's event handling until `done` holds; false after a generous
// timeout, so that a broken test fails instead of hanging.
template <typename Predicate>
bool SpinUntil(Predicate done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    Application->ProcessMessages();
  }
  return true;
}

// A different text for every cell, `length` bytes long (at least the tag).
std::string CellText(int column, std::int32_t row, std::size_t length = 0) {
  std::string text = "c" + std::to_string(column) + "r" + std::to_string(row) + ":";
  while (text.size() < length) text.push_back(static_cast<char>('a' + text.size() % 26));
  return text;
}

// ---------------------------------------------------------------------------
// TRowStore

constexpr std::int32_t kBlockRows = 65536;

void ExpectRow(const TRowStore& store, std::int32_t row, const std::vector<std::string>& cells) {
  for (int c = 0; c < store.ColumnCount(); ++c) {
    EXPECT_EQ(store.Get(c, row), cells[static_cast<std::size_t>(c)]) << "row " << row << ", column " << c;
  }
}

void ExpectEmptyRow(const TRowStore& store, std::int32_t row) {
  ExpectRow(store, row, std::vector<std::string>(static_cast<std::size_t>(store.ColumnCount())));
}

TEST(RowStore, CellsWrittenInAnyOrderAcrossRowsReadBack) {
  TRowStore store(4);
  store.SetRowCount(5);
  // Jumps between rows force the row being written to be packed and reopened.
  const std::vector<std::pair<int, std::int32_t>> order = {{1, 2}, {3, 0}, {0, 2}, {2, 1}, {0, 0}, {3, 2}, {1, 0},
                                                           {2, 2}, {0, 1}, {3, 4}, {2, 0}, {1, 1}, {3, 1}, {0, 4}};
  std::map<std::pair<int, std::int32_t>, std::string> expected;
  for (const auto& [c, r] : order) {
    store.Set(c, r, CellText(c, r));
    expected[{c, r}] = CellText(c, r);
  }
  for (std::int32_t r = 0; r < 5; ++r) {
    for (int c = 0; c < 4; ++c) {
      const auto it = expected.find({c, r});
      EXPECT_EQ(store.Get(c, r), it == expected.end() ? "" : it->second) << "row " << r << ", column " << c;
    }
  }
}

TEST(RowStore, RewritingACommittedRowKeepsItsOtherCells) {
  TRowStore store(3);
  store.SetRowCount(3);
  for (std::int32_t r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) store.Set(c, r, CellText(c, r));
  store.Set(1, 0, "a much longer text than the one it replaces");
  store.Set(2, 1, "");
  store.Set(0, 2, "x");
  ExpectRow(store, 0, {CellText(0, 0), "a much longer text than the one it replaces", CellText(2, 0)});
  ExpectRow(store, 1, {CellText(0, 1), CellText(1, 1), ""});
  ExpectRow(store, 2, {"x", CellText(1, 2), CellText(2, 2)});
}

TEST(RowStore, TextsOfEveryLengthClassSurviveRepacking) {
  // Lengths around the one-, two- and three-byte length prefixes, and one
  // larger than a whole storage chunk.
  const std::vector<std::size_t> lengths = {0, 1, 127, 128, 300, 16383, 16384, 70000, std::size_t{5} << 20};
  const int columns = static_cast<int>(lengths.size());
  TRowStore store(columns);
  store.SetRowCount(3);
  for (std::int32_t r = 0; r < 3; ++r)
    for (int c = 0; c < columns; ++c)
      store.Set(c, r, std::string(lengths[static_cast<std::size_t>(c)], static_cast<char>('A' + c + r)));
  store.Set(0, 1, "reopens row 1 after rows 0 and 2 were packed");
  for (std::int32_t r = 0; r < 3; ++r) {
    for (int c = 0; c < columns; ++c) {
      SCOPED_TRACE("row " + std::to_string(r) + ", length " + std::to_string(lengths[static_cast<std::size_t>(c)]));
      if (r == 1 && c == 0) {
        EXPECT_EQ(store.Get(c, r), "reopens row 1 after rows 0 and 2 were packed");
        continue;
      }
      const std::string_view got = store.Get(c, r);
      ASSERT_EQ(got.size(), lengths[static_cast<std::size_t>(c)]);
      EXPECT_EQ(got.find_first_not_of(static_cast<char>('A' + c + r)), std::string_view::npos);
    }
  }
}

struct ResizeCase {
  const char* name;
  std::int32_t written;  // rows 0..written-1 get texts
  std::int32_t shrinkTo;
  std::int32_t growTo;
  std::int32_t lastWritten;  // the row written last, still being assembled
};

class RowStoreResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(RowStoreResize, ShrinkingThenGrowingGivesEmptyRows) {
  const ResizeCase& k = GetParam();
  TRowStore store(2);
  store.SetRowCount(k.written);
  for (std::int32_t r = 0; r < k.written; ++r) {
    if (r == k.lastWritten) continue;
    store.Set(0, r, CellText(0, r));
    store.Set(1, r, CellText(1, r));
  }
  store.Set(0, k.lastWritten, CellText(0, k.lastWritten));
  store.Set(1, k.lastWritten, CellText(1, k.lastWritten));

  store.SetRowCount(k.shrinkTo);
  EXPECT_EQ(store.RowCount(), k.shrinkTo);
  store.SetRowCount(k.growTo);
  ASSERT_EQ(store.RowCount(), k.growTo);
  for (std::int32_t r : {0, k.shrinkTo - 1, k.lastWritten}) {
    if (r < 0 || r >= k.shrinkTo) continue;
    ExpectRow(store, r, {CellText(0, r), CellText(1, r)});
  }
  for (std::int32_t r : {k.shrinkTo, k.shrinkTo + 1, k.written - 1, k.lastWritten, k.growTo - 1}) {
    if (r < k.shrinkTo || r >= k.growTo) continue;
    ExpectEmptyRow(store, r);
  }
  // The regrown rows take new texts like any other.
  store.Set(1, k.growTo - 1, "again");
  store.Set(0, 0, "first");
  EXPECT_EQ(store.Get(1, k.growTo - 1), "again");
  EXPECT_EQ(store.Get(0, 0), "first");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowStoreResize,
    ::testing::Values(ResizeCase{"OpenRowDropped", 10, 5, 10, 9}, ResizeCase{"OpenRowKept", 10, 5, 12, 3},
                      ResizeCase{"ToOneRow", 10, 1, 10, 0},
                      ResizeCase{"BackToBlockBoundary", kBlockRows + 10, kBlockRows, kBlockRows + 5, kBlockRows + 2},
                      ResizeCase{"BelowBlockBoundary", kBlockRows + 10, kBlockRows - 1, 2 * kBlockRows + 1,
                                 kBlockRows - 2},
                      ResizeCase{"AcrossTwoBlocks", 2 * kBlockRows + 3, 3, 2 * kBlockRows + 3, 2 * kBlockRows + 2}),
    [](const ::testing::TestParamInfo<ResizeCase>& info) { return std::string(info.param.name); });

TEST(RowStore, RowsOnBothSidesOfIndexBlockBoundariesAreDistinct) {
  TRowStore store(2);
  store.SetRowCount(2 * kBlockRows + 3);
  const std::vector<std::int32_t> rows = {
      0, kBlockRows - 1, kBlockRows, kBlockRows + 1, 2 * kBlockRows - 1, 2 * kBlockRows, 2 * kBlockRows + 2};
  for (std::int32_t r : rows) store.Set(1, r, CellText(1, r, 200));
  for (std::int32_t r : rows) {
    EXPECT_EQ(store.Get(0, r), "") << "row " << r;
    EXPECT_EQ(store.Get(1, r), CellText(1, r, 200)) << "row " << r;
  }
  EXPECT_EQ(store.Get(1, kBlockRows - 2), "");
  EXPECT_EQ(store.Get(1, kBlockRows + 2), "");
}

TEST(RowStore, SetRowCountZeroFreesEverything) {
  TRowStore store(8);
  store.SetRowCount(3 * kBlockRows);
  for (std::int32_t r = 0; r < 3 * kBlockRows; r += 97) store.Set(r % 8, r, CellText(r % 8, r, 100));
  EXPECT_GT(store.AllocatedBytes(), 0U);
  store.SetRowCount(0);
  EXPECT_EQ(store.RowCount(), 0);
  EXPECT_EQ(store.AllocatedBytes(), 0U);
  store.SetRowCount(2);
  ExpectEmptyRow(store, 0);
  ExpectEmptyRow(store, 1);
}

// Random operations against a plain vector of strings.
TEST(RowStore, AgreesWithAPlainTableUnderRandomEdits) {
  constexpr int kColumns = 5;
  TRowStore store(kColumns);
  std::vector<std::vector<std::string>> reference;
  std::mt19937 random(20240611);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 20000; ++step) {
    const int what = pick(100);
    if (what < 3) {
      const std::int32_t count = pick(4) == 0 ? 0 : pick(300);
      store.SetRowCount(count);
      reference.resize(static_cast<std::size_t>(count), std::vector<std::string>(kColumns));
    } else if (!reference.empty()) {
      // Mostly near the end, as a run writes, sometimes anywhere.
      const int rows = static_cast<int>(reference.size());
      const std::int32_t r = pick(3) == 0 ? pick(rows) : rows - 1 - pick(std::min(rows, 3));
      const int c = pick(kColumns);
      const std::size_t length =
          pick(10) == 0 ? 100 + static_cast<std::size_t>(pick(300)) : static_cast<std::size_t>(pick(12));
      const std::string text = CellText(c, step, length);
      store.Set(c, r, text);
      reference[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = text;
    }
    if (step % 500 == 0 || step == 19999) {
      ASSERT_EQ(store.RowCount(), static_cast<std::int32_t>(reference.size()));
      for (std::size_t r = 0; r < reference.size(); ++r)
        for (int c = 0; c < kColumns; ++c)
          ASSERT_EQ(store.Get(c, static_cast<std::int32_t>(r)), reference[r][static_cast<std::size_t>(c)])
              << "step " << step << ", row " << r << ", column " << c;
    }
  }
}

// Restores the system's figure for available memory on every way out.
class InjectedAvailableMemory {
 public:
  explicit InjectedAvailableMemory(const std::uint64_t& bytes) {
    MemoryGuard::SetAvailableSourceForTesting([&bytes] { return bytes; });
  }
  ~InjectedAvailableMemory() { MemoryGuard::SetAvailableSourceForTesting({}); }
  InjectedAvailableMemory(const InjectedAvailableMemory&) = delete;
  InjectedAvailableMemory& operator=(const InjectedAvailableMemory&) = delete;
};

TEST(RowStore, GrowthBeyondAvailableMemoryThrowsAndKeepsStoredRows) {
  std::uint64_t available = std::uint64_t{64} << 30;
  const InjectedAvailableMemory inject(available);
  TRowStore store(8);
  store.SetRowCount(kBlockRows);
  for (std::int32_t r = 0; r < 100; ++r)
    for (int c = 0; c < 8; ++c) store.Set(c, r, CellText(c, r, 40));

  available = MemoryGuard::kReserveBytes + 1024;  // less than any growth needs

  // The row index cannot grow.
  try {
    store.SetRowCount(kBlockRows + 1);
    ADD_FAILURE() << "growth of the row index did not throw";
  } catch (const EOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "Out of memory");
  }
  EXPECT_EQ(store.RowCount(), kBlockRows);

  // The texts cannot grow: long rows fill the chunk in use, then it fails.
  std::int32_t failedAt = -1;
  for (std::int32_t r = 100; r < kBlockRows && failedAt < 0; ++r) {
    try {
      for (int c = 0; c < 8; ++c) store.Set(c, r, CellText(c, r, 1000));
    } catch (const EOutOfMemory& e) {
      EXPECT_STREQ(e.what(), "Out of memory");
      failedAt = r;
    }
  }
  ASSERT_GT(failedAt, 100) << "text growth never failed";
  for (std::int32_t r = 0; r < failedAt; ++r) {
    for (int c = 0; c < 8; ++c) {
      ASSERT_EQ(store.Get(c, r), CellText(c, r, r < 100 ? 40 : 1000)) << "row " << r << ", column " << c;
    }
  }

  // With memory back, the store goes on from where it stopped.
  available = std::uint64_t{64} << 30;
  for (int c = 0; c < 8; ++c) store.Set(c, failedAt, "after");
  store.SetRowCount(kBlockRows + 1);
  store.Set(0, kBlockRows, "last");
  EXPECT_EQ(store.Get(0, failedAt - 1), CellText(0, failedAt - 1, 1000));
  EXPECT_EQ(store.Get(7, failedAt), "after");
  EXPECT_EQ(store.Get(0, kBlockRows), "last");
}

// ---------------------------------------------------------------------------
// TStringGrid

const QStringList kHeaders = {"H0", "H1", "H2", "H3", "H4", "H5", "H6", "H7"};

// A shown window holding a grid of eight columns.
class Grid : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(700, 400);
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
    return model()->data(model()->index(row, header()->logicalIndex(position)), Qt::DisplayRole).toString();
  }
  bool WaitPublished() const {
    return QTest::qWaitFor([this] { return model()->rowCount() == grid->RowCount(); }, 5000);
  }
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

class GridOutOfRange : public Grid, public ::testing::WithParamInterface<OutOfRangeCase> {};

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
  EXPECT_EQ(model()->data(model()->index(2, 1), Qt::DisplayRole).toString(), "now first");
  EXPECT_EQ(model()->data(model()->index(2, 0), Qt::DisplayRole).toString(), "now fourth");
  EXPECT_LT(header()->sectionViewportPosition(1), header()->sectionViewportPosition(0));
  EXPECT_LT(header()->sectionViewportPosition(0), header()->sectionViewportPosition(4));
}

TEST_F(Grid, RewritingAShownCellTellsTheView) {
  Fill(3);
  ASSERT_TRUE(WaitPublished());
  header()->moveSection(0, 3);
  QSignalSpy changes(model(), &QAbstractItemModel::dataChanged);
  grid->SetCells(3, 2, "new");
  const QModelIndex stored = model()->index(2, 0);
  bool told = false;
  for (const QList<QVariant>& change : changes) {
    const auto from = change[0].value<QModelIndex>();
    const auto to = change[1].value<QModelIndex>();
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
  grid->SetRowCount(1000);
  grid->SetCells(5, 999, "last");
  EXPECT_EQ(grid->RowCount(), 1000);
  EXPECT_EQ(grid->Cells(5, 999), "last");
  grid->SetVisible(true);
  EXPECT_EQ(model()->rowCount(), 1000);
  EXPECT_EQ(grid->verticalHeader()->count(), 1000);
  EXPECT_EQ(Shown(5, 999), "last");
  EXPECT_EQ(Shown(1, 1), QString::fromStdString(CellText(1, 1)));
}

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
  static QStringList* sink = nullptr;
  sink = &complaints;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type != QtDebugMsg && type != QtInfoMsg) sink->append(msg);
      });
  {
    QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // The view must hear of every change of the row count.
    auto viewAgrees = [this] { return grid->verticalHeader()->count() == model()->rowCount(); };
    Fill(3);
    EXPECT_TRUE(WaitPublished());
    grid->SetVisible(false);
    Fill(120);
    grid->SetVisible(true);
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
    grid->SetRowCount(2);
    EXPECT_TRUE(viewAgrees());
    grid->SetCells(7, 1, "end");
    EXPECT_TRUE(WaitPublished());
    grid->SetVisible(false);
    grid->SetRowCount(0);
    Fill(7);
    grid->SetVisible(true);
    EXPECT_TRUE(viewAgrees());
  }
  qInstallMessageHandler(previous);
  sink = nullptr;
  EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
  ASSERT_EQ(model()->rowCount(), 7);
  for (std::int32_t r = 0; r < 7; ++r)
    for (int position = 0; position < 8; ++position)
      EXPECT_EQ(Shown(position, r), QString::fromStdString(grid->Cells(position, r)));
}

TEST_F(Grid, CellsCannotBeEdited) {
  Fill(3);
  ASSERT_TRUE(WaitPublished());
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
  EXPECT_EQ(grid->rowViewportPosition(29) - grid->rowViewportPosition(0), 29 * 21);
}

TEST_F(Grid, DraggingAHeaderDividerStopsAtTen) {
  QWidget* strip = header()->viewport();
  const int y = header()->height() / 2;
  const int divider = header()->sectionViewportPosition(2) + header()->sectionSize(2) - 1;
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(divider, y));
  QTest::mouseMove(strip, QPoint(divider - 20, y));
  QTest::mouseMove(strip, QPoint(divider - 55, y));  // asks for 5
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(divider - 55, y));
  EXPECT_EQ(header()->sectionSize(2), 10);
  EXPECT_EQ(header()->sectionSize(1), 60);
  // Widening by the same divider still works.
  const int narrowDivider = header()->sectionViewportPosition(2) + header()->sectionSize(2) - 1;
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(narrowDivider, y));
  QTest::mouseMove(strip, QPoint(narrowDivider + 15, y));
  QTest::mouseMove(strip, QPoint(narrowDivider + 30, y));
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(narrowDivider + 30, y));
  EXPECT_EQ(header()->sectionSize(2), 40);
}

// ---------------------------------------------------------------------------
// TProgressBar

struct BarStep {
  enum Kind { Max, Value } kind;
  float amount;
};

struct BarCase {
  const char* name;
  std::vector<BarStep> steps;
  float max;
  float value;
  int filledOf718;  // pixels
};

// Pixels the Qt bar draws filled; -1 when it would show a busy indicator.
int DrawnPixels(const QProgressBar& bar) {
  if (bar.maximum() <= bar.minimum()) return -1;
  return static_cast<int>(
      std::lround(static_cast<double>(bar.value() - bar.minimum()) / (bar.maximum() - bar.minimum()) * bar.width()));
}

class ProgressBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(ProgressBar, KeepsValueWithinRangeAndDrawsTheFraction) {
  const BarCase& k = GetParam();
  QWidget window;
  window.resize(718, 40);
  TProgressBar bar(&window, {0, 20, 718, 20});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const BarStep& step : k.steps) step.kind == BarStep::Max ? bar.SetMax(step.amount) : bar.SetValue(step.amount);
  EXPECT_EQ(bar.Max(), k.max);
  EXPECT_EQ(bar.Value(), k.value);
  // The drawing may follow a moment later.
  (void)QTest::qWaitFor([&] { return DrawnPixels(bar) == k.filledOf718; }, 1000);
  EXPECT_EQ(DrawnPixels(bar), k.filledOf718);

  // The same fraction at another length.
  bar.resize(1000, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar.width() == 1000; }, 2000));
  const long expected = k.max > 0.0F ? std::lround(static_cast<double>(k.value) / k.max * 1000.0) : 0;
  (void)QTest::qWaitFor([&] { return DrawnPixels(bar) == expected; }, 1000);
  EXPECT_EQ(DrawnPixels(bar), expected);
}

using S = BarStep;
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBar,
    ::testing::Values(BarCase{"AtStart", {}, 100, 0, 0}, BarCase{"Half", {{S::Value, 50}}, 100, 50, 359},
                      BarCase{"Full", {{S::Value, 100}}, 100, 100, 718},
                      BarCase{"ValueAboveMaxIsFull", {{S::Value, 150}}, 100, 100, 718},
                      BarCase{"NegativeValueIsZero", {{S::Value, 30}, {S::Value, -5}}, 100, 0, 0},
                      BarCase{"NegativeMaxCountsAsZero", {{S::Max, -10}, {S::Value, 5}}, 0, 0, 0},
                      BarCase{"NegativeMaxAfterValue", {{S::Value, 60}, {S::Max, -1}}, 0, 0, 0},
                      BarCase{"MaxZeroIsEmpty", {{S::Value, 40}, {S::Max, 0}, {S::Value, 10}}, 0, 0, 0},
                      BarCase{"LoweringMaxClampsValue", {{S::Value, 80}, {S::Max, 50}}, 50, 50, 718},
                      BarCase{
                          "ClampedValueStaysWhenMaxRises", {{S::Value, 80}, {S::Max, 50}, {S::Max, 100}}, 100, 50, 359},
                      BarCase{"RaisingMaxShrinksTheFill", {{S::Value, 80}, {S::Max, 160}}, 160, 80, 359},
                      BarCase{"MillionFirstVehicle", {{S::Value, 0}, {S::Max, 1e6F}, {S::Value, 1}}, 1e6F, 1, 0},
                      BarCase{"MillionMiddle", {{S::Max, 1e6F}, {S::Value, 500000}}, 1e6F, 500000, 359},
                      BarCase{"MillionLastButOne", {{S::Max, 1e6F}, {S::Value, 999999}}, 1e6F, 999999, 718},
                      BarCase{"RoundsDown", {{S::Max, 7180}, {S::Value, 14}}, 7180, 14, 1},
                      BarCase{"RoundsUp", {{S::Max, 7180}, {S::Value, 16}}, 7180, 16, 2},
                      BarCase{"FractionalValues", {{S::Max, 2.5F}, {S::Value, 1.25F}}, 2.5F, 1.25F, 359}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// Counts what reaches the Qt bar.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

TEST(ProgressBarRepaint, OnlyAChangeOfTheDrawnLengthReachesTheBar) {
  QWidget window;
  window.resize(718, 40);
  TProgressBar bar(&window, {0, 20, 718, 20});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  bar.SetMax(1e6F);
  bar.SetValue(1000);
  QTest::qWait(50);
  QSignalSpy changes(&bar, &QProgressBar::valueChanged);
  PaintCounter counter;
  bar.installEventFilter(&counter);

  // A run's steps that stay within one pixel (1 393 vehicles per pixel).
  for (int i = 0; i < 1000; ++i) bar.SetValue(1000.0F + static_cast<float>(i % 7));
  for (int i = 0; i < 100; ++i) bar.SetValue(1000.0F);
  for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(counter.paints, 0);

  bar.SetValue(500000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 2000));
  EXPECT_EQ(DrawnPixels(bar), 359);
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000)) << "a new length was not drawn";
}

// ---------------------------------------------------------------------------
// Error dialog text

struct TextCase {
  const char* name;
  QString message;
  QString shown;
};

class ErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorText, FullStopIsAddedAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorDialogText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorText,
    ::testing::Values(TextCase{"Letter", "abc", "abc."}, TextCase{"FullStop", "abc.", "abc."},
                      TextCase{"Space", "abc ", "abc "}, TextCase{"Apostrophe", "it's'", "it's'"},
                      TextCase{"Quote", "\"x\"", "\"x\""}, TextCase{"ClosingParenthesis", "f(x)", "f(x)"},
                      TextCase{"Empty", "", ""}, TextCase{"HyphenIsBelowFullStop", "x-", "x-"},
                      TextCase{"SlashIsAboveFullStop", "x/", "x/."}, TextCase{"Digit", "Row index, 3", "Row index, 3."},
                      TextCase{"Comma", "a,", "a,"},
                      TextCase{"NonAscii", QString::fromUtf8("perché"), QString::fromUtf8("perché.")},
                      TextCase{"OutsideBasicPlane", QString::fromUtf8("ok \xF0\x9F\x98\x80"),
                               QString::fromUtf8("ok \xF0\x9F\x98\x80.")},
                      TextCase{"Newline", "two\nlines\n", "two\nlines\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Event dispatch

// A shown, active form with two buttons, under a fresh application object.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(300, 100);
    first = new TButton(&form, {10, 10, 100, 30}, 0, "First");
    second = new TButton(&form, {150, 10, 100, 30}, 1, "Second");
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }

  void ExpectErrorBox(const SeenMessageBox& box, const QString& text, QWidget* parent) {
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(box.parent, parent);
  }

  ScopedApplication app;
  TForm form;
  TButton* first = nullptr;
  TButton* second = nullptr;
};

struct ThrowCase {
  const char* name;
  std::function<void()> raise;
  QString shown;
};

class DispatchReports : public Dispatch, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(DispatchReports, HandlerExceptionIsShownAndHandlingGoesOn) {
  const ThrowCase& k = GetParam();
  DialogWatcher watcher;
  int laterClicks = 0;
  bool afterThrow = false;
  first->OnClick = [&](QObject* sender) {
    EXPECT_EQ(sender, first);
    k.raise();
    afterThrow = true;
  };
  second->OnClick = [&](QObject*) { ++laterClicks; };

  // Inside a running event loop, as the user would meet it.
  QEventLoop loop;
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
  giveUp.start(15000);
  QTimer::singleShot(0, &form, [&] {
    QTest::mouseClick(first, Qt::LeftButton);
    QTimer::singleShot(0, &form, [&] {
      QTest::mouseClick(second, Qt::LeftButton);
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
  });
  EXPECT_EQ(loop.exec(), 0);

  EXPECT_FALSE(afterThrow);
  ASSERT_EQ(watcher.boxes.size(), 1U);
  ExpectErrorBox(watcher.boxes[0], k.shown, &form);
  EXPECT_EQ(laterClicks, 1);
  EXPECT_EQ(app->HandlerDepth(), 0);
  EXPECT_FALSE(app->Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchReports,
    ::testing::Values(
        ThrowCase{"ConvertError", [] { throw EConvertError("'1,2,3' is not a valid floating point value"); },
                  "'1,2,3' is not a valid floating point value."},
        ThrowCase{"MessageEndingInQuote", [] { throw EConvertError("'abc' is not a valid integer value '"); },
                  "'abc' is not a valid integer value '"},
        ThrowCase{"FileError", [] { throw EFCreateError("Cannot create file \"/x/y.txt\". Permission denied"); },
                  "Cannot create file \"/x/y.txt\". Permission denied."},
        ThrowCase{"EmptyMessage", [] { throw std::runtime_error(""); }, ""},
        ThrowCase{"BadAlloc", [] { throw std::bad_alloc(); }, "Out of memory."},
        ThrowCase{"StoreOutOfMemory", [] { throw EOutOfMemory(); }, "Out of memory."},
        ThrowCase{"NonAsciiMessage", [] { throw EWriteError("Scrittura non riuscita: è pieno"); },
                  QString::fromUtf8("Scrittura non riuscita: è pieno.")}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

TEST_F(Dispatch, AnythingThrownIsReportedInsteadOfLeavingTheLoop) {
  DialogWatcher watcher;
  first->OnClick = [](QObject*) { throw 42; };
  first->click();
  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].title, "Error");
  EXPECT_FALSE(watcher.boxes[0].text.isEmpty());
}

TEST_F(Dispatch, BoxBelongsToTheActiveWindow) {
  TForm other;
  other.resize(200, 100);
  other.move(400, 300);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  DialogWatcher watcher;
  first->OnClick = [](QObject*) { throw EConvertError("bad"); };
  first->click();
  ASSERT_EQ(watcher.boxes.size(), 1U);
  ExpectErrorBox(watcher.boxes[0], "bad.", &other);
}

TEST_F(Dispatch, NestedHandlerErrorIsReportedInsideAndOuterHandlerContinues) {
  DialogWatcher watcher;
  std::vector<std::string> log;
  second->OnClick = [&](QObject*) {
    log.push_back("inner at depth " + std::to_string(Application->HandlerDepth()));
    throw EConvertError("inner failed");
  };
  first->OnClick = [&](QObject*) {
    log.push_back("outer starts");
    QTimer::singleShot(0, second, [this] { QTest::mouseClick(second, Qt::LeftButton); });
    EXPECT_TRUE(SpinUntil([&] { return log.size() >= 2; }));
    Application->ProcessMessages();
    log.push_back("outer resumes after " + std::to_string(watcher.boxes.size()) + " box");
    log.push_back("outer ends");
  };
  first->click();
  EXPECT_EQ(log,
            (std::vector<std::string>{"outer starts", "inner at depth 2", "outer resumes after 1 box", "outer ends"}));
  ASSERT_EQ(watcher.boxes.size(), 1U);
  ExpectErrorBox(watcher.boxes[0], "inner failed.", &form);
  EXPECT_EQ(app->HandlerDepth(), 0);
}

// ---------------------------------------------------------------------------
// Closing. Each test runs the application's main loop, so that the loop's end
// is observed as the program would see it.

class Closing : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(300, 100);
    run = new TButton(&form, {10, 10, 100, 30}, 0, "Run");
    other = new TButton(&form, {150, 10, 100, 30}, 1, "Other");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  }

  // The loop's exit code; 99 when nothing ended it in time.
  int RunMainLoop() {
    giveUp.start(20000);
    const int code = QApplication::exec();
    giveUp.stop();
    return code;
  }

  ScopedApplication app;
  TForm form;
  TButton* run = nullptr;
  TButton* other = nullptr;
  QTimer giveUp;
};

TEST_F(Closing, IdleCloseEndsTheLoopAtOnce) {
  bool visibleAfterRequest = false;
  QTimer::singleShot(0, &form, [&] {
    form.close();
    visibleAfterRequest = form.isVisible();
  });
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_TRUE(app->Terminated());
  EXPECT_TRUE(visibleAfterRequest);
}

TEST_F(Closing, CloseDuringHandlerWaitsUntilTheHandlerReturns) {
  DialogWatcher watcher;
  std::vector<std::string> log;
  int otherClicks = 0;
  other->OnClick = [&](QObject*) { ++otherClicks; };
  run->OnClick = [&](QObject*) {
    log.push_back("handler starts");
    QTimer::singleShot(20, &form, [&] { form.close(); });
    ASSERT_TRUE(SpinUntil([&] { return app->Terminated(); }));
    log.push_back("close recorded");

    // Shown and working: a click is still handled.
    EXPECT_TRUE(form.isVisible());
    QTimer::singleShot(0, other, [&] { QTest::mouseClick(other, Qt::LeftButton); });
    EXPECT_TRUE(SpinUntil([&] { return otherClicks == 1; }));
    for (int i = 0; i < 100; ++i) Application->ProcessMessages();

    // A second request changes nothing.
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(app->Terminated());

    // A box shown now is still shown and waits for its answer.
    ShowErrorDialog(&form, "Still here");
    log.push_back("box answered: " + std::to_string(watcher.boxes.size()));
    EXPECT_TRUE(form.isVisible());
    log.push_back("handler ends");
  };
  QTimer::singleShot(0, run, [&] { QTest::mouseClick(run, Qt::LeftButton); });
  const int code = RunMainLoop();
  log.push_back("loop ended");

  EXPECT_EQ(code, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"handler starts", "close recorded", "box answered: 1", "handler ends",
                                           "loop ended"}));
  EXPECT_EQ(otherClicks, 1);
  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].text, "Still here.");
}

TEST_F(Closing, CloseDuringNestedHandlerWaitsForTheOutermost) {
  DialogWatcher watcher;
  std::vector<std::string> log;
  other->OnClick = [&](QObject*) {
    form.close();
    log.push_back("inner closed");
    for (int i = 0; i < 50; ++i) Application->ProcessMessages();
    log.push_back("inner ends");
  };
  run->OnClick = [&](QObject*) {
    QTimer::singleShot(0, other, [&] { QTest::mouseClick(other, Qt::LeftButton); });
    ASSERT_TRUE(SpinUntil([&] { return log.size() >= 2; }));
    for (int i = 0; i < 50; ++i) Application->ProcessMessages();
    ShowErrorDialog(&form, "outer goes on");
    log.push_back("outer ends with " + std::to_string(watcher.boxes.size()) + " box");
  };
  QTimer::singleShot(0, run, [&] { QTest::mouseClick(run, Qt::LeftButton); });
  const int code = RunMainLoop();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"inner closed", "inner ends", "outer ends with 1 box"}));
}

// ---------------------------------------------------------------------------
// TForm alignment

struct AlignCase {
  const char* name;
  QSize size;
  bool clientFirst;  // registered before the bands
};

class FormAlignment : public ::testing::TestWithParam<AlignCase> {};

TEST_P(FormAlignment, BandsFollowTheWidthAndTheClientTakesTheRest) {
  const AlignCase& k = GetParam();
  TForm form;
  form.resize(718, 480);
  auto* bar = new TProgressBar(&form, {0, 460, 718, 20});
  auto* top = new TLayout(&form, {0, 0, 718, 61}, 2);
  auto* bottom = new TLayout(&form, {0, 368, 718, 92}, 3);
  auto* client = new QWidget(&form);
  auto* inTop = new TButton(top, {468, 8, 110, 45}, 0, "Simula");
  auto* inBottom = new TEdit(bottom, {400, 62, 80, 22}, 0, {}, true);
  if (k.clientFirst) form.Align(client, TAlignLayout::Client, {5, 5, 5, 5});
  form.Align(bar, TAlignLayout::MostBottom);
  form.Align(top, TAlignLayout::Top);
  form.Align(bottom, TAlignLayout::Bottom);
  if (!k.clientFirst) form.Align(client, TAlignLayout::Client, {5, 5, 5, 5});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.resize(k.size);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == k.size; }, 2000));

  const int w = k.size.width();
  const int h = k.size.height();
  EXPECT_EQ(bar->geometry(), QRect(0, h - 20, w, 20));
  EXPECT_EQ(top->geometry(), QRect(0, 0, w, 61));
  EXPECT_EQ(bottom->geometry(), QRect(0, h - 20 - 92, w, 92));
  EXPECT_EQ(client->geometry(), QRect(5, 61 + 5, w - 10, h - 20 - 92 - 61 - 10));
  EXPECT_EQ(inTop->geometry(), QRect(468, 8, 110, 45));
  EXPECT_EQ(inBottom->geometry(), QRect(400, 62, 80, 22));

  // Hiding the client leaves a hole: nothing moves, also on a later resize.
  const QRect clientPlace = client->geometry();
  client->hide();
  Application->ProcessMessages();
  EXPECT_EQ(client->geometry(), clientPlace);
  EXPECT_EQ(bottom->geometry(), QRect(0, h - 20 - 92, w, 92));
  EXPECT_EQ(bar->geometry(), QRect(0, h - 20, w, 20));
  form.resize(w + 40, h + 30);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == QSize(w + 40, h + 30); }, 2000));
  EXPECT_EQ(bar->geometry(), QRect(0, h + 30 - 20, w + 40, 20));
  EXPECT_EQ(bottom->geometry(), QRect(0, h + 30 - 112, w + 40, 92));
  EXPECT_EQ(top->geometry(), QRect(0, 0, w + 40, 61));
  client->show();
  EXPECT_EQ(client->geometry(), QRect(5, 66, w + 40 - 10, h + 30 - 183));
}

INSTANTIATE_TEST_SUITE_P(Cases, FormAlignment,
                         ::testing::Values(AlignCase{"Initial", {718, 480}, false},
                                           AlignCase{"Enlarged", {1000, 700}, false},
                                           AlignCase{"Narrower", {500, 300}, false},
                                           AlignCase{"ClientRegisteredFirst", {1000, 700}, true}),
                         [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Tab order

TEST(TabOrder, FocusGoesDepthFirstByRank) {
  TForm form;
  form.resize(400, 300);
  // Created out of rank order, so that creation order would give another chain.
  auto* lower = new TLayout(&form, {0, 200, 400, 100}, 3);
  auto* lowerB = new TEdit(lower, {10, 10, 80, 22}, 1, "lowerB");
  auto* lowerA = new TEdit(lower, {100, 10, 80, 22}, 0, "lowerA");
  auto* bar = new TProgressBar(&form, {0, 280, 400, 20});
  auto* upper = new TLayout(&form, {0, 0, 400, 60}, 2);
  auto* upperButton = new TButton(upper, {200, 10, 80, 30}, 4, "button");
  auto* upperC = new TEdit(upper, {10, 10, 80, 22}, 3, "upperC");
  auto* upperA = new TEdit(upper, {100, 10, 80, 22}, 1, "upperA");
  auto* grid = new TStringGrid(&form, 0, 2);
  grid->setGeometry(0, 60, 400, 140);
  (void)bar;
  form.ApplyTabOrder();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

  const std::vector<QWidget*> expected = {grid, upperA, upperC, upperButton, lowerA, lowerB};
  std::vector<QWidget*> chain;
  for (QWidget* w = grid;;) {
    chain.push_back(w);
    do {
      w = w->nextInFocusChain();
    } while (w != grid && !(w->focusPolicy() & Qt::TabFocus));
    if (w == grid || chain.size() > 20) break;
  }
  EXPECT_EQ(chain, expected);

  // As the user meets it, from the first field after the table.
  upperA->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == upperA; }, 2000));
  std::vector<QWidget*> visited = {upperA};
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, (std::vector<QWidget*>{upperA, upperC, upperButton, lowerA, lowerB}));
}

}  // namespace
