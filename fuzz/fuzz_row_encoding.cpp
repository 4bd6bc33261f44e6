// RowEncoding: any row of texts written as a record reads back unchanged,
// cell by cell, whether its kinds are spelled out or named by a shape; each
// field takes exactly the bytes FieldBytes says, and a number's value goes
// through both varint writers alike.
//
// Bytes 0..3: the row's index (its sign bit cleared); the rest: the cells,
// separated by tabs (at most 80).

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/rowstore/RowEncoding.h"
#include "fuzz_common.h"

using namespace RowEncoding;

namespace {

constexpr int kMaxColumns = 80;

void CheckValue(std::uint64_t value) {
  const std::size_t n = VarintBytes(value);
  // Exactly the promised room, so that ASan sees any byte beyond it.
  const auto plain = std::make_unique<std::byte[]>(n);
  FUZZ_CHECK(PutVarint(plain.get(), value) == plain.get() + n, "%llu: PutVarint length",
             static_cast<unsigned long long>(value));
  const std::size_t room = std::max<std::size_t>(n, 8);
  const auto inRoom = std::make_unique<std::byte[]>(room);
  FUZZ_CHECK(PutVarintInRoom(inRoom.get(), value) == inRoom.get() + n, "%llu: PutVarintInRoom length",
             static_cast<unsigned long long>(value));
  FUZZ_CHECK(std::memcmp(plain.get(), inRoom.get(), n) == 0, "%llu: the two writers differ",
             static_cast<unsigned long long>(value));
  std::uint64_t back = 0;
  FUZZ_CHECK(GetVarint(plain.get(), back) == plain.get() + n && back == value, "%llu read back as %llu",
             static_cast<unsigned long long>(value), static_cast<unsigned long long>(back));
}

// Writes the record (kinds spelled out when `spelled`, else shape 1 of
// `shapes`) and reads every cell back.
void CheckRecord(const std::vector<std::string_view>& cells, const std::vector<std::uint8_t>& kinds,
                 const std::vector<std::uint64_t>& values, std::int32_t row, bool spelled,
                 const std::vector<std::uint64_t>& shapes) {
  const int columns = static_cast<int>(cells.size());
  std::size_t bytes = 1 + (spelled ? SpelledBytes(columns) : 0);
  for (int c = 0; c < columns; ++c) bytes += FieldBytes(kinds[c], values[c], cells[c]);
  const auto record = std::make_unique<std::byte[]>(bytes);
  record[0] = static_cast<std::byte>(spelled ? kExplicit : 1);
  std::byte* out = record.get() + 1;
  if (spelled) {
    SpellKinds(out, kinds.data(), columns);
    out += SpelledBytes(columns);
  }
  for (int c = 0; c < columns; ++c) out = PutField(out, kinds[c], values[c], cells[c]);
  FUZZ_CHECK(out == record.get() + bytes, "record of %d cells: %zu bytes promised", columns, bytes);

  TKinds read;
  const std::byte* in = KindsOf(record.get(), shapes, columns, read);
  const auto buffer = std::make_unique<char[]>(kNumberBuffer);
  for (int c = 0; c < columns; ++c) {
    FUZZ_CHECK(read[c] == kinds[c], "column %d: kind %d read as %d", c, kinds[c], read[c]);
    const std::string_view text = DecodeField(in, read[c], row, buffer.get());
    FUZZ_CHECK(text == cells[c], "column %d of row %d: '%.*s' read back as '%.*s'", c, row,
               static_cast<int>(cells[c].size()), cells[c].data(), static_cast<int>(text.size()), text.data());
    in = SkipField(in, read[c]);
  }
  FUZZ_CHECK(in == record.get() + bytes, "skipping the fields of %d cells", columns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t rowBits = 0;
  std::memcpy(&rowBits, data, 4);
  const auto row = static_cast<std::int32_t>(rowBits & 0x7FFF'FFFFU);
  const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);

  std::vector<std::string_view> cells;
  for (std::size_t from = 0;;) {
    const std::size_t tab = rest.find('\t', from);
    cells.push_back(rest.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
    if (tab == std::string_view::npos || cells.size() == kMaxColumns) break;
    from = tab + 1;
  }
  const int columns = static_cast<int>(cells.size());

  std::vector<std::uint8_t> kinds;
  std::vector<std::uint64_t> values;
  std::uint64_t key = 0;
  for (int c = 0; c < columns; ++c) {
    std::uint64_t value = 0;
    const std::uint8_t kind = Classify(cells[c], row, value);
    FUZZ_CHECK(kind <= kRowNumber, "'%.*s': kind %d", static_cast<int>(cells[c].size()), cells[c].data(), kind);
    FUZZ_CHECK((kind == kEmpty) == cells[c].empty(), "'%.*s': kind %d", static_cast<int>(cells[c].size()),
               cells[c].data(), kind);
    if (HasValue(kind)) CheckValue(value);
    kinds.push_back(kind);
    values.push_back(HasValue(kind) ? value : 0);
    if (c < kMaxShapeColumns) key |= std::uint64_t{kind} << (4 * c);
  }

  CheckRecord(cells, kinds, values, row, true, {0});
  if (columns <= kMaxShapeColumns) CheckRecord(cells, kinds, values, row, false, {0, key});

  // The empty row's record, one byte whatever the width: every cell empty.
  const auto empty = std::make_unique<std::byte[]>(1);
  empty[0] = std::byte{kEmptyRow};
  TKinds read;
  const std::byte* in = KindsOf(empty.get(), {0}, columns, read);
  for (int c = 0; c < columns; ++c) {
    FUZZ_CHECK(read[c] == kEmpty, "empty row, column %d: kind %d", c, read[c]);
    in = SkipField(in, read[c]);
  }
  FUZZ_CHECK(in == empty.get() + 1, "empty row of %d cells", columns);
  return 0;
}
