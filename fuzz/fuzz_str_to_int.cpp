// StrToInt against a reference reader that works in 64-bit arithmetic.

#include <cstring>
#include <optional>

#include "core/errors/Exceptions.h"
#include "fuzz_common.h"

namespace {

// Yields nullopt for text that must be refused. Spaces are skipped only in front, so "7 " fails at
// the digit loop, and the sign comes before the base prefix, as in "-$10" for -16.
std::optional<std::int32_t> Reference(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::string_view rest = s.substr(i);

  int base = 10;
  if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    rest.remove_prefix(2);
  } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    base = 16;
    rest.remove_prefix(1);
  }
  // A bare sign or prefix such as "-" or "0x" ends here, as does empty text.
  if (rest.empty()) return std::nullopt;

  long long v = 0;
  int significant = 0;
  for (char c : rest) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // Leading zeros do not count, so "0000000000007" is still 7.
    if (v != 0 || digit != 0) ++significant;
    // Returning before the multiplication keeps v below 10^11, so it cannot overflow however long
    // the text is.
    if (significant > (base == 16 ? 8 : 11)) return std::nullopt;  // 11 decimal digits exceed int32 anyway
    v = v * base + digit;
  }
  if (base == 16) {
    const long long value = negative ? -v : v;
    // Hex wraps modulo 2^32 instead of being range checked: "$FFFFFFFF" gives -1 and "-$FFFFFFFF"
    // gives 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  const long long value = negative ? -v : v;
  // Compared after the sign is applied, so "-2147483648" passes while "2147483648" is refused.
  if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  try {
    const std::int32_t got = StrToInt(text);
    FUZZ_CHECK(expected.has_value(), "'%s' accepted as %d", Escaped(text).c_str(), got);
    FUZZ_CHECK(got == *expected, "'%s' read as %d, expected %d", Escaped(text).c_str(), got, *expected);
  } catch (const EConvertError& e) {
    // The macro evaluates its message arguments only on failure, so *expected is read only when it
    // holds a value.
    FUZZ_CHECK(!expected.has_value(), "'%s' refused, expected %d", Escaped(text).c_str(), *expected);
    const std::string message = "'" + text + "' is not a valid integer value";
    FUZZ_CHECK(std::strcmp(e.what(), message.c_str()) == 0, "message '%s' for '%s'", Escaped(e.what()).c_str(),
               Escaped(text).c_str());
  }
  return 0;
}
