/*
 * Checks the conversions between numbers and text in both directions, with a chosen decimal
 * separator. The writing tests mostly go through Write, which copies the formatted bytes out of a
 * local buffer, and compare them with a table on disk, with literal cases or with the slower
 * digit-string routine. The reading tests compare exact values on success and the full error
 * message on refusal. The locale tests change LC_ALL and the C locale of the whole process, so
 * their fixture has to undo both before another test runs.
 */
#include "core/text/NumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors/Exceptions.h"
#include "generated_locales.h"

namespace {

// Only the separator is set and the rest stays at its default, so settings made here differ from
// each other in that character alone.
TFormatSettings Sep(char32_t c) {
  TFormatSettings fs;
  fs.DecimalSeparator = c;
  return fs;
}

const TFormatSettings kComma = Sep(U',');
const TFormatSettings kPoint = Sep(U'.');
// ARABIC DECIMAL SEPARATOR, two bytes in UTF-8.
const TFormatSettings kArabic = Sep(U'\u066B');
// The same character as in kArabic: 0x66B splits into the bits 11001 and 101011, which UTF-8
// carries as D9 and AB.
const std::string kArabicUtf8 = "\xD9\xAB";

// The returned length marks the end of the text. The buffer is copied by count, never as a
// NUL-terminated string.
std::string Write(double x, int decimals, const TFormatSettings& fs) {
  char buf[kMaxNumberText];
  const std::size_t n = FormatDecimals(buf, x, decimals, fs);
  EXPECT_LE(n, kMaxNumberText);
  return std::string(buf, n);
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // Stepping over the inserted text keeps it from being searched again. Without that, replacing a
  // comma with a comma would loop for ever. The text to find must not be empty, since it would
  // then match at every position.
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

// Comparing bits tells -0.0 from 0.0, which the == operator treats as equal.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A failure message needs the exact value: two neighbouring doubles can look the same in short
// decimal form, but differ in the hexadecimal form and in the raw bits.
std::string Hex(double x) {
  std::ostringstream s;
  s << std::hexfloat << x << " (0x" << std::hex << Bits(x) << ")";
  return s.str();
}

// ---------------------------------------------------------------------------
// Writing: the reference table

struct WriteRow {
  // Position in the table file, shown in the trace of a failing row.
  int line;
  std::string value;
  double x;
  // Expected text with three decimals, with a comma as separator whatever separator is being
  // tested.
  std::string three;
  std::string two;
};

// The environment variable wins. Otherwise the data is looked for beside this source file at the
// path it was compiled from, so that tree must still be there when the test runs.
std::filesystem::path DataDir() {
  if (const char* dir = std::getenv("CODALBA_TEST_DATA")) return dir;
  return std::filesystem::path(__FILE__).parent_path() / "data";
}

double ParseValue(const std::string& v) {
  // The 0x form gives the bits of the double, not a hexadecimal number: 0x3FF0000000000000 is 1.0.
  // It lets a row name a value without any decimal rounding.
  if (v.rfind("0x", 0) == 0) return std::bit_cast<double>(std::stoull(v.substr(2), nullptr, 16));
  double x = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  // from_chars stops at the first character it cannot use, so the end is checked too. Otherwise
  // 1,5 would pass as 1.
  if (ec != std::errc() || end != v.data() + v.size()) throw std::runtime_error("bad value " + v);
  return x;
}

std::vector<WriteRow> LoadRows() {
  const auto path = DataDir() / "number_text_cases.tsv";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::vector<WriteRow> rows;
  std::string line;
  bool header = true;
  // n counts comments and blank lines as well, so that it matches the line an editor shows.
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    // The first line that is neither blank nor a comment holds the column titles and is dropped
    // without being looked at.
    if (header) {
      header = false;
      continue;
    }
    std::istringstream f(line);
    // A row with too few columns leaves the later texts empty, because getline does not touch the
    // string once the stream has ended.
    WriteRow r{n, {}, 0, {}, {}};
    std::getline(f, r.value, '\t');
    std::getline(f, r.three, '\t');
    std::getline(f, r.two, '\t');
    r.x = ParseValue(r.value);
    rows.push_back(r);
  }
  return rows;
}

TEST(NumberTextWrite, ReferenceTableWithEachSeparator) {
  const auto rows = LoadRows();
  // With no rows the loop below would check nothing and the test would pass.
  ASSERT_FALSE(rows.empty());
  struct SepCase {
    const TFormatSettings* fs;
    std::string utf8;
  };
  const SepCase seps[] = {{&kComma, ","}, {&kPoint, "."}, {&kArabic, kArabicUtf8}};
  for (const auto& r : rows) {
    for (const auto& s : seps) {
      SCOPED_TRACE("line " + std::to_string(r.line) + ": " + r.value + " = " + Hex(r.x) + ", separator " + s.utf8);
      // The table holds commas, so the expected text is rewritten for each separator. The patterns
      // of FormatFloat keep their point in every case, as it only marks the place of the
      // separator.
      const std::string three = ReplaceAll(r.three, ",", s.utf8);
      const std::string two = ReplaceAll(r.two, ",", s.utf8);
      EXPECT_EQ(Write(r.x, 3, *s.fs), three);
      EXPECT_EQ(Write(r.x, 2, *s.fs), two);
      EXPECT_EQ(FormatFloat("#.##0", r.x, *s.fs), three);
      EXPECT_EQ(FormatFloat("#.#0", r.x, *s.fs), two);
    }
  }
}

// Other decimal counts follow the same rule; beyond three decimals tiny
// magnitudes need powers of ten that no double holds.
TEST(NumberTextWrite, OtherDecimalCounts) {
  struct Case {
    double x;
    int decimals;
    const char* text;
  };
  // A half in the last decimal place goes up: 2.5e-12 with twelve decimals gives 3 units, where
  // half-to-even would give 2. A whole part of zero is not written but the separator is, so 0.4
  // without decimals is a lone comma. The long rows pin the digits produced rather than the exact
  // value: 99999999999999984 is expected to end in 987, and 1/3 has 17 digits followed by a zero.
  const Case cases[] = {
      {123.456, 0, "123,"},
      {0.4, 0, ","},
      {0.5, 0, "1,"},
      {0.05, 1, ",1"},
      {123.456, 1, "123,5"},
      {1e-5, 6, ",000010"},
      {1.2345e-7, 9, ",000000123"},
      {5e-19, 18, ",000000000000000001"},
      {4.9e-19, 18, ",000000000000000000"},
      {1.5e-18, 18, ",000000000000000002"},
      {2.5e-12, 12, ",000000000003"},
      {1.0 / 3.0, 18, ",333333333333333310"},
      {-99999999999999984.0, 18, "-99999999999999987,000000000000000000"},
      // Out-of-range counts are clamped to 0 .. 18.
      {1.5, -1, "2,"},
      {1.5, 40, "1,500000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.x) + " with " + std::to_string(c.decimals) + " decimals");
    EXPECT_EQ(Write(c.x, c.decimals, kComma), c.text);
  }
}

// Shares keep four significant digits at any size: fixed decimals down to
// 1E-14, the exponent form below, read back by StrToFloat.
TEST(NumberTextWrite, SharesWithFourSignificantDigits) {
  struct Case {
    double x;
    const char* point;
    const char* comma;
  };
  // The number of decimals grows as the value shrinks: 0.00012345 needs seven to show 1235, and
  // 1.23456e-14 needs seventeen. The last row is different, as a huge value keeps all its 14
  // digits instead of four.
  const Case cases[] = {
      {0.5, ".5000", ",5000"},
      {1.0, "1.0000", "1,0000"},
      {0.0, ".0000", ",0000"},
      {1e-3, ".001000", ",001000"},
      {0.00012345, ".0001235", ",0001235"},  // not ".0001"
      {1e-8, ".00000001000", ",00000001000"},
      {1.23456e-14, ".00000000000001235", ",00000000000001235"},
      {9.87654e-15, "9.877E-15", "9,877E-15"},
      {5.5e-24, "5.500E-24", "5,500E-24"},
      {1e-24, "1.000E-24", "1,000E-24"},
      {4.9e-324, "4.941E-324", "4,941E-324"},
      {-2.399e-5, "-.00002399", "-,00002399"},
      {3.3873998878542e306, "3.3873998878542E306", "3,3873998878542E306"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.x));
    char buf[kMaxNumberText];
    // The call that fills buf is an argument of the string constructor, so it has finished before
    // the constructor reads the buffer.
    EXPECT_EQ(std::string(buf, FormatShare(buf, c.x, TFormatSettings{})), c.point);
    const std::string comma(buf, FormatShare(buf, c.x, kComma));
    EXPECT_EQ(comma, c.comma);
    // Rounding to four digits moves a value by at most 0.0005 on a leading part of at least 1,
    // hence the relative 5e-4. Zero is left out because it would be the divisor.
    if (c.x != 0.0 && std::fabs(c.x) < 1e-14) {
      EXPECT_NEAR(StrToFloat(comma, kComma) / c.x, 1.0, 5e-4);
    }
  }
}

TEST(NumberTextWrite, LongestTextFitsAndNothingIsWrittenBeyondIt) {
  // Four bytes is the longest a character gets in UTF-8. With a sign, 17 digits and 18 decimals
  // the text takes 1 + 17 + 4 + 18 = 40 bytes, which must be exactly kMaxNumberText.
  const TFormatSettings fourBytes = Sep(U'\U0001F600');
  // The eight bytes past the limit are a guard area. Any of them that is no longer '#' shows a
  // write beyond the text, even a single terminating NUL.
  char buf[kMaxNumberText + 8];
  std::memset(buf, '#', sizeof buf);
  const std::size_t n = FormatDecimals(buf, -99999999999999984.0, 18, fourBytes);
  EXPECT_EQ(n, kMaxNumberText);
  EXPECT_EQ(std::string(buf, n), "-99999999999999987\xF0\x9F\x98\x80" + std::string(18, '0'));
  for (std::size_t i = n; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << "byte " << i;
}

TEST(NumberTextWrite, UnencodableSeparatorBecomesReplacementCharacter) {
  // 0xD800 is a surrogate and 0x110000 lies past the last code point, so neither has a UTF-8 form.
  // The literal is cut before 50 because those digits would otherwise be read as part of the \xBD
  // escape.
  EXPECT_EQ(Write(1.5, 2, Sep(char32_t{0xD800})),
            "1\xEF\xBF\xBD"
            "50");
  EXPECT_EQ(Write(1.5, 2, Sep(char32_t{0x110000})),
            "1\xEF\xBF\xBD"
            "50");
}

TEST(NumberTextWrite, Integers) {
  // The lowest value is spelled as a subtraction because 2147483648 does not fit an int, so
  // negating that literal would give a wider type.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {1000, "1000"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& [n, text] : cases) {
    EXPECT_EQ(IntToStr(n), text);
    // Eleven bytes are just enough for -2147483648, with no room for a terminator.
    char buf[11];
    EXPECT_EQ(std::string(buf, FormatInt(buf, n)), text);
  }
}

// What is written reads back to within half a unit of the last decimal.
TEST(NumberTextWrite, ReadsBackWithinHalfAUnit) {
  // A fixed seed makes every run use the same values, so a failure can be repeated.
  std::uint64_t s = 12345;
  for (int i = 0; i < 20000; ++i) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift leaves 53 bits, and dividing by 2^53 gives a fraction from 0 up to but not
    // including 1, so x runs from -100 to 4900.
    const double x = static_cast<double>(s >> 11) / 9007199254740992.0 * 5000.0 - 100.0;
    const std::string text = Write(x, 3, kComma);
    const double back = StrToFloat(text, kComma);
    // 0.0005 is half a unit of the third decimal. The extra 1e-11 leaves room for the rounding of
    // the reading itself and of the subtraction.
    ASSERT_LE(std::abs(back - x), 0.0005 + 1e-11) << Hex(x) << " -> " << text;
  }
}

// ---------------------------------------------------------------------------
// Reading a decimal input

struct FloatCase {
  // Only a pointer is kept, so a text built at run time must outlive the call that uses the case.
  const char* text;
  double value;
};

// A text that is refused ends this helper at once, leaving the rest of its list unchecked, while a
// wrong value only records a failure and goes on.
void ExpectReads(const TFormatSettings& fs, const std::vector<FloatCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    double got = 0;
    ASSERT_NO_THROW(got = StrToFloat(c.text, fs));
    EXPECT_EQ(Bits(got), Bits(c.value)) << Hex(got) << " expected " << Hex(c.value);
  }
}

// Only EConvertError counts as a refusal; another exception leaves the helper and fails the whole
// test. The message must quote the text unchanged, with its spaces.
void ExpectRefusesFloat(const TFormatSettings& fs, const std::vector<std::string>& texts) {
  for (const auto& t : texts) {
    SCOPED_TRACE("'" + t + "'");
    try {
      StrToFloat(t, fs);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + t + "' is not a valid floating point value");
    }
  }
}

// m is built digit by digit and scaled one IEEE operation per power of ten,
// which is not the correctly rounded value: "0,07" is 7 / 10 / 10, not 0.07.
TEST(NumberTextRead, DecimalAcceptedWithComma) {
  // Expected values repeat the same chain of operations: 8,5e-5 is 85 with one fraction digit and
  // exponent -5, so six divisions by ten. Digits may be missing on either side of the separator or
  // after the e, and then count as zero. A result too small for a double becomes zero and keeps
  // its sign.
  ExpectReads(kComma, {
                          {"15", 15.0},
                          {"2", 2.0},
                          {"1,5", 15.0 / 10.0},
                          {"0,07", 7.0 / 10.0 / 10.0},
                          {"123,456", 123456.0 / 10.0 / 10.0 / 10.0},
                          {"8,5e-5", 85.0 / 10 / 10 / 10 / 10 / 10 / 10},
                          {"1,5E2", 15.0 * 10.0},
                          {"1,25e+1", 125.0 / 10.0},
                          {"  -2,5  ", -25.0 / 10.0},
                          {"+3", 3.0},
                          {",5", 5.0 / 10.0},
                          {"5,", 5.0},
                          {",", 0.0},
                          {"-,", -0.0},
                          {"-0", -0.0},
                          {"+0", 0.0},
                          {"1e", 1.0},
                          {"1e+", 1.0},
                          {"e5", 0.0},
                          {",e", 0.0},
                          {"-e-", -0.0},
                          {"000123", 123.0},
                          {"1e-400", 0.0},
                          {"-1e-400", -0.0},
                          {"0e99999999999999999999", 0.0},
                          {"1e-99999999999999999999", 0.0},
                          {"4,9e-324", 5e-324},
                          {"1,7976931348623157e308", 1.7976931348623145e308},
                          {"17976931348623157e292", 1.7976931348623145e308},
                      });
  // An exponent above 1024 counts as 1024, after which the fraction digits still scale down.
  const std::string manyFractionDigits = "0," + std::string(1099, '0') + "1e2000";
  double expected = 1.0;
  // The text has 1100 fraction digits and its exponent counts as 1024, which leaves 76 divisions
  // by ten, one at a time as the reader does them.
  for (int i = 0; i < 1100 - 1024; ++i) expected /= 10.0;
  ExpectReads(kComma, {{manyFractionDigits.c_str(), expected}});
}

TEST(NumberTextRead, DecimalAcceptedWithOtherSeparators) {
  ExpectReads(kPoint, {{"1.5", 15.0 / 10.0}, {"0.07", 7.0 / 10.0 / 10.0}, {".", 0.0}, {" 15 ", 15.0}});
  const std::string arabic = "0" + kArabicUtf8 + "07";
  ExpectReads(kArabic, {{arabic.c_str(), 7.0 / 10.0 / 10.0}, {"2", 2.0}});
}

TEST(NumberTextRead, DecimalRefused) {
  // Spaces are allowed around the number but not after the sign or inside it, and tabs or line
  // ends are refused everywhere. A value too large is an error, unlike one too small, which the
  // accepted list reads as zero.
  ExpectRefusesFloat(kComma, {"",
                              " ",
                              "   ",
                              "+",
                              "-",
                              "+ ",
                              " - ",
                              "1.5",
                              "1,000,5",
                              "1 000",
                              "\t1",
                              "1\t",
                              "INF",
                              "NAN",
                              "inf",
                              "1e400",
                              "-1e400",
                              "1e1025",
                              "1,797693134862317e308",
                              "1,8e308",
                              std::string(400, '9'),
                              "1 e5",
                              "1e 5",
                              "--1",
                              "+-1",
                              "1e--1",
                              "0x10",
                              "1,5,",
                              "1e5,5",
                              "١",
                              "1,5\n",
                              "1" + kArabicUtf8 + "5"});
  // what() ends at a NUL, so only the refusal itself is checked here.
  EXPECT_THROW(StrToFloat(std::string("1\0", 2), kComma), EConvertError);
  ExpectRefusesFloat(kPoint, {"1,5", "1.5.", "1'000.5"});
  // The first byte of a multi-byte separator alone is not the separator.
  ExpectRefusesFloat(kArabic, {"1\xD9", "1.5", "1,5"});
}

// ---------------------------------------------------------------------------
// Reading the number of vehicles

TEST(NumberTextRead, IntegerAccepted) {
  // Hexadecimal digits give a 32-bit pattern, so $FFFFFFFF is -1 and a minus sign before it gives
  // 1. Negating $80000000 yields the same value again, as its opposite does not fit. Leading zeros
  // do not count towards the eight digits.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"1000", 1000},
      {" 1000", 1000},
      {"   +1000", 1000},
      {"$3E8", 1000},
      {"0x3E8", 1000},
      {"0X3e8", 1000},
      {"x3E8", 1000},
      {"X3e8", 1000},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},
      {"$000000001", 1},
      {"$0000000000FFFFFFFF", -1},
      {"$0", 0},
      {"0", 0},
      {"-0", 0},
      {"0000000000001000", 1000},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-$10", -16},
      {"-$FFFFFFFF", 1},
      {"-$80000000", -2147483647 - 1},
      {"+0x10", 16},
      {"-1", -1},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(std::string("'") + text + "'");
    std::int32_t got = 0;
    ASSERT_NO_THROW(got = StrToInt(text));
    EXPECT_EQ(got, value);
  }
}

TEST(NumberTextRead, IntegerRefused) {
  // Spaces may come before the number but not after it, unlike for decimals. Decimal digits must
  // fit the signed range, while hexadecimal ones may fill all 32 bits. The sign goes before the
  // prefix: -$10 is read, $-5 is not.
  const std::string refused[] = {"",
                                 " ",
                                 "+",
                                 "-",
                                 "1000 ",
                                 "1.000",
                                 "1,000",
                                 "1e3",
                                 "2147483648",
                                 "-2147483649",
                                 "99999999999999999999999",
                                 "$",
                                 "0x",
                                 "x",
                                 "$123456789",
                                 "$-5",
                                 "- 5",
                                 "\t5",
                                 "5\n",
                                 "$G",
                                 "0x 1",
                                 "00x10",
                                 "1 000",
                                 "$FFFFFFFF ",
                                 "++1",
                                 "0b101",
                                 "１"};
  for (const auto& t : refused) {
    SCOPED_TRACE("'" + t + "'");
    try {
      StrToInt(t);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + t + "' is not a valid integer value");
    }
  }
}

TEST(NumberTextRead, SeedAcceptedAndRefused) {
  const std::pair<const char*, std::uint64_t> accepted[] = {
      {"0", 0},
      {" +42", 42},
      {"18446744073709551615", 18446744073709551615ULL},
      {"$FFFFFFFFFFFFFFFF", 18446744073709551615ULL},
      {"0x00000000000000000010", 16},
      {"x8000000000000000", 9223372036854775808ULL},
  };
  for (const auto& [text, value] : accepted) {
    SCOPED_TRACE(std::string("'") + text + "'");
    std::uint64_t got = 0;
    ASSERT_NO_THROW(got = StrToUInt64(text));
    EXPECT_EQ(got, value);
  }
  // 18446744073709551616 is 2^64, one more than the largest seed, and $10000000000000000 is the
  // same number. A minus sign is refused here.
  const std::string refused[] = {
      "", "-1", "18446744073709551616", "99999999999999999999", "$10000000000000000", "1 ", "$", "1.5", "1e3", "- 1"};
  for (const auto& t : refused) {
    SCOPED_TRACE("'" + t + "'");
    try {
      StrToUInt64(t);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + t + "' is not a valid integer value");
    }
  }
}

// ---------------------------------------------------------------------------
// The user's locale

// Runs FromUserLocale under LC_ALL=locale and puts the process back to "C".
class UserLocale : public ::testing::Test {
 protected:
  // An empty m_saved means LC_ALL was not set when Under first looked, so it is removed rather
  // than set to an empty text.
  void TearDown() override {
    if (m_saved) {
      setenv("LC_ALL", m_saved->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    std::setlocale(LC_ALL, "C");
  }

  // Returns nothing when the locale cannot be provided, and leaves it to the test to skip or to
  // try another.
  std::optional<TFormatSettings> Under(const char* locale) {
    // Only the first call may save LC_ALL. A test that tries several locales would otherwise save
    // the value set by its own earlier call.
    if (!m_touched) {
      m_touched = true;
      if (const char* v = std::getenv("LC_ALL")) m_saved = v;
    }
    if (!GeneratedLocales::Instance().Use(locale)) return std::nullopt;
    // Starting from "C" makes sure that the categories seen afterwards were set by FromUserLocale
    // and not by an earlier step.
    std::setlocale(LC_ALL, "C");
    setenv("LC_ALL", locale, 1);
    const std::string folder = GeneratedLocales::Instance().FolderFor(locale);
    // The C library looks for locales in LOCPATH. It must be set before FromUserLocale loads the
    // locale, and is removed straight after so that later lookups do not use this folder.
    if (!folder.empty()) setenv("LOCPATH", folder.c_str(), 1);
    const TFormatSettings fs = TFormatSettings::FromUserLocale();
    unsetenv("LOCPATH");
    return fs;
  }

 private:
  // Kept apart from m_saved, whose empty state already means that LC_ALL was not set.
  bool m_touched = false;
  std::optional<std::string> m_saved;
};

TEST_F(UserLocale, PlainLocaleGivesPointAndNumericStaysC) {
  const auto fs = Under("C.UTF-8");
  ASSERT_TRUE(fs);
  EXPECT_EQ(fs->DecimalSeparator, U'.');
  // A null second argument only asks for the current name. Character handling follows the user's
  // locale, while number formatting stays in "C".
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
}

TEST_F(UserLocale, CommaLocale) {
  // One available locale is enough: the first that can be used is checked and ends the test.
  for (const char* name : {"it_IT.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    const auto fs = Under(name);
    if (!fs) continue;
    EXPECT_EQ(fs->DecimalSeparator, U',') << name;
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char buf[16];
    // printf follows LC_NUMERIC, so it would write 1,5 here if that category had been switched as
    // well.
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5");
    return;
  }
  GTEST_SKIP() << "no locale with a decimal comma installed";
}

TEST_F(UserLocale, MultiByteDecimalPoint) {
  const auto fs = Under("ps_AF.UTF-8");
  if (!fs) GTEST_SKIP() << "ps_AF.UTF-8 not installed";
  EXPECT_EQ(fs->DecimalSeparator, U'\u066B');
}

// The shortcut for up to three decimals must give the digit-string rule's
// text everywhere, above all next to the halves where the two could part:
// values a few units in the last place either side of k + 1/2 units, and
// values spread over every magnitude, with each sign and separator.
TEST(NumberTextWrite, ShortcutAgreesWithTheDigitStringRule) {
  std::vector<double> values;
  std::uint64_t s = 2024;
  // Keeps the upper 53 bits, as many as a double holds exactly.
  const auto next = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return s >> 11;
  };
  for (int i = 0; i < 200000; ++i) {
    // Log-uniform from 1e-6 to 1e16.
    const double u = static_cast<double>(next()) / 9007199254740992.0;
    values.push_back(std::pow(10.0, -6.0 + 22.0 * u));
  }
  for (int d = 0; d <= 3; ++d) {
    const double unit = std::pow(10.0, -d);
    for (int i = 0; i < 20000; ++i) {
      // k + 1/2 units, k up to 10^(2 + i % 13): every magnitude of the last digit.
      const auto k = static_cast<double>(next() % static_cast<std::uint64_t>(std::pow(10.0, 2 + i % 13)));
      // With two decimals and k = 7 this is 0.075. Most such halves have no exact double, so the
      // doubles on both sides are tried too.
      double tie = (k + 0.5) * unit;
      for (int step = 0; step < 4; ++step) tie = std::nextafter(tie, 0.0);
      // Starts four doubles below the half and takes nine, so the half itself is the fifth.
      for (int step = 0; step < 9; ++step, tie = std::nextafter(tie, INFINITY)) values.push_back(tie);
    }
  }
  // 4503599627370495.5 is 2^52 - 0.5, the largest double with a fractional part. 0.9995 and
  // 999.9995 sit where rounding up carries through all the nines.
  for (double x : {0.0005, 0.0015, 1.0005, 2.675, 1e15 + 0.5, 4503599627370495.5, 0.9995, 999.9995})
    values.push_back(x);

  // One separator of a single byte and one of two, so a shortcut that assumed a fixed width would
  // show.
  for (const TFormatSettings* fs : {&kComma, &kArabic}) {
    for (double v : values) {
      for (double x : {v, -v}) {
        for (int d = 0; d <= 3; ++d) {
          char general[kMaxNumberText];
          const std::string_view expected(general, FormatDecimalsByDigitString(general, x, d, *fs));
          // About 920,000 values, two separators, two signs and four decimal counts make over 14
          // million comparisons, so the first mismatch stops the test.
          ASSERT_EQ(Write(x, d, *fs), expected) << Hex(x) << " with " << d << " decimals";
        }
      }
    }
  }
}

}  // namespace
