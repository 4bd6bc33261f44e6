// The error dialog's text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "gui_support.h"
#include "toolkit/Dialogs.h"

namespace {

// Error dialog text

struct TextCase {
  const char* name;
  QString message;
  QString shown;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name << " {" << ::testing::PrintToString(c.message) << "}";
}

class ErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorText, FullStopIsAddedAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorDialogText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorText,
    ::testing::Values(TextCase{"Letter", "abc", "abc."}, TextCase{"FullStop", "abc.", "abc."},
                      TextCase{"Space", "abc ", "abc "}, TextCase{"Apostrophe", "it's'", "it's'"},
                      TextCase{"Quote", "\"x\"", "\"x\""}, TextCase{"ClosingParenthesis", "f(x)", "f(x)"},
                      TextCase{"Empty", "", ""}, TextCase{"HyphenIsBelowFullStop", "x-", "x-"},
                      TextCase{"SlashIsAboveFullStop", "x/", "x/."}, TextCase{"Digit", "Row index, 3", "Row index, 3."},
                      TextCase{"Comma", "a,", "a,"},
                      TextCase{"NonAscii", QString::fromUtf8("perché"), QString::fromUtf8("perché.")},
                      TextCase{"OutsideBasicPlane", QString::fromUtf8("ok \xF0\x9F\x98\x80"),
                               QString::fromUtf8("ok \xF0\x9F\x98\x80.")},
                      TextCase{"Newline", "two\nlines\n", "two\nlines\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
