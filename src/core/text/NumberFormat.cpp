#include "core/text/NumberText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text/BigInteger.h"
#include "core/text/Utf8Char.h"

namespace {

constexpr std::array<std::uint64_t, 20> kPow10 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t v = 1;
  for (auto& e : t) {
    e = v;
    v *= 10;
  }
  return t;
}();

// v / 10^e without a division instruction, for v < 2^60 (every digit string
// here is below 10^18) and 0 <= e <= 18: a multiplication by a rounded-up
// reciprocal and a shift (Granlund and Montgomery, "Division by invariant
// integers using multiplication"). A hardware division by a variable costs
// tens of cycles, and the number writer needs two of them per value.
struct Reciprocal {
  std::uint64_t multiplier;
  int shift;
};
constexpr int kDividendBits = 60;
constexpr std::array<Reciprocal, 19> kPow10Reciprocals = [] {
  std::array<Reciprocal, 19> t{};
  for (std::size_t e = 0; e < t.size(); ++e) {
    const unsigned __int128 d = kPow10[e];
    int l = 0;
    while ((static_cast<unsigned __int128>(1) << l) < d) ++l;
    const int shift = kDividendBits + l;
    t[e] = {static_cast<std::uint64_t>(((static_cast<unsigned __int128>(1) << shift) / d) + 1), shift};
  }
  return t;
}();

std::uint64_t DivPow10(std::uint64_t v, int e) {
  const Reciprocal& r = kPow10Reciprocals[static_cast<std::size_t>(e)];
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(v) * r.multiplier) >> r.shift);
}

// Every entry is exact: 10^22 is the largest power of ten a double holds.
constexpr double kPow10Double[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kSignBit = 0x8000'0000'0000'0000ULL;
constexpr std::uint64_t kExpMask = 0x7FF0'0000'0000'0000ULL;
constexpr std::uint64_t kFracMask = 0x000F'FFFF'FFFF'FFFFULL;
constexpr int kMaxDecimals = 18;

inline char* PutSeparator(char* out, const Utf8Char& sep) {
  if (sep.len == 1) {
    *out = sep.bytes[0];
  } else {
    std::memcpy(out, sep.bytes, sep.len);
  }
  return out + sep.len;
}

// ---------------------------------------------------------------------------
// Digits

// Writes v in decimal ending just before `end`; returns the first byte.
char* WriteDigitsBackwards(char* end, std::uint64_t v) {
  while (v >= 100) {
    const auto r = static_cast<unsigned>(v % 100);
    v /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * r, 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Writes exactly `width` digits of v (v < 10^width), zero-padded, at out.
template <typename Unsigned>
void WriteDigitsFixedIn(char* out, Unsigned v, int width) {
  char* p = out + width;
  while (p - out >= 2) {
    const auto r = static_cast<unsigned>(v % 100);
    v /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * r, 2);
  }
  if (p != out) *--p = static_cast<char>('0' + v % 10);
}

void WriteDigitsFixed(char* out, std::uint64_t v, int width) {
  // Most number texts have few digits, and dividing 32 bits by 100 is cheaper.
  if (v <= 0xFFFF'FFFFU) {
    WriteDigitsFixedIn(out, static_cast<std::uint32_t>(v), width);
  } else {
    WriteDigitsFixedIn(out, v, width);
  }
}

std::size_t AppendDigits(char* out, std::uint64_t v) {
  // Counted first, then written in place: no copy through a scratch buffer.
  int n = 1;
  while (n < 20 && v >= kPow10[static_cast<std::size_t>(n)]) ++n;
  WriteDigitsFixed(out, v, n);
  return static_cast<std::size_t>(n);
}

// ---------------------------------------------------------------------------
// The 18-digit string of a magnitude: |x| = 0.d1 d2 ... d18 x 10^k, p = d1..d18.
//
// p is |x| x 10^(18 - k) rounded once to double and then to an integer. For
// 0 <= 18 - k <= 22 that is one IEEE multiplication by an exact power of ten,
// for -22 <= 18 - k < 0 one IEEE division by one (both correctly rounded).
// Beyond that (magnitudes from about 1e40 up, and below about 1e-5, which
// only matter with more than three decimals) no double holds the power, so
// the exact product is formed with a small big integer and rounded once the
// same way. Every magnitude thus gets the same single rounding, and the
// general form of huge values keeps its 15 digits right.

constexpr std::uint32_t kPow5_13 = 1220703125;  // the largest power of five below 2^32

std::uint32_t Pow5(int n) {
  std::uint32_t v = 1;
  while (n-- > 0) v *= 5;
  return v;
}

// mant x 2^bexp x 10^n rounded to a 53-bit double, as an integer. The result
// lies between 10^16 and 2 x 10^18, so it is an integer and fits.
std::uint64_t ExactScaled(std::uint64_t mant, int bexp, int n) {
  BigUint big(mant);
  int shift = bexp + n;  // 10^n = 5^n x 2^n
  bool sticky = false;
  if (n > 0) {
    for (int i = n; i > 0; i -= 13) big.MulSmall(i >= 13 ? kPow5_13 : Pow5(i));
  } else if (n < 0) {
    // Divide only after scaling up, so that the quotient keeps its bits.
    if (shift > 0) {
      big.ShiftLeft(shift);
      shift = 0;
    }
    for (int i = -n; i > 0; i -= 13) sticky |= big.DivSmall(i >= 13 ? kPow5_13 : Pow5(i)) != 0;
  }
  if (shift > 0) {
    big.ShiftLeft(shift);
  } else if (shift < 0) {
    sticky |= big.ShiftRight(-shift);
  }
  std::uint64_t q = big.Low64();
  const int drop = static_cast<int>(std::bit_width(q)) - 53;
  if (drop > 0) {
    const std::uint64_t low = q & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    q >>= drop;
    if (low > half || (low == half && (sticky || (q & 1)))) ++q;
    q <<= drop;
  }
  return q;
}

struct DigitString {
  std::uint64_t p;  // exactly 18 digits with leading zeros, p < 10^18
  int k;
};

// |x| given by its bits (finite, not zero); kEstimate may be one short, and
// is then corrected here.
DigitString MakeDigitString(std::uint64_t absBits, int kEstimate) {
  const int n = 18 - kEstimate;
  double prod;
  if (n >= 0 && n <= 22) {
    prod = std::bit_cast<double>(absBits) * kPow10Double[n];
  } else if (n < 0 && n >= -22) {
    prod = std::bit_cast<double>(absBits) / kPow10Double[-n];
  } else {
    const int biased = static_cast<int>(absBits >> 52);
    const std::uint64_t frac = absBits & kFracMask;
    const std::uint64_t mant = biased ? frac | (std::uint64_t{1} << 52) : frac;
    const int bexp = (biased ? biased : 1) - 1075;
    prod = static_cast<double>(ExactScaled(mant, bexp, n));
  }
  // The product is at least 10^16 > 2^53, so it is already an integer and the
  // rounding to an integer changes nothing; the same holds for the quotient
  // by ten, which is at least 10^17.
  int k = kEstimate;
  if (prod >= 1e18) {
    prod /= 10.0;
    ++k;
  }
  return {static_cast<std::uint64_t>(prod), k};
}

int LeadingBitExponent(std::uint64_t absBits) {
  const int biased = static_cast<int>(absBits >> 52);
  if (biased) return biased - 1023;
  return static_cast<int>(std::bit_width(absBits & kFracMask)) - 1 - 1074;  // subnormal
}

// floor(e x 19728 / 65536) + 1; >> on a negative int is floor since C++20.
int DigitCountEstimate(int binExp) { return ((binExp * 19728) >> 16) + 1; }

std::size_t WriteText(char* out, const char* text, std::size_t n) {
  std::memcpy(out, text, n);
  return n;
}

std::size_t WriteZero(char* out, int decimals, const Utf8Char& sep) {
  std::memcpy(out, sep.bytes, sep.len);
  std::memset(out + sep.len, '0', static_cast<std::size_t>(decimals));
  return sep.len + static_cast<std::size_t>(decimals);
}

// The general form: at most 15 significant digits, "1,5E17".
std::size_t WriteGeneral(char* out, bool negative, DigitString ds, const Utf8Char& sep) {
  std::uint64_t r = ds.p / 1000;
  int k = ds.k;
  if ((ds.p / 100) % 10 >= 5) {
    ++r;
    if (r == kPow10[15]) {
      r = 1;
      ++k;
    }
  }
  while (r % 10 == 0) r /= 10;
  char digits[20];
  char* end = digits + sizeof digits;
  const char* first = WriteDigitsBackwards(end, r);
  char* o = out;
  if (negative) *o++ = '-';
  *o++ = *first++;
  if (first != end) {
    std::memcpy(o, sep.bytes, sep.len);
    o += sep.len;
    const auto rest = static_cast<std::size_t>(end - first);
    std::memcpy(o, first, rest);
    o += rest;
  }
  *o++ = 'E';
  o += AppendDigits(o, static_cast<std::uint64_t>(k - 1));
  return static_cast<std::size_t>(o - out);
}

// Digits of v >= 1: the bit length gives the count or one less.
int DigitCount(std::uint64_t v) {
  const int guess = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;  // 1233 / 4096 ~ log10(2)
  return guess + (v >= kPow10[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Digits of v >= 1 written at out; returns the end.
char* PutWholeDigits(char* out, std::uint64_t v) {
  char* const end = out + DigitCount(v);
  char* p = end;
  while (v >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(p - 2, kDigitPairs + 2 * v, 2);
  } else {
    p[-1] = static_cast<char>('0' + v);
  }
  return end;
}

template <int D>
constexpr std::uint64_t kUnitsPerOne = D == 3 ? 1000 : 100;

template <int D>
std::size_t WriteUnits(char* out, std::uint64_t units, bool negative, const Utf8Char& sep) {
  const std::uint64_t whole = units / kUnitsPerOne<D>;
  const auto frac = static_cast<unsigned>(units - whole * kUnitsPerOne<D>);
  char* o = out;
  if (negative) *o++ = '-';
  if (whole != 0) o = PutWholeDigits(o, whole);
  o = PutSeparator(o, sep);
  if constexpr (D == 3) {
    *o++ = static_cast<char>('0' + frac / 100);
    std::memcpy(o, kDigitPairs + 2 * (frac % 100), 2);
  } else {
    std::memcpy(o, kDigitPairs + 2 * frac, 2);
  }
  return static_cast<std::size_t>(o + 2 - out);
}

}  // namespace

std::size_t FormatUnits(char* out, std::uint64_t units, bool negative, int decimals, const TFormatSettings& fs) {
  const Utf8Char sep = EncodeUtf8(fs.DecimalSeparator);
  return decimals == 3 ? WriteUnits<3>(out, units, negative, sep) : WriteUnits<2>(out, units, negative, sep);
}

std::size_t FormatDecimals(char* out, double x, int decimals, const TFormatSettings& fs) {
  std::uint64_t units = 0;
  bool negative = false;
  if (RoundedUnits(x, decimals, units, negative)) return FormatUnits(out, units, negative, decimals, fs);
  return FormatDecimalsByDigitString(out, x, decimals, fs);
}

std::size_t FormatDecimalsByDigitString(char* out, double x, int decimals, const TFormatSettings& fs) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits & kSignBit) != 0;
  const std::uint64_t absBits = bits & ~kSignBit;
  if (absBits >= kExpMask) {
    if (absBits > kExpMask) return WriteText(out, "NAN", 3);
    return negative ? WriteText(out, "-INF", 4) : WriteText(out, "INF", 3);
  }
  // The buffer bound holds for up to 18 decimals.
  const int d = decimals < 0 ? 0 : (decimals > kMaxDecimals ? kMaxDecimals : decimals);
  const Utf8Char sep = EncodeUtf8(fs.DecimalSeparator);
  if (absBits == 0) return WriteZero(out, d, sep);

  const int kEstimate = DigitCountEstimate(LeadingBitExponent(absBits));
  // Step 2 can raise k by one at most; below this no digit is kept.
  if (kEstimate + 1 + d < 0) return WriteZero(out, d, sep);

  const DigitString ds = MakeDigitString(absBits, kEstimate);
  const int c = ds.k + d;
  if (c < 0) return WriteZero(out, d, sep);

  // Round to the first `keep` digits, ties away from zero on the digit string.
  const int keep = c < 17 ? c : 17;
  const std::uint64_t head = DivPow10(ds.p, 17 - keep);
  std::uint64_t r = head / 10;  // the kept digits; value = r x 10^(k - keep)
  int k = ds.k;
  if (head % 10 >= 5) {
    ++r;
    if (r == kPow10[static_cast<std::size_t>(keep)]) ++k;  // "1" one place up: same value
  } else if (r == 0) {
    return WriteZero(out, d, sep);
  }
  if (k >= 18) return WriteGeneral(out, negative, ds, sep);

  // keep <= k + d, so r has at most d fraction digits; the rest are zeros.
  const int fracDigits = keep - ds.k;
  const std::uint64_t intPart = DivPow10(r, fracDigits);
  const std::uint64_t frac =
      (r - intPart * kPow10[static_cast<std::size_t>(fracDigits)]) * kPow10[static_cast<std::size_t>(d - fracDigits)];

  char* o = out;
  if (negative) *o++ = '-';
  if (intPart != 0) o += AppendDigits(o, intPart);
  o = PutSeparator(o, sep);
  WriteDigitsFixed(o, frac, d);
  o += d;
  return static_cast<std::size_t>(o - out);
}

std::size_t FormatShare(char* out, double x, const TFormatSettings& fs) {
  if (!std::isfinite(x) || x == 0.0) return FormatDecimals(out, x, 4, fs);
  const int decimals = 3 - static_cast<int>(std::floor(std::log10(std::fabs(x))));
  if (decimals <= kMaxShareDecimals) return FormatDecimals(out, x, std::max(decimals, 4), fs);
  // "5.500e-24": to_chars rounds the exact binary value correctly.
  char digits[kMaxNumberText];
  const char* const end = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::scientific, 3).ptr;
  const Utf8Char sep = EncodeUtf8(fs.DecimalSeparator);
  char* o = out;
  for (const char* p = digits; p != end; ++p) {
    if (*p == '.') {
      o = PutSeparator(o, sep);
    } else {
      *o++ = *p == 'e' ? 'E' : *p;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::string FormatFloat(std::string_view pattern, double x, const TFormatSettings& fs) {
  // "#.##0" and "#.#0": the decimals are the placeholders after the point.
  const auto point = pattern.find('.');
  const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - point - 1);
  char buf[kMaxNumberText];
  return std::string(buf, FormatDecimals(buf, x, decimals, fs));
}

std::size_t FormatDigits(char* out, std::uint64_t n) { return AppendDigits(out, n); }

char* FormatDigitsBackwards(char* end, std::uint64_t n) { return WriteDigitsBackwards(end, n); }

std::size_t FormatInt(char* out, std::int32_t n) {
  char* o = out;
  auto magnitude = static_cast<std::uint32_t>(n);
  if (n < 0) {
    *o++ = '-';
    magnitude = 0U - magnitude;
  }
  return static_cast<std::size_t>(o - out) + AppendDigits(o, magnitude);
}

std::string IntToStr(std::int32_t n) {
  char buf[11];
  return std::string(buf, FormatInt(buf, n));
}

std::string ShortestText(double x, const TFormatSettings& fs) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  std::string text;
  const Utf8Char sep = EncodeUtf8(fs.DecimalSeparator);
  for (const char* p = buffer; p != end; ++p) {
    if (*p == '.') {
      text.append(sep.bytes, sep.len);
    } else {
      text.push_back(*p);
    }
  }
  return text;
}
