// The row store: cell texts across rows and blocks, resizing, running out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cell_text.h"
#include "core/Exceptions.h"
#include "core/MemoryGuard.h"
#include "core/RowStore.h"

namespace {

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

}  // namespace
