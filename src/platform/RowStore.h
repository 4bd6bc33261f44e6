#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Texts of a table with a fixed number of columns, stored compactly for
// millions of rows: each row is one record (per cell a length and its UTF-8
// bytes) packed into large chunks, found through one pointer per row. A row
// being written is held apart as plain strings until another row is touched
// or the table grows, so writing its cells one by one does not repack it
// each time.
//
// Growth asks the memory guard first: when the system reports too little
// available memory the store throws EOutOfMemory instead of letting the
// system kill the program. `laterBytesPerRow` is memory that something else
// (a view showing the rows) will take per row later; growth keeps it free.
class TRowStore {
 public:
  explicit TRowStore(int columns, std::size_t laterBytesPerRow = 0);
  ~TRowStore();
  TRowStore(const TRowStore&) = delete;
  TRowStore& operator=(const TRowStore&) = delete;

  int ColumnCount() const { return m_columns; }
  std::int32_t RowCount() const { return m_rowCount; }

  // Removes rows from the end or appends empty ones; 0 frees everything.
  void SetRowCount(std::int32_t count);

  // Indices must be in range. A view stays valid until the next change.
  void Set(int column, std::int32_t row, std::string_view text);
  std::string_view Get(int column, std::int32_t row) const;

  // Bytes held for the rows, for measuring.
  std::size_t AllocatedBytes() const;

 private:
  static constexpr std::int32_t kIndexBlockRows = 1 << 16;
  static constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

  std::size_t LaterBytes() const;
  const std::byte* RecordOf(std::int32_t row) const;
  const std::byte*& SlotOf(std::int32_t row);
  void OpenRow(std::int32_t row);
  void CommitOpenRow();
  std::byte* Reserve(std::size_t bytes);

  int m_columns;
  std::size_t m_laterBytesPerRow;
  std::int32_t m_rowCount = 0;
  // Row index in fixed blocks, so growth never copies the whole index.
  std::vector<std::unique_ptr<const std::byte*[]>> m_index;
  std::vector<std::unique_ptr<std::byte[]>> m_chunks;
  std::size_t m_chunkUsed = 0;
  std::size_t m_chunkSize = 0;

  std::int32_t m_openRow = -1;
  std::vector<std::string> m_open;
};
