#include "core/RowStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Exceptions.h"
#include "core/MemoryGuard.h"

namespace {

// Cell lengths as LEB128: one byte below 128, which every number text is.
std::byte* PutLength(std::byte* out, std::size_t n) {
  while (n >= 0x80) {
    *out++ = static_cast<std::byte>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *out++ = static_cast<std::byte>(n);
  return out;
}

const std::byte* GetLength(const std::byte* in, std::size_t& n) {
  n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = std::to_integer<std::size_t>(*in++);
    n |= (b & 0x7F) << shift;
    if (b < 0x80) return in;
  }
}

std::size_t LengthBytes(std::size_t n) {
  std::size_t bytes = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++bytes;
  }
  return bytes;
}

template <typename T>
std::unique_ptr<T[]> AllocateUninitialised(std::size_t count, std::size_t alsoNeeded) {
  MemoryGuard::Require(count * sizeof(T) + alsoNeeded);
  try {
    return std::unique_ptr<T[]>(new T[count]);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

// Chunks start on a huge-page boundary, so that the system can back them with
// huge pages: one page fault per 2 MiB of rows instead of one per 4 KiB.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::byte* AllocateChunk(std::size_t bytes, std::size_t alsoNeeded) {
  MemoryGuard::Require(bytes + alsoNeeded);
  void* chunk = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
  if (chunk == nullptr) throw EOutOfMemory();
  return static_cast<std::byte*>(chunk);
}

}  // namespace

void TRowStore::FreeChunk::operator()(std::byte* chunk) const { std::free(chunk); }

TRowStore::TRowStore(int columns, std::size_t laterBytesPerRow)
    : m_columns(columns), m_laterBytesPerRow(laterBytesPerRow), m_open(static_cast<std::size_t>(columns)) {}

std::size_t TRowStore::LaterBytes() const { return static_cast<std::size_t>(m_rowCount) * m_laterBytesPerRow; }

TRowStore::~TRowStore() = default;

std::size_t TRowStore::AllocatedBytes() const {
  return m_index.size() * kIndexBlockRows * sizeof(const std::byte*) + m_chunks.size() * kChunkBytes;
}

const std::byte* TRowStore::RecordOf(std::int32_t row) const {
  return m_index[static_cast<std::size_t>(row / kIndexBlockRows)][row % kIndexBlockRows];
}

const std::byte*& TRowStore::SlotOf(std::int32_t row) {
  return m_index[static_cast<std::size_t>(row / kIndexBlockRows)][row % kIndexBlockRows];
}

void TRowStore::SetRowCount(std::int32_t count) {
  count = std::max(count, 0);
  if (count == 0) {
    m_index.clear();
    m_chunks.clear();
    m_chunkUsed = m_chunkSize = 0;
    m_rowCount = 0;
    m_openRow = -1;
    m_direct = false;
    return;
  }
  if (m_openRow >= count) {
    m_openRow = -1;
    m_direct = false;
  }
  // Packing the open row first means a table that cannot grow fails here,
  // before the new row exists, and never leaves a half-written row behind.
  if (count > m_rowCount && m_openRow >= 0) CommitOpenRow();
  // So does the room for the record that the next row's first cell opens.
  if (count > m_rowCount) Room(static_cast<std::size_t>(m_columns) * (1 + kMaxDirectCell));
  const auto blocksNeeded =
      static_cast<std::size_t>((static_cast<std::int64_t>(count) + kIndexBlockRows - 1) / kIndexBlockRows);
  if (blocksNeeded > m_index.size()) {
    m_index.reserve(blocksNeeded);
    while (m_index.size() < blocksNeeded)
      m_index.push_back(AllocateUninitialised<const std::byte*>(kIndexBlockRows, LaterBytes()));
  }
  // Rows that come into being are empty, whatever they held before a shrink.
  for (std::int32_t row = m_rowCount; row < count; ++row) SlotOf(row) = nullptr;
  m_rowCount = count;
  if (blocksNeeded < m_index.size()) m_index.resize(blocksNeeded);
}

void TRowStore::SetSlow(int column, std::int32_t row, std::string_view text) {
  if (row != m_openRow) OpenRow(row);
  if (m_direct) {
    if (column == m_directNext && text.size() <= kMaxDirectCell) {
      AppendDirect(text);
      return;
    }
    LeaveDirect();
  }
  m_open[static_cast<std::size_t>(column)].assign(text);
}

// Out of column order or too long: the cells written so far move to strings.
void TRowStore::LeaveDirect() {
  const std::byte* p = m_directStart;
  for (int c = 0; c < m_columns; ++c) {
    std::string& cell = m_open[static_cast<std::size_t>(c)];
    if (c >= m_directNext) {
      cell.clear();
      continue;
    }
    const auto n = std::to_integer<std::size_t>(*p++);
    cell.assign(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  m_direct = false;
}

void TRowStore::OpenRow(std::int32_t row) {
  if (m_openRow >= 0) CommitOpenRow();
  const std::byte* p = RecordOf(row);
  if (p == nullptr) {
    // Room for the longest record that can be written directly, so that
    // appending a cell never has to check.
    m_directStart = m_directEnd = Room(static_cast<std::size_t>(m_columns) * (1 + kMaxDirectCell));
    m_directNext = 0;
    m_direct = true;
    m_openRow = row;
    return;
  }
  for (int c = 0; c < m_columns; ++c) {
    std::size_t n = 0;
    p = GetLength(p, n);
    m_open[static_cast<std::size_t>(c)].assign(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  m_openRow = row;
}

void TRowStore::CommitOpenRow() {
  if (m_direct) {
    for (int c = m_directNext; c < m_columns; ++c) *m_directEnd++ = std::byte{0};
    SlotOf(m_openRow) = m_directStart;
    m_chunkUsed += static_cast<std::size_t>(m_directEnd - m_directStart);
    m_direct = false;
    m_openRow = -1;
    return;
  }
  std::size_t bytes = 0;
  for (const std::string& cell : m_open) bytes += LengthBytes(cell.size()) + cell.size();
  std::byte* const record = Reserve(bytes);
  std::byte* out = record;
  for (const std::string& cell : m_open) {
    out = PutLength(out, cell.size());
    if (!cell.empty()) std::memcpy(out, cell.data(), cell.size());
    out += cell.size();
  }
  SlotOf(m_openRow) = record;
  m_openRow = -1;
}

// Free space for `bytes` at the end of the last chunk, not yet taken.
std::byte* TRowStore::Room(std::size_t bytes) {
  if (m_chunkSize - m_chunkUsed < bytes) {
    const std::size_t size = std::max(kChunkBytes, bytes);
    m_chunks.reserve(m_chunks.size() + 1);
    m_chunks.emplace_back(AllocateChunk(size, LaterBytes()));
    m_chunkSize = size;
    m_chunkUsed = 0;
  }
  return m_chunks.back().get() + m_chunkUsed;
}

std::byte* TRowStore::Reserve(std::size_t bytes) {
  std::byte* p = Room(bytes);
  m_chunkUsed += bytes;
  return p;
}

std::string_view TRowStore::Get(int column, std::int32_t row) const {
  const std::byte* p = RecordOf(row);
  if (row == m_openRow) {
    if (!m_direct) return m_open[static_cast<std::size_t>(column)];
    if (column >= m_directNext) return {};
    p = m_directStart;
  }
  if (p == nullptr) return {};
  std::size_t n = 0;
  for (int c = 0;; ++c) {
    p = GetLength(p, n);
    if (c == column) return {reinterpret_cast<const char*>(p), n};
    p += n;
  }
}
