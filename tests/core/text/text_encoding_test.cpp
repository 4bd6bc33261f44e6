/*
 * Checks the conversion between UTF-8 and the character set of the current C locale, in both
 * directions. Each case first switches the locale of the whole process. Encoding then appends the
 * byte-order mark, each piece in turn and whatever Finish adds to one buffer, in that order, while
 * decoding is a single call. Both suites share a fixture that saves the locale before a test and
 * restores it afterwards.
 */
#include "core/text/TextEncoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>
#include <vector>

#include "generated_locales.h"

namespace {

class LocaleTest : public ::testing::Test {
 protected:
  // The returned pointer may refer to storage that the next setlocale call overwrites, so the name
  // is copied.
  void SetUp() override { m_saved = std::setlocale(LC_ALL, nullptr); }
  void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }
  static void Use(const std::string& locale) {
    if (!GeneratedLocales::Instance().Use(locale)) GTEST_SKIP() << "locale " << locale << " cannot be built here";
  }

 private:
  std::string m_saved;
};

// A text written piece by piece, in whole characters, comes out as if
// written whole.
struct PiecesCase {
  std::string name;
  std::string locale;
  // Each piece must hold whole characters: C3 and A8 in separate pieces give two question marks,
  // not one letter.
  std::vector<std::string> pieces;
  std::string expected;  // byte-order mark included
};

// GoogleTest finds this function through the type's namespace, so it has to stay beside the type.
void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name << " {locale " << c.locale << "}"; }

class EncoderPieces : public LocaleTest, public ::testing::WithParamInterface<PiecesCase> {};

TEST_P(EncoderPieces, GiveTheWholeText) {
  const PiecesCase& c = GetParam();
  Use(c.locale);
  TLocaleEncoder encoder;
  TByteBuffer out;
  // Appended in every case, though only the UTF-8 case expects any bytes from it.
  out.Append(encoder.ByteOrderMark());
  for (const std::string& piece : c.pieces) encoder.Append(piece, out);
  encoder.Finish(out);
  EXPECT_EQ(std::string(out.View()), c.expected);
}

// The EBCDIC case shows that ASCII cannot simply be copied: A1 becomes C1 F1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderPieces,
    ::testing::Values(PiecesCase{"Utf8AsItIs",
                                 "C.UTF-8",
                                 {"caff\xC3\xA8", "\r\n"},
                                 "\xEF\xBB\xBF"
                                 "caff\xC3\xA8\r\n"},
                      PiecesCase{"AsciiThenLatin1",
                                 "it_IT.ISO-8859-1",
                                 {"1\t,5\r\n", "caff\xC3\xA8\r\n", "2\r\n"},
                                 "1\t,5\r\ncaff\xE8\r\n2\r\n"},
                      PiecesCase{"CharacterCutBetweenPieces", "it_IT.ISO-8859-1", {"caff\xC3", "\xA8"}, "caff??"},
                      PiecesCase{"EbcdicEvenForAscii", "C.IBM037", {"A1", "\r\n"}, "\xC1\xF1\x0D\x25"},
                      PiecesCase{"AsciiLocaleLacksAccents", "C", {"caff\xC3\xA8", "\r\n"}, "caff?\r\n"}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return info.param.name; });

struct DecodeCase {
  std::string name;
  std::string locale;
  std::string text;
  std::string utf8;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name << " {locale " << c.locale << "}"; }

class LocaleText : public LocaleTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(LocaleText, ReadsAsUtf8) {
  const DecodeCase& c = GetParam();
  Use(c.locale);
  EXPECT_EQ(LocaleTextToUtf8(c.text), c.utf8);
}

// In the "C" locale the byte E8 stands for no character and becomes U+FFFD, and the text after it
// is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleText,
    ::testing::Values(DecodeCase{"Latin1", "it_IT.ISO-8859-1", "Non \xE8 una directory", "Non \xC3\xA8 una directory"},
                      DecodeCase{"Utf8", "it_IT.UTF-8", "Non \xC3\xA8 una directory", "Non \xC3\xA8 una directory"},
                      DecodeCase{"UntranslatedTextStays", "C.IBM037", "No such file", "No such file"},
                      DecodeCase{"ByteOutsideAscii", "C", "caff\xE8 ok", "caff\xEF\xBF\xBD ok"},
                      DecodeCase{"Empty", "it_IT.ISO-8859-1", "", ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

}  // namespace
