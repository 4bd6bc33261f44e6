// The row store: cell texts across rows and blocks, resizing, running out of
// memory; texts kept as numbers come back unchanged, cell by cell and in the
// saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cell_text.h"
#include "core/errors/Exceptions.h"
#include "core/files/StringList.h"
#include "core/memory/MemoryGuard.h"
#include "core/random/Random.h"
#include "core/reports/TableFile.h"
#include "core/rowstore/RowStore.h"
#include "core/run/Run.h"
#include "core/text/NumberText.h"
#include "file_test_support.h"

namespace {

// TRowStore

constexpr std::int32_t kBlockRows = 65536;

// Expects at least ColumnCount() entries in cells, as the index is not checked. A mismatch is
// reported and the remaining columns are still compared.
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
  // Holds only the cells that were written. Row 3 is never touched and row 4 gets only columns 3
  // and 0, so those gaps are looked up without success and must read as empty.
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
  // Row 2 was written last, so each of these three writes goes to a row other than the one just
  // written. They cover a text that grows, one that becomes empty and one that is replaced by a
  // single character; the neighbouring cells must stay as they were.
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
  // One column per length, so a single row mixes all the length classes and a wrongly read prefix
  // would shift the cells after it.
  const int columns = static_cast<int>(lengths.size());
  TRowStore store(columns);
  store.SetRowCount(3);
  for (std::int32_t r = 0; r < 3; ++r)
    for (int c = 0; c < columns; ++c)
      store.Set(c, r, std::string(lengths[static_cast<std::size_t>(c)], static_cast<char>('A' + c + r)));
  // Replaces an empty text, since lengths[0] is 0, so the long cells of row 1 have to survive a
  // change in size at the front of their row.
  store.Set(0, 1, "reopens row 1 after rows 0 and 2 were packed");
  for (std::int32_t r = 0; r < 3; ++r) {
    for (int c = 0; c < columns; ++c) {
      SCOPED_TRACE("row " + std::to_string(r) + ", length " + std::to_string(lengths[static_cast<std::size_t>(c)]));
      if (r == 1 && c == 0) {
        EXPECT_EQ(store.Get(c, r), "reopens row 1 after rows 0 and 2 were packed");
        continue;
      }
      const std::string_view got = store.Get(c, r);
      // Size and content are checked apart, so a failure does not print a text of 5 MiB. The fill
      // letter is 'A' + c + r, which differs between neighbouring cells: row 1, column 2 holds
      // only 'D', while column 3 holds only 'E'.
      ASSERT_EQ(got.size(), lengths[static_cast<std::size_t>(c)]);
      EXPECT_EQ(got.find_first_not_of(static_cast<char>('A' + c + r)), std::string_view::npos);
    }
  }
}

// One shrink-and-grow scenario. The counts must satisfy shrinkTo <= growTo and lastWritten <
// written, and shrinkTo must be at least 1, because row 0 is expected to keep its texts.
struct ResizeCase {
  const char* name;
  std::int32_t written;  // rows 0..written-1 get texts
  std::int32_t shrinkTo;
  std::int32_t growTo;
  std::int32_t lastWritten;  // the row written last, still being assembled
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
  *os << c.name << " {written " << c.written << ", shrink to " << c.shrinkTo << ", grow to " << c.growTo
      << ", last written " << c.lastWritten << "}";
}

class RowStoreResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(RowStoreResize, ShrinkingThenGrowingGivesEmptyRows) {
  const ResizeCase& k = GetParam();
  TRowStore store(2);
  store.SetRowCount(k.written);
  for (std::int32_t r = 0; r < k.written; ++r) {
    // Held back and written after the loop, so that this row is the one still open when the store
    // shrinks, wherever it lies in the table.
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
  // Rows that survive the shrink: the first, the last one kept and the open row if it lies below
  // the cut. In OpenRowDropped (10 rows cut to 5, open row 9) this checks rows 0 and 4 and skips
  // 9.
  for (std::int32_t r : {0, k.shrinkTo - 1, k.lastWritten}) {
    if (r < 0 || r >= k.shrinkTo) continue;
    ExpectRow(store, r, {CellText(0, r), CellText(1, r)});
  }
  // Rows that were cut off and came back, or are new. The filter drops candidates outside the
  // regrown range: BackToBlockBoundary grows to kBlockRows + 5, so written - 1, which is
  // kBlockRows + 9, is skipped. An old text showing up here would mean that the shrink left a
  // row's record reachable.
  for (std::int32_t r : {k.shrinkTo, k.shrinkTo + 1, k.written - 1, k.lastWritten, k.growTo - 1}) {
    if (r < k.shrinkTo || r >= k.growTo) continue;
    ExpectEmptyRow(store, r);
  }
  // The regrown rows take new texts like any other.
  store.Set(1, k.growTo - 1, "again");
  // Row 0 is rewritten straight after the last row, so the store must leave a regrown row and
  // return to one that kept its texts.
  store.Set(0, 0, "first");
  EXPECT_EQ(store.Get(1, k.growTo - 1), "again");
  EXPECT_EQ(store.Get(0, 0), "first");
}

// The block cases cut exactly at a block's end, one row before it, and from the third block back
// into the first. In BelowBlockBoundary the open row, kBlockRows - 2, is the last one kept.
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
  // Only column 1 is written, so column 0 of the same rows must read as empty. Every text is
  // unique to its row, so two rows sharing an index entry after a wrong split into block and
  // offset would show up.
  for (std::int32_t r : rows) store.Set(1, r, CellText(1, r, 200));
  for (std::int32_t r : rows) {
    EXPECT_EQ(store.Get(0, r), "") << "row " << r;
    EXPECT_EQ(store.Get(1, r), CellText(1, r, 200)) << "row " << r;
  }
  // Unwritten rows close to the boundary, one in the first block and one in the second, must not
  // pick up a neighbour's text.
  EXPECT_EQ(store.Get(1, kBlockRows - 2), "");
  EXPECT_EQ(store.Get(1, kBlockRows + 2), "");
}

TEST(RowStore, SetRowCountZeroFreesEverything) {
  TRowStore store(8);
  store.SetRowCount(3 * kBlockRows);
  // 97 leaves a remainder of 1 when divided by 8, so the column moves on by one at each step: row
  // 0 writes column 0, row 97 column 1, row 194 column 2. The rows reach into all three blocks.
  for (std::int32_t r = 0; r < 3 * kBlockRows; r += 97) store.Set(r % 8, r, CellText(r % 8, r, 100));
  EXPECT_GT(store.AllocatedBytes(), 0U);
  store.SetRowCount(0);
  EXPECT_EQ(store.RowCount(), 0);
  // Exactly zero is required, so neither an index block nor a text chunk may be kept for reuse.
  // The store must still be usable afterwards, which the next lines check.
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
  // Gives a number from 0 to n - 1; n must be positive. The generator's sequence is fixed by the
  // C++ standard, so the seed repeats the same edits on every platform.
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 20000; ++step) {
    const int what = pick(100);
    // About three steps in a hundred resize, and a quarter of those empty the table. Until a
    // resize gives it rows, the other steps do nothing, as there is no row to write.
    if (what < 3) {
      const std::int32_t count = pick(4) == 0 ? 0 : pick(300);
      store.SetRowCount(count);
      // The resize of the vector gives new rows empty cells and drops those past the end, which is
      // the behaviour asked of the store.
      reference.resize(static_cast<std::size_t>(count), std::vector<std::string>(kColumns));
    } else if (!reference.empty()) {
      // Mostly near the end, as a run writes, sometimes anywhere.
      const int rows = static_cast<int>(reference.size());
      // Two edits in three fall within the last three rows. The min keeps the row from going
      // negative in a short table: with 2 rows the choice is between rows 1 and 0.
      const std::int32_t r = pick(3) == 0 ? pick(rows) : rows - 1 - pick(std::min(rows, 3));
      const int c = pick(kColumns);
      // One text in ten is 100 to 399 characters long; the others have 0 to 11, so empty texts
      // also replace written ones.
      const std::size_t length =
          pick(10) == 0 ? 100 + static_cast<std::size_t>(pick(300)) : static_cast<std::size_t>(pick(12));
      const std::string text = CellText(c, step, length);
      store.Set(c, r, text);
      reference[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = text;
    }
    // The whole table is compared every 500 steps, as doing it at every step would be slow. 19999
    // is not a multiple of 500, so the final state needs its own condition.
    if (step % 500 == 0 || step == 19999) {
      ASSERT_EQ(store.RowCount(), static_cast<std::int32_t>(reference.size()));
      for (std::size_t r = 0; r < reference.size(); ++r)
        for (int c = 0; c < kColumns; ++c)
          ASSERT_EQ(store.Get(c, static_cast<std::int32_t>(r)), reference[r][static_cast<std::size_t>(c)])
              << "step " << step << ", row " << r << ", column " << c;
    }
  }
}

// Tables wider than a shape's sixteen columns: rows in their groups' runs
// with rows never written between them (empty records), a row written
// backwards and one rewritten, every cell read back.
class RowStoreWide : public ::testing::TestWithParam<int> {};

TEST_P(RowStoreWide, EveryCellReadsBack) {
  const int columns = GetParam();
  constexpr std::int32_t kRows = 40;
  TRowStore store(columns);
  store.SetRowCount(kRows);
  std::vector<std::vector<std::string>> expected(kRows, std::vector<std::string>(static_cast<std::size_t>(columns)));
  // Writes to the store and the expected table together, so the two can't drift apart when an edit
  // is added.
  const auto set = [&](int c, std::int32_t r, const std::string& text) {
    store.Set(c, r, text);
    expected[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = text;
  };
  for (std::int32_t r = 0; r < kRows; r += 3) {
    for (int c = 0; c < columns; ++c) {
      // Shifts the kind of text by one column from row to row, mixing two kinds of whole number, a
      // fraction without a leading zero and plain text. In row 3, column 1 gives 0 and so holds
      // "3"; column 2 gives 1 and holds "2003".
      const int k = (c + r) % 4;
      set(c, r, k == 0 ? std::to_string(r) : k == 1 ? std::to_string(c * 1000 + r) : k == 2 ? ",125" : CellText(c, r));
    }
  }
  // Row 1 is not a multiple of 3, so it was left empty above. With 17 columns this writes 16, 11,
  // 6 and 1, leaving gaps that must read as empty.
  for (int c = columns - 1; c >= 0; c -= 5) set(c, 1, CellText(c, 1, 30));
  set(columns - 1, 0, "rewritten");
  for (std::int32_t r = 0; r < kRows; ++r) ExpectRow(store, r, expected[static_cast<std::size_t>(r)]);
  // Dropping half of the rows and adding them again must not bring back old texts, and row 0 must
  // keep its rewritten last cell.
  store.SetRowCount(kRows / 2);
  store.SetRowCount(kRows);
  for (std::int32_t r = kRows / 2; r < kRows; ++r) ExpectEmptyRow(store, r);
  ExpectRow(store, 0, expected[0]);
}

// 17 is the smallest count that no longer fits one shape of sixteen columns; 64 fills four of them
// exactly.
INSTANTIATE_TEST_SUITE_P(Columns, RowStoreWide, ::testing::Values(17, 20, 64),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Restores the system's figure for available memory on every way out.
class InjectedAvailableMemory {
 public:
  // Keeps a reference to the caller's variable, so later assignments to it take effect at once.
  // The variable must outlive this object and must not be a temporary.
  explicit InjectedAvailableMemory(const std::uint64_t& bytes) {
    MemoryGuard::SetAvailableSourceForTesting([&bytes] { return bytes; });
  }
  ~InjectedAvailableMemory() { MemoryGuard::SetAvailableSourceForTesting({}); }
  // A copy's destructor would put the system's figure back while the first object still relied on
  // the injected one.
  InjectedAvailableMemory(const InjectedAvailableMemory&) = delete;
  InjectedAvailableMemory& operator=(const InjectedAvailableMemory&) = delete;
};

TEST(RowStore, GrowthBeyondAvailableMemoryThrowsAndKeepsStoredRows) {
  std::uint64_t available = std::uint64_t{64} << 30;
  const InjectedAvailableMemory inject(available);
  TRowStore store(8);
  // Exactly one block of rows, so that asking for a single row more needs a new index block.
  store.SetRowCount(kBlockRows);
  for (std::int32_t r = 0; r < 100; ++r)
    for (int c = 0; c < 8; ++c) store.Set(c, r, CellText(c, r, 40));

  available = MemoryGuard::kReserveBytes + 1024;  // less than any growth needs

  // The row index cannot grow.
  try {
    // The failed growth must leave the row count as it was, or later calls would reach rows that
    // have no index.
    store.SetRowCount(kBlockRows + 1);
    ADD_FAILURE() << "growth of the row index did not throw";
  } catch (const EOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "Out of memory");
  }
  EXPECT_EQ(store.RowCount(), kBlockRows);

  // The texts cannot grow: long rows fill the chunk in use, then it fails.
  std::int32_t failedAt = -1;
  // Each row adds 8000 characters, so the chunk in use fills up after some rows. Recording
  // failedAt ends the loop at the first failure.
  for (std::int32_t r = 100; r < kBlockRows && failedAt < 0; ++r) {
    try {
      for (int c = 0; c < 8; ++c) store.Set(c, r, CellText(c, r, 1000));
    } catch (const EOutOfMemory& e) {
      EXPECT_STREQ(e.what(), "Out of memory");
      failedAt = r;
    }
  }
  // Shows both that a failure happened, as failedAt starts at -1, and that at least row 100 was
  // stored before it.
  ASSERT_GT(failedAt, 100) << "text growth never failed";
  // Stops short of failedAt, because that row may have received only some of its cells before the
  // exception.
  for (std::int32_t r = 0; r < failedAt; ++r) {
    for (int c = 0; c < 8; ++c) {
      ASSERT_EQ(store.Get(c, r), CellText(c, r, r < 100 ? 40 : 1000)) << "row " << r << ", column " << c;
    }
  }

  // With memory back, the store goes on from where it stopped.
  available = std::uint64_t{64} << 30;
  // Rewrites all eight columns, so whatever the failed attempt left in this row is replaced.
  for (int c = 0; c < 8; ++c) store.Set(c, failedAt, "after");
  store.SetRowCount(kBlockRows + 1);
  store.Set(0, kBlockRows, "last");
  EXPECT_EQ(store.Get(0, failedAt - 1), CellText(0, failedAt - 1, 1000));
  EXPECT_EQ(store.Get(7, failedAt), "after");
  EXPECT_EQ(store.Get(0, kBlockRows), "last");
}

// Texts near the edges of what the store keeps as numbers, each written in
// every column, in column order (straight into the record) and out of it.
class RowStoreText : public ::testing::TestWithParam<std::string> {};

TEST_P(RowStoreText, ComesBackUnchanged) {
  const std::string& text = GetParam();
  constexpr int kColumns = 8;
  TRowStore store(kColumns);
  // Rows 0 to 7 are written in column order and rows 8 to 15 backwards, with the text on the
  // diagonal of each group. Row 16 stays unwritten and row 17 ends the table.
  store.SetRowCount(2 * kColumns + 2);
  for (int c = 0; c < kColumns; ++c) {
    // In order: the other cells are numbers, as in a run.
    for (int k = 0; k < kColumns; ++k) store.Set(k, c, k == c ? text : std::to_string(k * 1000 + c));
    // Out of order: the row is held as texts, then encoded.
    const std::int32_t row = kColumns + c;
    for (int k = kColumns - 1; k >= 0; --k) store.Set(k, row, k == c ? text : ",125");
  }
  // Rewritten after it was stored: its record moves.
  store.Set(3, 0, text);
  // Moves the store away from row 0, so the rewritten row is read back from its stored record and
  // not from the row being written.
  store.Set(0, 2 * kColumns + 1, "the last row");
  for (int c = 0; c < kColumns; ++c) {
    EXPECT_EQ(store.Get(c, c), text) << "in order, column " << c;
    EXPECT_EQ(store.Get(c, kColumns + c), text) << "out of order, column " << c;
  }
  EXPECT_EQ(store.Get(3, 0), text) << "rewritten";
  // Neighbours of the tested text must survive too: column 4 of row 0 was written as 4 * 1000 + 0.
  EXPECT_EQ(store.Get(4, 0), "4000");
  EXPECT_EQ(store.Get(2, kColumns + 5), ",125");
}

// Many of these look like numbers but would change if they were parsed and printed again, such as
// "007", "-0", "+1" or ",50", so they must come back character for character. Others sit around
// the limits of 64-bit integers or the 127 and 128 byte lengths. The test names use the index
// because the texts contain characters that a test name can't have.
INSTANTIATE_TEST_SUITE_P(
    Texts, RowStoreText,
    ::testing::Values("", "0", "-0", "7", "-7", "007", "-", "+1", " 1", "1 ", "1,000", ",000", "-,000", "-,500",
                      "0,500", "00,500", ",5", ",50", "1,0000", "1,00", ",,000", "1,a00", "1.000", ".125", "-12.345",
                      "1;000", "9999999999999999999", "10000000000000000000", "99999999999999999999",
                      "9999999999999999,999", "99999999999999999,999", "18446744073709551615", "INF", "-INF", "NAN",
                      "-NAN", "inf", "INFINITY", "1E17", "1,5E17", "-1E20", "1,5e17", "Tempo Arrivo [min]",
                      "\xc3\xa8 pieno", "1\t2", std::string(127, '9'), std::string(128, '7'), std::string(300, 'x')),
    [](const ::testing::TestParamInfo<std::string>& info) { return "Text" + std::to_string(info.index); });

// Cells handed over as numbers read back as their texts, whether they go
// straight into a record (in column order), are held while a row is written
// out of order, or rewrite a stored row; with a separator the store has no
// kind for, they are kept as text.
TEST(RowStore, NumberCellsReadAsTheirTexts) {
  const TFormatSettings comma{U','};
  const TFormatSettings point{U'.'};
  const TFormatSettings arabic{U'\u066B'};
  const std::vector<TCell> cells = {
      TCell::Integer(0),
      TCell::Integer(3),  // the row number of row 3
      TCell::Integer(-17),
      TCell::Integer(std::numeric_limits<std::int64_t>::min()),
      TCell::Thousandths(0, false, comma),
      TCell::Thousandths(999, false, point),
      TCell::Thousandths(1000, true, comma),
      TCell::Thousandths(4503599627370495, false, point),
      TCell::Thousandths(1250, true, arabic),
      TCell::Of("1,250"),
  };
  // Spell returns the number of characters it wrote, and the string is built from that length, so
  // no terminating zero is needed.
  const auto text = [](const TCell& cell) {
    char buffer[kMaxNumberText];
    return std::string(buffer, cell.Spell(buffer));
  };
  const auto columns = static_cast<int>(cells.size());
  TRowStore store(columns);
  store.SetRowCount(8);
  // Both rows are filled in column order; row 3 stays as it is, while row 4 is rewritten further
  // down.
  for (std::int32_t row : {3, 4}) {
    for (int c = 0; c < columns; ++c) store.Set(c, row, cells[static_cast<std::size_t>(c)]);
  }
  for (int c = columns - 1; c >= 0; --c) store.Set(c, 6, cells[static_cast<std::size_t>(c)]);
  // Writing to another row ends the work on row 6, so its cells are read from the stored form.
  store.Set(0, 7, "other");
  // Reversing the ten cells gives every column a different cell from before: column 0 now takes
  // cell 9 and column 9 takes cell 0.
  for (int c = 0; c < columns; ++c) store.Set(c, 4, cells[static_cast<std::size_t>(columns - 1 - c)]);
  for (int c = 0; c < columns; ++c) {
    const std::string expected = text(cells[static_cast<std::size_t>(c)]);
    EXPECT_EQ(store.Get(c, 3), expected) << "in order, column " << c;
    EXPECT_EQ(store.Get(c, 6), expected) << "out of order, column " << c;
    EXPECT_EQ(store.Get(c, 4), text(cells[static_cast<std::size_t>(columns - 1 - c)])) << "rewritten, column " << c;
  }
  // The comparisons above spell the expected side with the same code, so an error in Spell could
  // pass them. These fixed texts anchor it: the smallest 64-bit integer, whose magnitude has no
  // positive counterpart, then 1000 thousandths with the sign set, then a separator of two bytes
  // in UTF-8.
  EXPECT_EQ(text(cells[3]), "-9223372036854775808");
  EXPECT_EQ(text(cells[6]), "-1,000");
  EXPECT_EQ(text(cells[8]),
            "-1\xD9\xAB"
            "250");
}

// A table filled as the window fills it, against the same texts kept as
// plain strings, cell by cell; saved as the window saves it, against what the
// table writer (codalba-batch --table) writes for the same vehicles, byte for
// byte.
struct RunCase {
  const char* name;
  double lambda;
  double meanService;
  // Widened with a plain cast in the test, so it has to be an ASCII character.
  char separator;
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name << " {lambda " << c.lambda << ", mean service " << c.meanService << ", separator '" << c.separator
      << "'}";
}

class RowStoreRun : public TempFolderTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RowStoreRun, CellsAndSavedFileMatchPlainStrings) {
  const RunCase& k = GetParam();
  constexpr std::int32_t kVehicles = 3000;
  TFormatSettings fs;
  fs.DecimalSeparator = static_cast<char32_t>(k.separator);
  // The window hands the store cells; texts take the other path in.
  TRowStore store(kRunColumnCount);
  TRowStore byText(kRunColumnCount);
  std::vector<std::vector<std::string>> plain;

  store.SetRowCount(1);
  byText.SetRowCount(1);
  plain.emplace_back();
  for (int c = 0; c < kRunColumnCount; ++c) {
    store.Set(c, 0, RunColumns[static_cast<std::size_t>(c)].Heading);
    byText.Set(c, 0, RunColumns[static_cast<std::size_t>(c)].Heading);
    plain[0].emplace_back(RunColumns[static_cast<std::size_t>(c)].Heading);
  }
  TRandom random(20241216);
  TRun run(k.lambda, k.meanService);
  run.Start(random);
  TRowTexts texts;
  TRowCells cells;
  TTableFileWriter table(At("table.txt"), fs);
  // Every form is made from the same vehicle inside one callback, so the writer, both stores and
  // the plain strings can't get out of step.
  run.Vehicles(kVehicles, [&](const TVehicleRow& vehicle, std::int64_t) {
    table.Add(vehicle);
    texts.Format(vehicle, fs);
    cells.Take(vehicle, fs);
    // The count before growing is the index of the new row. Row 0 holds the headings, so the first
    // vehicle goes into row 1.
    const std::int32_t r = store.RowCount();
    store.SetRowCount(r + 1);
    byText.SetRowCount(r + 1);
    plain.emplace_back();
    for (int c = 0; c < kRunColumnCount; ++c) {
      store.Set(c, r, cells[c]);
      byText.Set(c, r, texts[c]);
      plain.back().emplace_back(texts[c]);
    }
  });

  ASSERT_EQ(store.RowCount(), kVehicles + 1);
  for (std::int32_t r = 0; r <= kVehicles; ++r) {
    for (int c = 0; c < kRunColumnCount; ++c) {
      ASSERT_EQ(byText.Get(c, r), plain[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
          << "stored as text: row " << r << ", column " << c;
    }
  }
  // Has to come before the bytes are read below, as the file takes its name only on Commit.
  table.Commit();
  TStringList fromStore;
  for (std::int32_t r = 0; r <= kVehicles; ++r) {
    std::string line;
    for (int c = 0; c < kRunColumnCount; ++c) {
      const std::string& expected = plain[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const std::string got(store.Get(c, r));
      ASSERT_EQ(got, expected) << "row " << r << ", column " << c;
      if (c > 0) line += '\t';
      line += got;
    }
    fromStore.Add(line);
  }
  fromStore.SaveToFile(At("store.txt"));
  const std::string storedBytes = ReadBytes(At("store.txt"));
  // Asks for more than 8 bytes per vehicle, 24000 in all, so that two empty or nearly empty files
  // can't pass as equal.
  EXPECT_GT(storedBytes.size(), std::size_t{kVehicles} * 8);
  EXPECT_TRUE(storedBytes == ReadBytes(At("table.txt"))) << "the saved table differs from the table writer's";
}

// Enough rows for several storage chunks and index blocks, written as a run
// writes them, read back from the same stream of vehicles; a few rewritten
// rows in between move their records out of their groups.
TEST(RowStore, RowsAcrossChunksAndBlocksKeepTheirTexts) {
  constexpr std::int32_t kVehicles = 400000;
  TFormatSettings fs;
  fs.DecimalSeparator = U',';
  TRowStore store(kRunColumnCount);
  // Replays the same vehicles at each call, because the generator is created anew with the same
  // seed. The second pass can therefore recompute the expected texts, without a copy of 400000
  // rows in memory.
  const auto fill = [&](const std::function<void(std::int32_t, int, std::string_view)>& cell) {
    TRandom random(77);
    TRun run(15, 2);
    run.Start(random);
    TRowTexts texts;
    run.Vehicles(kVehicles, [&](const TVehicleRow& vehicle, std::int64_t i) {
      texts.Format(vehicle, fs);
      for (int c = 0; c < kRunColumnCount; ++c) cell(static_cast<std::int32_t>(i), c, texts[c]);
    });
  };
  store.SetRowCount(1);
  fill([&](std::int32_t row, int column, std::string_view text) {
    // The table grows by one row when a vehicle's first cell arrives, so the row exists before
    // anything is written to it.
    if (column == 0) store.SetRowCount(row + 1);
    store.Set(column, row, text);
    // Goes back three rows once the current one is complete: after row 7, column 2 of row 4
    // becomes "rewritten 7". The same happens after rows 50007, 100007 and so on.
    if (column == kRunColumnCount - 1 && row % 50000 == 7) store.Set(2, row - 3, "rewritten " + std::to_string(row));
  });
  ASSERT_GT(store.AllocatedBytes(), std::size_t{8} << 20) << "the rows fit one chunk: the test proves nothing";
  fill([&](std::int32_t row, int column, std::string_view text) {
    // The same condition seen from the rewritten row: for row 4, 4 + 3 is 7, so "rewritten 7" is
    // expected in column 2 and the vehicle's own text elsewhere.
    const bool rewritten = column == 2 && (row + 3) % 50000 == 7;
    ASSERT_EQ(store.Get(column, row), rewritten ? "rewritten " + std::to_string(row + 3) : std::string(text))
        << "row " << row << ", column " << column;
  });
}

// Zero, negative and extreme parameters go through the same checks as the defaults. The largest
// and smallest, 1e300 and 1e-300, still fit a double, but products and quotients of them may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowStoreRun,
    ::testing::Values(RunCase{"DefaultsComma", 15, 2, ','}, RunCase{"DefaultsPoint", 15, 2, '.'},
                      RunCase{"LambdaZeroComma", 0, 2, ','}, RunCase{"LambdaZeroPoint", 0, 2, '.'},
                      RunCase{"MeanServiceZeroComma", 15, 0, ','}, RunCase{"MeanServiceZeroPoint", 15, 0, '.'},
                      RunCase{"RhoOneComma", 30, 2, ','}, RunCase{"RhoAboveOnePoint", 20, 6, '.'},
                      RunCase{"NegativeServiceComma", 15, -2, ','}, RunCase{"TinyRatesComma", 1e-12, 1e-12, ','},
                      RunCase{"TinyRatesPoint", 1e-300, 1e-300, '.'}, RunCase{"HugeRatesComma", 1e12, 1e12, ','},
                      RunCase{"HugeTimesPoint", 1e-14, 1e14, '.'}, RunCase{"HugeTimesComma", 1e-300, 1e300, ','}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
