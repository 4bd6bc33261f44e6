#include "core/rowstore/RowEncoding.h"

#include "core/text/NumberText.h"

namespace RowEncoding {

namespace {

// Integer digits that always fit 64 bits: 19; with three decimals, 16.
constexpr std::size_t kMaxIntegerDigits = 19;
constexpr std::size_t kMaxDecimalDigits = 16;

// The value of decimal digits, or false when one is not a digit. A plain
// loop without early exits: it beat word-at-a-time parsing here, whose
// branches on the length cost more than the digits.
bool ParseDigits(const char* p, std::size_t n, std::uint64_t& value) {
  std::uint64_t v = 0;
  bool bad = false;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
    bad |= d > 9;
    v = v * 10 + d;
  }
  value = v;
  return !bad;
}

}  // namespace

std::uint8_t Classify(std::string_view text, std::int32_t row, std::uint64_t& value) {
  const std::size_t n = text.size();
  if (n == 0) return kEmpty;
  const char* s = text.data();
  const bool negative = s[0] == '-';
  const std::size_t start = negative ? 1 : 0;
  // "#.##0": digits (none for values below 1, never a leading zero), the
  // separator, three decimals. The common case, tried first.
  if (n >= start + 4 && (s[n - 4] == ',' || s[n - 4] == '.')) {
    const std::size_t digits = n - 4 - start;
    const auto decimal = [s, n](std::size_t back) { return static_cast<unsigned char>(s[n - back]) - unsigned{'0'}; };
    const unsigned d1 = decimal(3);
    const unsigned d2 = decimal(2);
    const unsigned d3 = decimal(1);
    std::uint64_t whole = 0;
    if (digits > kMaxDecimalDigits || (digits > 0 && s[start] == '0') || !ParseDigits(s + start, digits, whole) ||
        d1 > 9 || d2 > 9 || d3 > 9) {
      return kText;
    }
    value = whole * 1000 + d1 * 100 + d2 * 10 + d3;
    if (s[n - 4] == ',') return negative ? kNegativeComma : kComma;
    return negative ? kNegativePoint : kPoint;
  }
  if (n - start == 3) {
    if (std::memcmp(s + start, "INF", 3) == 0) return negative ? kNegativeInf : kInf;
    if (!negative && std::memcmp(s, "NAN", 3) == 0) return kNan;
  }
  // Plain integers; "007" and "-" are other texts.
  const std::size_t digits = n - start;
  if (digits == 0 || digits > kMaxIntegerDigits || (s[start] == '0' && digits > 1)) return kText;
  if (!ParseDigits(s + start, digits, value)) return kText;
  if (negative) return kNegativeInteger;
  return value == static_cast<std::uint64_t>(row) ? kRowNumber : kInteger;
}

std::string_view DecodeField(const std::byte* in, std::uint8_t kind, std::int32_t row, char* buffer) {
  char* const end = buffer + kNumberBuffer;
  switch (kind) {
    case kRowNumber: {
      const char* begin = FormatDigitsBackwards(end, static_cast<std::uint64_t>(row));
      return {begin, static_cast<std::size_t>(end - begin)};
    }
    case kEmpty:
      return {};
    case kInf:
      return "INF";
    case kNegativeInf:
      return "-INF";
    case kNan:
      return "NAN";
    case kText: {
      std::uint64_t n = 0;
      in = GetVarint(in, n);
      return {reinterpret_cast<const char*>(in), static_cast<std::size_t>(n)};
    }
    default:
      break;
  }
  std::uint64_t v = 0;
  GetVarint(in, v);
  char* begin = end;
  if (kind == kInteger || kind == kNegativeInteger) {
    begin = FormatDigitsBackwards(end, v);
  } else {
    const auto thousandths = static_cast<unsigned>(v % 1000);
    *--begin = static_cast<char>('0' + thousandths % 10);
    *--begin = static_cast<char>('0' + thousandths / 10 % 10);
    *--begin = static_cast<char>('0' + thousandths / 100);
    *--begin = kind == kComma || kind == kNegativeComma ? ',' : '.';
    if (v >= 1000) begin = FormatDigitsBackwards(begin, v / 1000);
  }
  if (kind == kNegativeInteger || kind == kNegativeComma || kind == kNegativePoint) *--begin = '-';
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace RowEncoding
