#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  void Set(int column, std::int32_t row, std::string_view text) {
    if (row == m_openRow && m_direct && column == m_directNext && text.size() <= kMaxDirectCell) {
      AppendDirect(text);
      return;
    }
    SetSlow(column, row, text);
  }
  std::string_view Get(int column, std::int32_t row) const;

  // Bytes held for the rows, for measuring.
  std::size_t AllocatedBytes() const;

 private:
  static constexpr std::int32_t kIndexBlockRows = 1 << 16;
  static constexpr std::size_t kChunkBytes = std::size_t{4} << 20;
  // Longest cell written straight into a record: its length fits one byte.
  static constexpr std::size_t kMaxDirectCell = 127;

  std::size_t LaterBytes() const;
  const std::byte* RecordOf(std::int32_t row) const;
  const std::byte*& SlotOf(std::int32_t row);
  void SetSlow(int column, std::int32_t row, std::string_view text);
  void AppendDirect(std::string_view text) {
    *m_directEnd++ = static_cast<std::byte>(text.size());
    CopyShort(m_directEnd, text.data(), text.size());
    m_directEnd += text.size();
    ++m_directNext;
  }
  // memcpy for the few bytes of a number text, without a library call: two
  // overlapping fixed-size copies that stay within [0, n).
  static void CopyShort(std::byte* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 16) {
      std::memcpy(to, from, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<std::byte>(from[i]);
    }
  }
  void LeaveDirect();
  void OpenRow(std::int32_t row);
  void CommitOpenRow();
  std::byte* Room(std::size_t bytes);
  std::byte* Reserve(std::size_t bytes);

  int m_columns;
  std::size_t m_laterBytesPerRow;
  std::int32_t m_rowCount = 0;
  // Row index in fixed blocks, so growth never copies the whole index.
  std::vector<std::unique_ptr<const std::byte*[]>> m_index;
  struct FreeChunk {
    void operator()(std::byte* chunk) const;
  };
  std::vector<std::unique_ptr<std::byte[], FreeChunk>> m_chunks;
  std::size_t m_chunkUsed = 0;
  std::size_t m_chunkSize = 0;

  // The row being written. An empty row whose cells come in column order is
  // written straight into its record at the end of the chunk (direct); any
  // other row is held as strings and packed when it is left.
  std::int32_t m_openRow = -1;
  std::vector<std::string> m_open;
  bool m_direct = false;
  int m_directNext = 0;  // the next column a direct row can take
  std::byte* m_directStart = nullptr;
  std::byte* m_directEnd = nullptr;
};
