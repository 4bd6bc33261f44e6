#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// How the row store writes one row as a record: pure functions on bytes,
// with no memory of their own, so that each can be tried on any input.
//
// A record is a byte naming its shape, then one field per cell. A shape is
// the kind of text each cell holds, four bits a column; the store keeps a
// table of the shapes met so far and the record names one by its number, or
// says kExplicit and spells the kinds out, two columns a byte. A field is a
// number's value as a variable-length integer, a text's length and bytes,
// or nothing for the kinds that are their own text.
namespace RowEncoding {

// What a cell holds. Numbers are kept as the integer their digits spell:
// for the three-decimal kinds, thousandths.
enum Kind : std::uint8_t {
  kEmpty = 0,
  kInteger = 1,          // "0", "17": digits, no leading zero
  kNegativeInteger = 2,  // "-17"
  kComma = 3,            // ",500", "12,000": digits (none for 0), ',', three digits
  kNegativeComma = 4,
  kPoint = 5,  // the same with '.'
  kNegativePoint = 6,
  kInf = 7,
  kNegativeInf = 8,
  kNan = 9,
  kText = 10,       // anything else: length, then the bytes
  kRowNumber = 11,  // the row's own index in digits, as a column of row numbers holds
};

// The first byte of a record: the shape's number in the store's table, or
// kExplicit when the kinds follow as four-bit values; kMoved when the row's
// current record lies elsewhere (the old one stays for walking the group).
inline constexpr std::uint8_t kExplicit = 0x7F;
inline constexpr std::uint8_t kMoved = 0x80;
inline constexpr std::size_t kMaxShapes = kExplicit;  // numbers 0 .. 0x7E
// Shape 0 is the row whose cells are all empty, whatever its width.
inline constexpr std::uint8_t kEmptyRow = 0;
// Columns whose kinds fit a 64-bit shape key; wider rows spell their kinds.
inline constexpr int kMaxShapeColumns = 16;
// Bytes a decoded number may need in the caller's buffer.
inline constexpr std::size_t kNumberBuffer = 32;

// The kind of a cell's text in row `row`, and the value of a number.
std::uint8_t Classify(std::string_view text, std::int32_t row, std::uint64_t& value);

inline bool HasValue(std::uint8_t kind) { return kind >= kInteger && kind <= kNegativePoint; }

// Unsigned LEB128: seven bits a byte, low bits first.
inline std::byte* PutVarint(std::byte* out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<std::byte>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<std::byte>(v);
  return out;
}

inline const std::byte* GetVarint(const std::byte* in, std::uint64_t& v) {
  v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = std::to_integer<std::uint64_t>(*in++);
    v |= (b & 0x7F) << shift;
    if (b < 0x80) return in;
  }
}

inline std::size_t VarintBytes(std::uint64_t v) {
  std::size_t bytes = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++bytes;
  }
  return bytes;
}

// The same as PutVarint for values below 2^56, with one store: `out` must
// have eight bytes of room.
inline std::byte* PutVarintInRoom(std::byte* out, std::uint64_t v) {
  if (std::endian::native != std::endian::little || v >= (std::uint64_t{1} << 56)) return PutVarint(out, v);
  const int bytes = (70 - std::countl_zero(v | 1)) / 7;
  std::uint64_t spread = 0;
  for (int k = 0; k < 8; ++k) spread |= (v << k) & (std::uint64_t{0x7F} << (8 * k));
  spread |= 0x8080808080808080U & ((std::uint64_t{1} << (8 * (bytes - 1))) - 1);
  std::memcpy(out, &spread, 8);
  return out + bytes;
}

inline std::size_t FieldBytes(std::uint8_t kind, std::uint64_t value, std::string_view text) {
  if (HasValue(kind)) return VarintBytes(value);
  if (kind == kText) return VarintBytes(text.size()) + text.size();
  return 0;
}

inline std::byte* PutField(std::byte* out, std::uint8_t kind, std::uint64_t value, std::string_view text) {
  if (HasValue(kind)) return PutVarint(out, value);
  if (kind == kText) {
    out = PutVarint(out, text.size());
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  return out;
}

inline const std::byte* SkipField(const std::byte* in, std::uint8_t kind) {
  if (HasValue(kind)) {
    while (std::to_integer<unsigned>(*in) >= 0x80) ++in;
    return in + 1;
  }
  if (kind == kText) {
    std::uint64_t n = 0;
    in = GetVarint(in, n);
    return in + n;
  }
  return in;
}

// The text of a field of `row`; numbers are written into `buffer`
// (kNumberBuffer bytes), texts are viewed where they lie.
std::string_view DecodeField(const std::byte* in, std::uint8_t kind, std::int32_t row, char* buffer);

// The kinds of a record's cells: from a shape key or spelled out. Columns
// past a key's sixteen are empty: only the empty row has a shape in a wider
// table.
struct TKinds {
  std::uint64_t key = 0;
  const std::byte* spelled = nullptr;
  std::uint8_t operator[](int column) const {
    if (spelled == nullptr) {
      return column < kMaxShapeColumns ? static_cast<std::uint8_t>((key >> (4 * column)) & 0xF) : std::uint8_t{kEmpty};
    }
    return static_cast<std::uint8_t>((std::to_integer<unsigned>(spelled[column / 2]) >> (4 * (column % 2))) & 0xF);
  }
};

inline std::size_t SpelledBytes(int columns) { return static_cast<std::size_t>(columns + 1) / 2; }

// The kinds spelled out after a record's first byte; `out` has
// SpelledBytes(columns) bytes.
inline void SpellKinds(std::byte* out, const std::uint8_t* kinds, int columns) {
  std::memset(out, 0, SpelledBytes(columns));
  for (int c = 0; c < columns; ++c) out[c / 2] |= static_cast<std::byte>(kinds[c] << (4 * (c % 2)));
}

// A record's kinds; returns where its fields begin.
inline const std::byte* KindsOf(const std::byte* record, const std::vector<std::uint64_t>& shapes, int columns,
                                TKinds& kinds) {
  const unsigned id = std::to_integer<unsigned>(*record) & ~unsigned{kMoved};
  if (id == kExplicit) {
    kinds = {0, record + 1};
    return record + 1 + SpelledBytes(columns);
  }
  kinds = {shapes[id], nullptr};
  return record + 1;
}

}  // namespace RowEncoding
