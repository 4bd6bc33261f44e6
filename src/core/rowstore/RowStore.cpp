#include "core/rowstore/RowStore.h"

#include <algorithm>
#include <cstring>

#include "core/memory/MemoryGuard.h"
#include "core/rowstore/RowEncoding.h"

using namespace RowEncoding;

TRowStore::TRowStore(int columns, std::size_t laterBytesPerRow)
    : m_columns(columns), m_laterBytesPerRow(laterBytesPerRow), m_open(static_cast<std::size_t>(columns)) {
  m_shapes.push_back(0);
  m_shapeIds.emplace(0, kEmptyRow);
  // Found out once, when the first table is made, before any run: where the
  // memory guard's control groups are (reading mountinfo: most of a
  // millisecond).
  static const bool learnt = [] {
    MemoryGuard::AvailableBytes();
    return true;
  }();
  (void)learnt;
}

TRowStore::~TRowStore() = default;

std::size_t TRowStore::LaterBytes() const { return static_cast<std::size_t>(m_rowCount) * m_laterBytesPerRow; }

std::size_t TRowStore::AllocatedBytes() const { return m_index.Bytes() + m_memory.Bytes(); }

std::size_t TRowStore::LongestDirectRecord() const {
  return 1 + SpelledBytes(m_columns) + static_cast<std::size_t>(m_columns) * (1 + kMaxDirectCell);
}

void TRowStore::ForgetFound() const {
  m_foundRow = -1;
  m_cellRecord = nullptr;
}

void TRowStore::SetRowCount(std::int32_t count) {
  count = std::max(count, 0);
  ForgetFound();
  m_reservedRow = -1;
  if (count == 0) {
    m_index.Truncate(0);
    m_memory.Clear();
    m_elsewhere.clear();
    m_rowCount = 0;
    m_tailGroup = -1;
    m_openRow = -1;
    m_direct = false;
    return;
  }
  if (m_openRow >= count) {
    m_openRow = -1;
    m_direct = false;
  }
  // Committing the open row first, and making room for the first new row's
  // record, means a table that cannot grow fails here, before the new row
  // exists, and never leaves a half-written or empty row behind.
  if (count > m_rowCount && m_openRow >= 0) CommitOpenRow();
  const std::size_t blocksNeeded = TRowIndex::BlocksFor(count);
  while (m_index.Blocks() < blocksNeeded) {
    m_memory.Require(TRowIndex::kBlockBytes + LaterBytes());
    m_index.AddBlock();
  }
  if (count > m_rowCount && m_columns <= kMaxShapeColumns) {
    m_reservedPlace = PlaceFor(m_rowCount, LongestDirectRecord());
    m_reservedRow = m_rowCount;
  }
  if (count < m_rowCount) {
    // Rows from `count` on are gone: their groups' runs end before them.
    const std::int32_t firstGroup = count / kGroupRows;
    const std::int64_t oldGroups = (std::int64_t{m_rowCount} + kGroupRows - 1) / kGroupRows;
    for (std::int64_t g = firstGroup; g < oldGroups; ++g) {
      const auto group = static_cast<std::int32_t>(g);
      const std::int32_t keep = std::max(0, count - group * kGroupRows);
      if (m_index.RecordedOf(group) > keep) {
        m_index.RecordedOf(group) = static_cast<std::uint8_t>(keep);
        if (group == m_tailGroup) m_tailGroup = -1;
      }
    }
    std::erase_if(m_elsewhere, [count](const auto& entry) { return entry.first >= count; });
  }
  m_rowCount = count;
  if (blocksNeeded < m_index.Blocks()) m_index.Truncate(blocksNeeded);
}

// The first record of a group's run is where the group points; each record
// is followed by the next row's.
std::byte* TRowStore::RecordInGroup(std::int32_t row) const {
  const std::int32_t group = row / kGroupRows;
  const std::int32_t at = row % kGroupRows;
  std::int32_t k = 0;
  const std::byte* record = m_index.FirstOf(group);
  if (m_foundRow >= 0 && m_foundRow / kGroupRows == group && m_foundRow % kGroupRows <= at) {
    k = m_foundRow % kGroupRows;
    record = m_found;
  }
  for (; k < at; ++k) {
    TKinds kinds;
    const std::byte* p = KindsOf(record, m_shapes, m_columns, kinds);
    for (int c = 0; c < m_columns; ++c) p = SkipField(p, kinds[c]);
    record = p;
  }
  m_foundRow = row;
  m_found = record;
  return const_cast<std::byte*>(record);
}

const std::byte* TRowStore::Locate(std::int32_t row) const {
  if (row == m_foundRow) {
    if ((std::to_integer<unsigned>(*m_found) & kMoved) != 0) return m_elsewhere.at(row);
    return m_found;
  }
  const std::int32_t group = row / kGroupRows;
  if (row % kGroupRows >= m_index.RecordedOf(group)) {
    if (m_elsewhere.empty()) return nullptr;
    const auto it = m_elsewhere.find(row);
    return it == m_elsewhere.end() ? nullptr : it->second;
  }
  const std::byte* record = RecordInGroup(row);
  if ((std::to_integer<unsigned>(*record) & kMoved) != 0) return m_elsewhere.at(row);
  return record;
}

// Cells read in column order, as a save reads them, go on from the last one.
std::string_view TRowStore::Decode(const std::byte* record, std::int32_t row, int column) const {
  TKinds kinds;
  const std::byte* p = KindsOf(record, m_shapes, m_columns, kinds);
  int c = 0;
  if (record == m_cellRecord && column >= m_cellColumn) {
    c = m_cellColumn;
    p = m_cellField;
  }
  for (; c < column; ++c) p = SkipField(p, kinds[c]);
  m_cellRecord = record;
  m_cellColumn = column;
  m_cellField = p;
  return DecodeField(p, kinds[column], row, m_text.data());
}

std::string_view TRowStore::Get(int column, std::int32_t row) const {
  if (row == m_openRow) {
    if (!m_direct) return m_open[static_cast<std::size_t>(column)];
    if (column >= m_directNext) return {};
    const TKinds kinds{m_directKey, nullptr};
    const std::byte* p = m_directStart + 1;
    for (int c = 0; c < column; ++c) p = SkipField(p, kinds[c]);
    return DecodeField(p, kinds[column], row, m_text.data());
  }
  const std::byte* record = Locate(row);
  if (record == nullptr) return {};
  return Decode(record, row, column);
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

void TRowStore::AppendDirect(std::string_view text) {
  std::uint64_t value = 0;
  const std::uint8_t kind = Classify(text, m_openRow, value);
  // The record's room has more than eight bytes left for this cell.
  m_directEnd = HasValue(kind) ? PutVarintInRoom(m_directEnd, value) : PutField(m_directEnd, kind, value, text);
  m_directKey |= std::uint64_t{kind} << (4 * m_directNext);
  ++m_directNext;
}

void TRowStore::SetSlow(int column, std::int32_t row, const TCell& cell) {
  if (cell.Kind == TCell::TKind::Text) {
    Set(column, row, cell.Text);
    return;
  }
  if (row != m_openRow) OpenRow(row);
  if (m_direct && column == m_directNext && AppendDirect(cell)) return;
  char text[kMaxNumberText];
  Set(column, row, std::string_view(text, cell.Spell(text)));
}

// The kind and value Classify would find in the cell's text; false when the
// cell is text or has no kind of its own (other separators).
bool TRowStore::AppendDirect(const TCell& cell) {
  std::uint8_t kind = 0;
  switch (cell.Kind) {
    case TCell::TKind::Integer:
      if (!cell.Negative) {
        kind = cell.Magnitude == static_cast<std::uint64_t>(m_openRow) ? kRowNumber : kInteger;
      } else {
        kind = kNegativeInteger;
      }
      break;
    case TCell::TKind::Thousandths:
      if (cell.Separator == U',') {
        kind = cell.Negative ? kNegativeComma : kComma;
      } else if (cell.Separator == U'.') {
        kind = cell.Negative ? kNegativePoint : kPoint;
      } else {
        return false;
      }
      break;
    case TCell::TKind::Text:
      return false;
  }
  // The record's room has more than eight bytes left for this cell.
  if (kind != kRowNumber) m_directEnd = PutVarintInRoom(m_directEnd, cell.Magnitude);
  m_directKey |= std::uint64_t{kind} << (4 * m_directNext);
  ++m_directNext;
  return true;
}

// Out of column order or too long: the cells written so far move to strings.
void TRowStore::LeaveDirect() {
  const TKinds kinds{m_directKey, nullptr};
  const std::byte* p = m_directStart + 1;
  char buffer[kNumberBuffer];
  for (int c = 0; c < m_columns; ++c) {
    std::string& cell = m_open[static_cast<std::size_t>(c)];
    if (c >= m_directNext) {
      cell.clear();
      continue;
    }
    cell.assign(DecodeField(p, kinds[c], m_openRow, buffer));
    p = SkipField(p, kinds[c]);
  }
  m_direct = false;
}

void TRowStore::OpenRow(std::int32_t row) {
  if (m_openRow >= 0) CommitOpenRow();
  ForgetFound();
  const std::byte* record = Locate(row);
  if (record != nullptr || m_columns > kMaxShapeColumns) {
    for (int c = 0; c < m_columns; ++c) {
      m_open[static_cast<std::size_t>(c)].assign(record != nullptr ? Decode(record, row, c) : std::string_view());
    }
    m_direct = false;
    m_openRow = row;
    return;
  }
  // Room for the longest record that can be written directly, so that
  // appending a cell never has to check; growing the table made it already.
  m_directPlace = row == m_reservedRow ? m_reservedPlace : PlaceFor(row, LongestDirectRecord());
  m_reservedRow = -1;
  m_directStart = m_memory.Tail() + m_directPlace.gap;
  m_directEnd = m_directStart + 1;
  m_directNext = 0;
  m_directKey = 0;
  m_direct = true;
  m_openRow = row;
}

// A record of `bytes` goes to the end of the last chunk: in its group's run
// when it continues that run there (rows skipped since are given empty
// records), elsewhere otherwise. Makes the room; may throw EOutOfMemory.
TRowStore::TPlace TRowStore::PlaceFor(std::int32_t row, std::size_t recordBytes) {
  const std::int32_t group = row / kGroupRows;
  const std::int32_t at = row % kGroupRows;
  const std::int32_t recorded = m_index.RecordedOf(group);
  const bool continues =
      at >= recorded && (m_elsewhere.empty() || !m_elsewhere.contains(row)) && (recorded == 0 || group == m_tailGroup);
  if (!continues) {
    Room(recordBytes);
    return {false, 0};
  }
  const auto gap = static_cast<std::size_t>(at - recorded);
  const bool fits = m_memory.Free() >= gap + recordBytes;
  if (recorded == 0 || fits) {
    Room(gap + recordBytes);
    return {true, gap};
  }
  // The last chunk is full: the group's run moves on to the next one with
  // the new record, so that it stays one run.
  const std::byte* const first = m_index.FirstOf(group);
  const auto runBytes = static_cast<std::size_t>(m_memory.Tail() - first);
  Room(runBytes + gap + recordBytes);
  std::memcpy(m_memory.Tail(), first, runBytes);
  m_index.FirstOf(group) = m_memory.Tail();
  m_memory.Take(runBytes);
  m_tailGroup = group;
  ForgetFound();
  return {true, gap};
}

void TRowStore::Commit(std::int32_t row, const TPlace& place, std::byte* record, std::size_t bytes) {
  ForgetFound();
  m_reservedRow = -1;
  const std::int32_t group = row / kGroupRows;
  if (place.inGroup) {
    std::byte* const tail = m_memory.Tail();
    std::memset(tail, kEmptyRow, place.gap);
    if (m_index.RecordedOf(group) == 0) m_index.FirstOf(group) = tail;
    m_index.RecordedOf(group) = static_cast<std::uint8_t>(row % kGroupRows + 1);
    m_tailGroup = group;
  } else {
    // The row's old record, if it has one in its group, now only counts for
    // walking the group.
    if (row % kGroupRows < m_index.RecordedOf(group)) {
      std::byte* old = RecordInGroup(row);
      *old |= std::byte{kMoved};
      ForgetFound();
    }
    m_elsewhere[row] = record;
    m_tailGroup = -1;
  }
  m_memory.Take(place.gap + bytes);
}

std::uint8_t TRowStore::ShapeId(std::uint64_t key) {
  if (key == m_lastShapeKey) return m_lastShapeId;
  std::uint8_t id = kExplicit;
  if (const auto it = m_shapeIds.find(key); it != m_shapeIds.end()) {
    id = it->second;
  } else if (m_shapes.size() < kMaxShapes) {
    id = static_cast<std::uint8_t>(m_shapes.size());
    m_shapes.push_back(key);
    m_shapeIds.emplace(key, id);
  }
  m_lastShapeKey = key;
  m_lastShapeId = id;
  return id;
}

void TRowStore::CommitOpenRow() {
  const std::int32_t row = m_openRow;
  if (m_direct) {
    std::size_t bytes = static_cast<std::size_t>(m_directEnd - m_directStart);
    const std::uint8_t id = ShapeId(m_directKey);
    if (id == kExplicit) {
      const std::size_t spelled = SpelledBytes(m_columns);
      std::memmove(m_directStart + 1 + spelled, m_directStart + 1, bytes - 1);
      std::memset(m_directStart + 1, 0, spelled);
      const TKinds kinds{m_directKey, nullptr};
      for (int c = 0; c < m_columns; ++c) {
        m_directStart[1 + c / 2] |= static_cast<std::byte>(kinds[c] << (4 * (c % 2)));
      }
      bytes += spelled;
    }
    *m_directStart = static_cast<std::byte>(id);
    Commit(row, m_directPlace, m_directStart, bytes);
    m_direct = false;
    m_openRow = -1;
    return;
  }
  std::uint8_t kinds[kMaxShapeColumns]{};
  std::vector<std::uint8_t> manyKinds;
  std::uint8_t* kind = kinds;
  if (m_columns > kMaxShapeColumns) {
    manyKinds.resize(static_cast<std::size_t>(m_columns));
    kind = manyKinds.data();
  }
  std::uint64_t key = 0;
  std::size_t fields = 0;
  for (int c = 0; c < m_columns; ++c) {
    std::uint64_t value = 0;
    const std::string& cell = m_open[static_cast<std::size_t>(c)];
    kind[c] = Classify(cell, row, value);
    fields += FieldBytes(kind[c], value, cell);
    if (c < kMaxShapeColumns) key |= std::uint64_t{kind[c]} << (4 * c);
  }
  const std::uint8_t id = m_columns > kMaxShapeColumns ? kExplicit : ShapeId(key);
  const std::size_t head = 1 + (id == kExplicit ? SpelledBytes(m_columns) : 0);
  const TPlace place = PlaceFor(row, head + fields);
  std::byte* const record = m_memory.Tail() + place.gap;
  record[0] = static_cast<std::byte>(id);
  if (id == kExplicit) {
    std::memset(record + 1, 0, head - 1);
    for (int c = 0; c < m_columns; ++c) record[1 + c / 2] |= static_cast<std::byte>(kind[c] << (4 * (c % 2)));
  }
  std::byte* out = record + head;
  for (int c = 0; c < m_columns; ++c) {
    std::uint64_t value = 0;
    const std::string& cell = m_open[static_cast<std::size_t>(c)];
    Classify(cell, row, value);
    out = PutField(out, kind[c], value, cell);
  }
  Commit(row, place, record, head + fields);
  m_openRow = -1;
}

// Free space for `bytes` at the end of the last chunk, not yet taken. In a
// new chunk no group's run can go on in place.
void TRowStore::Room(std::size_t bytes) {
  if (m_memory.Room(bytes, LaterBytes())) {
    m_tailGroup = -1;
    m_reservedRow = -1;
  }
}
