#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Number text: how numbers are written into the window and read from it.
// All texts are UTF-8. Only the decimal separator is configurable; no
// thousands separator is ever written or accepted.

struct TFormatSettings {
  char32_t DecimalSeparator = U'.';

  // The separator of the user's locale: the first character of its decimal
  // point, or '.' when that cannot be read or is longer than one character.
  // Adopts the user's locale for the process (setlocale LC_ALL "").
  static TFormatSettings FromUserLocale();
};

// The program-wide settings, taken once at start-up.
extern TFormatSettings FormatSettings;

// Longest text FormatDecimals can write, in bytes.
inline constexpr std::size_t kMaxNumberText = 40;

// Writes x with `decimals` decimals (3 for the pattern "#.##0", 2 for
// "#.#0"): no digit before the separator below 1, "INF", "-INF", "NAN",
// and the general form "1,5E17" from 1E17 up. Rounding works on the
// 18-digit decimal string of x, ties away from zero, so 1.005 gives "1,005"
// with three decimals and "1,00" with two. Writes at most kMaxNumberText
// bytes to out (no terminator) and returns how many.
std::size_t FormatDecimals(char* out, double x, int decimals, const TFormatSettings& fs);

// A share (a probability, or ρ) with four significant digits at any size:
// FormatDecimals with as many decimals as that takes, at least four and at
// most kMaxShareDecimals, so that 0.5 gives ",5000", 0.0012 ",001200" and
// 1 "1,0000"; below 1E-14, where four digits would need more decimals, the
// exponent form "5,500E-24" (which StrToFloat reads back). NaN and the
// infinities as FormatDecimals writes them.
inline constexpr int kMaxShareDecimals = 17;
std::size_t FormatShare(char* out, double x, const TFormatSettings& fs);

// The same, always by the 18-digit string: FormatDecimals takes a shortcut
// for most values, and tests hold the two against each other.
std::size_t FormatDecimalsByDigitString(char* out, double x, int decimals, const TFormatSettings& fs);

// The shortcut's first half: x with `decimals` (2 or 3) decimals as a whole
// number of the last decimal's units and a sign, "-1,250" being 1250 units
// and negative. False where only the 18-digit string can tell (next to a
// half; below 1 or above 2^52 units; INF, NAN; other decimal counts): then
// only FormatDecimals gives the text.
// Inline: a run calls it for five values a vehicle.
//
// |x| = mant / 2^shift, so |x| x 10^d = mant x 10^d / 2^shift, whose integer
// part and remainder are exact in 64 bits, from the double's bits alone.
// The digit-string rule rounds a value within 2^-52 of it, relatively, so
// both round alike unless the remainder lies that close to one half.
inline bool RoundedUnits(double x, int decimals, std::uint64_t& units, bool& negative) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  negative = (bits >> 63) != 0;
  if (decimals != 3 && decimals != 2) return false;
  const int shift = 1075 - static_cast<int>((bits >> 52) & 0x7FF);
  // From 11 on, the product stays below 2^63 x 2^-11 units; up to 62 the
  // integer part can be at least 1.
  if (shift < 11 || shift > 62) return false;
  const std::uint64_t mant = (bits & 0x000F'FFFF'FFFF'FFFFU) | (std::uint64_t{1} << 52);
  const std::uint64_t scaled = mant * (decimals == 3 ? 1000U : 100U);
  std::uint64_t r = scaled >> shift;
  if (r == 0) return false;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  // 2^-52 of the value in units of 2^-shift, four times over.
  const std::uint64_t margin = (scaled >> 50) + 1;
  if (rest > half + margin) {
    ++r;
  } else if (rest + margin >= half) {
    return false;
  }
  units = r;
  return true;
}

// Its second half: the text of such units with `decimals` (2 or 3)
// decimals: the sign, the whole part (none when 0), the separator, the
// decimals. At most kMaxNumberText bytes.
std::size_t FormatUnits(char* out, std::uint64_t units, bool negative, int decimals, const TFormatSettings& fs);

// The same with a pattern, "#.##0" or "#.#0".
std::string FormatFloat(std::string_view pattern, double x, const TFormatSettings& fs);

// The shortest text that reads back as x (std::to_chars), with fs's
// separator: 0.1 gives "0,1", 1e-07 "1e-07". For files and targets that are
// read again, not for display.
std::string ShortestText(double x, const TFormatSettings& fs);

// Decimal digits of n. Writes at most 20 bytes.
std::size_t FormatDigits(char* out, std::uint64_t n);
// The same, ending just before `end`, for a text built from its end;
// returns where the digits start.
char* FormatDigitsBackwards(char* end, std::uint64_t n);

// Decimal digits of n, with "-" when negative. Writes at most 11 bytes.
std::size_t FormatInt(char* out, std::int32_t n);
std::string IntToStr(std::int32_t n);

// Reads a decimal input: [spaces][sign][digits][sep digits][(E|e)[sign]digits][spaces].
// Throws EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& fs);

// Reads an integer: [spaces][sign](digits | ($|x|X|0x|0X)hexdigits), nothing after.
// Throws EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Reads a 64-bit seed: [spaces][+](digits | ($|x|X|0x|0X)hexdigits), nothing
// after; 0 .. 18446744073709551615, at most 16 significant hexadecimal digits.
// Throws EConvertError "'<text>' is not a valid integer value".
std::uint64_t StrToUInt64(std::string_view text);
