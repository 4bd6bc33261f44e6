// The error dialog's text and caption, and Qt's own dialogs in Italian over
// an Italian window only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <ostream>
#include <string>

#include "gui_support.h"
#include "toolkit/Dialogs.h"

namespace {

// Error dialog text

struct TextCase {
  // message goes in and shown is the exact text expected back, which is the same text when no full
  // stop is due.
  const char* name;
  QString message;
  QString shown;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name << " {" << ::testing::PrintToString(c.message) << "}";
}

class ErrorText : public ::testing::TestWithParam<TextCase> {};

// Only the last character counts. It gets a full stop when its code is greater than that of the
// full stop itself, 46, so this is not a test for punctuation.
TEST_P(ErrorText, FullStopIsAddedAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorDialogText(GetParam().message), GetParam().shown);
}

// The pairs sit close to the limit: a hyphen is 45 and stays bare, a slash is 47 and gets a full
// stop. Space, quotes, comma, closing parenthesis and newline are all below 46. A character
// outside the basic plane ends in a surrogate, whose code is far above it. An empty message has no
// last character and stays empty.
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

// Error dialog caption: the main window's stays "Error", an Italian window
// and whatever it holds get "Errore".

struct CaptionCase {
  // italian marks the window, and fromChild makes a widget inside it the dialog's owner in place
  // of the window itself.
  const char* name;
  bool italian;
  bool fromChild;
  const char* caption;
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class ErrorCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(ErrorCaption, FollowsTheOwnersWindow) {
  auto window = std::make_unique<QWidget>();
  // The window owns the child and deletes it, so only the window is held by a smart pointer.
  auto* child = new QWidget(window.get());
  // The child is never marked. Its case can only give "Errore" if the caption is chosen by the
  // window that holds the owner.
  if (GetParam().italian) MarkItalianWindow(window.get());
  // In place before the dialog opens, because the call below returns only after the dialog has
  // come and gone.
  DialogWatcher watcher;
  ShowErrorDialog(GetParam().fromChild ? child : window.get(), QStringLiteral("x"));
  // Stops the test here when no box was seen, since the next lines read the first one.
  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].title, QString::fromUtf8(GetParam().caption));
  // The message was sent without its full stop, so this also shows that the dialog applies the
  // rule tested above.
  EXPECT_EQ(watcher.boxes[0].text, QStringLiteral("x."));
}

INSTANTIATE_TEST_SUITE_P(Windows, ErrorCaption,
                         ::testing::Values(CaptionCase{"PlainWindow", false, false, "Error"},
                                           CaptionCase{"FieldOfAPlainWindow", false, true, "Error"},
                                           CaptionCase{"ItalianWindow", true, false, "Errore"},
                                           CaptionCase{"FieldOfAnItalianWindow", true, true, "Errore"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The save dialog's accept button over a window, read while it is open.
QString SaveButtonText(QWidget* owner) {
  TSaveDialog dialog(owner);
  dialog.Filter = QStringLiteral("Text|*.txt");
  QString text;
  // This runs while Execute() is still waiting on the open dialog, the only time its buttons can
  // be read.
  DialogWatcher watcher([&](QWidget* modal) {
    // Without a button box the text stays empty, and the test that calls this checks for that.
    if (const auto* box = modal->findChild<QDialogButtonBox*>()) {
      for (QAbstractButton* b : box->buttons()) {
        // Without its mnemonic, which Qt drops once the dialog has been used.
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) text = b->text().remove(QLatin1Char('&'));
      }
    }
    // Cancelling lets Execute() return, with false; the test would otherwise hang on the open
    // dialog.
    static_cast<QDialog*>(modal)->reject();
  });
  EXPECT_FALSE(dialog.Execute());
  return text;
}

// Qt's Italian while an Italian window's dialog is open, and only then: the
// main window's file dialog keeps its words.
TEST(ItalianQtDialogs, OnlyOverAnItalianWindow) {
  // Taken before anything Italian exists, as the wording to compare with and to return to.
  const QString english = QCoreApplication::translate("QFileDialog", "&Save");
  {
    // The translation is in force for the life of this object, so the inner block ends it before
    // the check that English is back. Without the translation file the two languages could not
    // differ, and the test is skipped.
    const TItalianQtDialogs italian;
    if (!italian.Loaded()) GTEST_SKIP() << "Qt's Italian translation (qt6-translations-l10n) is not installed";
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "&Save"), english);
  }
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Save"), english);
  auto plain = std::make_unique<QWidget>();
  auto italian = std::make_unique<QWidget>();
  MarkItalianWindow(italian.get());
  const QString plainText = SaveButtonText(plain.get());
  const QString italianText = SaveButtonText(italian.get());
  // Checked on their own, because one missing text would also make the two unequal.
  EXPECT_FALSE(plainText.isEmpty());
  EXPECT_FALSE(italianText.isEmpty());
  EXPECT_NE(plainText, italianText);
  // Asked again after the Italian dialog, to show that nothing of it stays behind for a plain
  // window.
  EXPECT_EQ(SaveButtonText(plain.get()), plainText);
}

}  // namespace
