#include "core/text/NumberText.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/errors/Exceptions.h"
#include "core/text/Utf8Char.h"

namespace {

// "'<text>' is not a valid <kind> value", the text exactly as typed.
[[noreturn]] void Refuse(std::string_view text, std::string_view kind) {
  std::string msg;
  msg.reserve(text.size() + kind.size() + 24);
  msg += '\'';
  msg += text;
  msg += "' is not a valid ";
  msg += kind;
  msg += " value";
  throw EConvertError(msg);
}

[[noreturn]] void RefuseFloat(std::string_view text) { Refuse(text, "floating point"); }
[[noreturn]] void RefuseInt(std::string_view text) { Refuse(text, "integer"); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

double StrToFloat(std::string_view text, const TFormatSettings& fs) {
  const Utf8Char sep = EncodeUtf8(fs.DecimalSeparator);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t bodyStart = i;

  double m = 0.0;
  while (i < n && IsDigit(text[i])) m = m * 10.0 + (text[i++] - '0');
  std::int64_t fracDigits = 0;
  if (n - i >= sep.len && std::memcmp(text.data() + i, sep.bytes, sep.len) == 0) {
    i += sep.len;
    for (; i < n && IsDigit(text[i]); ++i, ++fracDigits) m = m * 10.0 + (text[i] - '0');
  }
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    // Saturated well past the point where the scaling below settles.
    std::int64_t magnitude = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
      magnitude = magnitude * 10 + (text[i] - '0');
      if (magnitude > 1'000'000'000) magnitude = 1'000'000'000;
    }
    exponent = expNegative ? -magnitude : (magnitude > 1024 ? 1024 : magnitude);
  }
  const std::size_t bodyEnd = i;
  while (i < n && text[i] == ' ') ++i;
  if (i != n || bodyStart == bodyEnd) RefuseFloat(text);  // also: empty, spaces, a lone sign

  // One IEEE operation per power of ten. Zero and infinity are fixed points
  // of both, so stopping there gives the same result as running on.
  const std::int64_t t = exponent - fracDigits;
  if (t > 0) {
    for (std::int64_t j = 0; j < t && m != 0.0 && !std::isinf(m); ++j) m *= 10.0;
  } else {
    for (std::int64_t j = 0; j < -t && m != 0.0 && !std::isinf(m); ++j) m /= 10.0;
  }
  if (std::isinf(m)) RefuseFloat(text);
  return negative ? -m : m;
}

namespace {

// "$", "x", "X", "0x" or "0X" at `i`, skipped.
bool SkipHexPrefix(std::string_view text, std::size_t& i) {
  const std::size_t n = text.size();
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    ++i;
    return true;
  }
  if (n - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    return true;
  }
  return false;
}

// The hexadecimal digits from `i` to the end of `text`, at least one, and at
// most `maxSignificant` after leading zeros; anything else is refused.
std::uint64_t HexDigits(std::string_view text, std::size_t i, int maxSignificant) {
  const std::size_t n = text.size();
  const std::size_t start = i;
  while (i < n && text[i] == '0') ++i;
  std::uint64_t v = 0;
  int significant = 0;
  for (int h; i < n && (h = HexValue(text[i])) >= 0; ++i) {
    if (++significant > maxSignificant) RefuseInt(text);
    v = v << 4 | static_cast<std::uint64_t>(h);
  }
  if (i == start || i != n) RefuseInt(text);
  return v;
}

}  // namespace

// A sign before a hexadecimal number negates its 32-bit two's-complement
// value, wrapping: "-$10" is -16, "-$FFFFFFFF" is 1, "-$80000000" is
// -2147483648.
std::int32_t StrToInt(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  const bool hex = SkipHexPrefix(text, i);

  if (hex) {
    const auto v = static_cast<std::uint32_t>(HexDigits(text, i, 8));
    return static_cast<std::int32_t>(negative ? 0U - v : v);
  }

  const std::size_t start = i;
  std::uint64_t v = 0;
  for (; i < n && IsDigit(text[i]); ++i) {
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (v > 0x1'0000'0000ULL) v = 0x1'0000'0000ULL;  // saturated: out of range either way
  }
  if (i == start || i != n) RefuseInt(text);
  if (v > (negative ? 0x8000'0000ULL : 0x7FFF'FFFFULL)) RefuseInt(text);
  return static_cast<std::int32_t>(negative ? 0U - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v));
}

std::uint64_t StrToUInt64(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  if (i < n && text[i] == '+') ++i;

  const bool hex = SkipHexPrefix(text, i);

  if (hex) return HexDigits(text, i, 16);
  const std::size_t start = i;
  std::uint64_t v = 0;
  for (; i < n && IsDigit(text[i]); ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) RefuseInt(text);
    v = v * 10 + digit;
  }
  if (i == start || i != n) RefuseInt(text);
  return v;
}
