// StrToFloat against an independent matcher of the decimal grammar and an
// independent evaluation of the digit-by-digit value.
//
// First byte: the separator; the rest: the text.

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/errors/Exceptions.h"
#include "fuzz_common.h"

namespace {

struct Decimal {
  bool negative = false;
  std::string_view intDigits, fracDigits;
  bool expNegative = false;
  std::string_view expDigits;
};

std::size_t DigitRun(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  return end;
}

// Trims the spaces first, then walks the body once.
std::optional<Decimal> Match(std::string_view text, std::string_view sep) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;  // empty or spaces only
  const std::string_view body = text.substr(first, text.find_last_not_of(' ') + 1 - first);
  if (body == "+" || body == "-") return std::nullopt;
  Decimal d;
  std::size_t pos = 0;
  if (body[pos] == '+' || body[pos] == '-') d.negative = body[pos++] == '-';
  std::size_t end = DigitRun(body, pos);
  d.intDigits = body.substr(pos, end - pos);
  pos = end;
  if (body.substr(pos).starts_with(sep)) {
    pos += sep.size();
    end = DigitRun(body, pos);
    d.fracDigits = body.substr(pos, end - pos);
    pos = end;
  }
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) d.expNegative = body[pos++] == '-';
    end = DigitRun(body, pos);
    d.expDigits = body.substr(pos, end - pos);
    pos = end;
  }
  if (pos != body.size()) return std::nullopt;
  return d;
}

// The magnitude before the sign; infinity when it overflows.
double Evaluate(const Decimal& d) {
  double m = 0.0;
  for (char c : d.intDigits) m = m * 10.0 + (c - '0');
  for (char c : d.fracDigits) m = m * 10.0 + (c - '0');
  long long e = 0;
  for (char c : d.expDigits) e = std::min(e * 10 + (c - '0'), 10'000'000LL);
  if (!d.expNegative && e > 1024) e = 1024;
  const long long t = (d.expNegative ? -e : e) - static_cast<long long>(d.fracDigits.size());
  // 4000 steps take any finite double to zero (or infinity) and leave both there.
  const long long steps = std::min(t < 0 ? -t : t, 4000LL);
  for (long long i = 0; i < steps; ++i) m = t > 0 ? m * 10.0 : m / 10.0;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const FuzzSeparator& sep = PickSeparator(data[0]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string message = "'" + text + "' is not a valid floating point value";

  const std::optional<Decimal> d = Match(text, sep.utf8);
  std::optional<double> expected;
  if (d) {
    const double magnitude = Evaluate(*d);
    if (!std::isinf(magnitude)) expected = d->negative ? -magnitude : magnitude;
  }

  try {
    const double got = StrToFloat(text, SettingsFor(sep));
    FUZZ_CHECK(d.has_value(), "'%s' accepted (%a) against the grammar", Escaped(text).c_str(), got);
    FUZZ_CHECK(expected.has_value(), "'%s' overflows but was accepted as %a", Escaped(text).c_str(), got);
    FUZZ_CHECK(std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(*expected),
               "'%s' sep %s: got %a, expected %a", Escaped(text).c_str(), Escaped(sep.utf8).c_str(), got, *expected);
  } catch (const EConvertError& e) {
    // Refused: outside the grammar, or an overflow. what() stops at a NUL, as
    // does the C string of the expected message.
    FUZZ_CHECK(!expected.has_value(), "'%s' sep %s refused, expected %a", Escaped(text).c_str(),
               Escaped(sep.utf8).c_str(), *expected);
    FUZZ_CHECK(std::strcmp(e.what(), message.c_str()) == 0, "message '%s' for '%s'", Escaped(e.what()).c_str(),
               Escaped(text).c_str());
  }
  return 0;
}
