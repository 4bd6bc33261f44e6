// FormatDecimals: the text has the fixed or the general form, fits the
// buffer, and reads back (StrToFloat, same separator) to within half a unit
// of its last digit, give or take the reader's own roundings.
//
// Byte 0: the separator; byte 1: the number of decimals; bytes 2..9: the
// bits of the double.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/errors/Exceptions.h"
#include "fuzz_common.h"

namespace {

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllZeros(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

const char* g_text = "";

void CheckReadsBack(double x, std::string_view text, const TFormatSettings& fs, double halfUnit, long long digits,
                    long long scaleSteps) {
  const double back = StrToFloat(text, fs);
  const double scale = std::max(std::fabs(x), std::fabs(back));
  // Building m rounds once per digit beyond 2^53, scaling once per step, and
  // the digit string itself carries a rounding or two.
  const double slack = static_cast<double>(digits + scaleSteps + 4) * 0x1p-52 * scale;
  FUZZ_CHECK(std::fabs(back - x) <= halfUnit + slack, "%a written '%s' reads back as %a (half unit %g, slack %g)", x,
             g_text, back, halfUnit, slack);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const FuzzSeparator& sep = PickSeparator(data[0]);
  const TFormatSettings fs = SettingsFor(sep);
  const int decimals = data[1] < 128 ? 3 : (data[1] < 192 ? 2 : data[1] % 19);
  std::uint64_t bits = 0;
  std::memcpy(&bits, data + 2, std::min<std::size_t>(size - 2, 8));
  const double x = std::bit_cast<double>(bits);

  // Exactly the promised size, so that ASan sees any byte beyond it.
  const auto buf = std::make_unique<char[]>(kMaxNumberText);
  const std::size_t n = FormatDecimals(buf.get(), x, decimals, fs);
  FUZZ_CHECK(n <= kMaxNumberText, "%a wrote %zu bytes", x, n);
  const std::string text(buf.get(), n);
  g_text = text.c_str();

  if (decimals == 3) FUZZ_CHECK(FormatFloat("#.##0", x, fs) == text, "%a: FormatFloat differs", x);
  if (decimals == 2) FUZZ_CHECK(FormatFloat("#.#0", x, fs) == text, "%a: FormatFloat differs", x);

  if (std::isnan(x)) {
    FUZZ_CHECK(text == "NAN", "%a written '%s'", x, text.c_str());
    return 0;
  }
  if (std::isinf(x)) {
    FUZZ_CHECK(text == (x > 0 ? "INF" : "-INF"), "%a written '%s'", x, text.c_str());
    return 0;
  }

  std::string_view rest = text;
  const bool minus = rest.starts_with('-');
  if (minus) rest.remove_prefix(1);
  FUZZ_CHECK(!minus || std::signbit(x), "%a written '%s' with a minus", x, text.c_str());

  if (std::fabs(x) < 1e17) {
    // [-] [integer digits, no leading zero] separator, exactly `decimals` digits.
    const auto at = rest.find(sep.utf8);
    FUZZ_CHECK(at != std::string_view::npos, "%a written '%s': no separator", x, text.c_str());
    const std::string_view intPart = rest.substr(0, at);
    const std::string_view fracPart = rest.substr(at + sep.utf8.size());
    FUZZ_CHECK(AllDigits(intPart) && AllDigits(fracPart), "%a written '%s': not fixed form", x, text.c_str());
    FUZZ_CHECK(intPart.empty() || intPart[0] != '0', "%a written '%s': leading zero", x, text.c_str());
    FUZZ_CHECK(intPart.size() <= 17, "%a written '%s': too many integer digits", x, text.c_str());
    FUZZ_CHECK(fracPart.size() == static_cast<std::size_t>(decimals), "%a written '%s'", x, text.c_str());
    FUZZ_CHECK(!minus || !(intPart.empty() && AllZeros(fracPart)), "%a written '%s': signed zero", x, text.c_str());
    FUZZ_CHECK(minus || !std::signbit(x) || (intPart.empty() && AllZeros(fracPart)), "%a written '%s': sign lost", x,
               text.c_str());
    // At most 17 significant digits are kept; beyond them the places are zeros.
    const int intDigits = static_cast<int>(intPart.size());
    const double unit = std::pow(10.0, std::max(-decimals, intDigits - 17));
    CheckReadsBack(x, text, fs, unit / 2, intDigits + decimals, decimals);
    return 0;
  }

  // [-] first digit [separator more digits, the last not 0] E exponent.
  const auto e = rest.find('E');
  FUZZ_CHECK(e != std::string_view::npos, "%a written '%s': no exponent", x, text.c_str());
  const std::string_view mantissa = rest.substr(0, e);
  const std::string_view exponent = rest.substr(e + 1);
  FUZZ_CHECK(!exponent.empty() && AllDigits(exponent) && exponent[0] != '0', "%a written '%s'", x, text.c_str());
  const int exp10 = std::stoi(std::string(exponent));
  FUZZ_CHECK(exp10 >= 17 && exp10 <= 308, "%a written '%s'", x, text.c_str());
  FUZZ_CHECK(!mantissa.empty() && mantissa[0] >= '1' && mantissa[0] <= '9', "%a written '%s'", x, text.c_str());
  std::string_view more = mantissa.substr(1);
  if (!more.empty()) {
    FUZZ_CHECK(more.starts_with(sep.utf8), "%a written '%s'", x, text.c_str());
    more.remove_prefix(sep.utf8.size());
    FUZZ_CHECK(!more.empty() && AllDigits(more) && more.back() != '0' && more.size() <= 14, "%a written '%s'", x,
               text.c_str());
  }
  FUZZ_CHECK(minus == std::signbit(x), "%a written '%s': sign", x, text.c_str());
  const double halfUnit = std::pow(10.0, exp10 - 14) / 2;
  try {
    CheckReadsBack(x, text, fs, halfUnit, 1 + static_cast<long long>(more.size()),
                   exp10 - static_cast<long long>(more.size()));
  } catch (const EConvertError&) {
    // Fifteen digits can round the largest doubles up past the range.
    FUZZ_CHECK(std::fabs(x) > 1.797693134862315e308, "%a written '%s' does not read back", x, text.c_str());
  }
  return 0;
}
