#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/rowstore/Cell.h"
#include "core/rowstore/RowEncoding.h"
#include "core/rowstore/RowIndex.h"
#include "core/rowstore/RowMemory.h"

// Texts of a table with a fixed number of columns, stored compactly for
// millions of rows.
//
// Each row is one record (RowEncoding.h): a byte naming its shape, then one
// field per cell. Texts that are numbers as the table writes them ("1000",
// "-7", ",500", "-1,250", "12.000") are kept as numbers and written back
// exactly; a row of a run thus takes about 22 bytes instead of its 52
// characters.
//
// Rows are found in groups of 16 (TRowIndex): one pointer per group to its
// first record, the others follow it in row order. A row written out of
// order, or again, gets its record elsewhere, found through a small map;
// rows never written have no record and read as empty.
//
// The row being written is held apart until another row is touched or the
// table grows, so that writing its cells one by one does not repack it: an
// empty row written in column order goes straight into its record.
//
// Records lie end to end in large chunks (TRowMemory), made ready ahead by
// a helper thread (TChunkSupply). Growth asks the memory guard first: when
// the system reports too little available memory the store throws
// EOutOfMemory instead of letting the system kill the program.
// `laterBytesPerRow` is memory that something else (a view showing the
// rows) will take per row later; growth keeps it free.
//
// One thread at a time uses a store; reading changes what it remembers of
// the last row and cell found.
class TRowStore {
 public:
  explicit TRowStore(int columns, std::size_t laterBytesPerRow = 0);
  ~TRowStore();
  TRowStore(const TRowStore&) = delete;
  TRowStore& operator=(const TRowStore&) = delete;

  int ColumnCount() const { return m_columns; }
  std::int32_t RowCount() const { return m_rowCount; }

  // Removes rows from the end or appends empty ones; 0 frees everything but
  // a chunk made ready for the next rows.
  void SetRowCount(std::int32_t count);

  // Indices must be in range.
  void Set(int column, std::int32_t row, std::string_view text) {
    if (row == m_openRow && m_direct && column == m_directNext && text.size() <= kMaxDirectCell) {
      AppendDirect(text);
      return;
    }
    SetSlow(column, row, text);
  }
  // The same with the cell's text; a number cell written in column order
  // goes into the record as it is, its digits never written.
  void Set(int column, std::int32_t row, const TCell& cell) {
    if (row == m_openRow && m_direct && column == m_directNext && AppendDirect(cell)) return;
    SetSlow(column, row, cell);
  }
  // The view stays valid until the next Get or change.
  std::string_view Get(int column, std::int32_t row) const;

  // Bytes held for the rows, for measuring.
  std::size_t AllocatedBytes() const;

 private:
  static constexpr std::int32_t kGroupRows = TRowIndex::kGroupRows;
  // Longest cell written straight into a record.
  static constexpr std::size_t kMaxDirectCell = 127;

  // Where a row's record goes when it is committed.
  struct TPlace {
    bool inGroup;     // appended to its group's run of records
    std::size_t gap;  // empty records written before it, for rows between
  };

  std::size_t LaterBytes() const;
  void ForgetFound() const;
  std::size_t LongestDirectRecord() const;
  const std::byte* Locate(std::int32_t row) const;
  std::byte* RecordInGroup(std::int32_t row) const;
  std::string_view Decode(const std::byte* record, std::int32_t row, int column) const;
  void SetSlow(int column, std::int32_t row, std::string_view text);
  void SetSlow(int column, std::int32_t row, const TCell& cell);
  void AppendDirect(std::string_view text);
  bool AppendDirect(const TCell& cell);
  void LeaveDirect();
  void OpenRow(std::int32_t row);
  void CommitOpenRow();
  TPlace PlaceFor(std::int32_t row, std::size_t recordBytes);
  void Commit(std::int32_t row, const TPlace& place, std::byte* record, std::size_t bytes);
  std::uint8_t ShapeId(std::uint64_t key);
  void Room(std::size_t bytes);

  int m_columns;
  std::size_t m_laterBytesPerRow;
  std::int32_t m_rowCount = 0;
  TRowIndex m_index;
  TRowMemory m_memory;
  // The group whose run of records ends where the last chunk's free space
  // begins: only it can take the next row in place.
  std::int32_t m_tailGroup = -1;
  // Rows whose record lies outside their group's run.
  std::unordered_map<std::int32_t, const std::byte*> m_elsewhere;

  // Shapes: the kind of text in each column, four bits a column.
  std::vector<std::uint64_t> m_shapes;
  std::unordered_map<std::uint64_t, std::uint8_t> m_shapeIds;
  std::uint64_t m_lastShapeKey = 0;
  std::uint8_t m_lastShapeId = 0;

  // The row being written. An empty row whose cells come in column order is
  // encoded straight into its record at the end of the chunk (direct); any
  // other row is held as strings and encoded when it is left.
  std::int32_t m_openRow = -1;
  std::vector<std::string> m_open;
  bool m_direct = false;
  int m_directNext = 0;  // the next column a direct row can take
  std::uint64_t m_directKey = 0;
  TPlace m_directPlace{};
  // Room made at the end of the last chunk for this row's record, when the
  // table grew to take it.
  std::int32_t m_reservedRow = -1;
  TPlace m_reservedPlace{};
  std::byte* m_directStart = nullptr;  // the record: its shape byte, then fields
  std::byte* m_directEnd = nullptr;

  // The last row found, so that reading row after row does not walk each
  // group from its start, and the last cell decoded, so that reading a row
  // cell after cell does not walk the record from its start.
  mutable std::int32_t m_foundRow = -1;
  mutable const std::byte* m_found = nullptr;
  mutable const std::byte* m_cellRecord = nullptr;                // the last cell decoded: its record,
  mutable int m_cellColumn = 0;                                   // its column
  mutable const std::byte* m_cellField = nullptr;                 // and where its field begins
  mutable std::array<char, RowEncoding::kNumberBuffer> m_text{};  // the text of the last number decoded
};
